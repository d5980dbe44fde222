// The event log: line format and time stamps, the owner-only file, rotation by size, and the
// collapsing of repeating events into counts.

#include "platform/event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/scratch.h"

namespace triage::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using TimePoint = EventLog::TimePoint;

// Sets the local time zone for one test (POSIX TZ rules need no zone files).
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    // A null pointer means TZ was not set at all, which differs from set but empty, so had_ keeps
    // the two apart. The value is copied into old_ before setenv, since that call may invalidate
    // the pointer getenv returned.
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // The C library takes the changed TZ over here; the destructor calls it again after putting
    // the old value back.
    tzset();
  }
  ~TimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// 2026-12-22 06:03:05 UTC.
TimePoint Base() {
  return std::chrono::system_clock::from_time_t(1797919385);
}

// A newline at the end adds no empty last line, so "a\nb\n" gives two entries. An empty line in
// the middle does stay as an entry and would show up in a comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A log on a clock the test moves, its console copy caught in a memory stream.
class LogTest : public ::testing::Test {
 protected:
  // The stream is opened in the body, not in the initialiser list: console_text_ and console_size_
  // are declared after console_, and their own initialisers would otherwise overwrite what
  // open_memstream stored.
  LogTest() : zone_("CST-8") { console_ = open_memstream(&console_text_, &console_size_); }
  ~LogTest() override {
    // Closing comes first because fclose still flushes into the buffer and may move it. The buffer
    // then belongs to the caller and is released with free.
    if (console_) std::fclose(console_);
    std::free(console_text_);
  }

  EventLog::Options Options(fs::path file = {}) {
    EventLog::Options options;
    options.file = std::move(file);
    options.console = console_;
    // The log asks this function for the time, so a test moves the log's clock by changing now_.
    // It holds the fixture's address, which is fine as each log is a local of a test body and ends
    // before the fixture.
    options.now = [this] { return now_; };
    return options;
  }
  std::vector<std::string> Console() {
    // The buffer pointer and size are only valid after a flush or close. Nothing is cleared, so
    // each call gives the whole output since the start of the test.
    std::fflush(console_);
    return Lines(std::string(console_text_, console_size_));
  }

  // Declared first and so destroyed last: the fixture's zone holds for the whole test, and the
  // stamps the tests build with Timestamp match those of the log.
  TimeZone zone_;
  TimePoint now_ = Base();
  std::FILE* console_ = nullptr;
  char* console_text_ = nullptr;
  std::size_t console_size_ = 0;
  test::ScratchDir dir_;
};

TEST(EventLogTimestamp, LocalTimeWithItsOffset) {
  struct Case {
    const char* tz;
    const char* want;
  };
  // POSIX TZ counts hours west of UTC, so the sign is the reverse of the one printed: CST-8 is
  // +08:00 and turns 06:03:05 into 14:03:05, while NST3:30 is -03:30 and gives 02:33:05.
  const Case cases[] = {
      {"CST-8", "2026-12-22T14:03:05+08:00"},   {"UTC0", "2026-12-22T06:03:05+00:00"},
      {"EST5", "2026-12-22T01:03:05-05:00"},    {"IST-5:30", "2026-12-22T11:33:05+05:30"},
      {"NST3:30", "2026-12-22T02:33:05-03:30"},
  };
  for (const Case& c : cases) {
    TimeZone zone(c.tz);
    EXPECT_EQ(EventLog::Timestamp(Base()), c.want) << c.tz;
  }
}

TEST_F(LogTest, OneLinePerEventWithTimeAndWindowAndNoForgedLines) {
  struct Case {
    int window;
    std::string gbk;
    const char* want;
  };
  // Window 0 is written as [program]. "\r\n", a lone "\r" and a lone "\n" each become one visible
  // \n, so an event can't start a second line; other control bytes, the tab included, become \xHH.
  // In the last case 0x81 opens a GBK pair that the space can't complete, so it turns into U+FFFD
  // and the space stays.
  const Case cases[] = {
      {0, "start", "2026-12-22T14:03:05+08:00 [program] start"},
      {3, GBK("无法打开表BM_CKBM00!no such table"),
       "2026-12-22T14:03:05+08:00 [window 3] 无法打开表BM_CKBM00!no such table"},
      {10, "select 1\r\nfrom dual\rwhere 1=1\nend",
       "2026-12-22T14:03:05+08:00 [window 10] "
       "select 1\\nfrom dual\\nwhere 1=1\\nend"},
      {1, "forged\n2026-12-22T00:00:00+08:00 [program] ok",
       "2026-12-22T14:03:05+08:00 [window 1] forged\\n2026-12-22T00:00:00+08:00 [program] ok"},
      {2, "\x1b[31mred\x07\t.", "2026-12-22T14:03:05+08:00 [window 2] \\x1B[31mred\\x07\\x09."},
      {4, std::string("bad \x81 byte"),
       "2026-12-22T14:03:05+08:00 [window 4] bad \xEF\xBF\xBD byte"},
  };
  const fs::path file = dir_.Path() / "events.log";
  std::vector<std::string> want;
  {
    EventLog log(Options(file));
    for (const Case& c : cases) {
      log.Event(c.window, c.gbk);
      want.push_back(c.want);
    }
  }
  EXPECT_EQ(Console(), want);
  EXPECT_EQ(Lines(test::ReadFile(file)), want);
}

