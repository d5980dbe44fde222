// The freshness of a window's data: band, outage length and expiry.

#include "display/Freshness.h"

#include <cstdio>

#include "base/gbk.h"
#include "platform/clock.h"

namespace triage {

// Steady times measure outages and expiry, the wall time is only printed; Succeeded and Failed
// record them for Expired and BandText. Age counts from `start` at first, so a window that never
// succeeds can expire too.
Freshness::Freshness(std::chrono::seconds expire_after, Steady start)
    : expire_after_(expire_after), good_since_(start) {}

Freshness::Change Freshness::Succeeded(Steady now, Wall wall) {
  Change change;
  if (failing_since_) {
    change.recovered = true;
    change.outage = std::chrono::duration_cast<std::chrono::seconds>(now - *failing_since_);
    failing_since_.reset();
  }
  good_since_ = now;
  last_success_wall_ = wall;
  return change;
}

Freshness::Change Freshness::Failed(Steady now) {
  Change change;
  // Later failures keep the first time: failures at 10 s and 20 s, then success at 70 s, give an
  // outage of 60 s.
  if (!failing_since_) {
    change.first_failure = true;
    failing_since_ = now;
  }
  return change;
}

bool Freshness::Expired(Steady now) const {
  // Age alone never expires data; a failure must be pending too.
  return Stale() && expire_after_.count() > 0 && now - good_since_ >= expire_after_;
}

std::string Freshness::BandText() const {
  std::string text = GBK("信息更新中断");
  if (last_success_wall_) {
    const platform::LocalTime t = platform::ToLocalTime(*last_success_wall_);
    char hhmm[16];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", t.hour % 100, t.minute % 100);
    text += GBK("  最后更新 ") + hhmm;
  }
  return text;
}

}  // namespace triage
