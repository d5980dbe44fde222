// triage-tool check-config, run as an installer runs it on a site folder: every key with its
// text and meaning, the checks of MAIN, the deployment files, the photos and the encoding, the
// exit codes; --connect against the demonstration HIS, which it must leave unchanged.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/gbk.h"
#include "display/FzSettings.h"
#include "login/SysLogin.h"
#include "login/SysLoginCredentials.h"
#include "platform/access.h"
#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "tests/support/environment.h"
#include "tests/support/json.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace triage {
namespace {

// Under Wine a file's access list is made from its mode bits, and every file reads as
// Everyone's: the display and check-config warn about the key files there whatever a test does
// to them. Their other warnings are kept.
std::string WithoutWinesKeyFileWarnings(const std::string& text) {
  if (!test::RunningUnderWine()) return text;
  std::istringstream lines(text);
  std::string kept, line;
  while (std::getline(lines, line)) {
    if (line.find("can be read by other accounts (Everyone)") == std::string::npos) {
      kept += line + "\n";
    }
  }
  return kept;
}

// The separator the programs end a folder's path with: the system's own.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The connect tests set this as the server clock; the tool prints it back as "20240506 10:00:00".
constexpr char kClock[] = "2024-05-06 10:00:00";

// The line of `out` that starts with `prefix` (after the indent), or "<none>".
std::string LineOf(const std::string& out, const std::string& prefix) {
  for (const std::string& line : test::Lines(out)) {
    // A blank line gives npos, which has to be tested first: compare would throw std::out_of_range
    // for a start beyond the line's end.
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
  // ASSERT leaves only this function, so the calling test goes on after a failed open.
  // sqlite3_open creates a missing file, so a wrong path shows up as an SQL error below instead.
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
    // The fixed arguments go in front, so the command name stays first and a test's own options
    // follow. The fixed screen size makes the expected window positions independent of the
    // machine.
    args.insert(args.begin(),
                {"check-config", "--config", dir_.Path().string(), "--screen", "1920x1080"});
    return test::RunProcess(test::TriageToolPath(), args);
  }
  test::ScratchDir dir_;
};

// Checks that each line shows both the text as written and the value in effect, which can differ:
// LoginCount=1 gives 3 attempts, LoginInterval=0 gives 2 s and QueryTimeout=-4 gives no limit.
// XSPH2=2 puts window 2 in the right half of the 1920 x 1080 screen, at x 960. clRed becomes
// $000000FF because red is the lowest byte of a colour. The exit code is not looked at, since the
// folder has no Deploy.INI and that alone is an error.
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
    // The keys end in a space so that one key is not taken for a longer one that starts with it.
    const std::string line = LineOf(r.out, c.key);
    EXPECT_THAT(line, HasSubstr(std::string(" ") + c.text)) << c.key;
    // AUTOPASS has an empty meaning, which matches whatever follows; its row tests only that the
    // value is withheld.
    EXPECT_THAT(line, HasSubstr(c.meaning)) << c.key;
  }
  // Searched in the whole output, as the warning about the password could leak it as well as the
  // key's own line.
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
  // Only needed to walk the table: the visitor ignores the field it is handed and collects names
  // and defaults.
  FzSettings settings;
  ForEachFzKey(settings, [&](const SettingKey& key, const auto&) {
    keys.emplace_back(key.section, key.name);
    // Lines are gathered per section, so each section header is written once however the tables
    // order their keys.
    sections[key.section] += key.name + "=" + key.default_text + "\r\n";
  });
  for (const LoginIniKey& key : LoginIniKeys()) {
    keys.emplace_back(key.section, key.name);
    sections[std::string(key.section)] += std::string(key.name) + "=" + key.default_text + "\r\n";
  }
  std::string written;
  for (const auto& [section, lines] : sections) written += "[" + section + "]\r\n" + lines;
  // Two runs: an empty file, where every key falls back to its default, and a file that writes
  // each default out.
  for (const std::string& login : {std::string(), written}) {
    // Written with dir_.Write and not WriteLogin, because the tables hold their defaults in GBK
    // already and a second conversion would garble them.
    dir_.Write("Login.INI", login);
    const std::string out = Check().out;
    for (const auto& [section, name] : keys) {
      const std::string line = LineOf(out, name + " ");
      EXPECT_THAT(line, HasSubstr("→ ")) << section << " " << name << " of\n" << login;
      EXPECT_THAT(line, Not(HasSubstr("invalid"))) << section << " " << name;
      // The "(default" mark must appear exactly when the key is absent. A key written with a value
      // equal to its default counts as written.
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

// The two example names differ in length because the rules differ there: rule 1 keeps the first
// and last character of three (王*兰) but only the first of two (张*), while rule 2 keeps just the
// first in both.
TEST_F(CheckConfigTest, PatientNamesShowTheirRuleOnExampleNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"(default 0)", "→ patients' names shown 王秀兰 as 王秀兰, 张三 as 张三"},
      {"1", "→ patients' names shown 王秀兰 as 王*兰, 张三 as 张*"},
      {"2", "→ patients' names shown 王秀兰 as 王**, 张三 as 张*"},
      {"3", "→ no patient names: number and status only"},
  };
  for (const auto& [text, meaning] : cases) {
    // A text starting with "(" stands for the absent key, so that case writes the section header
    // alone.
    WriteLogin(*text == '(' ? "[FZ]\r\n" : std::string("[FZ]\r\nXMXS=") + text + "\r\n");
    const std::string line = LineOf(Check().out, "XMXS ");
    EXPECT_THAT(line, HasSubstr(std::string(" ") + text)) << text;
    EXPECT_THAT(line, HasSubstr(meaning)) << text;
  }
}

