// New calls: which are new (the board, per window and across windows), the windows that find
// them on an embedded HIS with three doctors on duty in one room group, and the speaker that
// says them one after another.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "display/UntFZ.h"
#include "display/call_board.h"
#include "display/speaker.h"
#include "platform/event_log.h"
#include "tests/support/his_fixture.h"
#include "ui/Application.h"

namespace triage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

std::string U(std::string_view gbk) {
  return GbkToUtf8(gbk);
}

// ---- The board

CalledEntry Entry(const std::string& key) {
  CalledEntry entry;
  entry.key = key;
  return entry;
}

std::vector<std::string> Keys(const std::vector<CalledEntry>& entries) {
  std::vector<std::string> keys;
  for (const CalledEntry& e : entries) keys.push_back(e.key);
  return keys;
}

TEST(CallBoard, NewCallsOfEachPollInOrderStandingOnesNeverAndRecallsAgain) {
  struct Poll {
    int window;
    std::vector<std::string> called;  // empty with `failed`: the poll failed
    std::vector<std::string> announced;
    bool failed = false;
  };
  struct Case {
    const char* what;
    std::vector<Poll> polls;
  };
  const Case cases[] = {
      {"standing at start, then one new",
       {{1, {"a", "b"}, {}}, {1, {"a", "b", "c"}, {"c"}}, {1, {"a", "b", "c"}, {}}}},
      {"several new in one poll keep their order",
       {{1, {}, {}}, {1, {"z", "a", "m"}, {"z", "a", "m"}}}},
      {"a recall: gone at one poll, back at the next",
       {{1, {}, {}}, {1, {"a"}, {"a"}}, {1, {}, {}}, {1, {"a"}, {"a"}}}},
      {"after a failed poll what stands is taken again",
       {{1, {}, {}}, {1, {}, {}, true}, {1, {"a"}, {}}, {1, {"a", "b"}, {"b"}}}},
      {"two windows sharing a room announce once",
       {{1, {}, {}}, {2, {}, {}}, {1, {"a"}, {"a"}}, {2, {"a"}, {}}, {1, {"a"}, {}}}},
      {"a window's own rooms only count for it",
       {{1, {}, {}}, {2, {}, {}}, {2, {"b"}, {"b"}}, {1, {"a"}, {"a"}}}},
      {"a recall seen by both windows is announced once again",
       {{1, {"a"}, {}},
        {2, {"a"}, {}},
        {1, {}, {}},
        {2, {}, {}},
        {2, {"a"}, {"a"}},
        {1, {"a"}, {}}}},
      {"the same entry twice in one poll counts once", {{1, {}, {}}, {1, {"a", "a"}, {"a"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallBoard board;
    int step = 0;
    for (const Poll& poll : c.polls) {
      ++step;
      if (poll.failed) {
        board.Failed(poll.window);
        continue;
      }
      std::vector<CalledEntry> called;
      for (const std::string& key : poll.called) called.push_back(Entry(key));
      EXPECT_EQ(Keys(board.Polled(poll.window, called)), poll.announced) << "poll " << step;
    }
  }
}

// ---- The windows on an embedded HIS

// A room group 101,102 with three doctors on duty (11 and 12 in room 101, 13 in room 102) and
// the patients of their queues; window 2 shows room 102 alone. Server clock 09:30.
class CallsTest : public ::testing::Test {
 protected:
  CallsTest() {
    his_.Account("HIS", "pw").Clock("2024-03-05 09:30:00");
    his_.Rows("BM_CKBM00", R"(
      CKBH00 | CKMC00     | FLAG00 | ZT0000
      101    | 内科1诊室  | 4      | 0
      102    | 内科二诊室 | 4      | 0
    )");
    his_.Rows("BM_YSLB00", R"(
      YSLB00 | YSLBMC
      ZR     | 主任医师
    )");
    his_.Rows("BM_YGBM00", R"(
      YGBH00 | XKH000 | ZWXM00 | YSLB00 | CZBZ00
      11     | 731    | 张三   | ZR     | 1
      12     | 732    | 李四   | ZR     | 1
      13     | 733    | 王五   | ZR     | 1
    )");
    his_.Rows("BM_BRXXB0", R"(
      BRID00 | BRXM00
      P1     | 曾秀兰
      P2     | 钱二
      P3     | 孙三
      P4     | 吴佳怡
    )");
    his_.Rows("SF_YSGHHB", R"(
      GHYSBH | GHHZCK | GHMZSJ  | GHQSSJ   | GHJSSJ   | XSPXS0
      11     | 101    | {today} | 08:00:00 | 12:00:00 | 1
      12     | 101    | {today} | 08:00:00 | 12:00:00 | 1
      13     | 102    | {today} | 08:00:00 | 12:00:00 | 1
    )");
    Queue("P1", 11, 101, "0", "A105", 1);
    Queue("P2", 12, 101, "0", "A012", 2);
    Queue("P3", 13, 102, "4", "A003", 3);  // standing when the display starts
    Queue("P4", 13, 102, "0", "A005", 4);
    his_.Configure(connection_, test::HisEngine::kEmbedded, "HIS", "pw");
    connection_.SetKeepConnection(true);
    connection_.SetConnected(true);
    settings_.YYHJ = "Y";
    settings_.XMXS = "1";
    settings_.ZSBH[0] = "101,102";
    settings_.ZSBH[1] = "102";
  }

  void Queue(const std::string& patient, int doctor, int room, const char* state,
             const std::string& number, int order) {
    his_.Rows("SF_HZBR00", "BRID00|GHYS00|JZZS00|HZQSRQ|HZQSSJ|HZZT00|HZLB00|HZXHMC|DLXH00\n" +
                               patient + "|" + std::to_string(doctor) + "|" + std::to_string(room) +
                               "|{today}|08:30:00|" + state + "|1|" + number + "|" +
                               std::to_string(order));
  }

  // Sets the state of `patient`'s entry as the HIS would.
  void SetState(const std::string& patient, const char* state) {
    query_.Close();
    his_.Sql("update SF_HZBR00 set HZZT00='" + std::string(state) + "' where BRID00='" + patient +
             "'");
  }

  DisplayContext Context() {
    DisplayContext context{settings_, query_,
                           [this](const std::string& text) { boxes_.push_back(U(text)); },
                           [](ui::Window&, ui::Color) {}};
    context.log = &log_;
    context.calls = &board_;
    return context;
  }

  TFrmFZ& Open(int k) {
    TFrmFZ& w = app_.CreateForm<TFrmFZ>(k, Context());
    w.Show();
    return w;
  }

  static std::vector<std::string> Said(TFrmFZ& w) {
    std::vector<std::string> texts;
    for (const Announcement& a : w.TakeAnnouncements()) texts.push_back(U(a.text));
    return texts;
  }

  test::HisFixture his_;
  db::Connection connection_{"His_DB"};
  db::Query query_{"His_DB"};
  FzSettings settings_;
  platform::EventLog log_{{.file = {}, .console = nullptr}};
  CallBoard board_;
  std::vector<std::string> boxes_;
  ui::Application app_;  // last: its windows go first
};

TEST_F(CallsTest, ACallIsFoundOnTheFirstTickAfterItIsWrittenWhoeverTheDoctorOnDutyShown) {
  TFrmFZ& w = Open(1);
  EXPECT_THAT(Said(w), ElementsAre()) << "the call standing at start is not announced";
  // Every tick finds the calls of the whole group, whichever of the three doctors the
  // rotation shows.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const char* patient = round % 2 == 0 ? "P1" : "P2";
    SetState(patient, "4");
    w.Timer1Timer();
    const std::vector<std::string> said = Said(w);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], round % 2 == 0 ? "请上午一百零五号曾某兰到内科一诊室就诊"
                                      : "请上午十二号钱某到内科一诊室就诊");
    SetState(patient, "1");
    w.Timer1Timer();
    EXPECT_THAT(Said(w), ElementsAre());
  }
  EXPECT_EQ(w.AnnouncementsMade(), 6u);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CallsTest, TheWindowShowsTheCallingDoctorsQueueAtItsNextTick) {
  TFrmFZ& w = Open(1);
  // Whatever the rotation shows, the next tick after a new call docks the caller's first
  // queue page.
  for (int doctor : {11, 13, 12}) {
    SCOPED_TRACE("doctor " + std::to_string(doctor));
    const std::string patient = doctor == 11 ? "P1" : doctor == 12 ? "P2" : "P4";
    SetState(patient, "4");
    w.Timer1Timer();  // finds the call
    w.Timer1Timer();  // shows its doctor
    EXPECT_EQ(w.Page().ShownPage, 2);
    EXPECT_EQ(w.Page().RecentDoctors[0], std::to_string(doctor));
    EXPECT_TRUE(w.Panel2.GetAlign() == ui::Align::kClient);
    const char* name = doctor == 11 ? "张三" : doctor == 12 ? "李四" : "王五";
    EXPECT_EQ(U(w.Label2.Caption()), name);
    SetState(patient, "1");
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CallsTest, StandingCallsAfterAnOutageAreNotAnnouncedButARecallIs) {
  TFrmFZ& w = Open(1);
  w.Timer1Timer();
  // The queue is out of reach: refreshes fail with their boxes (a refresh page comes within
  // two ticks), and so do the polls; meanwhile a call is made.
  query_.Close();
  his_.Sql("alter table SF_HZBR00 rename to SF_HZBR00_GONE");
  for (int tick = 0; tick < 3; ++tick) w.Timer1Timer();
  ASSERT_FALSE(boxes_.empty());
  query_.Close();
  his_.Sql("update SF_HZBR00_GONE set HZZT00='4' where BRID00='P1'");
  w.Timer1Timer();
  query_.Close();
  his_.Sql("alter table SF_HZBR00_GONE rename to SF_HZBR00");
  w.Timer1Timer();  // back: what stands is taken as it is
  w.Timer1Timer();
  EXPECT_THAT(Said(w), ElementsAre());
  // P3, called since the start, leaves the called state and is called again.
  SetState("P3", "0");
  w.Timer1Timer();
  SetState("P3", "4");
  w.Timer1Timer();
  EXPECT_THAT(Said(w), ElementsAre("请上午三号孙某到内科二诊室就诊"));
}

TEST_F(CallsTest, TwoWindowsSharingARoomAnnounceItsCallOnce) {
  TFrmFZ& w1 = Open(1);
  TFrmFZ& w2 = Open(2);
  SetState("P4", "4");
  // Either window may tick first.
  w2.Timer1Timer();
  w1.Timer1Timer();
  EXPECT_THAT(Said(w2), ElementsAre("请上午五号吴某怡到内科二诊室就诊"));
  EXPECT_THAT(Said(w1), ElementsAre());
  SetState("P2", "4");  // room 101: window 1's alone
  w2.Timer1Timer();
  w1.Timer1Timer();
  EXPECT_THAT(Said(w1), ElementsAre("请上午十二号钱某到内科一诊室就诊"));
  EXPECT_THAT(Said(w2), ElementsAre());
}

TEST_F(CallsTest, WithoutYyhjNoCallIsRead) {
  settings_.YYHJ = "N";
  TFrmFZ& w = Open(1);
  SetState("P1", "4");
  w.Timer1Timer();
  EXPECT_THAT(Said(w), ElementsAre());
  EXPECT_EQ(w.AnnouncementsMade(), 0u);
}

// ---- The speaker

// An engine that records when each saying began and ended, and takes `length` for each.
class RecordingEngine : public platform::SpeechEngine {
 public:
  struct Saying {
    std::string text;
    std::chrono::steady_clock::time_point begin, end;
  };
  RecordingEngine(std::chrono::milliseconds length, std::string missing = {})
      : length_(length), missing_(std::move(missing)) {}
  std::string Missing() override {
    ++asked_;
    return missing_;
  }
  void Say(const std::string& text, const std::filesystem::path&, const std::string&) override {
    const auto begin = std::chrono::steady_clock::now();
    // Two sayings at once would both be inside here.
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    std::this_thread::sleep_for(length_);
    inside_.fetch_sub(1);
    std::lock_guard<std::mutex> lock(mutex_);
    said_.push_back({text, begin, std::chrono::steady_clock::now()});
  }
  std::vector<Saying> Sayings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return said_;
  }
  std::atomic<int> asked_{0};
  std::atomic<bool> overlapped_{false};

 private:
  std::chrono::milliseconds length_;
  std::string missing_;
  std::atomic<int> inside_{0};
  std::mutex mutex_;
  std::vector<Saying> said_;
};

// Waits (generously: the machine may be loaded) until `done`.
template <class Done>
bool WaitFor(Done done, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class SpeakerTest : public ::testing::Test {
 protected:
  std::string Logged() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file_)) text += buffer;
    return text;
  }
  std::FILE* file_ = std::tmpfile();
  platform::EventLog log_{{.file = {}, .console = file_}};
};

