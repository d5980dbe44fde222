// The link gate: when a session whose link is down tries again, and what it counts.

#include "db/link_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace triage::db {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

struct FakeTime {
  Steady::time_point now = Steady::time_point{} + std::chrono::hours(1);
  double random = 0.0;
  LinkTiming Timing(milliseconds first = milliseconds(1000)) {
    LinkTiming timing;
    timing.first_retry = first;
    timing.now = [this] { return now; };
    timing.random = [this] { return random; };
    return timing;
  }
};

TEST(LinkGateTest, AttemptsOfADownLinkComeAtDoublingSpacingsUpToTenSeconds) {
  struct Case {
    milliseconds tick;
    double random;               // the jitter's draw, the same for every attempt
    std::vector<long> spacings;  // ms from one attempt (or the loss) to the next
  };
  const Case cases[] = {
      // No jitter: one tick, then doubling up to ten seconds, which it stays at.
      {milliseconds(1000), 0.0, {1000, 1000, 2000, 4000, 8000, 10000, 10000}},
      // A draw of 3/4 takes a quarter away from every spacing (the largest, a third).
      {milliseconds(1000), 0.75, {750, 750, 1500, 3000, 6000, 7500, 7500}},
      {milliseconds(3000), 0.0, {3000, 3000, 6000, 10000, 10000}},
      // A tick longer than the longest spacing: every attempt a tick apart.
      {milliseconds(15000), 0.0, {15000, 15000, 15000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tick " + std::to_string(c.tick.count()) + " ms, random " +
                 std::to_string(c.random));
    FakeTime time;
    time.random = c.random;
    LinkGate gate(time.Timing(c.tick));
    EXPECT_TRUE(gate.Up());
    gate.Lost("gone");
    EXPECT_FALSE(gate.Up());
    for (std::size_t i = 0; i < c.spacings.size(); ++i) {
      SCOPED_TRACE("attempt " + std::to_string(i + 1));
      const milliseconds spacing(c.spacings[i]);
      EXPECT_NEAR(static_cast<double>(gate.UntilNextAttempt().count()),
                  static_cast<double>(spacing.count()), 1.0);
      time.now += spacing - milliseconds(2);
      EXPECT_FALSE(gate.AttemptDue()) << "due too early";
      time.now += milliseconds(2);
      ASSERT_TRUE(gate.AttemptDue());
      gate.AttemptStarted();
      gate.AttemptFailed("still gone");
    }
    EXPECT_EQ(gate.Status().attempts, c.spacings.size());
    EXPECT_EQ(gate.Status().losses, 1u);
    EXPECT_EQ(gate.Status().reconnects, 0u);
    EXPECT_EQ(gate.Status().reason, "still gone");
  }
}

TEST(LinkGateTest, JitterSpreadsTheAttemptsOfManySessionsOverAThird) {
  // A hundred screens lose the same server at the same moment, each with its own draw.
  FakeTime time;
  std::vector<long> first;
  for (int i = 0; i < 100; ++i) {
    time.random = i / 100.0;
    LinkGate gate(time.Timing(milliseconds(8000)));
    gate.Lost("gone");
    first.push_back(static_cast<long>(gate.UntilNextAttempt().count()));
  }
  const auto [low, high] = std::minmax_element(first.begin(), first.end());
  EXPECT_GE(*low, 5333);
  EXPECT_EQ(*high, 8000);
  EXPECT_GE(*high - *low, 2600) << "spread over about a third";
}

TEST(LinkGateTest, ALinkMadeAgainIsUpAndTheNextLossStartsAtOneTickAgain) {
  FakeTime time;
  LinkGate gate(time.Timing());
  gate.Lost("first");
  gate.Lost("again while down");  // one loss: the outage goes on
  EXPECT_EQ(gate.Status().losses, 1u);
  EXPECT_EQ(gate.Status().reason, "again while down");
  for (int i = 0; i < 4; ++i) {
    time.now += gate.UntilNextAttempt();
    gate.AttemptStarted();
    gate.AttemptFailed("no");
  }
  EXPECT_EQ(gate.UntilNextAttempt(), milliseconds(8000));
  gate.Refused();
  gate.Refused();
  time.now += gate.UntilNextAttempt();
  gate.AttemptStarted();
  gate.Restored();
  EXPECT_TRUE(gate.Up());
  EXPECT_FALSE(gate.AttemptDue());
  EXPECT_EQ(gate.Status().reason, "");
  EXPECT_EQ(gate.Status().reconnects, 1u);
  EXPECT_EQ(gate.Status().attempts, 5u);
  EXPECT_EQ(gate.Status().refused, 2u);

  // Lost again before any statement succeeded: the same outage, the spacing grows on.
  gate.Lost("taken, but still not answering");
  EXPECT_EQ(gate.Status().losses, 1u);
  EXPECT_EQ(gate.UntilNextAttempt(), milliseconds(10000));
  time.now += gate.UntilNextAttempt();
  gate.AttemptStarted();
  gate.Restored();
  gate.Confirmed();
  gate.Lost("second outage");
  EXPECT_EQ(gate.Status().losses, 2u);
  EXPECT_EQ(gate.UntilNextAttempt(), milliseconds(1000));
}

}  // namespace
}  // namespace triage::db
