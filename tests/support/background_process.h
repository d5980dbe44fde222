#pragma once
// A built program (or a system tool) running beside a test: started with arguments and extra
// environment variables, its output collected in files that can be read while it runs, ended by
// a signal or awaited with a time limit.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"

namespace triage::test {

class BackgroundProcess {
 public:
  // Starts `program` (a path, or a name looked up in PATH) with `args`; `environment` holds
  // "NAME=value" entries added to (or replacing those of) the test's own environment. Standard
  // input holds `input`. Raises std::runtime_error when the program cannot be started.
  BackgroundProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}, std::string_view input = {});
  // Ends the program with SIGKILL if it still runs.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // True while the program has not ended (collects its status once it has).
  bool Running();
  // Sends `signal` to the program (nothing once it has ended).
  void Signal(int signal);
  // Waits at most `limit` for the end: the exit code, -1 after a signal, nothing when it still
  // runs.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // Waits for the end however long it takes: the exit code, -1 after a signal.
  int WaitForExit();
  // Everything written so far.
  std::string Out() const;
  std::string Err() const;

 private:
  ScratchDir streams_;
  pid_t pid_ = -1;
  std::optional<int> status_;  // the raw wait status once collected
};

// Polls `condition` every 50 ms until it is true or `limit` has passed; returns its last value.
template <class Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace triage::test