TEST_F(SpeakerTest, CallsAreSaidInTheOrderQueuedOneAfterAnotherEachTimesOften) {
  auto engine = std::make_unique<RecordingEngine>(40ms);
  RecordingEngine& recorder = *engine;
  SpeakerOptions options;
  options.times = 2;
  Speaker speaker(std::move(engine), options, &log_);
  // Queued from the GUI thread while the first is being said: Enqueue does not wait.
  const auto before = std::chrono::steady_clock::now();
  for (const char* text : {"一", "二", "三"}) speaker.Enqueue(1, Utf8ToGbk(text), Utf8ToGbk(text));
  speaker.Enqueue(2, Utf8ToGbk("甲"), Utf8ToGbk("甲"));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 40ms);
  ASSERT_TRUE(WaitFor([&] { return speaker.Said() == 4; }));
  const auto sayings = recorder.Sayings();
  ASSERT_EQ(sayings.size(), 4u);
  EXPECT_EQ(sayings[3].text, "甲。甲");
  for (size_t i = 1; i < sayings.size(); ++i) {
    EXPECT_GE(sayings[i].begin, sayings[i - 1].end) << "saying " << i << " began too early";
  }
  EXPECT_FALSE(recorder.overlapped_);
  EXPECT_EQ(speaker.Dropped(), 0u);
}

