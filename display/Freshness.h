#pragma once
// How current a display window's data is: whether its last refresh failed (the window then
// shows a band saying so, with the time of its last good refresh), how long the outage has
// lasted, and whether the data has grown too old to show at all.

#include <chrono>
#include <optional>
#include <string>

namespace triage {

class Freshness {
 public:
  using Steady = std::chrono::steady_clock::time_point;
  using Wall = std::chrono::system_clock::time_point;

  // `expire_after`: how long after the last successful refresh (or after `start`, when there
  // was none) a failing window stops showing its data; zero or less: never.
  Freshness(std::chrono::seconds expire_after, Steady start);

  // What a refresh outcome changed, for the event log.
  struct Change {
    bool first_failure = false;      // the first failure after a success (or after the start)
    bool recovered = false;          // the first success after failures
    std::chrono::seconds outage{0};  // when recovered: from the first failure to now
  };
  // A refresh succeeded at `now`; `wall` is the same moment on the system clock, kept for the
  // band's "last updated" time.
  Change Succeeded(Steady now, Wall wall);
  // A refresh failed at `now`. Repeated failures change nothing after the first.
  Change Failed(Steady now);

  // The last refresh failed.
  bool Stale() const { return failing_since_.has_value(); }
  // Stale, and the last success (or the start) is `expire_after` or more ago.
  bool Expired(Steady now) const;
  // The system-clock time of the last successful refresh, if any.
  std::optional<Wall> LastSuccess() const { return last_success_wall_; }

  // The band's text (GBK): "信息更新中断  最后更新 HH:MM" in local time, or "信息更新中断"
  // when no refresh has succeeded yet.
  std::string BandText() const;

 private:
  std::chrono::seconds expire_after_;
  Steady good_since_;  // the last success, or the start
  std::optional<Wall> last_success_wall_;
  std::optional<Steady> failing_since_;
};

}  // namespace triage
