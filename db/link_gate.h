#pragma once
// The state of a session's link to the server: up, or down since a loss or a timeout, with the
// times at which getting it back is tried (spaced out, with jitter) and what has happened so far.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace triage::db {

// When a session whose link is down tries to make it again. The clock and the random source are
// seams for tests; empty, they are the steady clock and a generator seeded per process.
struct LinkTiming {
  // The spacing after the first failed attempt (a display gives its tick), doubled after each
  // further failed attempt up to `longest_retry`.
  std::chrono::milliseconds first_retry{1000};
  std::chrono::milliseconds longest_retry{10000};
  std::function<std::chrono::steady_clock::time_point()> now;
  // Uniform in [0, 1).
  std::function<double()> random;
  // An attempt runs to its end (bounded by the login timeout) within the statement that starts
  // it, even where the engine could leave it to another thread: for runs whose ticks come at
  // once, without the time passing that an attempt under way needs.
  bool attempts_wait = false;
};

// What a session's link has gone through, for status reports and tests.
struct LinkStatus {
  bool up = true;
  uint64_t losses = 0;      // times the link went down (lost or timed out)
  uint64_t attempts = 0;    // attempts at making it again that were started
  uint64_t reconnects = 0;  // attempts that made it again
  uint64_t refused = 0;     // statements failed at once, without being sent, while it was down
  std::string reason;       // GBK: why it is down (the last loss or failed attempt); empty when up
};

// Up until Lost; then down until Restored. While down, AttemptDue says when an attempt at making
// the link again may start: `first_retry` (less a random part of up to a third) after the loss,
// and after every failed attempt a spacing twice the one before, up to `longest_retry`, each
// less up to a third at random, so that many screens that lost the same server do not all come
// back at the same moment. Not thread-safe; the session's caller owns it.
class LinkGate {
 public:
  explicit LinkGate(LinkTiming timing = {});

  bool Up() const { return status_.up; }
  // The link went down now, for `reason` (GBK). A loss while down only updates the reason.
  void Lost(std::string reason);
  // Down, and the time for the next attempt has come.
  bool AttemptDue() const;
  // An attempt was started now.
  void AttemptStarted();
  // The attempt failed for `reason`; the next one is due after a longer spacing.
  void AttemptFailed(std::string reason);
  // The link is up again. Until a statement succeeds on it (Confirmed), a loss continues the
  // same outage: the attempts go on at growing spacings, so that a server that takes the link
  // but still does not answer (a table locked) is not met at every tick.
  void Restored();
  // A statement succeeded.
  void Confirmed() { unconfirmed_ = false; }
  // A statement was failed at once because the link is down.
  void Refused() { ++status_.refused; }

  const LinkStatus& Status() const { return status_; }
  const LinkTiming& Timing() const { return timing_; }
  // How long after now the next attempt is due (zero when due or up).
  std::chrono::milliseconds UntilNextAttempt() const;

 private:
  std::chrono::steady_clock::time_point Now() const;
  void ScheduleAfter(std::chrono::milliseconds spacing);

  LinkTiming timing_;
  LinkStatus status_;
  std::chrono::milliseconds spacing_{0};  // of the last scheduled attempt, before the jitter
  std::chrono::steady_clock::time_point next_attempt_{};
  bool unconfirmed_ = false;  // restored, and no statement has succeeded since
};

}  // namespace triage::db
