// The display end to end, through the built programs: a demonstration site written by
// triage-tool demo init, the display run on it headless, on Qt's offscreen platform and under
// its own Xvfb server; the single-instance rule between two processes; the settings error.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/gbk.h"
#include "base/ini.h"
#include "tests/app/x_close.h"
#include "tests/support/background_process.h"
#include "tests/support/json.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tools/demo_queue.h"

namespace triage {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::BackgroundProcess;
using test::Json;
using test::PollUntil;

// The server clock of every run: mid-morning, so the queue's start times fall in "上午".
constexpr char kClock[] = "2024-05-06 10:00:00";
constexpr char kToday[] = "20240506";

fs::path DisplayPath() {
  return test::BinaryDir() / "app" / "triage-display";
}

// Rows of a UTF-8 query on an SQLite file, the values as text (NULL as ""), `params` bound to
// ?1, ?2, … in order.
using Rows = std::vector<std::vector<std::string>>;
Rows Select(const fs::path& file, const std::string& sql,
            const std::vector<std::string>& params = {}) {
  sqlite3* db = nullptr;
  Rows rows;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
  } else {
    for (std::size_t i = 0; i < params.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        row.emplace_back(text ? text : "");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Runs UTF-8 SQL that changes an SQLite file.
void Change(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// A component of an --inspect window by name.
const Json& Component(const Json& window, const std::string& name) {
  for (const Json& c : window["components"].Array()) {
    if (c["name"].String() == name) return c;
  }
  throw std::runtime_error("no component " + name);
}
std::string Caption(const Json& window, const std::string& name) {
  return Component(window, name)["caption"].String();
}

std::vector<long long> WindowNumbers(const Json& line) {
  std::vector<long long> numbers;
  for (const Json& w : line["windows"].Array()) numbers.push_back(w["window"].Int());
  return numbers;
}

// The queue's period name of a start time, by the display's table.
std::string Period(const std::string& t) {
  if (t >= "05:00:00" && t < "12:00:00") return "上午";
  if (t >= "12:00:00" && t < "14:30:00") return "午间";
  if (t >= "14:30:00" && t < "17:30:00") return "下午";
  return "夜诊";
}

// The queue number as shown: bytes 3 and 4 when byte 2 is '0', else bytes 2 to 4.
std::string ShownNumber(const std::string& stored) {
  return stored.size() > 1 && stored[1] == '0' ? stored.substr(2, 2) : stored.substr(1, 3);
}

// A demonstration site written by the built tool into a fresh folder, with the server clock
// fixed and a runtime folder of the test's own, so that the single-instance markers of parallel
// tests never meet.
class DemoSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TRIAGE_SYSDATE", kClock, 1);
    const fs::path runtime = scratch_.Path() / "runtime";
    fs::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    site_ = scratch_.Path() / "site";
    init_ = test::RunProcess(test::TriageToolPath(), {"demo", "init", site_.string()});
    ASSERT_EQ(init_.exit_code, 0) << init_.err;
  }

  fs::path His() const { return site_ / "HIS.db"; }
  int LogRows() const { return std::stoi(Select(His(), "select count(*) from XT_XTLJ00")[0][0]); }

  // The site's Login.INI as UTF-8 text, and its values.
  std::string SettingsText(const fs::path& dir) const {
    return GbkToUtf8(test::ReadFile(dir / "Login.INI"));
  }
  std::string Setting(const std::string& section, const std::string& key) const {
    return GbkToUtf8(
        IniFile(test::ReadFile(site_ / "Login.INI")).ReadString(section, key, "<missing>"));
  }

  // A copy of the site's settings in `dir` (the same HIS file, by its absolute path) with the
  // given keys of section FZ set: a second display beside the first.
  void WriteSettings(const fs::path& dir, const std::map<std::string, std::string>& fz) const {
    fs::create_directories(dir);
    if (dir != site_) {
      for (const char* file : {"FirstLogin.INI", "Deploy.INI"}) {
        fs::copy_file(site_ / file, dir / file, fs::copy_options::overwrite_existing);
      }
    }
    std::string text = SettingsText(site_);
    if (dir != site_) {
      text = std::regex_replace(text, std::regex("SERVERNAME=sqlite:HIS\\.db"),
                                "SERVERNAME=sqlite:" + His().string());
    }
    for (const auto& [key, value] : fz) {
      const std::regex line("(^|\n)" + key + "=[^\r\n]*");
      if (std::regex_search(text, line)) {
        text = std::regex_replace(text, line, "$1" + key + "=" + value);
      } else {
        text = std::regex_replace(text, std::regex("\\[FZ\\]\r\n"),
                                  "[FZ]\r\n" + key + "=" + value + "\r\n");
      }
    }
    std::ofstream(dir / "Login.INI", std::ios::binary | std::ios::trunc) << Utf8ToGbk(text);
  }

  test::ProcessResult Display(std::vector<std::string> args, const fs::path& config = {}) const {
    args.push_back("--config");
    args.push_back((config.empty() ? site_ : config).string());
    return test::RunProcess(DisplayPath(), args);
  }

  test::ScratchDir scratch_;
  fs::path site_;
  test::ProcessResult init_;
};

TEST_F(DemoSiteTest, InitWritesEveryPartOfTheSiteAndNoSecretOnTheTerminal) {
  for (const char* file : {"HIS.db", "Login.INI", "FirstLogin.INI", "Deploy.INI"}) {
    EXPECT_TRUE(fs::is_regular_file(site_ / file)) << file;
  }
  const IniFile deploy(test::ReadFile(site_ / "Deploy.INI"));
  const std::map<std::string, std::size_t> lengths = {
      {"CredentialKey", 14}, {"LegacyCredentialKey", 8}, {"EmptyPasswordMarker", 14}};
  for (const auto& [key, length] : lengths) {
    EXPECT_EQ(deploy.ReadString("DEPLOY", key, "").size(), length) << key;
  }
  for (const char* key : {"CredentialKey", "LegacyCredentialKey", "EmptyPasswordMarker",
                          "DefaultFirstPass", "DefaultFirstNameSalt", "DefaultFirstPassSalt"}) {
    const std::string secret = deploy.ReadString("DEPLOY", key, "");
    ASSERT_FALSE(secret.empty()) << key;
    EXPECT_EQ((init_.out + init_.err).find(secret), std::string::npos) << key << " was shown";
    EXPECT_EQ(test::ReadFile(site_ / "Login.INI").find(secret), std::string::npos) << key;
  }
  // Fresh keys on every site.
  const fs::path other = scratch_.Path() / "other";
  ASSERT_EQ(test::RunProcess(test::TriageToolPath(), {"demo", "init", other.string()}).exit_code,
            0);
  EXPECT_NE(IniFile(test::ReadFile(other / "Deploy.INI")).ReadString("DEPLOY", "CredentialKey", ""),
            deploy.ReadString("DEPLOY", "CredentialKey", ""));
  // The accounts keep no password in clear: the HIS stores hashes, XT_DBMS00 a credential text.
  EXPECT_EQ(Select(His(), "select count(*) from HIS_ACCOUNT")[0][0], "2");
  const Rows dbms = Select(His(), "select SJKYH0, SJKKL0, SYZT00 from XT_DBMS00");
  ASSERT_EQ(dbms.size(), 1u);
  EXPECT_EQ(dbms[0][0], Setting("MAIN", "USERNAME"));
  EXPECT_NE(dbms[0][1].find("===="), std::string::npos);
  EXPECT_EQ(dbms[0][2], "1");
  EXPECT_EQ(Select(His(), "select DLFS00, MMXSF0 from XT_YYXT00 where XTDM00='Z'"),
            (Rows{{"0", "1"}}));

  // Queues in every state, doctors on duty and off, BMP and JPEG photos that decode.
  for (const char* state : {"0", "1", "4", "2"}) {
    EXPECT_NE(Select(His(), "select count(*) from SF_HZBR00 where HZZT00=?", {state})[0][0], "0")
        << "state " << state;
  }
  std::set<std::string> formats;
  for (const auto& entry : fs::directory_iterator(site_ / "BMP")) {
    formats.insert(entry.path().extension().string());
    const QImage photo(QString::fromStdString(entry.path().string()));
    EXPECT_FALSE(photo.isNull()) << entry.path();
    EXPECT_GT(photo.height(), photo.width()) << entry.path();
    EXPECT_FALSE(
        Select(His(), "select 1 from BM_YGBM00 where XKH000=?", {entry.path().stem().string()})
            .empty())
        << entry.path() << " is nobody's photo";
  }
  EXPECT_EQ(formats, (std::set<std::string>{".bmp", ".jpg"}));

  // A folder that holds a site, or anything else, is refused with one line.
  for (const fs::path& taken : {site_, scratch_.Path()}) {
    const test::ProcessResult again =
        test::RunProcess(test::TriageToolPath(), {"demo", "init", taken.string()});
    EXPECT_EQ(again.exit_code, 1) << taken;
    EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 1) << again.err;
  }
}

TEST_F(DemoSiteTest, HeadlessRunShowsTheHospitalAndRegistersBothSessions) {
  const test::ProcessResult run = Display({"--headless", "--ticks", "6", "--inspect"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<Json> lines = test::ParseJsonLines(run.out);
  ASSERT_EQ(lines.size(), 7u) << run.out;

  const std::string call_text =
      Select(His(), "select VALUE0 from XT_XTCS00 where NAME00='FZ_JZMC00'")[0][0];
  const std::string wait_text =
      Select(His(), "select VALUE0 from XT_XTCS00 where NAME00='FZ_HZMC00'")[0][0];
  const std::string photo_folder = Setting("FZ", "BMPDIR");
  const struct { int left, top; } kSlots[] = {{0, 0}, {960, 0}, {0, 540}, {960, 540}};

  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("window " + std::to_string(k));
    const std::string rooms = Setting("FZ", "ZSBH" + std::to_string(k));
    const std::string first_room = rooms.substr(0, rooms.find(','));
    const std::string title =
        Select(His(), "select CKMC00 from BM_CKBM00 where CKBH00=? and FLAG00='4'",
               {first_room})[0][0] +
        "(" + std::to_string(k) + ")";

    // The doctors on duty in the window's rooms today, by number: name, title, card, room.
    std::map<std::string, std::vector<std::string>> on_duty;
    for (auto& row : Select(His(),
                            "select a.YGBH00, a.ZWXM00, coalesce(b.YSLBMC, ''), a.XKH000, "
                            "d.CKMC00 from SF_YSGHHB c join BM_YGBM00 a on a.YGBH00=c.GHYSBH "
                            "left join BM_YSLB00 b on b.YSLB00=a.YSLB00 join BM_CKBM00 d on "
                            "d.CKBH00=c.GHHZCK where c.GHMZSJ=?1 and coalesce(c.XSPXS0,'1')='1' "
                            "and instr(','||?2||',', ','||c.GHHZCK||',')>0",
                            {kToday, rooms})) {
      on_duty[row[0]] = {row[1], row[2], row[3], row[4]};
    }
    ASSERT_GE(on_duty.size(), 2u) << "doctors take turns in every window";

    std::set<std::string> shown;
    for (const Json& line : lines) {
      const long long tick = line["tick"].Int();
      SCOPED_TRACE("tick " + std::to_string(tick));
      EXPECT_TRUE(line["boxes"].Array().empty());
      ASSERT_EQ(WindowNumbers(line), (std::vector<long long>{1, 2, 3, 4}));
      const Json& w = line["windows"][static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(w["title"].String(), title);
      EXPECT_EQ(w["left"].Int(), kSlots[k - 1].left);
      EXPECT_EQ(w["top"].Int(), kSlots[k - 1].top);
      EXPECT_EQ(w["width"].Int(), 960);
      EXPECT_EQ(w["height"].Int(), 540);
      EXPECT_EQ(w["border"].String(), tick == 0 ? "single" : "none");
      EXPECT_EQ(Caption(w, "RichEdit1"), Setting("FZ", "MRXS") + "\r祝您健康");

      const std::string doctor = w["page"]["RecentDoctors"][0].String();
      ASSERT_TRUE(on_duty.count(doctor)) << "doctor " << doctor << " is not on duty here";
      shown.insert(doctor);
      const auto& [name, category, card, room] =
          std::tie(on_duty[doctor][0], on_duty[doctor][1], on_duty[doctor][2], on_duty[doctor][3]);
      EXPECT_EQ(Caption(w, "Label1"), room);
      EXPECT_EQ(Caption(w, "Label2"), name);
      EXPECT_EQ(Caption(w, "Label3"), category);
      std::string picture;
      for (const char* extension : {".bmp", ".jpg"}) {
        if (picture.empty() && fs::exists(site_ / "BMP" / (card + extension))) {
          picture = photo_folder + card + extension;
        }
      }
      EXPECT_EQ(Component(w, "Image1")["picture"].String(), picture);

      // The doctor's queue: the called patient, then the waiting ones, three rows at most.
      const Rows queue = Select(
          His(),
          "select p.BRXM00, q.HZZT00, q.HZXHMC, q.HZQSSJ from SF_HZBR00 q join BM_BRXXB0 p on "
          "p.BRID00=q.BRID00 where q.GHYS00=?1 and q.HZQSRQ=?2 and q.HZZT00 in ('4','0') and "
          "instr(','||?3||',', ','||q.JZZS00||',')>0 order by q.HZZT00 desc, q.DLXH00 limit 3",
          {doctor, kToday, rooms});
      EXPECT_EQ(w["page"]["PageLimit"].Int(), static_cast<long long>(queue.size()) + 1);
      const char* const kRowLabels[3][3] = {{"Label4", "Label6", "Label5"},
                                            {"Label7", "Label8", "Label9"},
                                            {"Label11", "Label12", "Label13"}};
      for (std::size_t r = 0; r < queue.size(); ++r) {
        EXPECT_EQ(Caption(w, kRowLabels[r][0]),
                  Period(queue[r][3]) + ShownNumber(queue[r][2]) + "号");
        EXPECT_EQ(Caption(w, kRowLabels[r][1]), queue[r][0]);
        EXPECT_EQ(Caption(w, kRowLabels[r][2]), queue[r][1] == "4" ? call_text : wait_text);
      }
    }
    // Six ticks bring every doctor on duty of the group round at least once.
    std::set<std::string> expected;
    for (const auto& entry : on_duty) expected.insert(entry.first);
    EXPECT_EQ(shown, expected);
  }

  // The two sessions of the login in the connection log, stamped with the server clock.
  const Rows log = Select(His(),
                          "select XTDM00, PROGRAM, LJRQ00, LJSJ00, BZ0000, SID000 from XT_XTLJ00 "
                          "order by rowid");
  ASSERT_EQ(log.size(), 2u);
  const std::string bootstrap =
      Select(His(), "select USER_NAME from HIS_ACCOUNT where USER_NAME<>?",
             {Setting("MAIN", "USERNAME")})[0][0];
  for (const auto& row : log) {
    EXPECT_EQ(row[0], "Z");
    EXPECT_EQ(row[1], "triage-display+显示系统[" + Setting("FZ", "ZSBH1") + "]");
    EXPECT_EQ(row[2], kToday);
    EXPECT_EQ(row[3], "10:00:00");
  }
  EXPECT_TRUE(std::regex_match(log[0][4], std::regex(bootstrap + "@0:[0-9A-F]{32}"))) << log[0][4];
  EXPECT_EQ(log[1][4], Setting("MAIN", "USERNAME") + "@0:0");
  EXPECT_NE(log[0][5], log[1][5]) << "two sessions";
}

TEST_F(DemoSiteTest, WindowsOpenForTheSlotsAboveZeroInTheirOrder) {
  struct Place {
    long long window, left, top;
  };
  const struct {
    const char* xsph[4];
    std::vector<Place> windows;  // in creation order
  } kCases[] = {
      {{"0", "0", "0", "0"}, {}},
      {{"0", "1", "0", "0"}, {{2, 0, 0}}},  // window 2 is the main window, in slot 1
      {{"1", "0", "3", "4"}, {{1, 0, 0}, {3, 0, 540}, {4, 960, 540}}},
  };
  int logins = 0;
  for (const auto& c : kCases) {
    std::map<std::string, std::string> fz;
    for (int k = 1; k <= 4; ++k) fz["XSPH" + std::to_string(k)] = c.xsph[k - 1];
    WriteSettings(site_, fz);
    SCOPED_TRACE(SettingsText(site_));
    const test::ProcessResult run = Display({"--headless", "--ticks", "1", "--inspect"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<Json> lines = test::ParseJsonLines(run.out);
    ASSERT_EQ(lines.size(), 2u);
    const Json& windows = lines[0]["windows"];
    ASSERT_EQ(windows.size(), c.windows.size());
    for (std::size_t i = 0; i < c.windows.size(); ++i) {
      EXPECT_EQ(windows[i]["window"].Int(), c.windows[i].window);
      EXPECT_EQ(windows[i]["left"].Int(), c.windows[i].left);
      EXPECT_EQ(windows[i]["top"].Int(), c.windows[i].top);
    }
    EXPECT_TRUE(lines[0]["boxes"].Array().empty());
    EXPECT_EQ(LogRows(), logins += 2) << "each run logs in";
  }

  // Without windows the program ends by itself after the login, also on a real backend.
  WriteSettings(site_, {{"XSPH1", "0"}, {"XSPH2", "0"}, {"XSPH3", "0"}, {"XSPH4", "0"}});
  BackgroundProcess qt(DisplayPath(), {"--config", site_.string()}, {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(qt.Wait(seconds(120)), 0) << qt.Err();
  EXPECT_EQ(LogRows(), logins + 2);
}

TEST_F(DemoSiteTest, SecondInstanceForTheSameRoomsStopsUnlessAllowed) {
  // The first instance: the qt backend on the offscreen platform runs until it is killed.
  auto first = std::make_unique<BackgroundProcess>(
      DisplayPath(), std::vector<std::string>{"--config", site_.string()},
      std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(PollUntil([&] { return LogRows() == 2 || !first->Running(); }, seconds(120)))
      << first->Err();
  ASSERT_TRUE(first->Running()) << first->Err();

  const auto expect_refused = [&](const fs::path& config) {
    const test::ProcessResult second = Display({"--headless", "--inspect"}, config);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    const std::vector<Json> lines = test::ParseJsonLines(second.out);
    ASSERT_EQ(lines.size(), 1u) << second.out;
    EXPECT_TRUE(lines[0]["windows"].Array().empty());
    ASSERT_EQ(lines[0]["boxes"].size(), 1u);
    const Json& box = lines[0]["boxes"][0];
    EXPECT_EQ(box["caption"].String(), "注意");
    EXPECT_EQ(box["text"].String(), "应用程序正在运行!");
    EXPECT_EQ(box["icon"].String(), "information");
  };
  const auto expect_runs = [&](const fs::path& config) {
    const int before = LogRows();
    const test::ProcessResult other = Display({"--headless", "--ticks", "1", "--inspect"}, config);
    EXPECT_EQ(other.exit_code, 0) << other.err;
    const std::vector<Json> lines = test::ParseJsonLines(other.out);
    ASSERT_EQ(lines.size(), 2u) << other.out;
    EXPECT_EQ(WindowNumbers(lines[0]).size(), 4u);
    EXPECT_TRUE(lines[0]["boxes"].Array().empty());
    EXPECT_EQ(LogRows(), before + 2);
  };

  {
    SCOPED_TRACE("the same settings");
    expect_refused(site_);
    EXPECT_EQ(LogRows(), 2) << "a refused instance connects to nothing";
  }
  const fs::path same_rooms = scratch_.Path() / "same-rooms";
  WriteSettings(same_rooms, {{"SFDXTYX", "N"}});
  {
    SCOPED_TRACE("another folder, the same ZSBH1");
    expect_refused(same_rooms);
    EXPECT_EQ(LogRows(), 2);
  }
  const fs::path other_rooms = scratch_.Path() / "other-rooms";
  WriteSettings(other_rooms, {{"ZSBH1", "101,102"}});
  {
    SCOPED_TRACE("another ZSBH1");
    expect_runs(other_rooms);
  }
  const fs::path allowed = scratch_.Path() / "allowed";
  WriteSettings(allowed, {{"SFDXTYX", "Y"}});
  {
    SCOPED_TRACE("SFDXTYX Y");
    expect_runs(allowed);
  }

  // A crash of the first instance releases the marker.
  first->Signal(SIGKILL);
  EXPECT_EQ(first->Wait(seconds(60)), -1);
  first.reset();
  {
    SCOPED_TRACE("after the first instance was killed");
    expect_runs(site_);
  }
}

TEST_F(DemoSiteTest, InvalidIntegerSettingShowsItsTextAndConnectsToNothing) {
  const struct {
    const char* key;
    const char* value;
    const char* quoted;
  } kCases[] = {
      {"XSPH2", "two", "'two'"},
      {"INTERVAL", "", "''"},
      {"YCSJ", "half", "'half'"},
      {"MAX", "0x", "'0x'"},
      {"XMXS", "4", "'4' is not a valid value for XMXS"},  // not an integer key, but as strict
  };
  const std::string valid = SettingsText(site_);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    WriteSettings(site_, {{c.key, c.value}});
    // Headless, and on the qt backend, whose box a run with --ticks answers at once.
    for (const bool headless : {true, false}) {
      std::vector<std::string> args = {"--inspect", "--config", site_.string()};
      args.push_back(headless ? "--headless" : "--ticks");
      if (!headless) args.push_back("1");
      BackgroundProcess run(DisplayPath(), args, {"QT_QPA_PLATFORM=offscreen"});
      ASSERT_EQ(run.Wait(seconds(120)), 1) << run.Err();
      const std::vector<Json> lines = test::ParseJsonLines(run.Out());
      ASSERT_EQ(lines.size(), 1u) << run.Out();
      EXPECT_TRUE(lines[0]["windows"].Array().empty());
      ASSERT_EQ(lines[0]["boxes"].size(), 1u);
      const Json& box = lines[0]["boxes"][0];
      EXPECT_NE(box["text"].String().find(c.quoted), std::string::npos) << box["text"].String();
      EXPECT_EQ(box["icon"].String(), "error");
      EXPECT_EQ(box["caption"].String(), "triage-display");
    }
    EXPECT_EQ(LogRows(), 0) << "no database connection";
    std::ofstream(site_ / "Login.INI", std::ios::binary | std::ios::trunc) << Utf8ToGbk(valid);
  }
}

// A HIS that refuses the bootstrap account (an empty secret): the login's box, no window, and
// the exit code that says the HIS could not be reached or the login failed.
TEST_F(DemoSiteTest, ALoginTheHisRefusesEndsWithItsBoxAndExitCodeThree) {
  const std::string first = test::ReadFile(site_ / "FirstLogin.INI");
  std::ofstream(site_ / "FirstLogin.INI", std::ios::binary | std::ios::trunc)
      << std::regex_replace(first, std::regex("FirstPass=[^\r\n]*"), "FirstPass=");
  BackgroundProcess run(DisplayPath(),
                        {"--headless", "--ticks", "2", "--inspect", "--config", site_.string()});
  ASSERT_EQ(run.Wait(seconds(120)), 3) << run.Err();
  const std::vector<Json> lines = test::ParseJsonLines(run.Out());
  ASSERT_EQ(lines.size(), 1u) << run.Out();
  EXPECT_TRUE(lines[0]["windows"].Array().empty());
  ASSERT_EQ(lines[0]["boxes"].size(), 1u) << run.Out();
  EXPECT_EQ(lines[0]["boxes"][0]["text"].String(), "第一次连接数据库失败！");
}

TEST_F(DemoSiteTest, DoctorsAreOnDutyWhateverTheTimeOfDay) {
  // Near midnight the display's window of one hour ahead and the grace after the end wrap round
  // the day; a site written then still has its doctors on duty.
  for (const char* clock : {"2024-05-06 00:00:00", "2024-05-06 00:20:00", "2024-05-06 06:00:00",
                            "2024-05-06 22:59:59", "2024-05-06 23:30:00", "2024-05-06 23:59:59"}) {
    SCOPED_TRACE(clock);
    setenv("TRIAGE_SYSDATE", clock, 1);
    const fs::path site = scratch_.Path() / ("site-" + std::string(clock).substr(11, 2) +
                                             std::string(clock).substr(14, 2));
    ASSERT_EQ(test::RunProcess(test::TriageToolPath(), {"demo", "init", site.string()}).exit_code,
              0);
    const test::ProcessResult run = Display({"--headless", "--inspect"}, site);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<Json> lines = test::ParseJsonLines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0]["windows"].size(), 4u);
    for (const Json& w : lines[0]["windows"].Array()) {
      EXPECT_NE(w["page"]["RecentDoctors"][0].String(), "-1") << "window " << w["window"].Int();
      EXPECT_GE(w["page"]["PageLimit"].Int(), 1);
    }
  }
}

TEST_F(DemoSiteTest, SnapshotsOfEveryWindowOnTheOffscreenPlatform) {
  const fs::path pictures = scratch_.Path() / "pictures" / "doctor";  // made by the display
  BackgroundProcess run(DisplayPath(),
                        {"--config", site_.string(), "--screen", "1920x1080", "--ticks", "1",
                         "--snapshot", pictures.string()},
                        {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_EQ(run.Wait(seconds(120)), 0) << run.Err();
  for (int k = 1; k <= 4; ++k) {
    const fs::path file = pictures / ("window-" + std::to_string(k) + ".png");
    EXPECT_NE(run.Out().find(file.string()), std::string::npos) << run.Out();
    const QImage picture(QString::fromStdString(file.string()));
    ASSERT_FALSE(picture.isNull()) << file;
    EXPECT_EQ(picture.size(), QSize(960, 540));  // borderless after the first tick
    EXPECT_EQ(picture.pixelColor(480, 18), QColor(0, 204, 153)) << "the header band, " << file;
  }

  // A folder that cannot be made: every picture is reported, and the run ends with code 1.
  const fs::path blocked = scratch_.Path() / "file";
  std::ofstream(blocked) << "not a folder";
  BackgroundProcess failing(
      DisplayPath(),
      {"--config", site_.string(), "--ticks", "1", "--snapshot", (blocked / "pictures").string()},
      {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(failing.Wait(seconds(120)), 1) << failing.Err();
  EXPECT_NE(failing.Err().find("window-4.png"), std::string::npos) << failing.Err();
}

TEST_F(DemoSiteTest, SimulatorMovesTheQueuesWhileDisplaysRead) {
  const std::string queue_sql = "select BRID00, HZZT00 from SF_HZBR00 order by BRID00";
  const Rows before = Select(His(), queue_sql);
  BackgroundProcess simulator(test::TriageToolPath(),
                              {"demo", "simulate", site_.string(), "--every", "0.05"});
  ASSERT_TRUE(PollUntil([&] { return simulator.Out().find("round 3:") != std::string::npos; },
                        seconds(120)))
      << simulator.Out() << simulator.Err();
  // Displays read the file while the simulator writes it: no statement of theirs fails.
  for (int run = 0; run < 3; ++run) {
    const test::ProcessResult display = Display({"--headless", "--ticks", "20", "--inspect"});
    ASSERT_EQ(display.exit_code, 0) << display.err;
    for (const Json& line : test::ParseJsonLines(display.out)) {
      EXPECT_TRUE(line["boxes"].Array().empty()) << display.out;
    }
  }
  ASSERT_TRUE(simulator.Running()) << simulator.Err();
  simulator.Signal(SIGTERM);
  EXPECT_EQ(simulator.Wait(seconds(60)), 0) << simulator.Err();
  EXPECT_NE(simulator.Out().find("simulation ended"), std::string::npos) << simulator.Out();
  EXPECT_EQ(simulator.Err(), "");

  EXPECT_EQ(Select(His(), "pragma integrity_check"), (Rows{{"ok"}}));
  EXPECT_NE(Select(His(), queue_sql), before) << "the queues moved on";
  // One patient at most in consultation and one called per doctor; queue orders stay unique.
  EXPECT_EQ(Select(His(),
                   "select GHYS00, HZZT00, count(*) from SF_HZBR00 where HZZT00 in ('1','4') "
                   "group by GHYS00, HZZT00 having count(*) > 1"),
            Rows{});
  EXPECT_EQ(Select(His(),
                   "select GHYS00, DLXH00 from SF_HZBR00 group by GHYS00, DLXH00 "
                   "having count(*) > 1"),
            Rows{});
  // The doctors stay on duty: the schedules follow the clock.
  EXPECT_EQ(Select(His(),
                   "select count(*) from SF_YSGHHB where GHMZSJ=? and GHQSSJ<=? and "
                   "GHJSSJ>=? and coalesce(XSPXS0,'1')='1'",
                   {kToday, "10:00:00", "10:00:00"})[0][0],
            "10");

  const test::ProcessResult rounds =
      test::RunProcess(test::TriageToolPath(),
                       {"demo", "simulate", site_.string(), "--every", "0.01", "--rounds", "2"});
  EXPECT_EQ(rounds.exit_code, 0) << rounds.err;
  EXPECT_NE(rounds.out.find("round 2:"), std::string::npos) << rounds.out;
  EXPECT_EQ(rounds.out.find("round 3:"), std::string::npos) << rounds.out;
}

TEST_F(DemoSiteTest, SimulatorCarriesOverOnlyTheLastDaysUnfinishedEntries) {
  // A year of finished history, and on the last two days before today entries in every state.
  Change(His(),
         "BEGIN;"
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)"
         " INSERT INTO SF_HZBR00 (BRID00, GHYS00, JZZS00, HZQSRQ, HZQSSJ, HZZT00, HZLB00, HZXHMC,"
         " DLXH00) SELECT 'H' || i, 1001, 101, strftime('%Y%m%d', '2024-05-06',"
         " printf('-%d days', 3 + i % 365)), '09:00:00', '2', '1', 'A001', 100000 + i FROM n;"
         "INSERT INTO SF_HZBR00 (BRID00, GHYS00, JZZS00, HZQSRQ, HZQSSJ, HZZT00, HZLB00, HZXHMC,"
         " DLXH00) VALUES"
         " ('Y0', 1001, 101, '20240505', '09:00:00', '0', '1', 'A901', 900001),"
         " ('Y1', 1001, 101, '20240505', '09:01:00', '1', '1', 'A902', 900002),"
         " ('Y2', 1001, 101, '20240505', '09:02:00', '2', '1', 'A903', 900003),"
         " ('Y4', 1001, 101, '20240505', '09:03:00', '4', '1', 'A904', 900004),"
         " ('Y7', 1001, 101, '20240505', '09:04:00', '7', '1', 'A905', 900005),"
         " ('O0', 1001, 101, '20240503', '09:00:00', '0', '1', 'A906', 900006);"
         "CREATE TABLE moved (BRID00 TEXT, old_day TEXT, new_day TEXT);"
         "CREATE TRIGGER log_moves AFTER UPDATE OF HZQSRQ ON SF_HZBR00 BEGIN"
         " INSERT INTO moved VALUES (old.BRID00, old.HZQSRQ, new.HZQSRQ); END;"
         "COMMIT;");

  // The carrying statement finds the day and its entries through the index: no pass over the
  // history.
  const Rows plan =
      Select(His(), std::string("EXPLAIN QUERY PLAN ") + tools::kCarryOverSql, {kToday});
  ASSERT_FALSE(plan.empty());
  for (const auto& row : plan) {
    const std::string& detail = row.back();
    EXPECT_EQ(detail.find("SCAN"), std::string::npos) << detail;
  }

  for (int run = 0; run < 2; ++run) {
    const test::ProcessResult round = test::RunProcess(
        test::TriageToolPath(), {"demo", "simulate", site_.string(), "--rounds", "1"});
    ASSERT_EQ(round.exit_code, 0) << round.err;
  }
  // Yesterday's waiting, consulting and called entries go on today, once; nothing else moves.
  EXPECT_EQ(
      Select(His(), "select BRID00, old_day, new_day from moved order by BRID00"),
      (Rows{{"Y0", "20240505", kToday}, {"Y1", "20240505", kToday}, {"Y4", "20240505", kToday}}));
  EXPECT_EQ(Select(His(), "select count(*) from SF_HZBR00 where HZQSRQ < '20240504'")[0][0],
            "20001");
}

TEST_F(DemoSiteTest, SimulatorLeavesEverythingButADemonstrationAlone) {
  // A HIS file without the demonstration's mark, and a folder without any.
  const fs::path other = scratch_.Path() / "other";
  fs::create_directory(other);
  fs::copy_file(His(), other / "HIS.db");
  Change(other / "HIS.db", "delete from XT_XTCS00 where NAME00='FZ_DEMO00'");
  const Rows queue = Select(other / "HIS.db", "select * from SF_HZBR00");
  const fs::path empty = scratch_.Path() / "empty";
  fs::create_directory(empty);
  for (const fs::path& dir : {other, empty}) {
    const test::ProcessResult run =
        test::RunProcess(test::TriageToolPath(), {"demo", "simulate", dir.string()});
    EXPECT_EQ(run.exit_code, 1) << dir;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(Select(other / "HIS.db", "select * from SF_HZBR00"), queue);

  const std::vector<std::vector<std::string>> kBadLines = {
      {"demo"},
      {"demo", "start", site_.string()},
      {"demo", "init"},
      {"demo", "simulate", site_.string(), "--every", "0"},
      {"demo", "simulate", site_.string(), "--every", "soon"},
      {"demo", "simulate", site_.string(), "--rounds", "0"},
      {"demo", "simulate", site_.string(), "--rounds"},
  };
  for (const auto& args : kBadLines) {
    EXPECT_EQ(test::RunProcess(test::TriageToolPath(), args).exit_code, 2) << args.back();
  }
}

// The lines of an event log, each checked for its form: the local time in ISO 8601 with its
// offset, the window ("program" for none), the event. Standard error also carries what Qt or
// a sanitizer says: from it only the lines that begin with a time stamp are taken.
std::vector<std::string> LogLines(const std::string& text, bool only_log = true) {
  static const std::regex kLine(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d \[(program|window \d+)\] \S.*)");
  static const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d.*)");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!only_log && !std::regex_match(line, kStamp)) continue;
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    lines.push_back(line);
  }
  return lines;
}
std::size_t Count(const std::vector<std::string>& lines, const std::string& part) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The event log of a run whose refreshes fail: start-up, the login stages, the windows, each
// box, each window's first failed refresh and the end, in the file as on standard error; a
// second run appends.
TEST_F(DemoSiteTest, EventLogTellsStartUpBoxesFailuresAndTheEnd) {
  Change(His(), "ALTER TABLE SF_YSGHHB RENAME TO SF_YSGHHB_away");
  const fs::path log = scratch_.Path() / "logs" / "events.log";
  fs::create_directories(log.parent_path());
  const test::ProcessResult run = Display({"--headless", "--ticks", "5", "--log", log.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the owner reads the log";

  const std::vector<std::string> lines = LogLines(test::ReadFile(log));
  EXPECT_EQ(LogLines(run.err, false), lines) << "standard error carries the same lines";
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("[program] start: triage-display "), std::string::npos);
  EXPECT_NE(lines.front().find("settings folder " + site_.string()), std::string::npos);
  EXPECT_EQ(Count(lines, "[program] login stage 1 (bootstrap account): connected"), 1u);
  EXPECT_EQ(Count(lines, "[program] login stage 2 (HIS account): connected"), 1u);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("window " + std::to_string(k));
    const std::string window = "[window " + std::to_string(k) + "] ";
    EXPECT_EQ(Count(lines, window + "window opened"), 1u);
    EXPECT_EQ(Count(lines, window + "refresh failed"), 1u) << "the first failure only";
    // Its boxes, with caption and text. The same box on every tick is written once and then
    // counted: within a minute each text has one line, and at the end one tally.
    std::map<std::string, int> firsts, tallies;
    static const std::regex kTally(R"((.*) \(\d+ times since .*\)$)");
    for (const std::string& line : lines) {
      const auto at = line.find(window + "box [显示系统[");
      if (at == std::string::npos) continue;
      std::smatch m;
      if (std::regex_match(line, m, kTally)) {
        ++tallies[m[1].str().substr(at)];
      } else {
        ++firsts[line.substr(at)];
      }
    }
    // One box pair in the outage, the first failure's; the later failures are counted.
    EXPECT_EQ(firsts.size(), 2u);
    for (const auto& [text, n] : firsts) EXPECT_EQ(n, 1) << text;
    EXPECT_TRUE(tallies.empty()) << "no box came again";
    EXPECT_EQ(Count(lines, window + "the failed statement: select"), 1u);
    EXPECT_EQ(Count(lines, window + "another failed refresh (no box in this outage)"), 2u)
        << "the first of them, then its tally";
  }
  EXPECT_NE(lines.back().find("[program] end: exit code 0"), std::string::npos) << lines.back();

  // A second run appends to the file, and makes it owner-only again.
  ASSERT_EQ(chmod(log.c_str(), 0644), 0);
  ASSERT_EQ(Display({"--headless", "--ticks", "1", "--log", log.string()}).exit_code, 0);
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::vector<std::string> both = LogLines(test::ReadFile(log));
  EXPECT_GT(both.size(), lines.size());
  EXPECT_EQ(std::vector<std::string>(both.begin(), both.begin() + lines.size()), lines);
  EXPECT_EQ(Count(both, "start: triage-display "), 2u);
}

// Photos that cannot be shown are events of the log, with the time and the window, each file
// once while it stays broken; standard error carries nothing else about them.
TEST_F(DemoSiteTest, PhotoProblemsAreEventsOfTheLogFileOncePerFile) {
  std::vector<std::string> broken;
  for (const auto& entry : fs::directory_iterator(site_ / "BMP")) {
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "BM no picture";
    broken.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(broken.empty());
  const fs::path log = scratch_.Path() / "events.log";
  const test::ProcessResult run = Display({"--headless", "--ticks", "12", "--log", log.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = LogLines(test::ReadFile(log));
  static const std::regex kPhoto(R"(.* \[window \d+\] photo .*[/\\]([^/\\]+) not shown: .+)");
  std::map<std::string, int> told;
  for (const std::string& line : lines) {
    std::smatch m;
    if (line.find(" photo ") != std::string::npos) {
      ASSERT_TRUE(std::regex_match(line, m, kPhoto)) << line;
      ++told[m[1].str()];
    }
  }
  EXPECT_FALSE(told.empty()) << "the doctors on duty have photos";
  for (const auto& [file, times] : told) {
    EXPECT_EQ(times, 1) << file;
    EXPECT_NE(std::find(broken.begin(), broken.end(), file), broken.end()) << file;
  }
  std::istringstream err(run.err);
  for (std::string line; std::getline(err, line);) {
    if (line.find("not shown") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, kPhoto)) << "a line of the log: " << line;
    }
  }
}

// Without an X server to show the windows on, the program logs why and ends with the code of a
// lost screen, before any login; Qt is never left to abort.
TEST_F(DemoSiteTest, NoXServerAtStartIsLoggedAndEndsWithCodeFour) {
  const int rows = LogRows();
  const std::vector<std::vector<std::string>> cases = {
      {"DISPLAY=:4093", "QT_QPA_PLATFORM=xcb"},  // no server on that display
      {"DISPLAY=", "QT_QPA_PLATFORM="},          // no display named, Qt's default platform
  };
  for (const auto& environment : cases) {
    SCOPED_TRACE(environment[0]);
    BackgroundProcess run(DisplayPath(), {"--config", site_.string()}, environment);
    EXPECT_EQ(run.Wait(seconds(60)), 4) << run.Err();
    EXPECT_NE(run.Err().find("[program] no screen: no X server"), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find("[program] end: exit code 4"), std::string::npos) << run.Err();
    EXPECT_EQ(run.Err().find("login"), std::string::npos) << "nothing reached the HIS";
  }
  EXPECT_EQ(LogRows(), rows);
}

// A runtime folder another account owns is not used for the single-instance marker, and the
// log says so.
TEST_F(DemoSiteTest, ARuntimeFolderOfAnotherAccountIsRefusedInTheLog) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  const fs::path runtime = scratch_.Path() / "runtime";
  ASSERT_EQ(chown(runtime.c_str(), 54321, 54321), 0);
  const test::ProcessResult run = Display({"--headless", "--ticks", "1"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("[program] runtime folder " + runtime.string() +
                         " (XDG_RUNTIME_DIR) belongs to uid 54321"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::is_empty(runtime));
}

// Exit codes a supervisor can act on, each with its reason logged last.
TEST_F(DemoSiteTest, ExitCodesTellTheSupervisorWhatHappened) {
  const fs::path deploy = site_ / "Deploy.INI";
  const std::string deploy_text = test::ReadFile(deploy);
  const std::string settings = SettingsText(site_);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> keys;  // of Login.INI
    const char* deploy_line;                  // added to Deploy.INI
    int code;
    const char* logged;
  } kCases[] = {
      {"bad command line", {"--ticks", "soon"}, {}, nullptr, 2, nullptr},
      {"log file in a missing folder",
       {"--log", "/nonexistent-dir/x.log"},
       {},
       nullptr,
       2,
       nullptr},
      {"invalid Login.INI", {}, {{"XSPH2", "two"}}, nullptr, 1, "end: exit code 1"},
      {"invalid Deploy.INI", {}, {}, "LegacyOrder5=11111", 1, "end: exit code 1"},
      {"HIS unreachable",
       {},
       {{"SERVERNAME", "sqlite:missing/HIS.db"}, {"LoginCount", "1"}},
       nullptr,
       3,
       "end: exit code 3"},
      {"a normal run", {}, {}, nullptr, 0, "end: exit code 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteSettings(site_, c.keys);
    std::ofstream(deploy, std::ios::binary | std::ios::trunc)
        << deploy_text << (c.deploy_line ? std::string(c.deploy_line) + "\r\n" : "");
    std::vector<std::string> args = {"--headless", "--ticks", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ProcessResult run = Display(args);
    EXPECT_EQ(run.exit_code, c.code) << run.err;
    if (c.logged) {
      const std::vector<std::string> lines = LogLines(run.err, false);
      ASSERT_FALSE(lines.empty());
      EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
    }
    std::ofstream(site_ / "Login.INI", std::ios::binary | std::ios::trunc) << Utf8ToGbk(settings);
  }
  std::ofstream(deploy, std::ios::binary | std::ios::trunc) << deploy_text;
}

// The embedded HIS checks the account's password with PBKDF2 from libgcrypt, which Qt's own
// dependencies map anyway: a display logged in maps no OpenSSL library, whose pages would stay
// resident for the life of the process.
TEST_F(DemoSiteTest, ALoggedInDisplayMapsNoOpenSsl) {
  const int rows = LogRows();
  BackgroundProcess shown(DisplayPath(), {"--config", site_.string()},
                          {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(PollUntil([&] { return LogRows() == rows + 2 || !shown.Running(); }, seconds(120)));
  ASSERT_TRUE(shown.Running()) << shown.Err();
  std::ifstream maps("/proc/" + std::to_string(shown.Pid()) + "/maps");
  ASSERT_TRUE(maps.is_open());
  std::string line, openssl;
  bool gcrypt = false;
  while (std::getline(maps, line)) {
    if (line.find("/libcrypto") != std::string::npos || line.find("/libssl") != std::string::npos) {
      openssl += line + "\n";
    }
    gcrypt = gcrypt || line.find("/libgcrypt") != std::string::npos;
  }
  EXPECT_EQ(openssl, "");
  EXPECT_TRUE(gcrypt) << "the hash's library is mapped";
  shown.Signal(SIGTERM);
  EXPECT_EQ(shown.Wait(seconds(60)), std::optional<int>(0)) << shown.Err();
}

// SIGTERM, SIGINT and SIGHUP end a running display in order: exit code 0, the signal and the
// end logged.
TEST_F(DemoSiteTest, EndSignalsEndTheDisplayInOrder) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const int rows = LogRows();
    BackgroundProcess shown(DisplayPath(), {"--config", site_.string()},
                            {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(PollUntil([&] { return LogRows() == rows + 2 || !shown.Running(); }, seconds(120)));
    ASSERT_TRUE(
        PollUntil([&] { return shown.Err().find("[window 4] window opened") != std::string::npos; },
                  seconds(60)))
        << shown.Err();
    shown.Signal(signal);
    EXPECT_EQ(shown.Wait(seconds(60)), std::optional<int>(0)) << shown.Err();
    const std::vector<std::string> lines = LogLines(shown.Err(), false);
    ASSERT_GE(lines.size(), 2u);
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_EQ(Count(lines, std::string("[program] end asked by ") + name), 1u) << shown.Err();
    EXPECT_NE(lines.back().find("end: exit code 0"), std::string::npos) << lines.back();
  }
}

// ---------------------------------------------------------------------------------------------
// Real windows: the display on the qt backend under an X server of the test's own.

struct Geometry {
  long long left = -1, top = -1, width = -1, height = -1;
  bool operator==(const Geometry&) const = default;
};

class XvfbTest : public DemoSiteTest {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/import")) {
      GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed (scripts/deps)";
    }
    DemoSiteTest::SetUp();
    // -displayfd: the server picks a free display number and writes it once it takes clients;
    // -noreset: the probes come and go, and a server resets (refusing clients) when its last
    // client leaves.
    server_ = std::make_unique<BackgroundProcess>(
        "Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1920x1080x24",
                                         "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(
        PollUntil([&] { return server_->Out().find('\n') != std::string::npos; }, seconds(60)))
        << server_->Err();
    display_ = ":" + server_->Out().substr(0, server_->Out().find('\n'));
  }
  void TearDown() override {
    shown_.reset();
    if (server_) server_->Signal(SIGTERM);
  }

  std::vector<std::string> Environment() const {
    return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb"};
  }
  void StartDisplay() {
    shown_ = std::make_unique<BackgroundProcess>(
        DisplayPath(), std::vector<std::string>{"--config", site_.string()}, Environment());
  }
  // The standard output of an X tool run on the test's server.
  std::string Tool(const std::string& name, const std::vector<std::string>& args) const {
    BackgroundProcess tool(name, args, Environment());
    if (tool.Wait(seconds(60)) != 0) return {};
    return tool.Out();
  }
  // The viewable window titled "…(k)", by xdotool and xwininfo: its id and outer geometry.
  std::optional<std::pair<unsigned long, Geometry>> Shown(int k) const {
    const std::string ids =
        Tool("xdotool", {"search", "--onlyvisible", "--name", "\\(" + std::to_string(k) + "\\)$"});
    if (ids.empty()) return std::nullopt;
    const unsigned long id = std::stoul(ids);
    const std::string info = Tool("xwininfo", {"-id", std::to_string(id)});
    if (info.find("Map State: IsViewable") == std::string::npos) return std::nullopt;
    const auto value = [&](const std::string& key) {
      std::smatch m;
      return std::regex_search(info, m, std::regex(key + ":\\s*(-?\\d+)")) ? std::stoll(m[1])
                                                                           : -1LL;
    };
    return std::make_pair(
        id, Geometry{value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                     value("Height")});
  }
  QImage Screen() const {
    const std::string file = scratch_.File("screen.png");
    if (Tool("import", {"-window", "root", file}).empty() && !fs::exists(file)) return {};
    return QImage(QString::fromStdString(file));
  }

  std::unique_ptr<BackgroundProcess> server_;
  std::unique_ptr<BackgroundProcess> shown_;
  std::string display_;
};

// The demonstration's four windows tile the 1920 × 1080 screen; each shows the background
// colour and, in MODE "0", the red frame along its edges.
TEST_F(XvfbTest, DemoWindowsTileTheScreenWithTheirColoursAndFrames) {
  WriteSettings(site_, {{"INTERVAL", "1"}});
  StartDisplay();
  const Geometry kPlaces[] = {
      {0, 0, 960, 540}, {960, 0, 960, 540}, {0, 540, 960, 540}, {960, 540, 960, 540}};
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("window " + std::to_string(k));
    Geometry got;
    PollUntil(
        [&] {
          const auto shown = Shown(k);
          if (shown) got = shown->second;
          return shown && got == kPlaces[k - 1];
        },
        seconds(120));
    EXPECT_EQ(got.left, kPlaces[k - 1].left);
    EXPECT_EQ(got.top, kPlaces[k - 1].top);
    EXPECT_EQ(got.width, kPlaces[k - 1].width);
    EXPECT_EQ(got.height, kPlaces[k - 1].height);
  }

  // Points of each quarter and the colour they must have: the header band and the lower right
  // corner show the background $0099CC00 (red 0, green 204, blue 153); a pixel inside each edge
  // is the frame's red. The frame is drawn on every tick and a repaint removes it until the
  // next one, so the picture is taken again until it shows everything.
  struct Point {
    int x, y;
    QColor color;
    const char* what;
  };
  std::vector<Point> points;
  const QColor background(0, 204, 153), red(255, 0, 0);
  for (const Geometry& g : kPlaces) {
    const int x = static_cast<int>(g.left), y = static_cast<int>(g.top);
    const int w = static_cast<int>(g.width), h = static_cast<int>(g.height);
    points.push_back({x + w / 2, y + 18, background, "header band"});
    points.push_back({x + w - 60, y + h - 30, background, "lower right"});
    points.push_back({x + 1, y + h / 2, red, "left edge"});
    points.push_back({x + w - 2, y + h / 2, red, "right edge"});
    points.push_back({x + w / 2, y + 1, red, "top edge"});
    points.push_back({x + w / 2, y + h - 2, red, "bottom edge"});
  }
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
  };
  QImage screen;
  PollUntil(
      [&] {
        screen = Screen();
        return !screen.isNull() && std::all_of(points.begin(), points.end(), [&](const Point& p) {
          return near(screen.pixelColor(p.x, p.y), p.color);
        });
      },
      seconds(120));
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(screen.width(), 1920);
  EXPECT_EQ(screen.height(), 1080);
  for (const Point& p : points) {
    const QColor got = screen.pixelColor(p.x, p.y);
    EXPECT_TRUE(near(got, p.color))
        << p.what << " at (" << p.x << ", " << p.y << ") is " << got.name().toStdString()
        << ", expected " << p.color.name().toStdString();
  }
  EXPECT_TRUE(shown_->Running()) << shown_->Err();
}

// Closing a window other than the main one hides only that window; closing the main window,
// the first one created, ends the program.
TEST_F(XvfbTest, ClosingTheMainWindowEndsTheProgram) {
  const struct {
    const char* xsph[4];
    std::vector<int> others;  // closed first, one by one; the program goes on
    int main;
  } kCases[] = {
      {{"1", "0", "3", "4"}, {3}, 1},
      {{"0", "1", "0", "0"}, {}, 2},
  };
  for (const auto& c : kCases) {
    std::map<std::string, std::string> fz;
    for (int k = 1; k <= 4; ++k) fz["XSPH" + std::to_string(k)] = c.xsph[k - 1];
    // Windows that keep their border are never mapped anew by a tick, so a window is hidden
    // only when it was closed.
    fz["FBLAUTO"] = "N";
    WriteSettings(site_, fz);
    SCOPED_TRACE(SettingsText(site_));
    StartDisplay();
    std::set<int> open;
    for (int k = 1; k <= 4; ++k) {
      if (std::string(c.xsph[k - 1]) != "0") open.insert(k);
    }
    for (int k : open) {
      EXPECT_TRUE(PollUntil([&] { return Shown(k).has_value(); }, seconds(120))) << "window " << k;
    }
    for (int k : c.others) {
      ASSERT_TRUE(test::RequestWindowClose(display_, Shown(k)->first));
      EXPECT_TRUE(PollUntil([&] { return !Shown(k); }, seconds(60))) << "window " << k;
      open.erase(k);
      for (int still : open) EXPECT_TRUE(Shown(still)) << "window " << still;
      EXPECT_TRUE(shown_->Running());
    }
    const auto main = Shown(c.main);
    ASSERT_TRUE(main);
    ASSERT_TRUE(test::RequestWindowClose(display_, main->first));
    EXPECT_EQ(shown_->Wait(seconds(60)), 0) << shown_->Err();
  }
}

// Second instances for the same rooms bring the running instance's main window to the top:
// fifty of them, in five rounds that each start with another window on top, every one ending
// normally with its box.
TEST_F(XvfbTest, SecondInstancesRaiseTheRunningMainWindow) {
  // Windows that keep their border are never mapped anew by a tick, so only the request of the
  // second instance changes which one is on top.
  WriteSettings(site_, {{"FBLAUTO", "N"}});
  StartDisplay();
  std::optional<std::pair<unsigned long, Geometry>> first, last;
  ASSERT_TRUE(PollUntil([&] { return (first = Shown(1)) && (last = Shown(4)); }, seconds(120)));
  // The display's window on top: xwininfo lists the root's children top-most first.
  const auto top = [&]() -> unsigned long {
    std::smatch m;
    const std::string tree = Tool("xwininfo", {"-root", "-tree"});
    if (!std::regex_search(tree, m, std::regex("(0x[0-9a-f]+) \"[^\"]*\\([0-9]+\\)\":"))) return 0;
    return std::stoul(m[1], nullptr, 16);
  };
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Tool("xdotool", {"windowraise", std::to_string(last->first)});
    ASSERT_TRUE(PollUntil([&] { return top() == last->first; }, seconds(30)));
    for (int start = 0; start < 10; ++start) {
      const test::ProcessResult second = Display({"--headless", "--inspect"});
      ASSERT_EQ(second.exit_code, 0) << "a second start ended by signal or failure: " << second.err;
      EXPECT_NE(second.out.find("应用程序正在运行!"), std::string::npos) << second.out;
    }
    EXPECT_TRUE(PollUntil([&] { return top() == first->first; }, seconds(60)))
        << "window " << top() << " is on top, the main window is " << first->first;
    ASSERT_TRUE(shown_->Running()) << shown_->Err();
  }
}

// On a real window an error box closes itself after TSSJ seconds with nobody at the screen;
// the window shows the band meanwhile and recovers on its own once the data is back.
TEST_F(XvfbTest, AnErrorBoxClosesByItselfAndTheWindowRecovers) {
  WriteSettings(site_, {{"TSSJ", "2"}, {"INTERVAL", "1"}, {"FBLAUTO", "N"}});
  StartDisplay();
  ASSERT_TRUE(PollUntil([&] { return Shown(1).has_value(); }, seconds(120))) << shown_->Err();
  // A box's title is its caption, the instance name "显示系统[…]".
  const auto boxes = [&] {
    return Tool("xdotool", {"search", "--onlyvisible", "--name", "^显示系统\\[.*\\]$"});
  };
  EXPECT_TRUE(boxes().empty());
  Change(His(), "ALTER TABLE SF_YSGHHB RENAME TO SF_YSGHHB_away");
  const auto fault = std::chrono::steady_clock::now();
  ASSERT_TRUE(PollUntil([&] { return !boxes().empty(); }, seconds(30))) << shown_->Err();
  const std::string first = boxes().substr(0, boxes().find('\n'));
  // That box goes by itself, about two seconds after it came.
  ASSERT_TRUE(PollUntil([&] { return boxes().find(first) == std::string::npos; }, seconds(15)));
  EXPECT_LT(std::chrono::steady_clock::now() - fault, seconds(12));
  Change(His(), "ALTER TABLE SF_YSGHHB_away RENAME TO SF_YSGHHB");
  // The data is back: within a tick and a box's time every box is gone, and none comes again.
  ASSERT_TRUE(PollUntil([&] { return boxes().empty(); }, seconds(15))) << boxes();
  // Every window says it is good again.
  const auto recovered = [&] {
    const std::string err = shown_->Err();
    std::size_t n = 0;
    for (auto at = err.find("refresh good again"); at != std::string::npos;
         at = err.find("refresh good again", at + 1)) {
      ++n;
    }
    return n;
  };
  ASSERT_TRUE(PollUntil([&] { return recovered() == 4; }, seconds(20))) << shown_->Err();
  std::this_thread::sleep_for(seconds(3));
  const std::string late = boxes();
  EXPECT_TRUE(late.empty()) << "a box after the data was back: "
                            << Tool("xdotool", {"getwindowname", late.substr(0, late.find('\n'))})
                            << shown_->Err();
  EXPECT_TRUE(shown_->Running()) << shown_->Err();
  EXPECT_NE(shown_->Err().find("] box [显示系统["), std::string::npos) << "the boxes were logged";
}

// The X server going away ends the display with its own exit code, 4, logged first.
TEST_F(XvfbTest, TheScreenGoingAwayEndsWithCodeFour) {
  StartDisplay();
  ASSERT_TRUE(PollUntil([&] { return Shown(4).has_value(); }, seconds(120))) << shown_->Err();
  server_->Signal(SIGKILL);
  EXPECT_EQ(shown_->Wait(seconds(60)), std::optional<int>(4)) << shown_->Err();
  const std::string err = shown_->Err();
  const auto gone = err.find("the screen went away");
  ASSERT_NE(gone, std::string::npos) << err;
  EXPECT_NE(err.find("end: exit code 4", gone), std::string::npos) << err;
  server_.reset();
}

}  // namespace
}  // namespace triage