// With --values the output is plain KEY=value lines holding the values in effect: MAX=2 prints as
// 3, INTERVAL=3 as 3000, " 2 " as 2, and FBLAUTO=Y yields the screen's 1920 and 1080. The run
// succeeds without a Deploy.INI, so this form does not depend on the deployment files.
TEST_F(CheckConfigTest, ValuesKeepTheStoredKeyValueLines) {
  WriteLogin(
      "[FZ]\r\nZSBH1=101\r\nMRXS=明远医院\r\nFBLAUTO=Y\r\nMAX=2\r\nINTERVAL=3\r\nXMXS= 2 \r\n");
  test::ProcessResult r = Check({"--values"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // rfind at position 0 tests for a prefix, which pins the first three lines and their order; the
  // lines below may stand anywhere.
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
    // Compared whole: in this form the message goes to stderr, without the "error: KEY:" in front
    // that the report uses.
    EXPECT_EQ(r.err, error);
  }
  // Wrong usage has its own exit code, 2: for options that exclude each other, and for a shortened
  // option name, which is not accepted as an abbreviation.
  EXPECT_EQ(Check({"--values", "--connect"}).exit_code, 2);
  EXPECT_EQ(Check({"--value"}).exit_code, 2);
}

// UTF-16 code units of GBK `text` as bytes, little or big end first, after the mark.
std::string Utf16File(const std::string& gbk, bool little) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : GbkToUtf16(gbk)) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += little ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// Whether a component of any window of the last --inspect line shows `utf8`.
bool Shows(const std::string& inspect_out, const std::string& utf8) {
  const std::vector<test::Json> lines = test::ParseJsonLines(inspect_out);
  if (lines.empty()) return false;
  for (const test::Json& window : lines.back()["windows"].Array()) {
    for (const test::Json& component : window["components"].Array()) {
      if (component.Has("caption") && component["caption"].String().find(utf8) != std::string::npos)
        return true;
    }
  }
  return false;
}