TEST_F(LogTest, FileIsOwnerOnlyAppendedAndNeverFollowsALink) {
  const fs::path file = dir_.Path() / "events.log";
  const mode_t old_mask = umask(0);  // the mode is the log's own, not the umask's
  {
    EventLog log(Options(file));
    log.Event(0, "first run");
  }
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A file that is there already, readable by others (made by hand, or by an older program), is
  // made owner-only before a line goes in.
  for (const mode_t mode : {0644, 0666, 0604}) {
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    EventLog log(Options(file));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << mode;
  }
  {
    EventLog log(Options(file));
    log.Event(0, "second run");
  }
  const std::vector<std::string> lines = Lines(test::ReadFile(file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("first run"), std::string::npos);
  EXPECT_NE(lines[1].find("second run"), std::string::npos);

  const fs::path target = dir_.Path() / "elsewhere";
  const fs::path link = dir_.Path() / "link.log";
  fs::create_symlink(target, link);
  EXPECT_THROW(EventLog{Options(link)}, Error);
  EXPECT_FALSE(fs::exists(target));
  try {
    EventLog log(Options(dir_.Path() / "missing" / "events.log"));
    ADD_FAILURE() << "a log in a missing folder was opened";
  } catch (const Error& e) {
    EXPECT_NE(e.Message().find("missing/events.log"), std::string::npos) << e.Message();
  }
}

TEST_F(LogTest, RotatesBeforeALineWouldPassTheSizeKeepingOneOlderFile) {
  const fs::path file = dir_.Path() / "events.log";
  const fs::path older = dir_.Path() / "events.log.1";
  EventLog::Options options = Options(file);
  // A line takes 52 bytes up to event 9 and 53 from event 10: 25 for the stamp, 12 for the window,
  // the text and the newline. Five lines fit into 300 bytes and a sixth would pass it, so at the
  // end FILE.1 holds events 30 to 34 and FILE 35 to 39.
  options.rotate_at = 300;
  EventLog log(options);
  std::vector<std::string> all;
  for (int i = 0; i < 40; ++i) {
    log.Event(1, "event number " + std::to_string(i));
    all.push_back(EventLog::Timestamp(now_) + " [window 1] event number " + std::to_string(i));
    const auto current = fs::file_size(file);
    EXPECT_LE(current, 300u) << "after event " << i;
    if (fs::exists(older)) {
      EXPECT_LE(fs::file_size(older), 300u);
    }
  }
  // The newest lines are all there, in order: FILE.1 then FILE end with the last event.
  std::vector<std::string> kept = Lines(test::ReadFile(older));
  // The older file was read first, so appending the current one gives the order in which the
  // events came.
  for (const std::string& line : Lines(test::ReadFile(file))) kept.push_back(line);
  ASSERT_GT(kept.size(), 4u);
  ASSERT_LT(kept.size(), all.size());  // older files went
  EXPECT_EQ(kept, std::vector<std::string>(all.end() - static_cast<long>(kept.size()), all.end()));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Console(), all);  // the console copy has everything
}

TEST_F(LogTest, TheDefaultRotationIsAtTenMegabytes) {
  const fs::path file = dir_.Path() / "events.log";
  EventLog::Options options = Options(file);
  // Without a console copy the ten megabytes don't pile up in the memory stream as well.
  options.console = nullptr;
  EventLog log(options);
  const std::string text(200, 'x');
  long lines = 0;
  // The loop stops right after the line that caused the rotation. The bound of 100000 lines, about
  // 23 MB, ends it if no rotation ever comes.
  while (!fs::exists(dir_.Path() / "events.log.1") && lines < 100000) {
    log.Event(5, text);
    ++lines;
  }
  const auto rotated = fs::file_size(dir_.Path() / "events.log.1");
  // 25 + 12 + 200 + 1 = 238 bytes. 44057 such lines make 10485566 bytes, and one more would pass
  // 10485760, so that one goes to the new file, which then holds exactly one line.
  const std::size_t line =
      EventLog::Timestamp(now_).size() + std::string(" [window 5] ").size() + text.size() + 1;
  EXPECT_LE(rotated, 10u * 1024 * 1024);
  EXPECT_GT(rotated + line, 10u * 1024 * 1024);
  EXPECT_EQ(fs::file_size(file), line);
}

