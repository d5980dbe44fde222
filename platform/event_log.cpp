// The event log: time-stamped lines to standard error and an owner-only file rotated by size,
// with repeating events collapsed into counts.

#include "platform/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace triage::platform {
namespace {

// One line of UTF-8 text: line breaks as "\n", other control characters as "\xNN".
std::string OneLine(std::string_view gbk) {
  const std::string utf8 = GbkToUtf8(gbk);
  std::string line;
  line.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Unsigned, because where char is signed the bytes from 0x80 up would be negative and pass for
    // control characters. All bytes of a multi-byte UTF-8 character are 0x80 or more, so none is
    // escaped.
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c == '\r' || c == '\n') {
      // CR LF is one break.
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      line += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      // Four characters such as \x1B and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      line += hex;
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

std::string Times(long n) {
  return n == 1 ? "1 time" : std::to_string(n) + " times";
}

// Goes on after a partial write until all bytes are out. False may mean that part of them was
// written.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    const int written = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
#else
    const ssize_t written = write(fd, bytes.data(), bytes.size());
#endif
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin forever without progress.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string EventLog::Timestamp(TimePoint when) {
  const LocalTime t = ToLocalTime(when);
  // The sign is printed apart from the digits: -210 gives "-03:30", and -30 gives "-00:30", where
  // a plain division would lose the minus.
  const long offset = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
  char text[96];  // room for any int the compiler can imagine
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.year, t.month,
                t.day, t.hour, t.minute, t.second, t.utc_offset_minutes < 0 ? '-' : '+',
                offset / 60, offset % 60);
  return text;
}

EventLog::EventLog(Options options) : options_(std::move(options)) {
  if (!options_.file.empty()) OpenFile();
}

EventLog::~EventLog() {
  // Must come before the close, since the held counts are written through `fd_`.
  Flush();
  if (fd_ >= 0) {
#ifdef _WIN32
    _close(fd_);
#else
    close(fd_);
#endif
  }
}

void EventLog::OpenFile() {
#ifdef _WIN32
  fd_ = _wopen(options_.file.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
#else
  // Owner-only whatever the umask, and never through a link planted in its place.
  fd_ = open(options_.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
#endif
  if (fd_ < 0) {
    throw Error(Utf8ToGbk("cannot open the log file " + Utf8FromPath(options_.file) + ": " +
                          std::strerror(errno)));
  }
#ifndef _WIN32
  // A file that was there already keeps its mode on open: made owner-only too, or refused.
  if (fchmod(fd_, 0600) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    close(fd_);
    fd_ = -1;
    throw Error(Utf8ToGbk("cannot make the log file " + options_.file.string() +
                          " owner-only: " + std::strerror(error)));
  }
#endif
  struct stat st;
  // Starts from what the file already holds, so text of earlier runs counts towards `rotate_at`.
  size_ = fstat(fd_, &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

void EventLog::Rotate() {
  std::filesystem::path older = options_.file;
  older += ".1";
  std::error_code failed;
#ifdef _WIN32
  _close(fd_);  // Windows renames no open file
  fd_ = -1;
#endif
  // Takes the place of an older ".1". If it fails, the open below finds the same file again and
  // appends to it.
  std::filesystem::rename(options_.file, older, failed);
#ifndef _WIN32
  close(fd_);
  fd_ = -1;
#endif
  if (failed && !rotation_failed_ && options_.console) {
    // Said once; the file then grows on rather than losing lines.
    Print(options_.console, "cannot rotate the log file %s: %s\n", Utf8FromPath(options_.file).c_str(),
          failed.message().c_str());
  }
  rotation_failed_ = static_cast<bool>(failed);
  // A failed reopening must not reach the caller who only wanted to log an event. As WriteLine
  // rotates only with an open file, the file stays off from then on.
  try {
    OpenFile();
  } catch (const Error&) {
    fd_ = -1;  // the console copy goes on
  }
}

void EventLog::WriteLine(TimePoint when, int window, std::string_view utf8_text) {
  std::string line = Timestamp(when);
  line += window > 0 ? " [window " + std::to_string(window) + "] " : " [program] ";
  line += utf8_text;
  line += '\n';
  if (options_.console) {
    Write(options_.console, line);
    std::fflush(options_.console);
  }
  if (options_.file.empty()) return;
  // Checked before writing, so the line that would not fit begins the new file: with a limit of
  // 100 and 90 bytes written, a line of 10 stays and one of 20 rotates. An empty file takes a line
  // of any length. After one failed rename no further rotation is tried.
  if (fd_ >= 0 && size_ > 0 && size_ + line.size() > options_.rotate_at && !rotation_failed_) {
    Rotate();
  }
  if (fd_ < 0) return;
  if (WriteAll(fd_, line)) size_ += line.size();
}

// Leaves the entry in place; the callers drop it, or the same count would be written again.
void EventLog::WriteHeld(const Key& key, const Held& held, TimePoint now) {
  if (held.count == 0) return;
  WriteLine(now, key.first,
            key.second + " (" + Times(held.count) + " since " + Timestamp(held.written) +
                ", the last at " + Timestamp(held.last) + ")");
}

void EventLog::Expire(TimePoint now) {
  for (auto it = held_.begin(); it != held_.end();) {
    // Measured from the last occurrence, not the last written line, so a text that keeps coming
    // back stays. An entry with nothing held back goes without a line.
    if (now - it->second.last >= options_.repeat_every) {
      WriteHeld(it->first, it->second, now);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

// Forgetting the window's entries also means that a failure coming back after this event is
// written at once, as a first one.
void EventLog::Event(int window, std::string_view gbk_text) {
  const TimePoint now = options_.now();
  Expire(now);
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->first.first == window) {
      WriteHeld(it->first, it->second, now);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  WriteLine(now, window, OneLine(gbk_text));
}

void EventLog::Repeating(int window, std::string_view gbk_text) {
  const TimePoint now = options_.now();
  // The key is the escaped text, the same form that is written.
  Key key{window, OneLine(gbk_text)};
  auto it = held_.find(key);
  if (it == held_.end()) {
    WriteLine(now, window, key.second);
    held_.emplace(std::move(key), Held{now, 0, now});
  } else if (now - it->second.written < options_.repeat_every) {
    ++it->second.count;
    it->second.last = now;
  } else {
    Held& held = it->second;
    // The present occurrence adds one to those held back. With a period of 60 seconds and an event
    // every 2, the first is written at 0, those at 2 to 58 make a count of 29, and the one at 60
    // is written as "30 times".
    WriteLine(now, window,
              held.count == 0 ? key.second
                              : key.second + " (" + Times(held.count + 1) + " since " +
                                    Timestamp(held.written) + ")");
    held = Held{now, 0, now};
  }
  // Runs last, when this text's entry is fresh. Run first, it could drop the entry after a long
  // pause and write its tally as a line of its own, apart from the present event.
  Expire(now);
}

void EventLog::Flush() {
  const TimePoint now = options_.now();
  // WriteHeld leaves the map alone, so the loop is sound; the entries are cleared together
  // afterwards.
  for (const auto& [key, held] : held_) WriteHeld(key, held, now);
  held_.clear();
}

}  // namespace triage::platform
