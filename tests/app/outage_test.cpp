// The display on Qt's offscreen platform, with real timers, while its embedded HIS goes wrong
// under it: a table dropped and restored, the HIS file locked by another writer for longer than
// a tick, the file moved away and back, and data kept away past GQSJ. Nobody touches the
// screen: every box closes by itself after TSSJ, each window's band says that its data is old
// (with the local time of its last good refresh, in the component tree and in the pixels), the
// pages go after GQSJ, and the first tick after the data is back recovers fully.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/his_JK.h"
#include "base/gbk.h"
#include "display/UntFZ.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "tests/support/qt_app.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtGrab.h"

namespace triage {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The local "HH:MM" of every minute between `from` and `to` (system clock).
std::set<std::string> MinutesBetween(std::chrono::system_clock::time_point from,
                                     std::chrono::system_clock::time_point to) {
  std::set<std::string> minutes;
  for (auto t = from; t <= to + std::chrono::seconds(1); t += std::chrono::seconds(1)) {
    const platform::LocalTime local = platform::ToLocalTime(t);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", local.hour, local.minute);
    minutes.insert(text);
  }
  return minutes;
}

// Runs UTF-8 SQL on the HIS file from this process.
void Sql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 10000);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "") << " in " << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

std::vector<std::string> Column(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> values;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    sqlite3_close(db);
    return values;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      values.emplace_back(text ? text : "");
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return values;
}

// What a probe saw of one window.
struct WindowSeen {
  bool band = false;
  std::string band_text;  // UTF-8
  bool pages_hidden = false;
};

struct Tick {
  double start = 0, end = 0;
  bool band_after = false;
};

struct BoxSeen {
  double opened = -1, closed = -1;
  std::string text;  // UTF-8
};