// The settings files in every form a site's PC leaves them, through check-config and the
// display: what each reads, what each says, and how each ends. Files of the encodings Windows
// reads are read whole (the greeting of MRXS is on the screen); UTF-8 is read too but must be
// saved as GBK for the hospital's other programs; a file that is there but no settings text
// stops the display, naming the file and why.
TEST(SiteFiles, EachFormThroughCheckConfigAndTheDisplay) {
  test::DisplaySite site;
  const std::string folder = site.Folder();
  const std::string login = test::ReadFile(folder + "/Login.INI");  // GBK with CRLF
  ASSERT_NE(login.find("\r\n"), std::string::npos);
  const std::string greeting = "示范人民医院门诊部";
  ASSERT_NE(login.find(Utf8ToGbk(greeting)), std::string::npos);
  const std::string utf8 = GbkToUtf8(login);
  const std::string must_fix =
      ": the display reads it so, but the hospital's other programs "
      "read it as GBK and show other characters; save it as ANSI (GBK)";
  enum Form { kBytes, kFolder, kFifo, kLarge };
  const struct {
    const char* what;
    const char* file;
    Form form;
    std::string bytes;
    int check_exit;
    std::string check_says;
    int display_exit;
    std::string display_says;  // in its log; empty: no warning and the greeting shown
  } cases[] = {
      {"GBK with CRLF", "Login.INI", kBytes, login, 0, "Login.INI (GBK)", 0, ""},
      {"UTF-16 LE with BOM", "Login.INI", kBytes, Utf16File(login, true), 0, "(UTF-16 LE with BOM)",
       0, ""},
      {"UTF-16 BE with BOM", "Login.INI", kBytes, Utf16File(login, false), 0,
       "(UTF-16 BE with BOM)", 0, ""},
      {"UTF-8 with BOM", "Login.INI", kBytes, "\xEF\xBB\xBF" + utf8, 1,
       "error: Login.INI is saved as UTF-8 with BOM" + must_fix, 0,
       "warning: Login.INI is saved as UTF-8 with BOM" + must_fix},
      {"UTF-8 without BOM", "Login.INI", kBytes, utf8, 1,
       "error: Login.INI is saved as UTF-8" + must_fix, 0,
       "warning: Login.INI is saved as UTF-8" + must_fix},
      {"a folder", "Login.INI", kFolder, "", 1, "Login.INI: it is a folder, not a file", 1,
       "Login.INI: it is a folder, not a file"},
      {"binary", "Login.INI", kBytes, login + std::string("\0\x01\x02", 3), 1,
       "Login.INI: it holds a NUL character at byte " + std::to_string(login.size()), 1,
       "Login.INI: it holds a NUL character at byte " + std::to_string(login.size())},
      {"too large", "Login.INI", kLarge, "", 1, "Login.INI: it holds more than 16 MB", 1,
       "Login.INI: it holds more than 16 MB"},
#ifndef _WIN32
      {"a FIFO", "Login.INI", kFifo, "", 1, "Login.INI: it is a FIFO (named pipe), not a file", 1,
       "Login.INI: it is a FIFO (named pipe), not a file"},
#endif
      // The login's files are read the same way.
      {"FirstLogin.INI as UTF-16 LE", "FirstLogin.INI", kBytes,
       Utf16File(test::ReadFile(folder + "/FirstLogin.INI"), true), 0, "FirstLogin.INI: " + folder,
       0, ""},
      {"Deploy.INI a folder", "Deploy.INI", kFolder, "", 1, "Deploy.INI: it is a folder", 1,
       "Deploy.INI: it is a folder, not a file"},
      {"Deploy.INI as UTF-8 with BOM", "Deploy.INI", kBytes,
       "\xEF\xBB\xBF" + test::ReadFile(folder + "/Deploy.INI"), 1,
       "error: Deploy.INI is saved as UTF-8 with BOM" + must_fix, 0,
       "warning: Deploy.INI is saved as UTF-8 with BOM"},
  };
  for (const auto& c : cases) {
    const std::string path = folder + "/" + c.file;
    const std::string kept = test::ReadFile(path);
    fs::remove(path);
    switch (c.form) {
      case kBytes: {
        std::ofstream(path, std::ios::binary) << c.bytes;
        break;
      }
      case kFolder:
        fs::create_directory(path);
        break;
      case kLarge: {
        std::ofstream(path, std::ios::binary) << kept;
        fs::resize_file(path, (std::uintmax_t{16} << 20) + 1);
        break;
      }
      case kFifo:
#ifndef _WIN32
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
#endif
        break;
    }
    if (fs::is_regular_file(path)) platform::MakeOwnerOnly(Utf8ToGbk(path));
#ifndef _WIN32
    if (c.form == kFolder) chmod(path.c_str(), 0700);
#endif
    const test::ProcessResult check = test::RunProcess(
        test::TriageToolPath(), {"check-config", "--config", folder, "--screen", "1920x1080"});
    EXPECT_EQ(check.exit_code, c.check_exit) << c.what << "\n" << check.out;
    EXPECT_THAT(check.out, HasSubstr(c.check_says)) << c.what;
    if (c.check_exit == 0) {
      EXPECT_THAT(check.out, Not(HasSubstr("error:"))) << c.what;
    }

    const test::ProcessResult shown = site.RunDisplay({"--headless", "--ticks", "1", "--inspect"});
    EXPECT_EQ(shown.exit_code, c.display_exit) << c.what << "\n" << shown.err;
    if (c.display_says.empty()) {
      EXPECT_THAT(WithoutWinesKeyFileWarnings(shown.err), Not(HasSubstr("warning: "))) << c.what;
    } else {
      EXPECT_THAT(shown.err, HasSubstr(c.display_says)) << c.what;
    }
    if (c.display_exit == 0) {
      EXPECT_TRUE(Shows(shown.out, greeting)) << c.what << "\n" << shown.out;
    } else {
      EXPECT_THAT(shown.err, HasSubstr("end: exit code 1")) << c.what;
    }

    fs::remove_all(path);
    std::ofstream(path, std::ios::binary) << kept;
    platform::MakeOwnerOnly(Utf8ToGbk(path));
  }
}

