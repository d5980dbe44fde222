// The freshness of a window's data: first failure and recovery with the outage's length, the
// band's text with the local time of the last good refresh, and expiry after its time.

#include "display/Freshness.h"
#include "tests/support/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/gbk.h"

namespace triage {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Each call is given its time, so the test steps through the outage without waiting.
TEST(Freshness, FirstFailureAndRecoveryWithTheOutageLength) {
  const Freshness::Steady t0{};
  Freshness fresh(minutes(5), t0);
  EXPECT_FALSE(fresh.Stale());
  // A success with no failure before it is not a recovery.
  Freshness::Change c = fresh.Succeeded(t0 + seconds(2), {});
  EXPECT_FALSE(c.first_failure);
  EXPECT_FALSE(c.recovered);

  c = fresh.Failed(t0 + seconds(4));
  EXPECT_TRUE(c.first_failure);
  EXPECT_TRUE(fresh.Stale());
  // Ticks 3 to 9 fail at 6 to 18 seconds. The same outage goes on, so none of them counts as a
  // first failure.
  for (int tick = 3; tick < 10; ++tick) {
    c = fresh.Failed(t0 + seconds(2 * tick));
    EXPECT_FALSE(c.first_failure) << "tick " << tick;
  }
  c = fresh.Succeeded(t0 + seconds(20), {});
  EXPECT_TRUE(c.recovered);
  // 20 - 4 = 16: the outage is counted from its first failure. Counted from the last one, at 18
  // seconds, it would be 2.
  EXPECT_EQ(c.outage, seconds(16));
  EXPECT_FALSE(fresh.Stale());
  // A second outage is reported on its own.
  EXPECT_TRUE(fresh.Failed(t0 + seconds(22)).first_failure);
  EXPECT_EQ(fresh.Succeeded(t0 + seconds(23), {}).outage, seconds(1));
}

// The limit itself counts as expired: with five minutes, 300 seconds is over and 299 is not. In
// the first case the failure is one second old but the last success 300, so the age of the failure
// plays no part.
TEST(Freshness, ExpiresAfterItsTimeSinceTheLastSuccessOrTheStart) {
  struct Case {
    const char* name;
    seconds expire_after;
    bool succeeded_first;
    seconds failing_at, checked_at;
    bool expired;
  };
  const Freshness::Steady t0{};
  const Case cases[] = {
      {"a failure just now after a success long ago", minutes(5), true, seconds(299), seconds(300),
       true},
      {"one second short", minutes(5), true, seconds(10), seconds(299), false},
      {"never a success: counted from the start", minutes(5), false, seconds(1), seconds(300),
       true},
      {"0 never expires", seconds(0), true, seconds(10), minutes(600), false},
      {"negative never expires", seconds(-60), true, seconds(10), minutes(600), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Freshness fresh(c.expire_after, t0);
    if (c.succeeded_first) fresh.Succeeded(t0, {});
    // Checked at the same moment as below but before the failure, so age alone does not expire the
    // data; a failure has to come first.
    EXPECT_FALSE(fresh.Expired(t0 + c.checked_at)) << "fresh data never expires";
    fresh.Failed(t0 + c.failing_at);
    EXPECT_EQ(fresh.Expired(t0 + c.checked_at), c.expired);
    fresh.Succeeded(t0 + c.checked_at, {});
    // A success clears the state, and an hour without news does not expire the data, as no failure
    // has followed.
    EXPECT_FALSE(fresh.Expired(t0 + c.checked_at + minutes(60)));
  }
}

TEST(Freshness, TheBandNamesTheLocalTimeOfTheLastGoodRefresh) {
  const char* old = std::getenv("TZ");
  // Copied at once, because the text getenv points to may change or vanish when the variable is
  // set.
  const std::string saved = old ? old : "";
  // POSIX counts the offset westwards, so CST-8 means eight hours ahead of UTC. tzset makes the C
  // library take up the change.
  test::SetEnvironment("TZ", "CST-8");
  tzset();
  Freshness fresh(minutes(5), {});
  EXPECT_EQ(fresh.BandText(), GBK("信息更新中断"));
  // 2026-12-22 06:03:59 UTC is 14:03 in China.
  fresh.Succeeded({}, std::chrono::system_clock::from_time_t(1797919439));
  // The local time is 14:03:59, so the seconds are cut off and not rounded. The failure that
  // follows leaves this time as it was.
  EXPECT_EQ(fresh.BandText(), GBK("信息更新中断  最后更新 14:03"));
  fresh.Failed(Freshness::Steady{} + seconds(1));
  EXPECT_EQ(fresh.BandText(), GBK("信息更新中断  最后更新 14:03"));
  // Ten hours later it is 00:03 on the next day: the hour keeps two digits and the date is not
  // shown.
  fresh.Succeeded({}, std::chrono::system_clock::from_time_t(1797919439 + 3600 * 10));
  EXPECT_EQ(fresh.BandText(), GBK("信息更新中断  最后更新 00:03"));
  // A variable that was not set is removed again and not left empty. The time zone belongs to the
  // whole process, so later tests would see the difference.
  if (old) {
    test::SetEnvironment("TZ", saved);
  } else {
    test::UnsetEnvironment("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace triage
