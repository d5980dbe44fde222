// The single-instance marker: one holder per name, released when the holder dies, and the raise
// request from a second instance (a local socket on POSIX, the window itself on Windows).

#include "platform/instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "base/gbk.h"
#include "tests/support/background_process.h"
#include "tests/support/scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace triage::platform {
namespace {

std::string UniqueName(const char* tag) {
  static const std::string run = std::to_string(std::random_device()());
  return GBK("显示系统[") + tag + "-" + run + "]";
}

TEST(SingleInstance, SecondHolderOfTheSameNameIsRefused) {
  SingleInstance first(UniqueName("101"));
  ASSERT_FALSE(first.AlreadyRunning());
  SingleInstance second(UniqueName("101"));
  EXPECT_TRUE(second.AlreadyRunning());
  SingleInstance other(UniqueName("102"));
  EXPECT_FALSE(other.AlreadyRunning());
  EXPECT_NE(first.LockPath(), other.LockPath());
}

#ifndef _WIN32
// A runtime folder named by XDG_RUNTIME_DIR that another account owns (a marker there could be
// taken or faked by that account) is not used, and says so; the private folder serves.
TEST(SingleInstance, ARuntimeFolderOfAnotherAccountIsRefusedAndTold) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  test::ScratchDir dir;
  const std::filesystem::path foreign = dir.Path() / "runtime";
  std::filesystem::create_directory(foreign);
  ASSERT_EQ(chown(foreign.c_str(), 54321, 54321), 0);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("XDG_RUNTIME_DIR", foreign.c_str(), 1);
  {
    SingleInstance marker(UniqueName("foreign"));
    EXPECT_FALSE(marker.AlreadyRunning());
    EXPECT_EQ(marker.LockPath().rfind(foreign.string(), 0), std::string::npos) << marker.LockPath();
    EXPECT_FALSE(marker.LockPath().empty()) << "the private folder serves instead";
    ASSERT_EQ(marker.RefusedFolders().size(), 1u);
    EXPECT_NE(marker.RefusedFolders()[0].find(foreign.string() +
                                              " (XDG_RUNTIME_DIR) belongs to uid 54321"),
              std::string::npos)
        << marker.RefusedFolders()[0];
    EXPECT_TRUE(std::filesystem::is_empty(foreign));
  }
  // The account's own folder is used and nothing is told.
  ASSERT_EQ(chown(foreign.c_str(), getuid(), getgid()), 0);
  {
    SingleInstance marker(UniqueName("own"));
    EXPECT_EQ(marker.LockPath().rfind(foreign.string(), 0), 0u) << marker.LockPath();
    EXPECT_TRUE(marker.RefusedFolders().empty());
  }
  if (restore) {
    setenv("XDG_RUNTIME_DIR", restore->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}
#endif

TEST(SingleInstance, NamesNeverBecomePaths) {
  // Separators of both systems, and a room list with a backslash, which a kernel object name
  // on Windows would take for a namespace.
  for (const std::string& name :
       {"../../etc/x/" + UniqueName("1"), UniqueName("a\\b"), "Global\\" + UniqueName("2")}) {
    SingleInstance marker(name);
    ASSERT_FALSE(marker.AlreadyRunning()) << name;
    EXPECT_TRUE(SingleInstance(name).AlreadyRunning()) << name;
    const std::string& path = marker.LockPath();
    std::string file = path.substr(path.find_last_of("/\\") + 1);
    EXPECT_EQ(file.rfind("triage-display-", 0), 0u) << path;
    EXPECT_EQ(file.find(".."), std::string::npos) << path;
#ifdef _WIN32
    EXPECT_EQ(path.rfind("Local\\triage-display-", 0), 0u) << path;
#endif
  }
}

#ifdef SIGKILL
constexpr int kKill = SIGKILL;
#else
constexpr int kKill = SIGTERM;  // Windows: every signal terminates
#endif

TEST(SingleInstance, MarkerDiesWithAKilledHolder) {
  const std::string name = UniqueName("301");
  test::BackgroundProcess holder(TRIAGE_PLATFORM_HELPER, {"hold", GbkToUtf8(name)});
  ASSERT_TRUE(test::PollUntil([&] { return !holder.Out().empty() || !holder.Running(); },
                              std::chrono::seconds(30)));
  ASSERT_EQ(holder.Out(), "y") << holder.Err();
  EXPECT_TRUE(SingleInstance(name).AlreadyRunning());
  holder.Signal(kKill);
  EXPECT_EQ(holder.Wait(std::chrono::seconds(30)), std::optional<int>(-1));
  SingleInstance after(name);
  EXPECT_FALSE(after.AlreadyRunning());
#ifndef _WIN32
  EXPECT_GE(after.RaiseRequestDescriptor(), 0);  // the stale socket was replaced
#endif
}

#ifdef _WIN32

// A top-level window of this process, minimised.
HWND MinimisedWindow(const wchar_t* caption) {
  HWND window = CreateWindowExW(0, L"STATIC", caption, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(window, SW_SHOWMINIMIZED);
  return window;
}

// The second instance restores the running one's minimised window: the published main window
// when there is one, else the running process's first visible window.
TEST(SingleInstance, RaiseRestoresTheRunningInstancesWindow) {
  SingleInstance first(UniqueName("201"));
  ASSERT_FALSE(first.AlreadyRunning());
  EXPECT_EQ(first.RaiseRequestDescriptor(), -1);  // nothing for a message loop to watch
  HWND only = MinimisedWindow(L"triage raise test one");
  // Wine makes windows only with a display (an X server, Xvfb in CI).
  if (only == nullptr) GTEST_SKIP() << "no window can be made here (Wine without a display)";
  ASSERT_TRUE(IsIconic(only));
  {
    SingleInstance second(UniqueName("201"));
    ASSERT_TRUE(second.AlreadyRunning());
    EXPECT_TRUE(second.AskRunningInstanceToRaise());
    EXPECT_FALSE(IsIconic(only));
  }

  HWND main = MinimisedWindow(L"triage raise test main");
  ShowWindow(only, SW_SHOWMINIMIZED);
  first.PublishMainWindow(reinterpret_cast<std::uintptr_t>(main));
  SingleInstance second(UniqueName("201"));
  EXPECT_TRUE(second.AskRunningInstanceToRaise());
  EXPECT_FALSE(IsIconic(main));
  EXPECT_TRUE(IsIconic(only));
  DestroyWindow(main);
  DestroyWindow(only);

  // No window at all: nothing to raise.
  SingleInstance lonely(UniqueName("202"));
  EXPECT_FALSE(SingleInstance(UniqueName("202")).AskRunningInstanceToRaise());
  // The first instance itself asks no one.
  EXPECT_FALSE(lonely.AskRunningInstanceToRaise());
}

#else

TEST(SingleInstance, RaiseRequestReachesTheFirstInstance) {
  SingleInstance first(UniqueName("201"));
  ASSERT_FALSE(first.AlreadyRunning());
  ASSERT_GE(first.RaiseRequestDescriptor(), 0);
  EXPECT_FALSE(first.TakeRaiseRequests());
  SingleInstance second(UniqueName("201"));
  ASSERT_TRUE(second.AlreadyRunning());
  EXPECT_TRUE(second.AskRunningInstanceToRaise());
  pollfd watch{first.RaiseRequestDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 2000), 1);
  EXPECT_TRUE(first.TakeRaiseRequests());
  EXPECT_FALSE(first.TakeRaiseRequests());
}

// A running instance takes a request and closes the link at once, so the second start may
// write into a link that is already gone: no start may die of that (SIGPIPE is left at its
// default, as in a program started from a shell or a service manager).
TEST(SingleInstance, FiftySecondStartsAgainstAQuickFirstAllEndNormally) {
  const std::string name = UniqueName("401");
  SingleInstance first(name);
  ASSERT_FALSE(first.AlreadyRunning());
  ASSERT_GE(first.RaiseRequestDescriptor(), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> taken{0};
  // The first instance takes requests as fast as it can, which makes the race likely.
  std::thread server([&] {
    while (!stop) {
      if (first.TakeRaiseRequests()) ++taken;
    }
  });
  int died_of_signal = 0, not_reached = 0;
  for (int i = 0; i < 50; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGPIPE, SIG_DFL);
      SingleInstance second(name);
      _exit(second.AlreadyRunning() && second.AskRunningInstanceToRaise() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) ++died_of_signal;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) ++not_reached;
  }
  stop = true;
  server.join();
  EXPECT_EQ(died_of_signal, 0);
  EXPECT_EQ(not_reached, 0);
  EXPECT_GT(taken.load(), 0);
}

TEST(SingleInstance, ARequestTheFirstInstanceClosesAtOnceNeverEndsTheAskingProcess) {
  // The first instance takes each request and closes it at once; a second instance that writes
  // its request after that close must live on (a plain write would end it by SIGPIPE).
  const std::string name = UniqueName("401");
  SingleInstance first(name);
  ASSERT_GE(first.RaiseRequestDescriptor(), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleInstance second(name);
    if (!second.AlreadyRunning()) _exit(2);
    for (int i = 0; i < 3000; ++i) second.AskRunningInstanceToRaise();
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the asking process did not end";
    }
    first.TakeRaiseRequests();
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

}  // namespace
}  // namespace triage::platform