// One run of the display on the demonstration site for `seconds`, with `faults` made at their
// times (seconds after the windows are up), a probe looking at the windows every 50 ms.
class OutageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::UseQtBackend(); }

  OutageTest() {
    site_.Set("FZ", "TSSJ", "1")
        .Set("FZ", "INTERVAL", "1")
        .Set("FZ", "FBLAUTO", "N")
        .Set("FZ", "FBLX", "1280")
        .Set("FZ", "FBLY", "720");
  }

  using Fault = std::pair<double, std::function<void()>>;

  void Run(double seconds, std::vector<Fault> faults) {
    Seams seams;
    seams.settings_folder = Utf8ToGbk(site_.Folder());
    std::optional<platform::EventLog> log;
    if (!log_path_.empty()) {
      platform::EventLog::Options options;
      options.file = log_path_;
      options.console = nullptr;
      log.emplace(std::move(options));
      seams.log = &*log;
    }
    LoadSettings(seams);
    ui::Application& app = ui::App();
    RunApplication(seams, [&] {
      for (const auto& window : app.Windows()) {
        auto* form = dynamic_cast<TFrmFZ*>(window.get());
        if (!form) continue;
        windows_.push_back(form);
        form->Timer1.SetOnTimer([this, form] {
          Tick tick;
          tick.start = Since(start_);
          form->Timer1Timer();
          tick.end = Since(start_);
          tick.band_after = form->PanelStale.Visible();
          ticks_[form->Number()].push_back(tick);
        });
      }
      ASSERT_EQ(windows_.size(), window_count_);
      start_ = Clock::now();
      // Precise timers: a coarse one of a minute may fire seconds early.
      for (auto& [at, fault] : faults) {
        QTimer::singleShot(static_cast<int>(at * 1000), Qt::PreciseTimer, qApp,
                           [this, at = at, f = fault] {
                             fault_times_.push_back(std::chrono::system_clock::now());
                             f();
                             done_at_[at] = Since(start_);
                           });
      }
      QTimer probe;
      QObject::connect(&probe, &QTimer::timeout, [this] { Probe(); });
      probe.start(50);
      QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, qApp,
                         [&app] { app.Terminate(); });
      app.Run();
      // The windows go with the run: what the checks need of them is kept now.
      for (TFrmFZ* w : windows_) {
        numbers_.push_back(w->Number());
        band_at_end_[w->Number()] = w->PanelStale.Visible() || w->PanelStale.Height() != 0;
      }
    });
  }

  void Probe() {
    const double t = Since(start_);
    probe_times_.push_back(t);
    std::set<QMessageBox*> open;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box && box->isVisible()) open.insert(box);
    }
    // A box that closed may leave its address to the next one: boxes are told apart by the
    // time they were seen open.
    // (A window's error box and the statement box after it may even share an address between
    // two looks; their texts differ.)
    std::map<QMessageBox*, std::string> texts;
    for (QMessageBox* box : open) texts[box] = box->text().toStdString();
    for (auto it = open_boxes_.begin(); it != open_boxes_.end();) {
      if (open.count(it->first) && boxes_[it->second].text == texts[it->first]) {
        ++it;
        continue;
      }
      boxes_[it->second].closed = t;
      it = open_boxes_.erase(it);
    }
    for (QMessageBox* box : open) {
      if (open_boxes_.count(box)) continue;
      open_boxes_[box] = boxes_.size();
      boxes_.push_back({t, -1, texts[box]});
    }
    for (TFrmFZ* w : windows_) {
      WindowSeen seen;
      seen.band = w->PanelStale.Visible() && w->PanelStale.Height() > 0;
      seen.band_text = GbkToUtf8(w->LabelStale.Caption());
      seen.pages_hidden = w->Panel1.Width() == 0 && w->Panel2.Width() == 0 &&
                          w->Panel3.Width() == 0 && w->Panel4.Width() == 0;
      samples_[w->Number()].emplace_back(t, seen);
      if (seen.band && !pixels_checked_.count(w->Number())) {
        pixels_checked_.insert(w->Number());
        CheckBandPixels(*w);
      }
    }
  }

  // The band as painted: dark red across the bottom, white text in it, the greeting's or a
  // page's colour above it.
  void CheckBandPixels(TFrmFZ& w) {
    SCOPED_TRACE("window " + std::to_string(w.Number()));
    const QImage image = ui::GrabWindow(w);
    ASSERT_FALSE(image.isNull());
    const ui::Rect band = w.PanelStale.ClientBounds();
    ASSERT_EQ(band.top + band.height, image.height()) << "docked at the bottom";
    ASSERT_EQ(band.width, image.width());
    // Inside the red frame of the quarter layout (3 pixels), away from the text.
    EXPECT_EQ(image.pixelColor(10, band.top + 2), QColor(128, 0, 0));
    EXPECT_EQ(image.pixelColor(band.width - 10, band.top + 2), QColor(128, 0, 0));
    int white = 0;
    for (int y = band.top; y < band.top + band.height; ++y) {
      for (int x = 4; x < band.width - 4; ++x) white += image.pixelColor(x, y) == QColor(Qt::white);
    }
    EXPECT_GT(white, 200) << "the band's text";
    EXPECT_NE(image.pixelColor(10, band.top - 3), QColor(128, 0, 0)) << "only the band is red";
  }

  // Every box closed by itself, about TSSJ (1 s) after it opened, none was still open at the
  // end. `frozen` is how long the whole screen may stand still meanwhile (a statement waiting
  // for a lock holds the one GUI thread), which stretches a box's time and hides its opening
  // from the probe. Returns how many boxes there were.
  std::size_t ExpectBoxesClosedByThemselves(double frozen = 0) {
    for (const BoxSeen& seen : boxes_) {
      EXPECT_GE(seen.closed, 0) << "still open: " << seen.text;
      if (seen.closed < 0) continue;
      const double stayed = seen.closed - seen.opened;
      if (frozen == 0) {
        // The box opened after the probe's last look without it: a probe held back then saw
        // it open late, and that look bounds how long it can have stayed.
        const double longest = seen.closed - LookBefore(seen.opened);
        EXPECT_GE(longest, 0.9) << seen.text << " (seen open for " << stayed << " s)";
      }
      // The box's timer and the probe share the GUI thread: whatever held the probe back while
      // the box was open (every core taken by other tests, say) held the timer too.
      const double held = LongestProbePause(seen.opened, seen.closed);
      EXPECT_LE(stayed, 1.6 + frozen + held) << seen.text << " (the probe paused " << held << " s)";
    }
    return boxes_.size();
  }

  // The time of the probe's last look before `t` (`t` itself when there was none).
  double LookBefore(double t) const {
    double before = t;
    for (double look : probe_times_) {
      if (look < t) before = look;
    }
    return before;
  }

  // The longest time beyond its 50 ms between two looks of the probe within [from, to].
  double LongestProbePause(double from, double to) const {
    double longest = 0;
    for (std::size_t i = 1; i < probe_times_.size(); ++i) {
      if (probe_times_[i] <= from || probe_times_[i - 1] >= to) continue;
      longest = std::max(longest, probe_times_[i] - probe_times_[i - 1] - 0.05);
    }
    return longest;
  }

  // The band's time is the local minute of the last good refresh: at most one rotation
  // (four pages of a second each) before the fault at `fault`, which may take `takes_effect`
  // to bite. At least `at_least` windows showed the band.
  void ExpectBandTimeBefore(std::chrono::system_clock::time_point fault,
                            std::chrono::seconds takes_effect = std::chrono::seconds(0),
                            std::size_t at_least = 4) {
    std::size_t banded_windows = 0;
    const std::set<std::string> minutes =
        MinutesBetween(fault - std::chrono::seconds(6), fault + takes_effect);
    for (int n : numbers_) {
      SCOPED_TRACE("window " + std::to_string(n));
      bool banded = false;
      for (const auto& [t, seen] : samples_[n]) {
        if (!seen.band) continue;
        banded = true;
        const std::string prefix = "信息更新中断  最后更新 ";
        ASSERT_EQ(seen.band_text.rfind(prefix, 0), 0u) << seen.band_text;
        EXPECT_TRUE(minutes.count(seen.band_text.substr(prefix.size())))
            << seen.band_text << " is not the time of a refresh just before the fault";
      }
      banded_windows += banded;
    }
    EXPECT_GE(banded_windows, at_least) << "windows that showed the band";
  }

  // The first tick of every window that started after the fault set for `back` (seconds) was
  // done ended with the band gone, and no box opened after the ticks that were under way then.
  // With a lost link the windows wait for the link's next attempt, at most `link_wait` after
  // the data came back: the first tick after that recovers.
  void ExpectRecoveryOnTheFirstTickAfter(double back, double link_wait = 0) {
    // On a loaded machine the fault's timer fires a little late, and a tick may start after
    // `back` but before the data is back.
    const auto done = done_at_.find(back);
    ASSERT_NE(done, done_at_.end()) << "no fault was set for " << back << " s, or it did not run";
    back = done->second + link_wait;
    for (int n : numbers_) {
      SCOPED_TRACE("window " + std::to_string(n));
      const std::vector<Tick>& ticks = ticks_[n];
      auto first = std::find_if(ticks.begin(), ticks.end(),
                                [back](const Tick& t) { return t.start > back; });
      ASSERT_NE(first, ticks.end()) << "no tick after the data came back";
      EXPECT_FALSE(first->band_after) << "tick at " << first->start << " s did not recover";
      for (auto later = first; later != ticks.end(); ++later) {
        EXPECT_FALSE(later->band_after) << "the band came back at " << later->start << " s";
      }
      EXPECT_FALSE(band_at_end_[n]) << "the band was still there at the end";
    }
    // A refresh that failed just before the data came back still shows its two boxes, the
    // error and the statement, a second each.
    for (const BoxSeen& seen : boxes_) {
      EXPECT_LT(seen.opened, back + 2.5) << "a box long after the data was back: " << seen.text;
    }
  }

  // Before the fault at `fault_at` seconds: no box, no band.
  void ExpectFreshBefore(double fault_at) {
    for (const BoxSeen& seen : boxes_) EXPECT_GE(seen.opened, fault_at) << seen.text;
    for (int n : numbers_) {
      for (const auto& [t, seen] : samples_[n]) {
        if (t < fault_at) {
          EXPECT_FALSE(seen.band) << "window " << n << " at " << t;
        }
      }
    }
  }

  std::string His() const { return site_.HisPath(); }

  // The event log's lines of window `n` that hold `part`.
  std::size_t LogLinesOf(int n, const std::string& part) const {
    std::ifstream in(log_path_);
    std::size_t count = 0;
    const std::string window = "[window " + std::to_string(n) + "] ";
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find(window);
      count += at != std::string::npos && line.find(part, at) != std::string::npos;
    }
    return count;
  }

  test::DisplaySite site_;
  std::size_t window_count_ = 4;
  fs::path log_path_;  // empty: no event log
  Clock::time_point start_;
  std::vector<TFrmFZ*> windows_;  // while the run lasts
  std::vector<int> numbers_;      // their numbers, for the checks after it
  std::map<int, std::vector<Tick>> ticks_;
  std::vector<BoxSeen> boxes_;                      // in the order they opened
  std::vector<double> probe_times_;                 // of every look of the probe
  std::map<QMessageBox*, std::size_t> open_boxes_;  // open now: their entry in boxes_
  std::map<int, std::vector<std::pair<double, WindowSeen>>> samples_;
  std::set<int> pixels_checked_;
  std::map<int, bool> band_at_end_;  // visible or of some height when the run ended
  std::vector<std::chrono::system_clock::time_point> fault_times_;
  std::map<double, double> done_at_;  // when each fault, by its set time, had run (seconds)
};

