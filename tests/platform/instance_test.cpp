// The single-instance marker: one holder per name, released when the holder dies, and the raise
// request from a second instance.

#include "platform/instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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
