#pragma once
// A built program (or a system tool) running beside a test: started with arguments and extra
// environment variables, its output collected in files that can be read while it runs, ended by
// a signal (on Windows: terminated) or awaited with a time limit. The same on POSIX and Windows.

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
  // Ends the program (SIGKILL; on Windows TerminateProcess) if it still runs.
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // True while the program has not ended (collects its status once it has).
  bool Running();
  // Sends `signal` to the program (nothing once it has ended). Windows has no signals from
  // outside: there every signal terminates the program, which then counts as ended by a signal.
  void Signal(int signal);
  // Waits at most `limit` for the end: the exit code, -1 after a signal, nothing when it still
  // runs.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // Waits for the end however long it takes: the exit code, -1 after a signal.
  int WaitForExit();
  // Everything written so far.
  std::string Out() const;
  std::string Err() const;
#ifndef _WIN32
  // The process id, for looking at the running program in /proc.
  int Pid() const {
    return pid_;
  }
#endif

 private:
  ScratchDir streams_;
#ifdef _WIN32
  void* process_ = nullptr;  // the process handle
  bool terminated_ = false;  // ended by Signal()
#else
  int pid_ = -1;
#endif
  std::optional<int> status_;  // the exit code, -1 after a signal, once collected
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