// BM_CKBM00 dropped (every refresh's first statement fails) and restored with its rows.
TEST_F(OutageTest, ATableDroppedAndRestored) {
  const std::vector<std::string> schema =
      Column(His(),
             "SELECT sql FROM sqlite_master WHERE tbl_name='BM_CKBM00' AND sql IS NOT NULL "
             "ORDER BY type='index'");
  ASSERT_FALSE(schema.empty());
  Run(12, {{3.0,
            [&] {
              Sql(His(),
                  "CREATE TABLE kept_rooms AS SELECT * FROM BM_CKBM00; DROP TABLE BM_CKBM00;");
            }},
           {7.0, [&] {
              std::string restore = "BEGIN;";
              for (const std::string& statement : schema) restore += statement + ";";
              restore += "INSERT INTO BM_CKBM00 SELECT * FROM kept_rooms; DROP TABLE kept_rooms;";
              Sql(His(), restore + "COMMIT;");
            }}});
  ExpectFreshBefore(3.0);
  EXPECT_GE(ExpectBoxesClosedByThemselves(), 4u) << "each window reported the failure";
  for (const BoxSeen& seen : boxes_) {
    EXPECT_EQ(seen.text.rfind("无法打开表BM_CKBM00!", 0), 0u) << seen.text;
  }
  ASSERT_EQ(fault_times_.size(), 2u);
  ExpectBandTimeBefore(fault_times_[0]);
  EXPECT_EQ(pixels_checked_.size(), 4u);
  ExpectRecoveryOnTheFirstTickAfter(7.0);
}

