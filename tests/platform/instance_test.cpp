// The single-instance marker: one holder per name, released when the holder dies, and the raise
// request from a second instance (a local socket on POSIX, the window itself on Windows).

#include "platform/instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>

#include "base/gbk.h"
#include "tests/support/background_process.h"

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
