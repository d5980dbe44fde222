// The end signals: each of SIGTERM, SIGINT and SIGHUP is caught and reported, the process
// lives on, and the old handling comes back afterwards.

#include "platform/end_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace triage::platform {
namespace {

TEST(EndSignals, EachEndSignalIsCaughtAndReportedOnce) {
  struct Case {
    int signal;
    const char* name;
  };
  const Case cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  EndSignals signals;
  ASSERT_GE(signals.Descriptor(), 0);
  EXPECT_EQ(signals.Take(), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(raise(c.signal), 0);  // would end the test program without the handler
    pollfd watch{signals.Descriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&watch, 1, 2000), 1);
    EXPECT_EQ(signals.Take(), std::optional<int>(c.signal));
    EXPECT_EQ(signals.Take(), std::nullopt);
    EXPECT_EQ(EndSignals::Name(c.signal), c.name);
  }
  // Two before anyone looks: the first is reported.
  raise(SIGHUP);
  raise(SIGTERM);
  EXPECT_EQ(signals.Take(), std::optional<int>(SIGHUP));
}

TEST(EndSignals, TheFormerHandlingComesBack) {
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  { EndSignals signals; }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  // And a later start works again.
  EndSignals again;
  raise(SIGINT);
  EXPECT_EQ(again.Take(), std::optional<int>(SIGINT));
}

}  // namespace
}  // namespace triage::platform