// Another program holds the file's lock for fourteen seconds, far longer than a tick and than
// the engine waits for a lock (3 s, while the whole screen stands still). (With the
// demonstration's write-ahead log a writer never keeps readers out, so the file is put back to
// a rollback journal, as a HIS file copied from elsewhere may have.)
TEST_F(OutageTest, TheHisFileLockedByAnotherWriter) {
  Sql(His(), "PRAGMA journal_mode=DELETE;");
  std::unique_ptr<test::BackgroundProcess> writer;
  std::optional<int> writer_end;
  Run(26, {{3.0,
            [&] {
              writer = std::make_unique<test::BackgroundProcess>(
                  "sh",
                  std::vector<std::string>{"-c",
                                           "(echo '.timeout 5000'; echo 'BEGIN EXCLUSIVE; "
                                           "UPDATE BM_BRXXB0 SET BRXM00=BRXM00;'; sleep 14; echo "
                                           "'COMMIT;') | sqlite3 '" +
                                               His() + "'"});
            }},
           // By now the writer has ended; the wait makes sure of it.
           {19.0, [&] { writer_end = writer->Wait(std::chrono::seconds(5)); }}});
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer_end, std::optional<int>(0)) << writer->Err();
  ExpectFreshBefore(3.0);
  // Each attempt holds the screen for the engine's 3 s, so the windows take turns at failing
  // and not every one need have met the lock; while one window's box is open each of the
  // other three may hold the screen so once.
  EXPECT_GE(ExpectBoxesClosedByThemselves(3 * 3.5), 2u);
  for (const BoxSeen& seen : boxes_) {
    EXPECT_NE(seen.text.find("is locked by another program"), std::string::npos) << seen.text;
  }
  ASSERT_EQ(fault_times_.size(), 2u);
  ExpectBandTimeBefore(fault_times_[0], std::chrono::seconds(3), 2);
  ExpectRecoveryOnTheFirstTickAfter(19.0);
}

