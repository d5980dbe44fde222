// triage-tool check-config, run as an installer runs it on a site folder: every key with its
// text and meaning, the checks of MAIN, the deployment files, the photos and the encoding, the
// exit codes; --connect against the demonstration HIS, which it must leave unchanged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/gbk.h"
#include "display/FzSettings.h"
#include "login/SysLogin.h"
#include "login/SysLoginCredentials.h"
#include "tests/support/display_site.h"
#include "tests/support/environment.h"
#include "tests/support/json.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace triage {
namespace {

// The separator the programs end a folder's path with: the system's own.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kClock[] = "2024-05-06 10:00:00";

// The line of `out` that starts with `prefix` (after the indent), or "<none>".
std::string LineOf(const std::string& out, const std::string& prefix) {
  for (const std::string& line : test::Lines(out)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0) {
      return line;
    }
  }
  return "<none>";
}

// Runs UTF-8 SQL on an SQLite file.
void Exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << " in " << sql;
  sqlite3_free(error);
  sqlite3_close(db);
}

// A site folder of the test's own with only the files it writes.
class CheckConfigTest : public ::testing::Test {
 protected:
  // Login.INI from UTF-8 lines, stored as GBK.
  void WriteLogin(const std::string& utf8) { dir_.Write("Login.INI", Utf8ToGbk(utf8)); }
  test::ProcessResult Check(std::vector<std::string> args = {}) {
    args.insert(args.begin(),
                {"check-config", "--config", dir_.Path().string(), "--screen", "1920x1080"});
    return test::RunProcess(test::TriageToolPath(), args);
  }
  test::ScratchDir dir_;
};

TEST_F(CheckConfigTest, EveryKeyShowsItsTextOrDefaultAndWhatTheDisplayMakesOfIt) {
  WriteLogin(
      "[MAIN]\r\nLoginCount=1\r\nLoginInterval=0\r\nQueryTimeout=-4\r\n[LOGIN]\r\nAUTOPASS=pw-"
      "9x\r\n[FZ]\r\n"
      "INTERVAL=3\r\nMAX=3\r\nXSPH5=2\r\nXSPH2=2\r\nMAX=9\r\nYCSJ=1\r\nBJYS=clRed\r\n"
      "MRXS=明远医院\r\nBMPDIR=D:\\Photos\r\nSIZE4=120\r\n");
  const test::ProcessResult r = Check();
  struct Case {
    const char* key;
    const char* text;     // as written, or "(default …)"
    const char* meaning;  // after the arrow
  } cases[] = {
      {"INTERVAL ", "3", "→ every 3 s"},
      {"MAX ", "3", "→ at most 3 rows"},  // the first MAX line counts
      {"XSPH5 ", "2", "→ window 5 closed in MODE 0"},
      {"XSPH2 ", "2", "→ window 2 open, 960 x 540 at x 960, y 0"},
      {"XSPH3 ", "(default 0)", "→ window 3 closed"},
      {"YCSJ ", "1", "→ 3 half-hours"},
      {"BJYS ", "clRed", "→ background colour $000000FF (red 255, green 0, blue 0)"},
      {"ZTYS ", "(default clWhite)", "$00FFFFFF"},
      {"MRXS ", "明远医院", "→ greeting \"明远医院\""},
      {"BMPDIR ", "D:\\Photos", kSeparator == '/' ? "D:/Photos/" : "D:\\Photos\\"},
      {"SIZE4 ", "120", "→ 120 px"},
      {"SIZE1 ", "(default 0)", "→ used in MODE 2 only"},
      {"FBLX ", "(default 800)", "→ tile 1920 px, the screen's"},
      {"LoginCount ", "1", "→ 3 attempts in each login stage"},
      {"LoginInterval ", "0", "→ 2 s between first-stage attempts"},
      {"LoginTimeout ", "(default 10)", "→ at most 10 s for each connect"},
      {"QueryTimeout ", "-4", "→ no time limit"},
      {"SERVERNAME ", "(default HIS)", "→ ODBC data source \"HIS\""},
      {"AUTOPASS ", "(set, not shown)", ""},
      {"AUTOLOGIN ", "(default N)", "→ no automatic login"},
  };
  for (const Case& c : cases) {
    const std::string line = LineOf(r.out, c.key);
    EXPECT_THAT(line, HasSubstr(std::string(" ") + c.text)) << c.key;
    EXPECT_THAT(line, HasSubstr(c.meaning)) << c.key;
  }
  EXPECT_THAT(r.out, Not(HasSubstr("pw-9x")));
  EXPECT_THAT(r.out, HasSubstr("warning: AUTOPASS holds a password in the clear"));
}

