// Programs running beside a test, with files for their output: posix_spawnp on POSIX,
// CreateProcessW on Windows.

#include "tests/support/background_process.h"

#include <stdexcept>

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>

#include <cwctype>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace triage::test {
namespace {

// The entries of `current` ("NAME=value") without those `extra` replaces, followed by `extra`.
// `same_name` compares two names as the system does.
template <class Text, class SameName>
std::vector<Text> MergedEnvironment(const std::vector<Text>& current,
                                    const std::vector<Text>& extra, SameName same_name) {
  std::vector<Text> merged;
  for (const Text& entry : current) {
    const Text name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const Text& e : extra) replaced = replaced || same_name(e.substr(0, e.find('=')), name);
    if (!replaced) merged.push_back(entry);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

#ifdef _WIN32

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = static_cast<int>(utf8.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// One argument quoted so that the C runtime's parser (CommandLineToArgvW) gives it back as it
// is: backslashes count only before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE OpenInherited(const std::string& utf8_path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(platform::PathFromUtf8(utf8_path).c_str(),
                     write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](wchar_t x, wchar_t y) { return std::towupper(x) == std::towupper(y); });
}

// The job every started program joins. The system closes it when the test process ends,
// however that ends (a test killed at its time limit too), and ends the programs with it: a
// simulator left running would slow every later test under Wine. None when the system refuses
// one; the programs are then ended by the destructor only.
HANDLE ChildrenJob() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (made &&
        !SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      made = nullptr;
    }
    return made;
  }();
  return job;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::filesystem::path& program,
                                     const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment,
                                     std::string_view input) {
  const std::string in = streams_.Write("stdin", input);
  std::wstring line;
  AppendQuoted(line, program.wstring());
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }

  std::vector<std::wstring> current, extra;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
      // Entries of the current folders of drives ("=C:=C:\...") keep their leading '='.
      if (*e != L'=') current.emplace_back(e);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const std::string& entry : environment) extra.push_back(Wide(entry));
  std::wstring block;
  for (const std::wstring& entry : MergedEnvironment(current, extra, SameNameIgnoringCase)) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';

  // Under Wine a start can fail now and then while many test processes start at once (the
  // error is then a transient one of Wine's server); the start is tried again before the test
  // is failed, with the system's error code in the message.
  PROCESS_INFORMATION info{};
  DWORD error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(200);
    HANDLE streams[3] = {OpenInherited(in, false), OpenInherited(streams_.File("stdout"), true),
                         OpenInherited(streams_.File("stderr"), true)};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams[0];
    startup.hStdOutput = streams[1];
    startup.hStdError = streams[2];
    bool started = streams[0] != INVALID_HANDLE_VALUE && streams[1] != INVALID_HANDLE_VALUE &&
                   streams[2] != INVALID_HANDLE_VALUE;
    started =
        started && CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED,
                                  block.data(), nullptr, &startup, &info);
    error = started ? 0 : GetLastError();
    if (!started && error == 0) error = ERROR_GEN_FAILURE;
    for (HANDLE h : streams) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (started) break;
  }
  if (error != 0) {
    throw std::runtime_error("cannot start " + platform::Utf8FromPath(program) + " (error " +
                             std::to_string(error) + ")");
  }
  // Suspended until it is in the job, so that nothing it starts escapes the job.
  if (HANDLE job = ChildrenJob()) AssignProcessToJobObject(job, info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = info.hProcess;
}

BackgroundProcess::~BackgroundProcess() {
  if (Running()) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 30000);
  }
  CloseHandle(process_);
}

bool BackgroundProcess::Running() {
  if (status_) return false;
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return true;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  status_ = terminated_ ? -1 : static_cast<int>(code);
  return false;
}

void BackgroundProcess::Signal(int) {
  if (!Running()) return;
  terminated_ = true;
  TerminateProcess(process_, 1);
}

int BackgroundProcess::WaitForExit() {
  WaitForSingleObject(process_, INFINITE);
  Running();
  return *status_;
}

#else

bool SameName(const std::string& a, const std::string& b) {
  return a == b;
}

}  // namespace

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
  std::vector<std::string> current;
  for (char** e = environ; *e; ++e) current.emplace_back(*e);
  std::vector<std::string> merged = MergedEnvironment(current, environment, SameName);
  std::vector<char*> envp;
  for (std::string& entry : merged) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + path);
  pid_ = pid;
}

BackgroundProcess::~BackgroundProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(30));
  }
}

namespace {

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool BackgroundProcess::Running() {
  if (status_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) status_ = ExitCode(status);
  return !status_;
}

void BackgroundProcess::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

int BackgroundProcess::WaitForExit() {
  if (!status_) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
    }
    status_ = ExitCode(status);
  }
  return *status_;
}

#endif

std::optional<int> BackgroundProcess::Wait(std::chrono::milliseconds limit) {
  if (!PollUntil([this] { return !Running(); }, limit)) return std::nullopt;
  return status_;
}

std::string BackgroundProcess::Out() const {
  return ReadFile(streams_.File("stdout"));
}
std::string BackgroundProcess::Err() const {
  return ReadFile(streams_.File("stderr"));
}

}  // namespace triage::test