// The HIS file moved away (a restore in progress) and back.
TEST_F(OutageTest, TheHisFileMovedAwayAndBack) {
  const std::string away = His() + ".away";
  Run(16, {{3.0, [&] { fs::rename(His(), away); }}, {7.0, [&] { fs::rename(away, His()); }}});
  ExpectFreshBefore(3.0);
  EXPECT_GE(ExpectBoxesClosedByThemselves(), 4u);
  ASSERT_EQ(fault_times_.size(), 2u);
  ExpectBandTimeBefore(fault_times_[0]);
  // The link was lost: its attempts, one second apart at first, then two, then four.
  ExpectRecoveryOnTheFirstTickAfter(7.0, 4.0);
}

// GQSJ 1: after a minute without a good refresh no window shows a doctor or a queue, only the
// greeting and the band; the first good refresh brings the pages back.
TEST_F(OutageTest, PagesGoAfterGqsjAndComeBackWithTheData) {
  site_.Set("FZ", "GQSJ", "1");
  Run(80, {{3.0, [&] { Sql(His(), "ALTER TABLE SF_YSGHHB RENAME TO SF_YSGHHB_away;"); }},
           {72.0, [&] { Sql(His(), "ALTER TABLE SF_YSGHHB_away RENAME TO SF_YSGHHB;"); }}});
  ExpectFreshBefore(3.0);
  ExpectBoxesClosedByThemselves();
  for (int n : numbers_) {
    SCOPED_TRACE("window " + std::to_string(n));
    bool pages_before = false, hidden_after_a_minute = true, pages_again = false;
    // (hidden_after_a_minute: the first sample that shows otherwise is reported)
    for (const auto& [t, seen] : samples_[n]) {
      if (t < 3.0 && !seen.pages_hidden) pages_before = true;
      // The last good refresh was at most a rotation before the fault; the hiding comes with
      // the window's first tick a minute after it, which a failing tick's two boxes (a second
      // each) and the other windows' boxes on top of them may put off by a few seconds.
      if (t > 3.0 + 65.0 && t < 72.0 && !(seen.pages_hidden && seen.band)) {
        if (hidden_after_a_minute) {
          ADD_FAILURE() << "first at " << t << " s: pages hidden " << seen.pages_hidden << ", band "
                        << seen.band;
        }
        hidden_after_a_minute = false;
      }
      if (t < 3.0 + 54.0 && t > 5.0 && seen.pages_hidden && !seen.band) {
        ADD_FAILURE() << "pages hidden without a band at " << t;
      }
      if (t > 72.0 && !seen.pages_hidden) pages_again = true;
    }
    EXPECT_TRUE(pages_before) << "the doctor pages showed before the fault";
    EXPECT_TRUE(pages_again) << "the pages came back";
  }
  ExpectRecoveryOnTheFirstTickAfter(72.0);
}