#ifndef _WIN32
// Deploy.INI and FirstLogin.INI readable by other accounts: the display says so at every start
// and still comes up; check-config warns the same way.
TEST(SiteFiles, KeyFilesOthersMayReadAreWarnedAboutAtEveryStart) {
  test::DisplaySite site;
  for (const char* name : {"Deploy.INI", "FirstLogin.INI"}) {
    const std::string path = site.Folder() + "/" + name;
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const std::string warning = std::string("warning: ") + name +
                                " can be read by other accounts (group, others): chmod 600 " + path;
    for (int start = 0; start < 2; ++start) {
      const test::ProcessResult shown =
          site.RunDisplay({"--headless", "--ticks", "1", "--inspect"});
      EXPECT_EQ(shown.exit_code, 0) << shown.err;
      EXPECT_THAT(shown.err, HasSubstr(warning)) << name;
      EXPECT_FALSE(test::ParseJsonLines(shown.out).empty()) << name;
    }
    const test::ProcessResult check =
        test::RunProcess(test::TriageToolPath(),
                         {"check-config", "--config", site.Folder(), "--screen", "1920x1080"});
    EXPECT_THAT(check.out, HasSubstr(warning)) << name;
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_THAT(site.RunDisplay({"--headless", "--ticks", "1"}).err, Not(HasSubstr(warning)));
  }
}
#endif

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
  platform::MakeOwnerOnly(Utf8ToGbk(deploy_path));
  r = Check();
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_THAT(LineOf(r.out, "FirstName "), HasSubstr("from Deploy.INI's DefaultFirstName"));
  EXPECT_THAT(LineOf(r.out, "CredentialKey "), HasSubstr("(set, not shown)"));
  EXPECT_THAT(WithoutWinesKeyFileWarnings(r.out),
              Not(HasSubstr("warning: Deploy.INI can be read")));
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
  // 1001 and 1002 count as .bmp and 1003 as .jpg, which makes 3 photos. 1004.BMP is left out of
  // that number and gets the warning instead, and notes.txt is ignored.
  for (const char* name :
       {"BMP/1001.bmp", "BMP/1002.bmp", "BMP/1003.jpg", "BMP/1004.BMP", "BMP/notes.txt"}) {
    // One byte is no picture, but enough here: the count goes by file names.
    dir_.Write(name, "x");
  }
  const test::ProcessResult r = Check();
  EXPECT_THAT(r.out, HasSubstr("  3 photos (2 .bmp, 1 .jpg)\n"));
  EXPECT_THAT(r.out, HasSubstr("warning: 1 files end in upper-case .BMP or .JPG"));
  WriteLogin("[FZ]\r\nBMPDIR=" + dir_.File("none") + "\r\n");
  // The folder is named with the separator that is added to BMPDIR when the setting lacks one.
  EXPECT_THAT(Check().out,
              HasSubstr("warning: the photo folder " + dir_.File("none") + kSeparator));
}

