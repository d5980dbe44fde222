// The display window's rules without a database: room lists, queue rows of the three show
// modes with the font rule and the page limit, the page a tick docks, the period of the day.

#include "display/display_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"

namespace triage {
namespace {

// Expected texts in this file are UTF-8 literals while the rules work on GBK bytes, so results are
// converted before they are compared; failure messages then stay readable too.
std::string U(const std::string& gbk) {
  return GbkToUtf8(gbk);
}

TEST(RoomList, ItemsAreTrimmedConvertedAndJoinedOnce) {
  struct Case {
    const char* zsbh;
    std::vector<int32_t> numbers;
    const char* text;
  };
  // The source keeps the argument as given, blanks included; the text is rebuilt from the trimmed
  // items. "$10" is read as hexadecimal, so its number is 16, yet the text keeps the spelling
  // "$10".
  for (const Case& c : {Case{"101", {101}, "101"}, Case{" 101, 102 ", {101, 102}, "101,102"},
                        Case{"101,\t102 ,103", {101, 102, 103}, "101,102,103"},
                        Case{"$10", {16}, "$10"}, Case{"0", {0}, "0"}}) {
    const RoomList rooms = ParseRoomList(c.zsbh);
    EXPECT_EQ(rooms.source, c.zsbh);
    EXPECT_EQ(rooms.numbers, c.numbers) << c.zsbh;
    EXPECT_EQ(rooms.text, c.text) << c.zsbh;
  }
}

TEST(RoomList, BadItemsFail) {
  // An empty item fails wherever it stands: alone, last or in the middle. A blank trims away only
  // at the ends of an item, so "101 102" is one bad item and not two rooms.
  for (const char* zsbh : {"", "101,", "101,,102", "a", "101;102", "101 102", "1,2,x"}) {
    EXPECT_THROW(ParseRoomList(zsbh), Error) << zsbh;
  }
}

TEST(RoomList, AnyNumberOfRoomsEachOnce) {
  std::string many = "1";
  std::vector<int32_t> numbers = {1};
  for (int k = 2; k <= 400; ++k) {
    many += "," + std::to_string(k);
    numbers.push_back(k);
  }
  const RoomList rooms = ParseRoomList(many);
  EXPECT_EQ(rooms.numbers, numbers);
  EXPECT_EQ(rooms.text, many);
  // A room written twice, also in another form, has one slot; the text stays as written.
  const RoomList repeated = ParseRoomList("101,102, 101,$65");
  // "$65" is 6 * 16 + 5 = 101, so three of the four items name the same room. The numbers keep the
  // order of first appearance, and duplicates are found by value, not by spelling.
  EXPECT_EQ(repeated.numbers, (std::vector<int32_t>{101, 102}));
  EXPECT_EQ(repeated.text, "101,102,101,$65");
}

TEST(PeriodName, BoundariesFallIntoTheLaterPeriod) {
  struct Case {
    const char* start;
    const char* period;
  };
  // Each boundary is checked with the second before it and the boundary itself. 夜诊 wraps around
  // midnight: it takes what sorts before "05:00:00", the empty start included, and what sorts from
  // "17:30:00" on.
  for (const Case& c :
       {Case{"04:59:59", "夜诊"}, Case{"05:00:00", "上午"}, Case{"11:59:59", "上午"},
        Case{"12:00:00", "午间"}, Case{"14:29:59", "午间"}, Case{"14:30:00", "下午"},
        Case{"17:29:59", "下午"}, Case{"17:30:00", "夜诊"}, Case{"23:00:00", "夜诊"},
        Case{"", "夜诊"}, Case{"9:00:00", "夜诊"}}) {  // compared as text: "9" sorts after "1"
    EXPECT_EQ(U(PeriodName(c.start)), c.period) << c.start;
  }
}

// ---- patient names

TEST(BoundedName, CutAtTheBoundOnACharacterBoundary) {
  const auto gbk = [](const std::string& utf8) { return Utf8ToGbk(utf8); };
  std::string fifty, ascii;
  for (int i = 0; i < 50; ++i) fifty += "王";
  for (int i = 0; i < 150; ++i) ascii += "x";
  const struct {
    std::string name;  // GBK
    std::size_t kept;  // bytes
  } cases[] = {
      {gbk("王秀兰"), 6},        // a real name stays whole
      {gbk(fifty), 100},         // exactly the bound
      {gbk(fifty + "王"), 100},  // one character over
      {"A" + gbk(fifty), 99},    // the last character would be cut in half: it goes
      {ascii, 100},              // single bytes up to the bound
      {"", 0},
  };
  for (const auto& c : cases) {
    const std::string bounded = BoundedName(c.name);
    EXPECT_EQ(bounded.size(), c.kept) << GbkToUtf8(c.name);
    EXPECT_EQ(bounded, c.name.substr(0, c.kept));
  }
}

TEST(ShownPatientName, EachRuleByGbkCharacters) {
  using N = NameDisplay;
  struct Case {
    std::string name;  // GBK
    N display;
    std::string shown;  // GBK
  };
  // The lone lead byte counts as a third character. With the inner part hidden it is the last
  // character and stays as it is; with only the first shown it becomes one "*".
  const std::string lone_lead = GBK("王秀") + "\xC0";  // a name cut after a lead byte
  for (const Case& c : {
           // Hiding the inner part keeps the first and last characters and puts one "*" for each
           // between them. A name of two characters has no inner part, so its second one is hidden
           // instead; a single character is shown as it is.
           Case{GBK("王秀兰"), N::kFull, GBK("王秀兰")},
           Case{GBK("王秀兰"), N::kInnerHidden, GBK("王*兰")},
           Case{GBK("张三"), N::kInnerHidden, GBK("张*")},
           Case{GBK("欧阳娜娜"), N::kInnerHidden, GBK("欧**娜")},
           Case{GBK("李"), N::kInnerHidden, GBK("李")},
           Case{GBK("王秀兰"), N::kFirstOnly, GBK("王**")},
           Case{GBK("张三"), N::kFirstOnly, GBK("张*")},
           Case{GBK("欧阳娜娜"), N::kFirstOnly, GBK("欧***")},
           Case{GBK("李"), N::kFirstOnly, GBK("李")},
           Case{GBK("王秀兰"), N::kHidden, ""},
           Case{GBK("李"), N::kHidden, ""},
           Case{"", N::kInnerHidden, ""},
           Case{"", N::kFirstOnly, ""},
           // Single-byte characters count one each, mixed with double-byte ones.
           Case{"Li Lei", N::kInnerHidden, "L****i"},
           Case{"A" + GBK("王") + "B", N::kInnerHidden, "A*B"},
           Case{GBK("王") + "B", N::kFirstOnly, GBK("王") + "*"},
           Case{GBK("艾力·买买提"), N::kInnerHidden, GBK("艾****提")},
           Case{lone_lead, N::kInnerHidden, GBK("王*") + "\xC0"},
           Case{lone_lead, N::kFirstOnly, GBK("王**")},
       }) {
    EXPECT_EQ(U(ShownPatientName(c.name, c.display)), U(c.shown))
        << U(c.name) << " " << static_cast<int>(c.display);
  }
  // Never half a character: a hidden double-byte character is one "*", not two.
  EXPECT_EQ(ShownPatientName(GBK("王秀兰"), N::kFirstOnly).size(), 4u);
}

// ---- queue rows

DoctorOnDuty Doctor() {
  // The rows expected below use the third value as the doctor's name and the fifth as the room
  // headline. 主任医师 appears in none of them: the 医师 on the combined page comes from the rules.
  return {"7", "C7", GBK("赵一"), GBK("主任医师"), GBK("内科一室")};
}

// The name display is not passed here, so it keeps its default, and the rows below expect full
// names.
QueueRules Rules(ShowMode show, bool font_rule = false) {
  return {show, font_rule, GBK("请进"), GBK("请稍候"), GBK("医师")};
}

// The state decides the text: "4" gives the call text, while "0", "1" and "5" give the waiting
// text in the row modes. The combined page treats "5" separately.
QueueEntry Entry(const char* start, const char* state, const char* no, const char* name) {
  return {start, state, no, Utf8ToGbk(name)};
}

// A UTF-8 copy of the texts of a RowTexts. The fonts are left out, so ExpectRow does not check
// them; the font rule has its own test.
struct ShownRow {
  int row;
  std::string headline, detail, status;
};

ShownRow Shown(const RowTexts& t) {
  return {t.row, U(t.headline), U(t.detail), U(t.status)};
}

void ExpectRow(const RowTexts& t, const ShownRow& want) {
  const ShownRow got = Shown(t);
  EXPECT_EQ(got.row, want.row);
  EXPECT_EQ(got.headline, want.headline);
  EXPECT_EQ(got.detail, want.detail);
  EXPECT_EQ(got.status, want.status);
}

TEST(QueueRows, PeriodRowsOnePerPatientTheFourthOverTheThird) {
  QueueRows rows(Rules(ShowMode::kRows), Doctor(), "");
  // Only the combined mode has a text to show before the first entry, so Start gives nothing here.
  EXPECT_FALSE(rows.Start());
  // Without entries the limit is 1, the doctor page alone. Each entry adds a page up to a limit of
  // 4, because there are three rows.
  EXPECT_EQ(rows.PageLimit(), 1);
  ExpectRow(rows.Add(Entry("08:00:00", "4", "3", "钱二")), {0, "上午3号", "钱二", "请进"});
  EXPECT_EQ(rows.PageLimit(), 2);
  ExpectRow(rows.Add(Entry("13:00:00", "0", "4", "孙三")), {1, "午间4号", "孙三", "请稍候"});
  ExpectRow(rows.Add(Entry("15:00:00", "5", "5", "李四")), {2, "下午5号", "李四", "请稍候"});
  EXPECT_EQ(rows.PageLimit(), 4);
  // Rows 0 to 2 are taken, so the fourth entry is written to row 2 again. The limit stays at 4,
  // but Count goes on counting entries and not rows.
  ExpectRow(rows.Add(Entry("18:00:00", "4", "6", "周五")), {2, "夜诊6号", "周五", "请进"});
  EXPECT_EQ(rows.PageLimit(), 4);
  EXPECT_EQ(rows.Count(), 4);
}

TEST(QueueRows, RoomHeadlineRowsCarryThePrefixOfANewDoctor) {
  QueueRows rows(Rules(ShowMode::kRoomHeadline), Doctor(), GBK("赵一-"));
  EXPECT_FALSE(rows.Start());
  // The prefix goes before the room name, and the number and name move to the detail, since the
  // headline no longer holds the number.
  ExpectRow(rows.Add(Entry("08:00:00", "4", "3", "钱二")),
            {0, "赵一-内科一室", "3号 钱二", "请进"});
  ExpectRow(rows.Add(Entry("08:00:00", "1", "4", "孙三")),
            {1, "赵一-内科一室", "4号 孙三", "请稍候"});
  EXPECT_EQ(rows.PageLimit(), 3);
}

TEST(QueueRows, CombinedPageKeepsTheLatestCallAndListsTheWaiting) {
  QueueRows rows(Rules(ShowMode::kCombined), Doctor(), GBK("ignored-"));
  // This has to be an ASSERT: the next line dereferences the result.
  ASSERT_TRUE(rows.Start());
  ExpectRow(*rows.Start(), {0, "内科一室\r赵一医师", "", ""});
  EXPECT_EQ(rows.PageLimit(), 1);
  // The title 医师 stands only in the headline from Start; the headlines that Add returns leave it
  // out.
  const char* head = "内科一室\r赵一";
  ExpectRow(rows.Add(Entry("08:00:00", "0", "8", "吴六")), {0, head, "", "8 \r    请稍候"});
  EXPECT_EQ(rows.PageLimit(), 2);
  // Each Add returns the whole page as row 0, built from what earlier calls left behind. A call
  // replaces the detail and leaves the waiting numbers alone; a waiting entry appends its number,
  // so "8 " becomes "8 9 ".
  ExpectRow(rows.Add(Entry("08:00:00", "4", "3", "钱二")),
            {0, head, "3 钱二\r      请进\r", "8 \r    请稍候"});
  ExpectRow(rows.Add(Entry("08:00:00", "0", "9", "郑七")),
            {0, head, "3 钱二\r      请进\r", "8 9 \r    请稍候"});
  // State "5" takes over the detail with the number and 就诊中, without the patient's name.
  ExpectRow(rows.Add(Entry("08:00:00", "5", "2", "王八")),
            {0, head, "2 就诊中\r", "8 9 \r    请稍候"});
  // Four entries were added, but they share one page, so the limit stays at 2 after the first one.
  EXPECT_EQ(rows.PageLimit(), 2);
}

TEST(QueueRows, TheFontRuleShrinksLongHeadlinesAndStatusesOnlyInLayoutOne) {
  // Headline longer than 10 bytes, status longer than 8 (GBK bytes, blanks around not counted).
  struct Case {
    const char* name;
    const char* no;
    const char* call_text;
    int headline;
    int status;
  };
  // 上午 takes 4 bytes and 号 takes 2, so a five-digit number makes 4 + 5 + 2 = 11 bytes and shrinks
  // the headline to 80. Exactly 10 bytes for a headline, or 8 for a status, still keeps 95.
  for (const Case& c : {Case{"甲", "1", "请进", 95, 95},            // "上午1号": 7 bytes
                        Case{"甲", "12345", "请进", 80, 95},        // 11 bytes
                        Case{"甲", "1234", "请进", 95, 95},         // 10 bytes
                        Case{"甲", "1", " 请到一号诊室 ", 95, 80},  // 12 bytes
                        Case{"甲", "1", " 请到诊室 ", 95, 95}}) {   // 8 bytes
    QueueRules rules = Rules(ShowMode::kRows, true);
    // Set directly, the text keeps its outer blanks, which QueueRules::Of would have trimmed. "
    // 请到诊室 " is 10 bytes with them and 8 without, so the case fails if blanks are counted.
    rules.call_text = Utf8ToGbk(c.call_text);
    QueueRows rows(rules, Doctor(), "");
    const RowTexts t = rows.Add(Entry("08:00:00", "4", c.no, c.name));
    EXPECT_EQ(t.headline_font, c.headline) << c.no << c.call_text;
    EXPECT_EQ(t.status_font, c.status) << c.no << c.call_text;
    QueueRows plain(Rules(ShowMode::kRows, false), Doctor(), "");
    const RowTexts p = plain.Add(Entry("08:00:00", "4", c.no, c.name));
    EXPECT_FALSE(p.headline_font);
    EXPECT_FALSE(p.status_font);
  }
}

TEST(QueueRules, TakeTheShowModeFontRuleAndTrimmedTexts) {
  FzSettings s;
  s.SFXSZS = "YY";
  s.MODE = "1";
  s.JZMC = GBK(" 请到 ");
  s.HZMC = GBK("稍候 ");
  s.YSCH = GBK("医师");
  QueueRules rules = QueueRules::Of(s);
  EXPECT_EQ(rules.show, ShowMode::kCombined);
  EXPECT_TRUE(rules.font_rule);
  EXPECT_EQ(U(rules.call_text), "请到");
  EXPECT_EQ(U(rules.wait_text), "稍候");
  EXPECT_EQ(U(rules.title), "医师");
  EXPECT_EQ(rules.names, NameDisplay::kFull);
  s.XMXS = "2";
  EXPECT_EQ(QueueRules::Of(s).names, NameDisplay::kFirstOnly);
  // The mode is compared without trimming, unlike the texts: " 1" does not turn the font rule on.
  for (const char* mode : {"0", "2", "3", " 1"}) {
    s.MODE = mode;
    EXPECT_FALSE(QueueRules::Of(s).font_rule) << mode;
  }
}

// ---- page rotation

TEST(PlaceOfSlot, QuartersTilesAndTheDesignedPlace) {
  // Mode "0" halves both sides of the screen and has four places. Modes "1" and "2" use full-size
  // tiles offset by SX and SY: slots 1 to 4 fill the top row, 5 to 8 the second, and 9 and 10 a
  // fifth column. Slot 5 in mode "2" is thus at 10 + 0 and 20 + 1080. Later slots get a size but
  // no position.
  struct Case {
    const char* mode;
    int sx, sy, slot;
    // The values are sized, width, height, placed, left and top. With SX 2147483000, slot 3 would
    // start at 2147483000 + 2 * 1920, beyond the int range, so left stops at 2147483647.
    WindowPlace expected;
  } cases[] = {
      {"0", 0, 0, 1, {true, 960, 540, true, 0, 0}},
      {"0", 0, 0, 2, {true, 960, 540, true, 960, 0}},
      {"0", 0, 0, 3, {true, 960, 540, true, 0, 540}},
      {"0", 50, 50, 4, {true, 960, 540, true, 960, 540}},  // no grid origin in quarters
      {"0", 0, 0, 5, {true, 960, 540, false, 0, 0}},
      {"1", 0, 0, 1, {true, 1920, 1080, true, 0, 0}},
      {"1", 0, 0, 2, {true, 1920, 1080, true, 1920, 0}},
      {"2", 10, 20, 5, {true, 1920, 1080, true, 10, 1100}},
      {"1", 0, 0, 8, {true, 1920, 1080, true, 5760, 1080}},
      {"1", 0, 0, 9, {true, 1920, 1080, true, 7680, 0}},
      {"1", 0, 0, 10, {true, 1920, 1080, true, 7680, 1080}},
      {"1", 0, 0, 11, {true, 1920, 1080, false, 0, 0}},
      {"1", 2147483000, 0, 3, {true, 1920, 1080, true, 2147483647, 0}},
      {"3", 0, 0, 1, {false, 0, 0, false, 0, 0}},
  };
  for (const Case& c : cases) {
    FzSettings s;
    s.MODE = c.mode;
    s.FBLX = 1920;
    s.FBLY = 1080;
    s.SX = c.sx;
    s.SY = c.sy;
    const WindowPlace got = PlaceOfSlot(s, c.slot);
    const std::string name = std::string("MODE ") + c.mode + " slot " + std::to_string(c.slot);
    EXPECT_EQ(got.sized, c.expected.sized) << name;
    EXPECT_EQ(got.width, c.expected.width) << name;
    EXPECT_EQ(got.height, c.expected.height) << name;
    EXPECT_EQ(got.placed, c.expected.placed) << name;
    EXPECT_EQ(got.left, c.expected.left) << name;
    EXPECT_EQ(got.top, c.expected.top) << name;
  }
}

TEST(ChoosePage, RotatesUpToTheLimitAndBack) {
  struct Case {
    int current;
    int limit;
    ShowMode show;
    int page;
    bool refresh;
  };
  const ShowMode rows = ShowMode::kRows;
  const ShowMode combined = ShowMode::kCombined;
  // Page 0 is the greeting, 1 the doctor page and 2 upward the queue pages. In the row modes a
  // step goes to current + 1 while that is within the limit, otherwise to page 1. A limit of 0
  // overrides the current page in each mode tested.
  for (const Case& c : {
           Case{0, 0, rows, 0, true},   // nothing to show: the greeting, refreshed
           Case{3, 0, rows, 0, true},   // the limit dropped: back to the greeting
           Case{0, 1, rows, 1, true},   // the doctor page refreshes
           Case{1, 1, rows, 1, true},   // no queue rows: the doctor page again
           Case{1, 4, rows, 2, false},  // queue pages do not refresh
           Case{2, 4, rows, 3, false},
           Case{3, 4, rows, 4, false},
           Case{4, 4, rows, 1, true},  // past the last row: the doctor page
           Case{2, 2, ShowMode::kRoomHeadline, 1, true},
           Case{1, 2, combined, 2, true},  // the combined page refreshes
           Case{2, 2, combined, 2, true},  // and comes back instead of the doctor page
           Case{1, 1, combined, 2, true},  // even when the refresh found no queue
           Case{0, 0, combined, 0, true},
       }) {
    const PageStep step = ChoosePage(c.current, c.limit, c.show);
    EXPECT_EQ(step.page, c.page) << c.current << "/" << c.limit;
    EXPECT_EQ(step.refresh, c.refresh) << c.current << "/" << c.limit;
  }
}

}  // namespace
}  // namespace triage
