// SIGTERM, SIGINT and SIGHUP through a self-pipe.

#include "platform/end_signals.h"

#ifdef _WIN32

namespace triage::platform {

// Turns SIGTERM, SIGINT and SIGHUP into bytes in a non-blocking pipe. The constructor installs
// OnSignal, which writes the signal's number; a loop that sees the read end become readable calls
// Take, and the destructor restores the former handlers. The handler finds the pipe through a
// file-wide variable, so two objects cannot live side by side. On Windows the object is inert.
EndSignals::EndSignals() = default;
EndSignals::~EndSignals() = default;
std::optional<int> EndSignals::Take() {
  return std::nullopt;
}
std::string EndSignals::Name(int signal) {
  return "signal " + std::to_string(signal);
}

}  // namespace triage::platform

#else

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace triage::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previous[3];
// The pipe's writing end for the handler; -1 while no EndSignals lives.
volatile sig_atomic_t write_end = -1;

void OnSignal(int signal) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already says that a signal came.
  if (write_end >= 0) (void)!write(write_end, &byte, 1);
  errno = saved;
}

}  // namespace

EndSignals::EndSignals() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // Set before the handlers go in, so that even the first signal finds the pipe.
  write_end = write_fd_;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &previous[i]);
}

EndSignals::~EndSignals() {
  if (read_fd_ < 0) return;
  // The handlers go back first, so that no signal reaches OnSignal once the pipe is closed.
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  write_end = -1;
  close(read_fd_);
  close(write_fd_);
}

std::optional<int> EndSignals::Take() {
  if (read_fd_ < 0) return std::nullopt;
  std::optional<int> first;
  unsigned char byte = 0;
  // Empties the pipe, or the descriptor would stay readable; SIGINT followed by SIGTERM returns
  // SIGINT and drops the other.
  while (read(read_fd_, &byte, 1) == 1) {
    if (!first) first = byte;
  }
  return first;
}

std::string EndSignals::Name(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace triage::platform

#endif  // _WIN32