// A weekend outage in small: two windows fail on every 2-second tick with two boxes each; the
// log writes each text once a minute with its count, the tally before the recovery, and what
// is still held at the end.
TEST_F(LogTest, RepeatsAreWrittenOnceAMinuteWithTheirCount) {
  EventLog log(Options());
  const std::string t0 = EventLog::Timestamp(now_);
  log.Event(1, "refresh failed");
  for (int tick = 0; tick <= 35; ++tick) {  // 0 … 70 s
    log.Repeating(1, "box A");
    log.Repeating(1, "box B");
    log.Repeating(2, "box C");
    // The clock stays put after the last tick, at 70 s. Tick 0 writes each box at once, ticks 1 to
    // 30 make the 30 repeats reported at 60 s, and ticks 31 to 35 leave five held.
    if (tick < 35) now_ += seconds(2);
  }
  const std::string t60 = EventLog::Timestamp(Base() + seconds(60));
  const std::string t70 = EventLog::Timestamp(Base() + seconds(70));
  // An event brings out the held counts of its own window first, so boxes A and B come before it
  // in the output. Box C belongs to window 2 and waits for Flush.
  log.Event(1, "recovered after 72 s");
  // Moves the clock so that the stamp of the flushed tally, 71 s, differs from the time of the
  // last repeat it names, 70 s.
  now_ += seconds(1);
  const std::string t71 = EventLog::Timestamp(now_);
  log.Flush();
  // A count written by a repeat itself, as at 60 s, names no last time. One brought out by Event
  // or Flush does, even where that equals the line's own stamp.
  const std::vector<std::string> want = {
      t0 + " [window 1] refresh failed",
      t0 + " [window 1] box A",
      t0 + " [window 1] box B",
      t0 + " [window 2] box C",
      t60 + " [window 1] box A (30 times since " + t0 + ")",
      t60 + " [window 1] box B (30 times since " + t0 + ")",
      t60 + " [window 2] box C (30 times since " + t0 + ")",
      // 62 … 70 s: five more of each.
      t70 + " [window 1] box A (5 times since " + t60 + ", the last at " + t70 + ")",
      t70 + " [window 1] box B (5 times since " + t60 + ", the last at " + t70 + ")",
      t70 + " [window 1] recovered after 72 s",
      t71 + " [window 2] box C (5 times since " + t60 + ", the last at " + t70 + ")",
  };
  EXPECT_EQ(Console(), want);
}

TEST_F(LogTest, ATextThatStopsComingIsTalliedAfterAMinuteAndForgotten) {
  EventLog log(Options());
  const std::string t0 = EventLog::Timestamp(now_);
  log.Repeating(3, "gone soon");
  now_ += seconds(10);
  const std::string t10 = EventLog::Timestamp(now_);
  log.Repeating(3, "gone soon");
  now_ += seconds(30);
  log.Repeating(4, "other");  // 30 s after the last: still held
  now_ += seconds(31);
  const std::string t71 = EventLog::Timestamp(now_);
  log.Repeating(4, "other");  // 61 s after the last "gone soon": its tally goes out
  now_ += seconds(1);
  log.Repeating(3, "gone soon");  // forgotten, so written as new
  const std::string t72 = EventLog::Timestamp(now_);
  // The second "other" has no line here: it came 31 s after the first was written, so it is still
  // held when the console is read.
  const std::vector<std::string> want = {
      t0 + " [window 3] gone soon",
      EventLog::Timestamp(Base() + seconds(40)) + " [window 4] other",
      t71 + " [window 3] gone soon (1 time since " + t0 + ", the last at " + t10 + ")",
      t72 + " [window 3] gone soon",
  };
  EXPECT_EQ(Console(), want);
}

TEST_F(LogTest, WindowScopesNestAndRestore) {
  EventLog log(Options());
  EXPECT_EQ(log.CurrentWindow(), 0);
  {
    EventLog::WindowScope first(&log, 3);
    EXPECT_EQ(log.CurrentWindow(), 3);
    {
      // Another window's tick while a box of window 3 is open.
      EventLog::WindowScope second(&log, 7);
      EXPECT_EQ(log.CurrentWindow(), 7);
    }
    // The end of the inner scope must bring back the window that was current before it, 3, and not
    // fall back to 0.
    EXPECT_EQ(log.CurrentWindow(), 3);
  }
  EXPECT_EQ(log.CurrentWindow(), 0);
  EventLog::WindowScope none(nullptr, 5);  // no log: nothing to do
}

}  // namespace
}  // namespace triage::platform
