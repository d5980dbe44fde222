// Programs running beside a test, through posix_spawnp, with files for their output.

#include "tests/support/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace triage::test {

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment,
                                     std::string_view input) {
  const std::string in = streams_.Write("stdin", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  const std::string out = streams_.File("stdout"), err = streams_.File("stderr");
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The test's environment with the given entries in place of those of the same name.
  std::vector<std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& extra : environment) {
      replaced = replaced || extra.substr(0, extra.find('=')) == name;
    }
    if (!replaced) merged.push_back(entry);
  }
  merged.insert(merged.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& entry : merged) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const int spawned =
      posix_spawnp(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + path);
}

BackgroundProcess::~BackgroundProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(30));
  }
}

bool BackgroundProcess::Running() {
  if (status_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) status_ = status;
  return !status_;
}

void BackgroundProcess::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

std::optional<int> BackgroundProcess::Wait(std::chrono::milliseconds limit) {
  if (!PollUntil([this] { return !Running(); }, limit)) return std::nullopt;
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

int BackgroundProcess::WaitForExit() {
  if (!status_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
    }
    status_ = status;
  }
  return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

std::string BackgroundProcess::Out() const {
  return ReadFile(streams_.File("stdout"));
}
std::string BackgroundProcess::Err() const {
  return ReadFile(streams_.File("stderr"));
}

}  // namespace triage::test
