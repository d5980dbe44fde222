#pragma once
// The event log of the running display: one line per event with the local time and the window
// it concerns, to standard error and, when a file is named, appended to that file.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace triage::platform {

// A line reads "2026-12-22T14:03:05+08:00 [window 3] text" ("[program]" for window 0). Texts
// come in as GBK and are written as UTF-8; a line break inside a text is written as "\n" and
// any other control character as "\xNN", so one event is always one line and no text can
// forge another line.
//
// Callers never pass a secret: the log writes what it is given.
//
// Not thread-safe; the display logs from its one GUI thread.
class EventLog {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  struct Options {
    // The file the lines are appended to; empty for standard error only. It is created with
    // mode 0600 (owner only) when missing, and made 0600 when it exists (on POSIX).
    std::filesystem::path file;
    // When a line would take the file past this size, the file becomes FILE.1 (replacing an
    // older FILE.1) and a new FILE is begun.
    std::uintmax_t rotate_at = 10u * 1024 * 1024;
    // A repeating event is written at most once in this time (see Repeating).
    std::chrono::seconds repeat_every{60};
    // Where every line goes as well; nullptr for none.
    std::FILE* console = stderr;
    // The clock of the time stamps.
    std::function<TimePoint()> now = [] { return std::chrono::system_clock::now(); };
  };

  // Opens the file (when one is named). Raises triage::Error, naming the file and the system's
  // reason, when it cannot be opened, created or made owner-only.
  explicit EventLog(Options options);
  // Writes what Flush writes.
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Writes one line at once. Before it, the counts of the window's repeating events that were
  // held back are written (so a recovery follows the tally of the failures before it).
  void Event(int window, std::string_view gbk_text);

  // An event that may come back on every tick (the same failure, the same box). The first one
  // is written; the same text of the same window again within `repeat_every` of the last line
  // written for it is only counted; the first one after that period is written with the count
  // of what it stands for ("… (30 times since 2026-12-22T14:02:05+08:00)"). A count held back
  // is written, with the time of its last occurrence, by Event for the window, by Flush, or
  // once the text has not come back for `repeat_every`; so what is held is bounded by the
  // distinct texts of one such period.
  void Repeating(int window, std::string_view gbk_text);

  // Writes every held-back count ("… (4 times since …, the last at …)").
  void Flush();

  // The window whose event handler runs now (0: none), for lines written by code that does
  // not know it (the application's box observer). Set by a WindowScope.
  int CurrentWindow() const { return current_window_; }
  // Makes `window` the current window of `log` (when not null) for the scope's life; scopes
  // nest as handlers do while a modal box is open.
  class WindowScope {
   public:
    WindowScope(EventLog* log, int window) : log_(log) {
      if (log_) previous_ = std::exchange(log_->current_window_, window);
    }
    ~WindowScope() {
      if (log_) log_->current_window_ = previous_;
    }
    WindowScope(const WindowScope&) = delete;
    WindowScope& operator=(const WindowScope&) = delete;

   private:
    EventLog* log_;
    int previous_ = 0;
  };

  // The time stamp of `when` in local time, ISO 8601 with the offset from UTC
  // ("2026-12-22T14:03:05+08:00").
  static std::string Timestamp(TimePoint when);

 private:
  struct Held {
    TimePoint written;  // when the last line for this text was written
    long count = 0;     // occurrences since then that were not written
    TimePoint last;     // the latest of them
  };
  using Key = std::pair<int, std::string>;

  void WriteLine(TimePoint when, int window, std::string_view utf8_text);
  // Writes the held-back count of `key`, when there is one.
  void WriteHeld(const Key& key, const Held& held, TimePoint now);
  // Writes and forgets the entries that have not come back for `repeat_every`.
  void Expire(TimePoint now);
  void OpenFile();
  void Rotate();

  Options options_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
  bool rotation_failed_ = false;
  int current_window_ = 0;
  std::map<Key, Held> held_;
};

}  // namespace triage::platform
