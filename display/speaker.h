#pragma once
// The process's speaker: announcements of every window in one queue, said one after another on
// a thread of its own, each under the PC's speaker lock so that the displays of one PC never
// speak over each other.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event_log.h"
#include "platform/speech.h"

namespace triage {

struct SpeakerOptions {
  int times = 2;                             // YYCS: each call said this often (at least 1)
  std::chrono::milliseconds gap{0};          // YYJG: quiet after each call, the lock still held
  std::filesystem::path chime;               // YYTS: WAV played before each call; empty: none
  std::chrono::milliseconds max_age{60000};  // a call older than this when its turn comes is
                                             // dropped
};

// Owns its thread from construction to destruction. Enqueue never blocks on speech.
class Speaker {
 public:
  // `engine` is asked first, on the speaker's thread, what it is missing; when something is,
  // that is logged once and every announcement is dropped without a word. `log` may be
  // nullptr and must outlive the speaker; the speaker's thread never writes to it (the log is
  // the GUI thread's): its lines wait for FlushLog.
  Speaker(std::unique_ptr<platform::SpeechEngine> engine, SpeakerOptions options,
          platform::EventLog* log);
  // Stops after the call being said; what is still queued is dropped (logged with its count),
  // unless DrainAtEnd was asked.
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Queues a call of window `window`: `reading` (GBK) for the engine, `text` (GBK) for the log.
  void Enqueue(int window, const std::string& reading, const std::string& text);
  // The destructor waits until the queue is empty (each call still dropped when too old).
  void DrainAtEnd() { drain_at_end_ = true; }

  // Writes the speaker's lines since the last call into the log (GUI thread).
  void FlushLog();

  // Counts, for tests and the status: calls said, calls dropped as too old.
  std::uint64_t Said() const;
  std::uint64_t Dropped() const;

 private:
  struct Pending {
    int window;
    std::string reading;
    std::string text;
    std::chrono::steady_clock::time_point found;
  };
  void Run();
  void SayOne(const Pending& call);

  std::unique_ptr<platform::SpeechEngine> engine_;
  SpeakerOptions options_;
  platform::EventLog* log_;
  bool drain_at_end_ = false;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  bool stopping_ = false;
  std::uint64_t said_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t sequence_ = 0;
  std::string last_failure_;
  std::deque<std::pair<int, std::string>> lines_;  // for the log: window, GBK text
  std::thread thread_;                             // last: starts when everything above is made
};

}  // namespace triage
