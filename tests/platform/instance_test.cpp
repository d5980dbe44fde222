// The single-instance marker: one holder per name, released when the holder dies, and the raise
// request from a second instance.

#include "platform/instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/gbk.h"

namespace triage::platform {
namespace {

std::string UniqueName(const char* tag) {
  return GBK("显示系统[") + tag + std::to_string(getpid()) + "]";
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
  SingleInstance marker("../../etc/x/" + UniqueName("1"));
  ASSERT_FALSE(marker.AlreadyRunning());
  std::string file = marker.LockPath().substr(marker.LockPath().rfind('/') + 1);
  EXPECT_EQ(file.rfind("triage-display-", 0), 0u) << marker.LockPath();
  EXPECT_EQ(file.find(".."), std::string::npos);
}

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

TEST(SingleInstance, MarkerDiesWithAKilledHolder) {
  const std::string name = UniqueName("301");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleInstance held(name);
    char c = held.AlreadyRunning() ? 'n' : 'y';
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(SingleInstance(name).AlreadyRunning());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  SingleInstance after(name);
  EXPECT_FALSE(after.AlreadyRunning());
  EXPECT_GE(after.RaiseRequestDescriptor(), 0);  // the stale socket was replaced
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace triage::platform
