// The process's speaker: one queue, one thread, the PC's speaker lock around every call.

#include "display/speaker.h"

#include <algorithm>

#include "base/error.h"
#include "base/gbk.h"

namespace triage {

namespace {

// Longer than SpeakerLock's waiters take between their tries.
constexpr std::chrono::milliseconds kTurnBetweenProcesses{100};

std::string Seconds(std::chrono::milliseconds age) {
  return std::to_string(age.count() / 1000) + " s";
}

}  // namespace

Speaker::Speaker(std::unique_ptr<platform::SpeechEngine> engine, SpeakerOptions options,
                 platform::EventLog* log)
    : engine_(std::move(engine)),
      options_(std::move(options)),
      log_(log),
      thread_([this] { Run(); }) {
  options_.times = std::max(options_.times, 1);
}

Speaker::~Speaker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (!queue_.empty()) {
    lines_.emplace_back(0, std::to_string(queue_.size()) + " announcements not said: the end");
  }
  FlushLog();
}

void Speaker::Enqueue(int window, const std::string& reading, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({window, reading, text, std::chrono::steady_clock::now()});
  }
  wake_.notify_all();
}

void Speaker::FlushLog() {
  std::deque<std::pair<int, std::string>> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines.swap(lines_);
  }
  if (!log_) return;
  for (const auto& [window, text] : lines) log_->Event(window, text);
}

std::uint64_t Speaker::Said() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return said_;
}

std::uint64_t Speaker::Dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void Speaker::Run() {
  // Asked here, not on the GUI thread: finding out may start the engine.
  const std::string missing = engine_->Missing();
  std::unique_lock<std::mutex> lock(mutex_);
  if (!missing.empty())
    lines_.emplace_back(0, "speech off, the display goes on silent: " + missing);
  platform::SpeakerLock pc_speaker;
  for (;;) {
    wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
    if (queue_.empty() || (stopping_ && !drain_at_end_)) return;
    Pending call = std::move(queue_.front());
    queue_.pop_front();
    if (!missing.empty()) continue;
    lock.unlock();
    // The PC's other displays may be speaking: wait for the turn, a bit at a time so that an
    // end does not wait for them.
    bool turn = false;
    while (!turn) {
      turn = pc_speaker.Take(std::chrono::milliseconds(200));
      std::lock_guard<std::mutex> check(mutex_);
      if (stopping_ && !drain_at_end_) return;
    }
    SayOne(call);
    pc_speaker.Release();
    lock.lock();
    // The other displays of the PC wait for the lock by trying it now and then: a turn for
    // them before this one takes it again.
    wake_.wait_for(lock, kTurnBetweenProcesses, [&] { return stopping_ && !drain_at_end_; });
  }
}

void Speaker::SayOne(const Pending& call) {
  const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - call.found);
  if (age > options_.max_age) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++dropped_;
    lines_.emplace_back(call.window,
                        "announcement dropped, found " + Seconds(age) + " ago: " + call.text);
    return;
  }
  std::string reading = call.reading;
  for (int i = 1; i < options_.times; ++i) reading += GBK("。") + call.reading;
  std::uint64_t sequence = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sequence = ++sequence_;
  }
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  const std::string stamp =
      std::to_string(wall) + "-w" + std::to_string(call.window) + "-" + std::to_string(sequence);
  std::string failure;
  try {
    engine_->Say(GbkToUtf8(reading), options_.chime, stamp);
  } catch (const Error& error) {
    failure = error.Message();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (failure.empty()) {
    ++said_;
    last_failure_.clear();
  } else if (failure != last_failure_) {
    // One line per kind of failure, not one per call.
    last_failure_ = failure;
    lines_.emplace_back(call.window, "announcement not said: " + failure);
  }
  // The quiet after a call is part of its turn: the PC's lock is still held.
  if (options_.gap.count() > 0) {
    wake_.wait_for(lock, options_.gap, [&] { return stopping_ && !drain_at_end_; });
  }
}

}  // namespace triage