// Ten windows in MODE 1 with the default TSSJ of 30 s; the doctors' schedule table renamed for a
// minute, so that every refresh's doctor statement fails. No box holds a tick: each window keeps
// turning its last good pages under the band all the while (never the greeting alone), shows one
// box pair at most, and shows correct pages again by its second tick after the table is back.
TEST_F(OutageTest, TenWindowsOutlastAMinuteWithTheirPagesAndOneBoxPairEach) {
  site_.TenWindows().Set("FZ", "TSSJ", "30");
  window_count_ = 10;
  log_path_ = site_.Dir().Path() / "events.log";
  Run(72, {{3.0, [&] { Sql(His(), "ALTER TABLE SF_YSGHHB RENAME TO SF_YSGHHB_away;"); }},
           {63.0, [&] { Sql(His(), "ALTER TABLE SF_YSGHHB_away RENAME TO SF_YSGHHB;"); }}});
  ExpectFreshBefore(3.0);
  ASSERT_EQ(fault_times_.size(), 2u);
  ExpectBandTimeBefore(fault_times_[0], std::chrono::seconds(0), 10);
  ASSERT_TRUE(done_at_.count(63.0));
  const double back = done_at_[63.0];
  for (int n : numbers_) {
    SCOPED_TRACE("window " + std::to_string(n));
    bool pages_before = false;
    int greeting_only = 0;
    double first_greeting = -1;
    bool pages_at_end = false;
    for (const auto& [t, seen] : samples_[n]) {
      if (t < 3.0 && !seen.pages_hidden) pages_before = true;
      if (t > 3.0 && t < back && seen.pages_hidden) {
        if (greeting_only++ == 0) first_greeting = t;
      }
      if (t > back) pages_at_end = !seen.pages_hidden && !seen.band;
    }
    ASSERT_TRUE(pages_before) << "the doctor's pages showed before the fault";
    EXPECT_EQ(greeting_only, 0) << "the greeting alone during the outage, first at "
                                << first_greeting << " s";
    EXPECT_TRUE(pages_at_end) << "pages without the band at the end";
    const std::vector<Tick>& ticks = ticks_[n];
    auto after =
        std::find_if(ticks.begin(), ticks.end(), [back](const Tick& t) { return t.start > back; });
    ASSERT_GE(ticks.end() - after, 2) << "two ticks after the table came back";
    EXPECT_FALSE((after + 1)->band_after) << "the second tick after, at " << (after + 1)->start;
    for (auto later = after + 1; later != ticks.end(); ++later) {
      EXPECT_FALSE(later->band_after) << "the band came back at " << later->start << " s";
    }
    // Longest tick: no box waits inside one.
    double longest = 0;
    for (const Tick& t : ticks) longest = std::max(longest, t.end - t.start);
    EXPECT_LT(longest, 2.0) << "a tick held for " << longest << " s";
    EXPECT_EQ(LogLinesOf(n, "box ["), 2u) << "one box pair in the outage";
    EXPECT_EQ(LogLinesOf(n, "refresh failed;"), 1u);
  }
  // Every box closed by itself after TSSJ or with its window's recovery, and none came after.
  for (const BoxSeen& seen : boxes_) {
    EXPECT_GE(seen.opened, 3.0) << seen.text;
    EXPECT_LT(seen.opened, back) << "a box after the table was back: " << seen.text;
    EXPECT_GE(seen.closed, 0) << "still open: " << seen.text;
    if (seen.closed >= 0) {
      EXPECT_LE(seen.closed - seen.opened, 30.0 + 2.0 + LongestProbePause(seen.opened, seen.closed))
          << seen.text;
    }
  }
  EXPECT_GE(boxes_.size(), 10u);
  EXPECT_LE(boxes_.size(), 20u);
}

}  // namespace
}  // namespace triage