TEST_F(SpeakerTest, ACallOlderThanItsLimitWhenItsTurnComesIsDroppedAndLogged) {
  auto engine = std::make_unique<RecordingEngine>(300ms);
  RecordingEngine& recorder = *engine;
  SpeakerOptions options;
  options.times = 1;
  options.max_age = 100ms;
  Speaker speaker(std::move(engine), options, &log_);
  speaker.Enqueue(1, Utf8ToGbk("先"), Utf8ToGbk("先"));
  speaker.Enqueue(1, Utf8ToGbk("后"), Utf8ToGbk("请后到"));  // waits 300 ms for its turn
  ASSERT_TRUE(WaitFor([&] { return speaker.Said() + speaker.Dropped() == 2; }));
  // The first may itself have waited past its limit on a loaded machine; the second always.
  EXPECT_GE(speaker.Dropped(), 1u);
  speaker.FlushLog();
  const std::string logged = Logged();
  EXPECT_THAT(logged, HasSubstr("announcement dropped, found "));
  EXPECT_THAT(logged, HasSubstr(" ago: 请后到"));
  EXPECT_EQ(recorder.Sayings().size(), 2 - speaker.Dropped());
}

TEST_F(SpeakerTest, AMissingEngineIsLoggedOnceAndNothingIsSaid) {
  auto engine = std::make_unique<RecordingEngine>(1ms, "espeak-ng not found");
  RecordingEngine& recorder = *engine;
  {
    Speaker speaker(std::move(engine), SpeakerOptions{}, &log_);
    for (int i = 0; i < 5; ++i) speaker.Enqueue(1, "x", "x");
    ASSERT_TRUE(WaitFor([&] { return recorder.asked_ > 0; }));
    std::this_thread::sleep_for(50ms);
    speaker.FlushLog();
    EXPECT_EQ(speaker.Said(), 0u);
    EXPECT_EQ(recorder.asked_, 1);
    EXPECT_TRUE(recorder.Sayings().empty());
  }
  const std::string logged = Logged();
  const auto first = logged.find("speech off, the display goes on silent: espeak-ng not found");
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find("speech off", first + 1), std::string::npos) << logged;
}

}  // namespace
}  // namespace triage
