// The non-dumpable process with core files off, and the wiping of secret texts.

#include "platform/secrets.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch.h"

namespace triage::platform {
namespace {

// Run in a child, so the test process keeps its own state; the child reports by exit code.
TEST(Secrets, TheProcessBecomesNonDumpableWithCoreFilesOff) {
  ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1) << "the test starts dumpable";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const MemoryProtection done = ProtectProcessMemory();
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    int code = 0;
    if (!done.not_dumpable || !done.no_core_files) code |= 1;
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) code |= 2;
    if (core.rlim_cur != 0 || core.rlim_max != 0) code |= 4;
    // The hard limit is down too: it cannot be raised again without privilege, and a
    // privileged process that raises it still dumps nothing while non-dumpable.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported failure, 2: still dumpable, 4: core limit";
}

// A crash leaves a core file only when the process is not protected: the control case dumps
// one (into the scratch folder, the kernel's pattern being "core"), a protected process dumps
// none, not even after raising its core limit again (as root may).
TEST(Secrets, AProtectedProcessThatCrashesDumpsNoCore) {
  std::ifstream pattern_file("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(pattern_file, pattern);
  if (pattern.empty() || pattern[0] == '|') {
    GTEST_SKIP() << "core files go to a handler here (" << pattern << ")";
  }
  struct Case {
    const char* name;
    bool protect;
    bool raise_limit_after;
    bool core_expected;
  };
  const Case cases[] = {
      {"unprotected, core limit raised", false, true, true},
      {"protected", true, false, false},
      {"protected, core limit raised again", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(dir.Path().c_str()) != 0) _exit(10);
      if (c.protect) ProtectProcessMemory();
      if (c.raise_limit_after) {
        const rlimit any{RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_CORE, &any) != 0) _exit(11);
      }
      abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.protect && WIFEXITED(status) && WEXITSTATUS(status) == 11) {
      // Without the privilege to raise a hard limit the case cannot be set up; the hard
      // limit staying at 0 is what the case is about anyway.
      std::printf("%s: the hard core limit cannot be raised here\n", c.name);
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    bool core_file = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      core_file |= entry.path().filename().string().rfind("core", 0) == 0;
    }
    EXPECT_EQ(static_cast<bool>(WCOREDUMP(status)), c.core_expected);
    EXPECT_EQ(core_file, c.core_expected);
  }
}

TEST(Secrets, WipingOverwritesTheWholeBufferAndEmptiesTheText) {
  struct Case {
    const char* name;
    std::string secret;
  };
  const Case cases[] = {
      {"short (kept inside the string)", "pw-1234"},
      {"long (on the heap)", std::string(200, 'S') + "Secret-7720"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string secret = c.secret;
    secret.resize(3);  // shortened in place: the rest stays in the buffer
    const char* buffer = secret.data();
    const std::size_t capacity = secret.capacity();
    WipeSecret(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), buffer) << "the buffer was let go before it was wiped";
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < capacity; ++i) nonzero += buffer[i] != 0;
    EXPECT_EQ(nonzero, 0u);
  }
}

}  // namespace
}  // namespace triage::platform