// The key lines of MAIN, LOGIN and FZ (from "[MAIN]" to the blank line after them, the findings
// among them included) for whole sites: defaults, each layout mode, switches and texts on and
// off, invalid values. tests/data/check_config/NAME.ini (UTF-8, stored as GBK) gives
// NAME.txt. BMPDIR's line, whose path the system spells, is left out.
TEST_F(CheckConfigTest, KeyLinesOfWholeSitesAreAsRecorded) {
  for (const char* name : {"defaults", "tiles", "scaled", "designed", "quarters"}) {
    const fs::path data = test::TestDataDir() / "check_config";
    const std::string ini = test::ReadFile(data / (std::string(name) + ".ini"));
    ASSERT_FALSE(ini.empty()) << name;
    std::string crlf;
    for (const std::string& line : test::Lines(ini)) crlf += line + "\r\n";
    WriteLogin(crlf);
    const test::ProcessResult r = Check();
    std::string block;
    bool in_block = false;
    for (const std::string& line : test::Lines(r.out)) {
      in_block = in_block || line == "[MAIN]";
      if (!in_block) continue;
      if (line.empty()) break;
      if (line.rfind("  BMPDIR ", 0) != 0) block += line + "\n";
    }
    EXPECT_EQ(block, test::ReadFile(data / (std::string(name) + ".txt"))) << name;
  }
}

// Every row of the two key tables, those added later included, has its line with a meaning,
// for a file without the key and for one that writes its default.
TEST_F(CheckConfigTest, EveryKeyOfTheKeyTablesHasItsLineWithAMeaning) {
  std::vector<std::pair<std::string, std::string>> keys;  // (section, name)
  std::map<std::string, std::string> sections;            // section: its lines
  FzSettings settings;
  ForEachFzKey(settings, [&](const SettingKey& key, const auto&) {
    keys.emplace_back(key.section, key.name);
    sections[key.section] += key.name + "=" + key.default_text + "\r\n";
  });
  for (const LoginIniKey& key : LoginIniKeys()) {
    keys.emplace_back(key.section, key.name);
    sections[std::string(key.section)] += std::string(key.name) + "=" + key.default_text + "\r\n";
  }
  std::string written;
  for (const auto& [section, lines] : sections) written += "[" + section + "]\r\n" + lines;
  for (const std::string& login : {std::string(), written}) {
    dir_.Write("Login.INI", login);
    const std::string out = Check().out;
    for (const auto& [section, name] : keys) {
      const std::string line = LineOf(out, name + " ");
      EXPECT_THAT(line, HasSubstr("→ ")) << section << " " << name << " of\n" << login;
      EXPECT_THAT(line, Not(HasSubstr("invalid"))) << section << " " << name;
      EXPECT_EQ(line.find("(default") != std::string::npos, login.empty()) << line;
    }
  }
  // Deploy.INI's keys are shown by name only.
  dir_.Write("Deploy.INI", "[DEPLOY]\r\nCredentialKey=Key-0123456789\r\n");
  const std::string out = Check().out;
  for (const DeployKey& key : DeployKeys()) {
    EXPECT_NE(LineOf(out, std::string(key.name) + " "), "<none>") << key.name;
  }
  EXPECT_THAT(LineOf(out, "CredentialKey "), HasSubstr("(set, not shown)"));
  EXPECT_THAT(LineOf(out, "LegacyOrder4 "), HasSubstr("(default 1234)"));
  EXPECT_THAT(LineOf(out, "DefaultFirstName "), HasSubstr("→ not set"));
}

