// The link gate of a session: down after a loss, attempts at making the link again spaced out.

#include "db/link_gate.h"

#include <algorithm>
#include <random>

namespace triage::db {

namespace {

double ProcessRandom() {
  static std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

LinkGate::LinkGate(LinkTiming timing) : timing_(std::move(timing)) {
  // A spacing of 0 would not grow by doubling, and Lost and AttemptFailed read 0 as no spacing
  // yet, hence at least 1 ms. first_retry is raised first because longest_retry is measured
  // against it.
  timing_.first_retry = std::max(timing_.first_retry, std::chrono::milliseconds(1));
  timing_.longest_retry = std::max(timing_.longest_retry, timing_.first_retry);
}

std::chrono::steady_clock::time_point LinkGate::Now() const {
  return timing_.now ? timing_.now() : std::chrono::steady_clock::now();
}

void LinkGate::ScheduleAfter(std::chrono::milliseconds spacing) {
  spacing_ = spacing;
  double r = timing_.random ? timing_.random() : ProcessRandom();
  r = std::clamp(r, 0.0, 1.0);
  // The wait shrinks by up to a third: 3000 ms gives 3000 at r = 0, 2500 at 0.5 and 2000 at 1.
  const auto jittered = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(spacing.count()) * (1.0 - r / 3.0)));
  next_attempt_ = Now() + jittered;
}

void LinkGate::Lost(std::string reason) {
  status_.reason = std::move(reason);
  if (!status_.up) return;
  if (unconfirmed_) {
    // The outage goes on.
    unconfirmed_ = false;
    // The loss is not counted again in losses, and the spacing kept from before Restored goes on
    // doubling.
    status_.up = false;
    ScheduleAfter(spacing_.count() == 0 ? timing_.first_retry
                                        : std::min(spacing_ * 2, timing_.longest_retry));
    return;
  }
  status_.up = false;
  ++status_.losses;
  ScheduleAfter(timing_.first_retry);
  // The first failed attempt of the outage waits the first spacing again.
  spacing_ = std::chrono::milliseconds(0);
}

bool LinkGate::AttemptDue() const {
  return !status_.up && Now() >= next_attempt_;
}

void LinkGate::AttemptStarted() {
  ++status_.attempts;
}

void LinkGate::AttemptFailed(std::string reason) {
  status_.reason = std::move(reason);
  // With the default timing the spacings run 1000, 2000, 4000, 8000 and then 10000 ms, before the
  // random part is taken off.
  ScheduleAfter(spacing_.count() == 0 ? timing_.first_retry
                                      : std::min(spacing_ * 2, timing_.longest_retry));
}

void LinkGate::Restored() {
  if (status_.up) return;
  status_.up = true;
  unconfirmed_ = true;
  // spacing_ must keep its value here: Lost goes on from it while the link is unconfirmed.
  ++status_.reconnects;
  status_.reason.clear();
}

std::chrono::milliseconds LinkGate::UntilNextAttempt() const {
  if (status_.up) return std::chrono::milliseconds(0);
  // The cast cuts fractions, so 0 can be returned up to a millisecond before AttemptDue turns
  // true.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_attempt_ - Now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace triage::db
