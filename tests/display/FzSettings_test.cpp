// The FZ settings table: defaults, kinds and adjustments of the keys, the choices parsed from
// their texts, and the print that check-config shows.

#include "display/FzSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/error.h"
#include "base/gbk.h"

namespace triage {
namespace {

// Copies the entries into a map so that a test can ask for one key by its name. A name listed
// twice would keep just its last value here, which is why the test of the file order looks for
// duplicates in the list itself and not in this map.
std::map<std::string, std::string> Entries(const FzSettings& s) {
  std::map<std::string, std::string> map;
  for (auto& [k, v] : SettingsEntries(s)) map[k] = v;
  return map;
}

TEST(FzSettingsTable, EveryKeyOnceInTheFileOrderWithItsStoredDefault) {
  // A record made with no file at all. Its entries are compared below with those of a record read
  // from an empty file, so a default changed in one place and not in the other fails the test.
  const FzSettings defaults;
  const auto entries = SettingsEntries(defaults);
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& [name, value] : entries) {
    names.push_back(name);
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
  }
  // The terms are the groups of the table in file order and add up to 56 keys. A new key has to be
  // added to its own group here, and the indices checked below move with it.
  ASSERT_EQ(names.size(),
            2u + 10 + 10 + 1 + 1 + 2 + 2 + 6 + 1 + 1 + 1 + 3 + 1 + 3 + 1 + 1 + 1 + 2 + 5 + 2);
  // The first groups hold 2, 10 and 10 keys, so ZSBH1 stands at 2, XSPH1 at 12 and MODE at 22.
  // Keys near the end are counted from the back: with 56 names, size - 11 is index 45.
  EXPECT_EQ(names.front(), "ZTYS");
  EXPECT_EQ(names[2], "ZSBH1");
  EXPECT_EQ(names[12], "XSPH1");
  EXPECT_EQ(names[22], "MODE");
  EXPECT_EQ(names[names.size() - 11], "SFDXTYX");
  EXPECT_EQ(names[names.size() - 10], "XMXS");
  EXPECT_EQ(names[names.size() - 9], "TSSJ");
  EXPECT_EQ(names[names.size() - 8], "GQSJ");
  EXPECT_EQ(names[names.size() - 7], "YYHJ");
  EXPECT_EQ(names[names.size() - 3], "YYTS");
  EXPECT_EQ(names[names.size() - 2], "ZTBL");
  EXPECT_EQ(names.back(), "TZTS");