TEST_F(CheckConfigTest, InvalidKeysOfFzAndMainAreAllNamedAndRefuseTheStart) {
  struct Case {
    const char* login;
    std::vector<std::string> errors;  // every error line expected
  } cases[] = {
      {"[MAIN]\r\nLoginCount=abc\r\n", {"error: LoginCount: 'abc' is not a valid integer value"}},
      {"[MAIN]\r\nLoginInterval=\r\n", {"error: LoginInterval: '' is not a valid integer value"}},
      {"[MAIN]\r\nQueryTimeout=soon\r\n",
       {"error: QueryTimeout: 'soon' is not a valid integer value"}},
      {"[FZ]\r\nINTERVAL=2s\r\nXSPH2=two\r\n",
       {"error: XSPH2: 'two' is not a valid integer value",
        "error: INTERVAL: '2s' is not a valid integer value"}},
      {"[FZ]\r\nZTYS=clPink\r\n", {"error: ZTYS: 'clPink' is not a valid colour value for ZTYS"}},
      {"[FZ]\r\nYCSJ=soon\r\n", {"error: YCSJ: 'soon' is not a valid integer value"}},
      {"[FZ]\r\nXMXS=full\r\n", {"error: XMXS: 'full' is not a valid value for XMXS"}},
      {"[FZ]\r\nZSBH1=101;102\r\n", {"error: ZSBH1 of open window 1: "}},
      // A tile larger than any screen, each side named.
      {"[FZ]\r\nFBLAUTO=N\r\nFBLX=100000\r\nFBLY=16385\r\n",
       {"error: FBLX: FBLX=100000: more than 16384 pixels",
        "error: FBLY: FBLY=16385: more than 16384 pixels"}},
  };
  for (const Case& c : cases) {
    WriteLogin(c.login);
    const test::ProcessResult r = Check();
    EXPECT_EQ(r.exit_code, 1) << c.login << r.out;
    for (const std::string& error : c.errors) EXPECT_THAT(r.out, HasSubstr(error)) << c.login;
    EXPECT_THAT(r.out, HasSubstr("result: the display would refuse to start")) << c.login;
  }
  // The largest tile a screen can hold stops nothing.
  WriteLogin("[FZ]\r\nFBLAUTO=N\r\nFBLX=16384\r\nFBLY=16384\r\n");
  EXPECT_THAT(Check().out, Not(HasSubstr("more than 16384 pixels")));
  // A room list of a closed window stops nothing.
  WriteLogin("[FZ]\r\nZSBH2=101;102\r\n");
  EXPECT_THAT(Check().out, Not(HasSubstr("error: ZSBH2")));
  // An embedded HIS file is found where the engine looks for it.
  WriteLogin("[MAIN]\r\nSERVERNAME=SQLite:his.db\r\n");
  const test::ProcessResult r = Check();
  EXPECT_THAT(LineOf(r.out, "SERVERNAME "),
              HasSubstr("→ embedded HIS file " + dir_.File("his.db")));
  EXPECT_THAT(r.out, HasSubstr("warning: the embedded HIS file " + dir_.File("his.db") +
                               " does not exist"));
}

TEST_F(CheckConfigTest, PatientNamesShowTheirRuleOnExampleNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"(default 0)", "→ patients' names shown 王秀兰 as 王秀兰, 张三 as 张三"},
      {"1", "→ patients' names shown 王秀兰 as 王*兰, 张三 as 张*"},
      {"2", "→ patients' names shown 王秀兰 as 王**, 张三 as 张*"},
      {"3", "→ no patient names: number and status only"},
  };
  for (const auto& [text, meaning] : cases) {
    WriteLogin(*text == '(' ? "[FZ]\r\n" : std::string("[FZ]\r\nXMXS=") + text + "\r\n");
    const std::string line = LineOf(Check().out, "XMXS ");
    EXPECT_THAT(line, HasSubstr(std::string(" ") + text)) << text;
    EXPECT_THAT(line, HasSubstr(meaning)) << text;
  }
}

