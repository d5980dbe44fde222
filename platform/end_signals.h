#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) turned into a readable
// descriptor, so that the message loop ends the program in order instead of the signal
// killing it.

#include <optional>
#include <string>

namespace triage::platform {

// While it lives, SIGTERM, SIGINT and SIGHUP no longer end the process: each makes
// Descriptor() readable and is kept for Take(). The handlers it replaced are restored when it
// goes. At most one at a time; make it on the main thread before the loop runs. (On Windows
// it does nothing: Descriptor() is -1.)
class EndSignals {
 public:
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // Readable once such a signal came; -1 when none could be set up.
  int Descriptor() const { return read_fd_; }
  // The first signal that came since the last call, without blocking; nothing when none.
  std::optional<int> Take();

  // "SIGTERM", "SIGINT", "SIGHUP", else "signal N".
  static std::string Name(int signal);

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace triage::platform