  // A record made without a file holds what a file without the keys gives.
  const FzSettings read = ReadFzSettings(IniFile());
  // Compares names, order and stored texts in one go, so reading an empty file must neither add a
  // key nor write a default in another form.
  EXPECT_EQ(SettingsEntries(read), entries);
  auto e = Entries(defaults);
  EXPECT_EQ(e["XSPH1"], "1");
  EXPECT_EQ(e["XSPH2"], "0");
  EXPECT_EQ(e["FBLX"], "800");  // the screen is the loader's, not the table's
  // INTERVAL is kept in milliseconds, and MAX is kept as one more than the rows shown: the stored
  // 4 stands for three queue rows.
  EXPECT_EQ(e["INTERVAL"], "2000");
  EXPECT_EQ(e["MAX"], "4");
  EXPECT_EQ(e["BMPDIR"], ".\\BMP\\");
  EXPECT_EQ(e["TSSJ"], "30");
  EXPECT_EQ(e["GQSJ"], "5");
  EXPECT_EQ(e["ZTBL"], "100");
  EXPECT_EQ(e["TZTS"], "");
  EXPECT_EQ(GbkToUtf8(e["MRXS"]), "明远医院");
  EXPECT_EQ(defaults.MODE, LayoutMode::kQuarters);
  EXPECT_EQ(defaults.SFXSZS, ShowMode::kRows);
  EXPECT_TRUE(defaults.FBLAUTO.Get());
  EXPECT_TRUE(defaults.SFPDZT.Get());
  EXPECT_FALSE(defaults.SFXSHZ.Get());
  EXPECT_FALSE(defaults.SFDXTYX.Get());
  EXPECT_EQ(e["XMXS"], "0");
  EXPECT_EQ(defaults.XMXS, NameDisplay::kFull);
  // A site that updates keeps a silent display.
  EXPECT_FALSE(defaults.YYHJ.Get());
  EXPECT_EQ(GbkToUtf8(e["YYMB"]), "请{号}{姓名}到{诊室}就诊");
  EXPECT_EQ(e["YYCS"], "2");
  EXPECT_EQ(e["YYJG"], "0");
  EXPECT_EQ(e["YYTS"], "");
}

// The cases show both what is trimmed and what is adjusted. INTERVAL is multiplied by 1000 and
// held at the 32-bit limit, so 3000000 gives 2147483647. MAX is stored one higher but not below 1,
// so 1 gives 2. YCSJ has a floor of 3 yet keeps its text, so 07 stays 07.
TEST(FzSettingsTable, KindsAndAdjustmentsApplyAsTheKeyIsRead) {
  struct Case {
    const char* line;
    const char* key;
    const char* stored;
  };
  for (const Case& c : {
           Case{"MODE= 1 ", "MODE", "1"},            // the reader trims every value
           Case{"MODE=\" 1 \"", "MODE", " 1 "},      // MODE is kept as read inside quotes
           Case{"FBLAUTO=\" Y \"", "FBLAUTO", "Y"},  // switches are trimmed
           Case{"SFDXTYX=\" Y \"", "SFDXTYX", " Y "},
           Case{"XSPH3=-2", "XSPH3", "0"},
           Case{"INTERVAL=-3", "INTERVAL", "-3000"},
           Case{"INTERVAL=3000000", "INTERVAL", "2147483647"},
           Case{"MAX=-2147483648", "MAX", "1"},
           Case{"MAX=1", "MAX", "2"},
           Case{"YCSJ=2", "YCSJ", "3"},
           Case{"YCSJ=07", "YCSJ", "07"},
           Case{"BMPDIR=photos", "BMPDIR", "photos\\"},
           Case{"ZSBH3=\" 1, 2 \"", "ZSBH3", " 1, 2 "},
           Case{"XMXS=\" 2 \"", "XMXS", "2"},  // trimmed
           Case{"XMXS=3", "XMXS", "3"},
           Case{"TSSJ=0", "TSSJ", "0"},  // boxes stay until closed by hand
           Case{"TSSJ=-5", "TSSJ", "0"},
           Case{"TSSJ=$3C", "TSSJ", "60"},
           Case{"GQSJ=0", "GQSJ", "0"},  // data never counts as too old
           Case{"GQSJ=-1", "GQSJ", "0"},
           Case{"GQSJ=15", "GQSJ", "15"},
           Case{"YYHJ= Y ", "YYHJ", "Y"},
           Case{"YYCS=0", "YYCS", "1"},  // every call is said at least once
           Case{"YYCS=-3", "YYCS", "1"},
           Case{"YYCS=3", "YYCS", "3"},
           Case{"YYJG=-1", "YYJG", "0"},
           Case{"YYJG=5", "YYJG", "5"},
           Case{"YYTS=\" .\\ding.wav \"", "YYTS", ".\\ding.wav"},
           Case{"ZTBL=200", "ZTBL", "200"},
           Case{"ZTBL=0", "ZTBL", "100"},  // no size at all is no scale: the default
           Case{"ZTBL=-50", "ZTBL", "100"},
           Case{"ZTBL=5000", "ZTBL", "1000"},
           Case{"TZTS=\" 暂停接诊 \"", "TZTS", "暂停接诊"},
       }) {
    // Every case gets a file of its own with one key in it, so no adjustment can come from another
    // key. The stored text is compared, not the parsed value.
    const FzSettings s = ReadFzSettings(IniFile(std::string("[FZ]\n") + c.line + "\n"));
    EXPECT_EQ(Entries(s)[c.key], c.stored) << c.line;
  }
}

TEST(FzSettingsTable, QuarterLayoutClosesWindowsFiveToTen) {
  const std::string slots = "XSPH4=4\nXSPH5=5\nXSPH10=6\n";
  // No MODE line means the default quarter layout. XSPH is indexed from 0, so XSPH4 is element 3
  // and keeps its 4, while elements 4 and 9 (XSPH5 and XSPH10) are set to 0 although the file
  // gives them slots.
  FzSettings quarters = ReadFzSettings(IniFile("[FZ]\n" + slots));
  EXPECT_EQ(quarters.XSPH[3], 4);
  EXPECT_EQ(quarters.XSPH[4], 0);
  EXPECT_EQ(quarters.XSPH[9], 0);
  FzSettings tiles = ReadFzSettings(IniFile("[FZ]\nMODE=2\n" + slots));
  EXPECT_EQ(tiles.XSPH[4], 5);
  EXPECT_EQ(tiles.XSPH[9], 6);
}

// SIZEk in each layout mode: SIZE4 and SIZE5 always, SIZE1, 2, 3 and 6 in mode "2" only; 0 or
// less, and a SIZE the mode does not use, leave the computed size.
TEST(FzSettingsRules, SizesApplyInTheirModesOnly) {
  struct Case {
    const char* mode;
    int k;
    const char* size;
    // 77 is the size passed in as the computed one. No case writes 77 in its file, so getting 77
    // back means the key was not used, and getting 40 means it was.
    int expected;  // SizeOr(…, k, 77)
  } cases[] = {
      {"0", 1, "40", 77}, {"1", 2, "40", 77}, {"3", 3, "40", 77}, {"1", 6, "40", 77},
      {"2", 1, "40", 40}, {"2", 6, "40", 40}, {"2", 3, "0", 77},  {"2", 2, "-5", 77},
      {"0", 4, "40", 40}, {"1", 5, "40", 40}, {"3", 4, "40", 40}, {"0", 5, "0", 77},
  };
  for (const Case& c : cases) {
    const std::string key = "SIZE" + std::to_string(c.k);
    const FzSettings s = ReadFzSettings(
        IniFile(std::string("[FZ]\nMODE=") + c.mode + "\n" + key + "=" + c.size + "\n"));
    EXPECT_EQ(SizeOr(s, c.k, 77), c.expected) << "MODE " << c.mode << " " << key << "=" << c.size;
    // Whether a mode uses a size does not depend on the value written: SIZE5=0 in mode 0 counts as
    // used, yet SizeOr still falls back to 77.
    EXPECT_EQ(UsesSize(s.MODE.Get(), c.k), c.k == 4 || c.k == 5 || std::string(c.mode) == "2")
        << "MODE " << c.mode << " " << key;
  }
}

// The period, the rows shown, the windows a mode opens and where the grid origin counts, from the
// texts a site writes.
TEST(FzSettingsRules, PeriodRowsWindowsAndGridFollowTheStoredKeys) {
  struct Case {
    const char* line;
    int32_t period_ms;
    int rows;
    int windows;
    bool grid;
  } cases[] = {
      {"INTERVAL=0", 1000, 3, 4, false},  {"INTERVAL=1", 1000, 3, 4, false},
      {"INTERVAL=-3", 1000, 3, 4, false}, {"INTERVAL=7", 7000, 3, 4, false},
      {"MAX=0", 2000, 0, 4, false},       {"MAX=-2", 2000, 0, 4, false},
      {"MAX=1", 2000, 1, 4, false},       {"MAX=9", 2000, 3, 4, false},
      {"MODE=1", 2000, 3, 10, true},      {"MODE=2", 2000, 3, 10, true},
      {"MODE=3", 2000, 3, 10, false},     {"MODE=01", 2000, 3, 10, false},
  };
  // Each line sets one key and the other three results must stay at their defaults: 2000 ms, 3
  // rows, 4 windows, no grid. The period has a floor of 1000, so the stored -3000 gives 1000.
  // MAX=9 is stored as 10 and still shows 3 rows. MODE=01 is not the text 1, so it opens ten
  // windows but has no grid.
  for (const Case& c : cases) {
    const FzSettings s = ReadFzSettings(IniFile(std::string("[FZ]\n") + c.line + "\n"));
    EXPECT_EQ(TimerPeriodMs(s), c.period_ms) << c.line;
    EXPECT_EQ(QueueRowsShown(s), c.rows) << c.line;
    EXPECT_EQ(WindowsOpenable(s.MODE.Get()), c.windows) << c.line;
    EXPECT_EQ(UsesGridOrigin(s.MODE.Get()), c.grid) << c.line;
  }
}

TEST(FzSettingsTable, TheFirstInvalidKeyInTableOrderIsReported) {
  struct Case {
    const char* lines;
    const char* message;
  };
  // The order in the file does not matter: YCSJ stands first in its file, but the error names the
  // value of BJYS, which comes earlier in the table. The message for a bad integer quotes the
  // value without its key, while colour and name display errors name the key too.
  for (const Case& c : {
           Case{"SY=y\nFBLX=x\n", "'x' is not a valid integer value"},
           Case{"YCSJ=soon\nBJYS=none\n", "'none' is not a valid colour value for BJYS"},
           Case{"YCSJ=soon\n", "'soon' is not a valid integer value"},
           Case{"XMXS=4\n", "'4' is not a valid value for XMXS"},
           Case{"XMXS=\n", "'' is not a valid value for XMXS"},
           Case{"XMXS=01\n", "'01' is not a valid value for XMXS"},
           Case{"XMXS=Y\n", "'Y' is not a valid value for XMXS"},
           Case{"XMXS=\"1 2\"\n", "'1 2' is not a valid value for XMXS"},
           Case{"TSSJ=\nGQSJ=x\n", "'' is not a valid integer value"},
           Case{"GQSJ=5min\n", "'5min' is not a valid integer value"},
       }) {
    try {
      // Must throw. Returning at all reaches the failure on the next line, and an exception of
      // another type would leave the loop and fail the test.
      ReadFzSettings(IniFile(std::string("[FZ]\n") + c.lines));
      ADD_FAILURE() << "accepted " << c.lines;
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(FzChoices, TextsNameTheirValuesExactly) {
  struct LayoutCase {
    const char* text;
    LayoutMode mode;
  };
  // The comparison is exact and without trimming: 01, a leading blank and the empty text all fall
  // to kDesigned, not to the mode their digit suggests.
  for (const LayoutCase& c :
       {LayoutCase{"0", LayoutMode::kQuarters}, LayoutCase{"1", LayoutMode::kTiles},
        LayoutCase{"2", LayoutMode::kScaledTiles}, LayoutCase{"3", LayoutMode::kDesigned},
        LayoutCase{"01", LayoutMode::kDesigned}, LayoutCase{" 0", LayoutMode::kDesigned},
        LayoutCase{"", LayoutMode::kDesigned}}) {
    EXPECT_EQ(ParseLayoutMode(c.text), c.mode) << c.text;
  }
  struct ShowCase {
    const char* text;
    ShowMode mode;
  };
  for (const ShowCase& c :
       {ShowCase{"Y", ShowMode::kRoomHeadline}, ShowCase{"YY", ShowMode::kCombined},
        ShowCase{"N", ShowMode::kRows}, ShowCase{"y", ShowMode::kRows},
        ShowCase{"yy", ShowMode::kRows}, ShowCase{"YYY", ShowMode::kRows}}) {
    EXPECT_EQ(ParseShowMode(c.text), c.mode) << c.text;
  }
  // A single capital Y is the one text that means yes. Everything else is no, the longer YES and a
  // Y after a blank included.
  for (const char* no : {"N", "y", "YES", " Y", "", "1"}) EXPECT_FALSE(IsYes(no)) << no;
  struct NameCase {
    const char* text;
    NameDisplay display;
    bool accepted;
  };
  for (const NameCase& c :
       {NameCase{"0", NameDisplay::kFull, true}, NameCase{"1", NameDisplay::kInnerHidden, true},
        NameCase{"2", NameDisplay::kFirstOnly, true}, NameCase{"3", NameDisplay::kHidden, true},
        // Texts the loader refuses show no name should one reach a window.
        NameCase{"4", NameDisplay::kHidden, false}, NameCase{"", NameDisplay::kHidden, false},
        NameCase{" 0", NameDisplay::kHidden, false}}) {
    // Parsing and accepting are checked apart: the parser gives a value for any of these texts,
    // and only IsNameDisplayText tells a real 3 from a refused 4, since both parse to kHidden.
    EXPECT_EQ(ParseNameDisplay(c.text), c.display) << c.text;
    EXPECT_EQ(IsNameDisplayText(c.text), c.accepted) << c.text;
  }
  EXPECT_TRUE(IsYes("Y"));

  // Setting the text sets the value with it.
  Switch flag = "N";
  EXPECT_FALSE(flag.Get());
  flag = "Y";
  EXPECT_TRUE(flag.Get());
  EXPECT_EQ(flag.Text(), "Y");
  LayoutChoice mode;
  // A choice made without a text is kDesigned, whereas the default of the settings table is
  // kQuarters. The table's default therefore has to be given there and does not come from the
  // type.
  EXPECT_EQ(mode, LayoutMode::kDesigned);
  mode = std::string("2");
  EXPECT_EQ(mode, LayoutMode::kScaledTiles);
}

}  // namespace
}  // namespace triage