TEST_F(CheckConfigTest, ValuesKeepTheStoredKeyValueLines) {
  WriteLogin(
      "[FZ]\r\nZSBH1=101\r\nMRXS=明远医院\r\nFBLAUTO=Y\r\nMAX=2\r\nINTERVAL=3\r\nXMXS= 2 \r\n");
  test::ProcessResult r = Check({"--values"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("ZTYS=clWhite\nBJYS=$0099CC00\nZSBH1=101\n", 0), 0u) << r.out;
  for (const char* line :
       {"\nFBLX=1920\nFBLY=1080\n", "\nMAX=3\n", "\nINTERVAL=3000\n", "\nMRXS=明远医院\n",
        "\nSFDXTYX=N\n", "\nXMXS=2\n", "\nInstanceName=显示系统[101]\n"}) {
    EXPECT_THAT(r.out, HasSubstr(line));
  }
  for (auto [line, error] : {std::pair{"XSPH1=one", "'one' is not a valid integer value\n"},
                             {"XMXS=4", "'4' is not a valid value for XMXS\n"}}) {
    WriteLogin(std::string("[FZ]\r\n") + line + "\r\n");
    r = Check({"--values"});
    EXPECT_EQ(r.exit_code, 1) << line;
    EXPECT_EQ(r.err, error);
  }
  EXPECT_EQ(Check({"--values", "--connect"}).exit_code, 2);
  EXPECT_EQ(Check({"--value"}).exit_code, 2);
}

TEST_F(CheckConfigTest, AFileSavedAsUtf8IsNamedByItsFirstSuchLine) {
  // UTF-8 Chinese text, though every byte pair of it is also GBK: the display shows 绀鸿寖….
  dir_.Write("Login.INI", "[FZ]\r\nZSBH1=101\r\nMRXS=示范人民医院\r\n");
  test::ProcessResult r = Check();
  EXPECT_THAT(r.out, HasSubstr("warning: Login.INI line 3 is UTF-8, not GBK"));
  EXPECT_THAT(r.out, HasSubstr("shows as \"MRXS=" + GbkToUtf8("示范人民医院") + "\""));
  // The same text in GBK, and UTF-8 that is no GBK, in a file of keys: named by the key only.
  WriteLogin("[FZ]\r\nMRXS=示范人民医院\r\n");
  dir_.Write("Deploy.INI", "[DEPLOY]\r\nCredentialKey=密钥密钥密钥\r\n");
  r = Check();
  EXPECT_THAT(r.out, Not(HasSubstr("Login.INI line")));
  EXPECT_THAT(r.out, HasSubstr("warning: Deploy.INI line 2 is UTF-8, not GBK"));
  EXPECT_THAT(r.out, HasSubstr("(key CredentialKey)"));
  EXPECT_THAT(r.out, Not(HasSubstr("密钥")));
}

TEST_F(CheckConfigTest, DeploymentFilesMustBeThereDecodeAndBeTheOwnersOnly) {
  WriteLogin("[FZ]\r\nZSBH1=101\r\n");
  test::ProcessResult r = Check();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("error: Deploy.INI is missing"));
  EXPECT_THAT(r.out, HasSubstr("FirstLogin.INI: " + dir_.File("FirstLogin.INI") + " (missing)"));
  EXPECT_THAT(r.out, HasSubstr("error: no bootstrap user name"));

  const std::string deploy =
      "[DEPLOY]\r\nCredentialKey=Key-0123456789\r\nDefaultFirstName=BOOT\r\n"
      "DefaultFirstNameSalt=s1\r\nDefaultFirstPass=Boot-Pass-77\r\nDefaultFirstPassSalt=s2\r\n";
  const std::string deploy_path = dir_.Write("Deploy.INI", deploy);
  chmod(deploy_path.c_str(), 0600);
  r = Check();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_THAT(LineOf(r.out, "FirstName "), HasSubstr("from Deploy.INI's DefaultFirstName"));
  EXPECT_THAT(LineOf(r.out, "CredentialKey "), HasSubstr("(set, not shown)"));
  EXPECT_THAT(r.out, Not(HasSubstr("warning: Deploy.INI can be read")));
  for (const char* secret : {"Key-0123456789", "Boot-Pass-77"}) {
    EXPECT_THAT(r.out, Not(HasSubstr(secret)));
  }

  chmod(deploy_path.c_str(), 0644);
  dir_.Write("FirstLogin.INI", "[MAIN]\r\nFirstName=ZZ====++++\r\nFirstPass====++++\r\n");
  r = Check();
  EXPECT_EQ(r.exit_code, 1);
#ifndef _WIN32
  // Windows keeps who may read a file in its access list, not in mode bits.
  EXPECT_THAT(r.out, HasSubstr("warning: Deploy.INI can be read by other accounts"));
#endif
  EXPECT_THAT(r.out, HasSubstr("error: FirstName: Error: not a Hex String"));
  EXPECT_THAT(r.out, HasSubstr("error: FirstPass decodes to an empty password"));

  dir_.Write("Deploy.INI", deploy + "LegacyOrder5=11234\r\n");
  r = Check();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("error: Deploy.INI: the value of key LegacyOrder5"));
  EXPECT_THAT(r.out, Not(HasSubstr("11234")));
}