// In MODE 1 each tile is as wide as the screen, so window 2 starts at x 1920, just past the edge
// of a 1920-wide screen, and window 1 at 0. The password is in ODBC braces, where a semicolon is
// data and "}}" stands for one brace. Masking must run to the closing brace: stopping at the first
// semicolon would print "cr}}et}".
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
  // Taken back so that later suites in this process do not run with the fixed clock.
  static void TearDownTestSuite() { test::UnsetEnvironment("TRIAGE_SYSDATE"); }

  test::ProcessResult Connect() {
    return test::RunProcess(test::TriageToolPath(), {"check-config", "--config", site_.Folder(),
                                                     "--screen", "1920x1080", "--connect"});
  }
  // Every byte the HIS keeps, its write-ahead log included.
  std::string HisBytes() const {
    // With write-ahead logging a commit can sit in the -wal file while the main file stays the
    // same, so both are compared. A missing log reads as empty.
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
    // Under Wine the key files' warnings are counted on the result line.
    const std::string expected =
        test::RunningUnderWine() && std::string(line).find("result:") != std::string::npos
            ? std::string(line, std::strlen(line) - 1) + " (2 warnings above)\n"
            : std::string(line);
    EXPECT_THAT(r.out, HasSubstr(expected));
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

#ifndef _WIN32
// Without --screen the check asks the screen the display would get: on an X server of the
// test's own, the server's size, the one the display's windows then take; where no display can
// be reached it says so and shows the tile of the FBLX and FBLY written, inventing none.
TEST(CheckConfigScreen, IsTheDisplaysScreenOrUnknown) {
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/deps test)";
  test::BackgroundProcess server(
      "Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
  ASSERT_TRUE(test::PollUntil([&] { return server.Out().find('\n') != std::string::npos; },
                              std::chrono::seconds(60)))
      << server.Err();
  const std::string display = ":" + server.Out().substr(0, server.Out().find('\n'));
  test::DisplaySite site;
  site.Set("FZ", "FBLX", "700").Set("FZ", "FBLY", "500");

  const struct {
    const char* what;
    std::vector<std::string> environment;
    const char* screen_line;
    const char* fblx;
    const char* slot;
  } cases[] = {
      {"an X server",
       {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"},
       "screen: 1280 x 1024, the primary screen the display gets here",
       "→ tile 1280 px, the screen's (FBLAUTO=Y)",
       "→ window 1 open, 640 x 512 at x 0, y 0"},
      {"no display",
       {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"},
       "screen: unknown here (no display to ask)",
       "→ tile 700 px as written; the display takes the screen's (FBLAUTO=Y), unknown here",
       "→ window 1 open, 350 x 250 at x 0, y 0"},
  };
  for (const auto& c : cases) {
    test::BackgroundProcess check(test::TriageToolPath(),
                                  {"check-config", "--config", site.Folder()}, c.environment);
    ASSERT_EQ(check.Wait(std::chrono::seconds(120)), 0) << c.what << "\n" << check.Out();
    EXPECT_THAT(check.Out(), HasSubstr(c.screen_line)) << c.what;
    EXPECT_THAT(LineOf(check.Out(), "FBLX "), HasSubstr(c.fblx)) << c.what;
    EXPECT_THAT(LineOf(check.Out(), "XSPH1 "), HasSubstr(c.slot)) << c.what;
  }

  // The display on the same server opens its window at the size the check named.
  test::BackgroundProcess shown(
      test::ProgramPath(test::BinaryDir() / "app", "triage-display"),
      {"--config", site.Folder(), "--ticks", "1", "--inspect"},
      {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "TRIAGE_SYSDATE=" + std::string(kClock)});
  ASSERT_EQ(shown.Wait(std::chrono::seconds(120)), 0) << shown.Err();
  const std::vector<test::Json> lines = test::ParseJsonLines(shown.Out());
  ASSERT_FALSE(lines.empty()) << shown.Out();
  const test::Json& window = lines.back()["windows"][0];
  EXPECT_EQ(window["width"].Int(), 640);
  EXPECT_EQ(window["height"].Int(), 512);
  server.Signal(SIGTERM);
}
#endif

}  // namespace
}  // namespace triage
