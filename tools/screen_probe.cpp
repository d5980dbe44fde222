// The primary screen as the display would find it: the Windows system's, or Qt's asked in a
// child process.

#include "tools/screen_probe.h"

#ifdef TRIAGE_WITH_QT
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <string>

#include "ui/qt/QtBackend.h"
#endif

namespace triage::tools {

#ifdef TRIAGE_WITH_QT
namespace {

// In the child: Qt's answer as "W H\n" on `fd`; Qt's complaints (or its abort when it reaches
// no display) stay out of the tool's output.
[[noreturn]] void AnswerFromQt(int fd) {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  int argc = 1;
  char name[] = "triage-tool";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  if (const std::optional<platform::ScreenSize> screen = ui::QtPrimaryScreen()) {
    const std::string answer =
        std::to_string(screen->width) + " " + std::to_string(screen->height) + "\n";
    if (write(fd, answer.data(), answer.size()) < 0) _exit(1);
  }
  _exit(0);
}

}  // namespace

std::optional<platform::ScreenSize> PlatformScreen() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(pipe_fds[0]);
    AnswerFromQt(pipe_fds[1]);
  }
  close(pipe_fds[1]);
  // A display server that takes the connection but never answers must not hold the check:
  // the answer comes within seconds or not at all.
  std::string answer;
  pollfd readable{pipe_fds[0], POLLIN, 0};
  bool timed_out = false;
  for (;;) {
    const int ready = poll(&readable, 1, 15000);
    if (ready == 0) {
      timed_out = true;
      break;
    }
    if (ready < 0) break;
    char buffer[64];
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  if (timed_out) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return std::nullopt;
  int width = 0;
  int height = 0;
  if (std::sscanf(answer.c_str(), "%d %d", &width, &height) != 2 || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return platform::ScreenSize{width, height};
}
#else
std::optional<platform::ScreenSize> PlatformScreen() {
  return platform::SystemPrimaryScreen();
}
#endif

}  // namespace triage::tools