TEST_F(CheckConfigTest, PhotosAreCountedAsTheDisplayLooksForThem) {
  WriteLogin("[FZ]\r\nBMPDIR=" + dir_.File("BMP") + "\r\n");
  for (const char* name :
       {"BMP/1001.bmp", "BMP/1002.bmp", "BMP/1003.jpg", "BMP/1004.BMP", "BMP/notes.txt"}) {
    dir_.Write(name, "x");
  }
  const test::ProcessResult r = Check();
  EXPECT_THAT(r.out, HasSubstr("  3 photos (2 .bmp, 1 .jpg)\n"));
  EXPECT_THAT(r.out, HasSubstr("warning: 1 files end in upper-case .BMP or .JPG"));
  WriteLogin("[FZ]\r\nBMPDIR=" + dir_.File("none") + "\r\n");
  EXPECT_THAT(Check().out,
              HasSubstr("warning: the photo folder " + dir_.File("none") + kSeparator));
}

TEST_F(CheckConfigTest, TileModesOnOneScreenAreNamedAndConnectionStringsHideTheirPassword) {
  WriteLogin(
      "[MAIN]\r\nSERVERNAME=DSN=his;UID=x;PWD={se;cr}}et};Timeout=3\r\n[FZ]\r\nMODE=1\r\n"
      "XSPH1=1\r\nXSPH2=2\r\n");
  const test::ProcessResult r = Check();
  EXPECT_THAT(r.out, HasSubstr("warning: window 2 lands at x 1920, y 0, beyond the 1920 x 1080"));
  EXPECT_THAT(r.out, Not(HasSubstr("warning: window 1 ")));
  EXPECT_THAT(LineOf(r.out, "SERVERNAME "), HasSubstr("DSN=his;UID=x;PWD=***;Timeout=3"));
  for (const char* part : {"se;", "cr}", "}et"}) EXPECT_THAT(r.out, Not(HasSubstr(part)));
}

// The rows (key, default) of the site guide's table after the line that starts with `intro`:
// ranges "`A1` … `A10`" expanded, "empty" the empty text.
std::vector<std::pair<std::string, std::string>> GuideKeys(const std::string& guide,
                                                           const std::string& intro) {
  std::vector<std::pair<std::string, std::string>> keys;
  const std::vector<std::string> lines = test::Lines(guide);
  auto line = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(intro, 0) == 0; });
  if (line == lines.end()) return keys;
  line =
      std::find_if(line, lines.end(), [](const std::string& l) { return l.rfind("|---", 0) == 0; });
  const auto code = [](const std::string& cell) {
    const std::size_t a = cell.find('`'), b = cell.find('`', a + 1);
    return a == std::string::npos || b == std::string::npos ? std::string("?")
                                                            : cell.substr(a + 1, b - a - 1);
  };
  for (++line; line != lines.end() && line->rfind("| ", 0) == 0; ++line) {
    std::vector<std::string> cells;
    std::stringstream row(*line);
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) break;
    const std::string default_text =
        cells[2].find("empty") != std::string::npos && cells[2].find('`') == std::string::npos
            ? ""
            : code(cells[2]);
    const std::size_t range = cells[1].find("…");
    if (range == std::string::npos) {
      keys.emplace_back(code(cells[1]), default_text);
      continue;
    }
    const std::string first = code(cells[1]), last = code(cells[1].substr(range));
    const std::size_t digits = first.find_first_of("0123456789");
    const std::string stem = first.substr(0, digits);
    for (int k = std::stoi(first.substr(digits)); k <= std::stoi(last.substr(digits)); ++k) {
      keys.emplace_back(stem + std::to_string(k), default_text);
    }
  }
  return keys;
}

TEST(SiteGuide, KeyTablesListEveryKeyInOrderWithItsDefault) {
  const std::string guide =
      test::ReadFile(test::TestDataDir() / ".." / ".." / "docs" / "site-guide.md");
  ASSERT_FALSE(guide.empty());
  std::vector<std::pair<std::string, std::string>> fz;
  FzSettings settings;
  ForEachFzKey(settings, [&](const SettingKey& key, const auto&) {
    fz.emplace_back(key.name, GbkToUtf8(key.default_text));
  });
  EXPECT_EQ(GuideKeys(guide, "`[FZ]`"), fz);
  for (const char* section : {"MAIN", "LOGIN"}) {
    std::vector<std::pair<std::string, std::string>> login;
    for (const LoginIniKey& key : LoginIniKeys()) {
      if (key.section == section) {
        login.emplace_back(std::string(key.name), GbkToUtf8(key.default_text));
      }
    }
    EXPECT_EQ(GuideKeys(guide, "`[" + std::string(section) + "]`"), login) << section;
  }
}

// --connect on the demonstration site, the server clock fixed.
class CheckConnectTest : public ::testing::Test {
 protected:
  // The demonstration's schedules are those of the server clock's day.
  static void SetUpTestSuite() { test::SetEnvironment("TRIAGE_SYSDATE", kClock); }
  static void TearDownTestSuite() { test::UnsetEnvironment("TRIAGE_SYSDATE"); }

  test::ProcessResult Connect() {
    return test::RunProcess(test::TriageToolPath(), {"check-config", "--config", site_.Folder(),
                                                     "--screen", "1920x1080", "--connect"});
  }
  // Every byte the HIS keeps, its write-ahead log included.
  std::string HisBytes() const {
    return test::ReadFile(site_.HisPath()) + "|" + test::ReadFile(site_.HisPath() + "-wal");
  }

  test::DisplaySite site_;
};

TEST_F(CheckConnectTest, ReportsEachStageAndWindowAndWritesNothing) {
  const std::string before = HisBytes();
  const test::ProcessResult r = Connect();
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* line :
       {"\nbootstrap account FZLOGIN reached\n", "\nserver clock 20240506 10:00:00\n",
        "\nXT_DBMS00 row of HIS found, SJKKL0 read (current format), decoded\n",
        "\nHIS account HIS reached\n",
        "\nresult: the display would start and every open window show its data\n"}) {
    EXPECT_THAT(r.out, HasSubstr(line));
  }
  EXPECT_EQ(HisBytes(), before) << "check-config --connect changed the HIS";

  // The display itself, on the same site, shows what the check reported for each window; and
  // its login does change the HIS, so the comparison above would have seen a write.
  const test::ProcessResult shown = site_.RunDisplay({"--headless", "--ticks", "0", "--inspect"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(HisBytes(), before);
  const test::Json windows = test::Json::Parse(test::Lines(shown.out).at(0))["windows"];
  ASSERT_EQ(windows.size(), 4u);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const test::Json& w = windows[i];
    std::string doctor;
    for (const test::Json& c : w["components"].Array()) {
      if (c["name"].String() == "Label2") doctor = c["caption"].String();
    }
    const int k = static_cast<int>(w["window"].Int());
    const std::string block = r.out.substr(r.out.find("window " + std::to_string(k) + ", rooms "));
    const long long rows = w["page"]["PageLimit"].Int() - 1;  // show mode N: doctor + rows
    EXPECT_THAT(LineOf(block, "doctor on duty "), HasSubstr("doctor on duty " + doctor + ", "))
        << k;
    EXPECT_EQ(LineOf(block, "queue: "), "  queue: " + std::to_string(rows) + " rows") << k;
  }
}

TEST_F(CheckConnectTest, AnyStageOrWindowThatWouldShowNothingIsAnErrorNamedOnItsLine) {
  struct Case {
    const char* name;
    std::string sql;                            // on the HIS before the check
    std::pair<const char*, const char*> login;  // a Login.INI key set before the check
    const char* error;
  } cases[] = {
      {"HIS password empty",
       "UPDATE XT_DBMS00 SET SJKKL0 = '', SJKMM0 = ''",
       {},
       "error: HIS account HIS not reached: "},
      {"no system row", "DELETE FROM XT_YYXT00", {}, "error: XT_YYXT00 has no row for system Z"},
      {"queue table gone", "DROP TABLE SF_HZBR00", {}, "error: window 1: "},
      {"no such room", "", {"ZSBH2", "999"}, "error: window 2: no consulting room"},
      {"HIS file missing",
       "",
       {"SERVERNAME", "sqlite:gone.db"},
       "error: bootstrap account FZLOGIN not reached: "},
  };
  for (const Case& c : cases) {
    test::DisplaySite site;
    if (!c.sql.empty()) Exec(site.HisPath(), c.sql);
    if (c.login.first) {
      site.Set(std::string(c.login.first) == "SERVERNAME" ? "MAIN" : "FZ", c.login.first,
               c.login.second);
    }
    const std::string before = test::ReadFile(site.HisPath());
    const test::ProcessResult r = test::RunProcess(
        test::TriageToolPath(), {"check-config", "--config", site.Folder(), "--connect"});
    EXPECT_EQ(r.exit_code, 3) << c.name << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr(c.error)) << c.name;
    EXPECT_EQ(test::ReadFile(site.HisPath()), before) << c.name;
  }
}

}  // namespace
}  // namespace triage
