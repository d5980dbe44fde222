// triage-tool demo: writes a demonstration site (an embedded HIS with a small hospital, the
// doctors' photos, Login.INI, FirstLogin.INI and Deploy.INI with fresh keys and accounts) and
// moves its queues on while a display shows them.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "db/sqlite/his_file.h"
#include "db/sqlite/his_functions.h"
#include "db/sqlite/sqlite_handle.h"
#include "login/SysLoginCredentials.h"
#include "platform/access.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system_crypto.h"
#include "tools/commands.h"
#include "tools/demo_photo.h"
#include "tools/demo_queue.h"

namespace triage::tools {
namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: triage-tool demo init DIR\n"
    "       triage-tool demo simulate DIR [--every SECONDS] [--rounds N]\n"
    "init writes a demonstration site into DIR (a new or empty folder); simulate moves its\n"
    "queues on every SECONDS (default 5) until it is stopped, or for N rounds.\n";

// ---------------------------------------------------------------------------------------------
// The hospital of the demonstration. Texts are UTF-8, as the HIS file stores them.

constexpr char kHisFile[] = "HIS.db";
constexpr char kHisUser[] = "HIS";            // the HIS account (Login.INI MAIN/USERNAME)
constexpr char kBootstrapUser[] = "FZLOGIN";  // the bootstrap account of FirstLogin.INI
constexpr char kDemoMarker[] = "FZ_DEMO00";   // XT_XTCS00 row naming a demonstration HIS
constexpr int kGraceHalfHours = 3;            // Login.INI FZ/YCSJ

struct Room {
  int number;
  const char* name;
  const char* state;  // ZT0000: '0' in service
};
const Room kRooms[] = {
    {101, "内科一诊室", "0"}, {102, "内科二诊室", "0"}, {103, "内科三诊室", "0"},
    {201, "外科一诊室", "0"}, {202, "外科二诊室", "0"}, {301, "儿科一诊室", "0"},
    {302, "儿科二诊室", "0"}, {303, "儿科三诊室", "1"},  // closed today
    {401, "妇科诊室", "0"},   {402, "产科诊室", "0"},
};

// One display window per department, in MODE "0" slots 1 … 4.
const char* const kRoomGroups[] = {"101,102,103", "201,202", "301,302,303", "401,402"};

const struct {
  const char* code;
  const char* title;
} kCategories[] = {{"1", "主任医师"}, {"2", "副主任医师"}, {"3", "主治医师"}, {"4", "住院医师"}};

enum class Duty {
  kOnDuty,     // today, around the current time
  kHidden,     // today, but XSPXS0 '0': not shown
  kYesterday,  // scheduled yesterday only
};

struct Doctor {
  int number;            // YGBH00
  const char* card;      // XKH000, the photo's file name
  const char* name;      // ZWXM00
  const char* category;  // YSLB00; "9" has no BM_YSLB00 row, so no title
  int room;
  Duty duty;
  const char* photo;  // ".bmp", ".jpg" or nullptr
  // Today's queue at the start: done, in consultation, called, waiting.
  int done;
  bool consulting;
  bool called;
  int waiting;
};
const Doctor kDoctors[] = {
    {1001, "D1001", "王建国", "1", 101, Duty::kOnDuty, ".bmp", 4, true, true, 4},
    {1002, "D1002", "李秀英", "2", 102, Duty::kOnDuty, ".jpg", 2, true, true, 3},
    {1003, "D1003", "张伟", "3", 103, Duty::kOnDuty, ".bmp", 5, true, true, 2},
    {1004, "D1004", "刘芳", "3", 101, Duty::kHidden, ".bmp", 0, false, false, 0},
    {2001, "D2001", "陈明", "1", 201, Duty::kOnDuty, ".jpg", 3, true, true, 5},
    {2002, "D2002", "杨丽", "3", 202, Duty::kOnDuty, nullptr, 1, true, false, 3},
    {3001, "D3001", "赵敏", "2", 301, Duty::kOnDuty, ".bmp", 2, true, true, 2},
    {3002, "D3002", "黄磊", "4", 302, Duty::kOnDuty, ".jpg", 0, false, false, 0},
    {3003, "D3003", "周静", "3", 303, Duty::kYesterday, ".bmp", 0, false, false, 0},
    {4001, "D4001", "吴霞", "1", 401, Duty::kOnDuty, ".bmp", 6, true, true, 4},
    {4002, "D4002", "徐红", "2", 402, Duty::kOnDuty, ".jpg", 0, false, true, 1},
    {4003, "D4003", "孙丽华", "9", 401, Duty::kOnDuty, ".jpg", 2, true, true, 2},
};

const char* const kSurnames[] = {"赵", "钱", "孙", "李", "周", "吴", "郑", "王", "冯", "陈",
                                 "褚", "卫", "蒋", "沈", "韩", "杨", "朱", "秦", "许", "何"};
const char* const kGivenNames[] = {"小明", "丽娟", "志强", "秀兰", "建华", "桂英", "海涛", "玉梅",
                                   "文博", "淑芬", "国庆", "红霞", "子涵", "雨萱", "浩然", "欣怡",
                                   "俊杰", "晓燕", "春生", "美玲", "宇航", "佳怡", "立新", "静"};
constexpr int kSurnameCount = sizeof kSurnames / sizeof kSurnames[0];
constexpr int kGivenNameCount = sizeof kGivenNames / sizeof kGivenNames[0];

// Queue states of SF_HZBR00.HZZT00.
constexpr char kWaiting[] = "0", kConsulting[] = "1", kDone[] = "2", kCalled[] = "4";

// ---------------------------------------------------------------------------------------------
// The server clock, as the embedded engine reads it (TRIAGE_SYSDATE, else the local time).

struct Clock {
  std::string today;      // YYYYMMDD
  std::string yesterday;  // YYYYMMDD
  int seconds = 0;        // since midnight
};

std::string DateText(double julian_day) {
  int y, mo, d, h, mi, s;
  db::sqlite::CivilTime(julian_day, &y, &mo, &d, &h, &mi, &s);
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, mo, d);
  return text;
}

Clock ServerNow() {
  double now = 0;
  std::string error;
  if (!db::sqlite::ServerClock(&now, &error)) throw Error(Utf8ToGbk(error));
  int y, mo, d, h, mi, s;
  db::sqlite::CivilTime(now, &y, &mo, &d, &h, &mi, &s);
  return {DateText(now), DateText(now - 1), h * 3600 + mi * 60 + s};
}

// "HH:MM:SS" of a time of day, kept inside the day.
std::string TimeText(int seconds) {
  seconds = std::clamp(seconds, 0, 86399);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// The demonstration HIS file, open; another program (the display) may hold it for a moment.
class Sqlite : public db::sqlite::Connection {
 public:
  Sqlite(const fs::path& path, bool create)
      : Connection("HIS file", platform::Utf8FromPath(path),
                   SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), 10000) {}
};

// ---------------------------------------------------------------------------------------------
// Writing the site.

// `count` random letters and digits from the system's random source: keys, passwords and salts.
std::string RandomText(std::size_t count) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kSize = sizeof kAlphabet - 1;  // 62
  std::string text;
  while (text.size() < count) {
    unsigned char byte;
    if (!platform::RandomBytes(&byte, 1)) throw Error("no random numbers available");
    // Bytes from 248 on would favour the first letters.
    if (byte < 256 / kSize * kSize) text.push_back(kAlphabet[byte % kSize]);
  }
  return text;
}

std::string PatientName(int k) {
  return std::string(kSurnames[(k * 7) % kSurnameCount]) +
         kGivenNames[(k * 11 + k / kGivenNameCount) % kGivenNameCount];
}

// The letter of a doctor's queue numbers.
char QueueLetter(const Doctor& doctor) {
  return static_cast<char>('A' + (&doctor - kDoctors));
}

std::string QueueNumber(const Doctor& doctor, int order) {
  char text[8];
  std::snprintf(text, sizeof text, "%c%03d", QueueLetter(doctor), order % 1000);
  return text;
}

// Today's duty schedule, placed around the current time so that the doctors on duty are on
// duty whenever the demonstration runs. The display takes a schedule whose start is before one
// hour from now and whose end is not before YCSJ half-hours ago, comparing times of day as
// texts; near midnight those times wrap round, and the start or end moves to the day's edge.
void WriteSchedules(Sqlite& db, const Clock& clock) {
  db.Exec("DELETE FROM SF_YSGHHB");
  Sqlite::Statement insert(db,
                           "INSERT INTO SF_YSGHHB (GHYSBH, GHMZSJ, GHQSSJ, GHJSSJ, GHHZCK, XSPXS0) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
  int i = 0;
  for (const Doctor& doctor : kDoctors) {
    const int before = 3600 + 1800 * (i % 3), after = 7200 + 1800 * (i % 4);
    ++i;
    std::string start = TimeText(clock.seconds - before), end = TimeText(clock.seconds + after);
    if (clock.seconds + 3600 >= 86400) start = "00:00:00";
    if (clock.seconds - kGraceHalfHours * 1800 < 0) end = "23:59:59";
    const std::string& day = doctor.duty == Duty::kYesterday ? clock.yesterday : clock.today;
    const char* shown = doctor.duty == Duty::kHidden ? "0" : (i % 2 ? "1" : nullptr);
    insert.Bind(doctor.number, day, start, end, doctor.room, shown).Run();
  }
}

// Adds one patient to the end of a doctor's queue of today; returns the patient's queue order.
int AddPatient(Sqlite& db, const Doctor& doctor, const Clock& clock, const std::string& name,
               const char* state, int seconds) {
  // Patients are never removed: the next number follows the last row, found without a scan.
  const int patient = db.Int("SELECT coalesce(max(rowid), 0) FROM BM_BRXXB0") + 1;
  char id[16];
  std::snprintf(id, sizeof id, "P%06d", patient);
  Sqlite::Statement order(db, "SELECT coalesce(max(DLXH00), 0) + 1 FROM SF_HZBR00 WHERE GHYS00=?");
  order.Bind(doctor.number).Step();
  const int next = order.Int(0);
  Sqlite::Statement(db, "INSERT INTO BM_BRXXB0 (BRID00, BRXM00) VALUES (?, ?)")
      .Bind(id, name)
      .Run();
  Sqlite::Statement(db,
                    "INSERT INTO SF_HZBR00 (BRID00, GHYS00, JZZS00, HZQSRQ, HZQSSJ, HZZT00, "
                    "HZLB00, HZXHMC, DLXH00) VALUES (?, ?, ?, ?, ?, ?, '1', ?, ?)")
      .Bind(id, doctor.number, doctor.room, clock.today, TimeText(seconds), state,
            QueueNumber(doctor, next), next)
      .Run();
  return next;
}

// The index the simulator finds a doctor's last queue order through (AddPatient), so that a
// new patient costs the same however long the queue table has grown. Made by init and, for
// sites written before it, by the simulator.
void AddQueueOrderIndex(Sqlite& db) {
  db.Exec("CREATE INDEX IF NOT EXISTS SF_HZBR00_DOCTOR_ORDER ON SF_HZBR00 (GHYS00, DLXH00)");
}

// Copies the write-ahead log into the file and empties it, so that it stays the size of a few
// rounds however long the simulation runs; the display's short reads make it wait a moment at
// most (the connection's busy timeout), and a log still in use is emptied at a later round.
void CheckpointJournal(Sqlite& db) {
  db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void WriteHospital(Sqlite& db, const Clock& clock) {
  {
    Sqlite::Statement insert(
        db, "INSERT INTO BM_CKBM00 (CKBH00, CKMC00, FLAG00, ZT0000) VALUES (?, ?, '4', ?)");
    for (const Room& room : kRooms) insert.Bind(room.number, room.name, room.state).Run();
  }
  {
    Sqlite::Statement insert(db, "INSERT INTO BM_YSLB00 (YSLB00, YSLBMC) VALUES (?, ?)");
    for (const auto& category : kCategories) insert.Bind(category.code, category.title).Run();
  }
  {
    Sqlite::Statement insert(db,
                             "INSERT INTO BM_YGBM00 (YGBH00, XKH000, ZWXM00, YSLB00, CZBZ00) "
                             "VALUES (?, ?, ?, ?, '1')");
    for (const Doctor& d : kDoctors) insert.Bind(d.number, d.card, d.name, d.category).Run();
  }
  WriteSchedules(db, clock);

  // The queues: each patient registered some minutes after the one before, the last one a few
  // minutes ago.
  int k = 0;
  for (const Doctor& d : kDoctors) {
    std::vector<const char*> states(static_cast<std::size_t>(d.done), kDone);
    if (d.consulting) states.push_back(kConsulting);
    if (d.called) states.push_back(kCalled);
    states.insert(states.end(), static_cast<std::size_t>(d.waiting), kWaiting);
    const int count = static_cast<int>(states.size());
    for (int j = 0; j < count; ++j) {
      AddPatient(db, d, clock, PatientName(++k), states[static_cast<std::size_t>(j)],
                 clock.seconds - (count - j) * 420);
    }
  }

  Sqlite::Statement parameter(db, "INSERT INTO XT_XTCS00 (NAME00, VALUE0) VALUES (?, ?)");
  parameter.Bind("FZ_JZMC00", "请进诊室").Run();
  parameter.Bind("FZ_HZMC00", "请稍候").Run();
  parameter.Bind(kDemoMarker, clock.today).Run();
  // The display logs in with card "0": login mode "0", digests in use.
  db.Exec("INSERT INTO XT_YYXT00 (XTDM00, DLFS00, MMXSF0) VALUES ('Z', '0', '1')");
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw Error("cannot write " + Utf8ToGbk(platform::Utf8FromPath(path)));
}

// An INI file from UTF-8 lines, stored as GBK with Windows line ends, as the program reads it.
// A file with keys or credentials is readable by its owner only.
void WriteIni(const fs::path& path, const std::vector<std::string>& lines, bool secret = false) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFile(path, Utf8ToGbk(text));
  if (secret) platform::MakeOwnerOnly(Utf8ToGbk(platform::Utf8FromPath(path)));
}

// The photo folder as Login.INI writes it: the absolute path with backslashes, ending in one.
// Relative photo folders resolve against the display's current folder, not its settings folder.
std::string PhotoFolderSetting(const fs::path& site) {
  std::string folder = platform::Utf8FromPath(site / "BMP");
  for (char& c : folder) {
    if (c == '/') c = '\\';
  }
  return folder + "\\";
}

void WriteSettings(const fs::path& building, const fs::path& site) {
  std::vector<std::string> login = {
      "; Demonstration site of the triage display, written by triage-tool demo init.",
      "[MAIN]",
      "SERVERNAME=sqlite:" + std::string(kHisFile),
      "USERNAME=" + std::string(kHisUser),
      "LoginCount=3",
      "LoginInterval=2",
      "",
      "[LOGIN]",
      "AUTOLOGIN=N",
      "",
      "[FZ]",
      "MODE=0",
      "FBLAUTO=Y",
      "INTERVAL=3",
      "MAX=3",
      "YCSJ=" + std::to_string(kGraceHalfHours),
      "SFPDZT=Y",
      "SFXSHZ=Y",
      "SFXSZS=N",
      "MRXS=示范人民医院门诊部",
      "BMPDIR=" + PhotoFolderSetting(site),
  };
  int slot = 0;
  for (const char* group : kRoomGroups) {
    ++slot;
    login.push_back("ZSBH" + std::to_string(slot) + "=" + group);
    login.push_back("XSPH" + std::to_string(slot) + "=" + std::to_string(slot));
  }
  WriteIni(building / "Login.INI", login);
}

void WriteAccounts(const fs::path& building) {
  DeploySettings deploy;
  deploy.CredentialKey = RandomText(14);
  deploy.LegacyCredentialKey = RandomText(8);
  deploy.EmptyPasswordMarker = RandomText(14);
  deploy.DefaultFirstName = kBootstrapUser;
  deploy.DefaultFirstNameSalt = RandomText(8);
  deploy.DefaultFirstPass = RandomText(16);
  deploy.DefaultFirstPassSalt = RandomText(8);
  WriteIni(
      building / "Deploy.INI",
      {"; Installation keys and bootstrap defaults of the demonstration site.", "[DEPLOY]",
       "CredentialKey=" + deploy.CredentialKey, "LegacyCredentialKey=" + deploy.LegacyCredentialKey,
       "EmptyPasswordMarker=" + deploy.EmptyPasswordMarker,
       "DefaultFirstName=" + deploy.DefaultFirstName,
       "DefaultFirstNameSalt=" + deploy.DefaultFirstNameSalt,
       "DefaultFirstPass=" + deploy.DefaultFirstPass,
       "DefaultFirstPassSalt=" + deploy.DefaultFirstPassSalt},
      true);
  WriteIni(
      building / "FirstLogin.INI",
      {"[MAIN]", "FirstName=" + EncodeCredential(RandomText(8), deploy.DefaultFirstName, deploy),
       "FirstPass=" + EncodeCredential(RandomText(8), deploy.DefaultFirstPass, deploy)},
      true);

  const std::string his_path = Utf8ToGbk(platform::Utf8FromPath(building / kHisFile));
  const std::string his_password = RandomText(16);
  db::sqlite::SetHisAccount(his_path, kBootstrapUser, deploy.DefaultFirstPass);
  db::sqlite::SetHisAccount(his_path, kHisUser, his_password);
  Sqlite db(building / kHisFile, false);
  Sqlite::Statement(db, "INSERT INTO XT_DBMS00 (SJKYH0, SJKKL0, SYZT00) VALUES (?, ?, '1')")
      .Bind(kHisUser, EncodeCredential(RandomText(8), his_password, deploy))
      .Run();
}

// The portraits are drawn with Qt; a build without Qt makes a site whose doctors have no photo,
// which the display shows as it shows any missing photo.
void WritePhotos(const fs::path& folder) {
  fs::create_directory(folder);
#ifdef TRIAGE_WITH_QT
  unsigned seed = 0;
  for (const Doctor& d : kDoctors) {
    ++seed;
    if (!d.photo) continue;
    const bool bmp = std::string(d.photo) == ".bmp";
    WritePortrait(platform::Utf8FromPath(folder / (std::string(d.card) + d.photo)), seed * 37 + 11,
                  bmp ? PhotoFormat::kBmp : PhotoFormat::kJpeg);
  }
#endif
}

bool IsEmptyFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && fs::is_empty(path, ec);
}

// The site is built in a fresh folder beside DIR and moved into place complete, so DIR holds
// either a whole site or nothing of one. The folder is the owner's only: Deploy.INI holds the
// installation's keys.
int Init(const std::string& dir_argument) {
  const fs::path site = fs::absolute(platform::PathFromUtf8(dir_argument)).lexically_normal();
  const fs::path target = site.has_filename() ? site : site.parent_path();
  if (GbkToUtf8(Utf8ToGbk(platform::Utf8FromPath(target))) != platform::Utf8FromPath(target)) {
    throw Error("the folder's path holds characters that GBK cannot hold: " +
                Utf8ToGbk(platform::Utf8FromPath(target)));
  }
  std::error_code ec;
  if (fs::exists(target / kHisFile, ec)) {
    throw Error(Utf8ToGbk(platform::Utf8FromPath(target)) + " already holds a demonstration site");
  }
  if (fs::exists(target, ec) && !IsEmptyFolder(target)) {
    throw Error(Utf8ToGbk(platform::Utf8FromPath(target)) + " is not an empty folder");
  }

  std::random_device rd;
  fs::path building;
  do {
    building = target.parent_path() /
               platform::PathFromUtf8("." + platform::Utf8FromPath(target.filename()) +
                                      ".building-" + std::to_string(rd()));
  } while (!fs::create_directory(building, ec) && !ec);
  if (ec) throw Error("cannot create a folder beside " + Utf8ToGbk(platform::Utf8FromPath(target)));
  fs::permissions(building, fs::perms::owner_all, ec);

  try {
    const Clock clock = ServerNow();
    const std::string his_path = Utf8ToGbk(platform::Utf8FromPath(building / kHisFile));
    db::sqlite::CreateHisFile(his_path);
    WriteAccounts(building);
    {
      Sqlite db(building / kHisFile, false);
      db.Exec("BEGIN IMMEDIATE");
      WriteHospital(db, clock);
      AddQueueOrderIndex(db);
      db.Exec("COMMIT");
      // Readers (the display) and the simulator's writer do not wait for each other.
      db.Exec("PRAGMA journal_mode=WAL");
    }
    WriteSettings(building, target);
    WritePhotos(building / "BMP");

    fs::rename(building, target, ec);
    if (ec && IsEmptyFolder(target)) {
      // Where a rename does not replace an empty folder, the folder goes first.
      fs::remove(target, ec);
      fs::rename(building, target, ec);
    }
    if (ec) throw Error("cannot move the site into " + Utf8ToGbk(platform::Utf8FromPath(target)));
  } catch (...) {
    fs::remove_all(building, ec);
    throw;
  }

  const std::string shown = platform::Utf8FromPath(target);
  platform::Print(stdout, "demonstration site written to %s\n", shown.c_str());
  platform::Print(stdout, "  the display:      triage-display --config %s\n", shown.c_str());
  platform::Print(stdout, "  moving queues:    triage-tool demo simulate %s\n", shown.c_str());
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Moving the queues on.

volatile std::sig_atomic_t stop_requested = 0;
extern "C" void RequestStop(int) {
  stop_requested = 1;
}

struct RoundCounts {
  int called = 0;
  int arrived = 0;
};

// One round, in one short write transaction: for some doctors on duty, the patient in
// consultation is done, the called one goes in and the next waiting one is called; now and then
// a patient arrives. The schedules follow the clock, so the doctors stay on duty.
RoundCounts SimulateRound(Sqlite& db, std::mt19937& random) {
  RoundCounts counts;
  const Clock clock = ServerNow();
  db.Exec("BEGIN IMMEDIATE");
  try {
    WriteSchedules(db, clock);
    // A queue carried over midnight goes on today.
    Sqlite::Statement(db, kCarryOverSql).Bind(clock.today).Run();
    Sqlite::Statement set_state(db,
                                "UPDATE SF_HZBR00 SET HZZT00=?1 WHERE GHYS00=?2 AND HZZT00=?3 "
                                "AND HZQSRQ=?4");
    Sqlite::Statement call_next(db,
                                "UPDATE SF_HZBR00 SET HZZT00='4' WHERE rowid=(SELECT rowid FROM "
                                "SF_HZBR00 WHERE GHYS00=?1 AND HZZT00='0' AND HZQSRQ=?2 ORDER BY "
                                "DLXH00 LIMIT 1)");
    Sqlite::Statement waiting(db,
                              "SELECT count(*) FROM SF_HZBR00 WHERE GHYS00=? AND HZZT00='0' "
                              "AND HZQSRQ=?");
    std::uniform_int_distribution<int> percent(0, 99);
    for (const Doctor& d : kDoctors) {
      if (d.duty != Duty::kOnDuty) continue;
      if (percent(random) < 50) {
        set_state.Bind(kDone, d.number, kConsulting, clock.today).Run();
        set_state.Bind(kConsulting, d.number, kCalled, clock.today).Run();
        call_next.Bind(d.number, clock.today).Run();
        counts.called += db.Changes();
      }
      waiting.Bind(d.number, clock.today).Step();
      const int queue = waiting.Int(0);
      if (percent(random) < (queue < 2 ? 70 : 25)) {
        std::uniform_int_distribution<int> name(0, kSurnameCount * kGivenNameCount - 1);
        const int n = name(random);
        AddPatient(db, d, clock,
                   std::string(kSurnames[n % kSurnameCount]) + kGivenNames[n / kSurnameCount],
                   kWaiting, clock.seconds);
        ++counts.arrived;
      }
    }
    db.Exec("COMMIT");
  } catch (...) {
    db.Rollback();
    throw;
  }
  return counts;
}

int Simulate(const std::string& dir_argument, double every_seconds, std::optional<long> rounds) {
  const fs::path site = platform::PathFromUtf8(dir_argument);
  const fs::path his = site / kHisFile;
  std::error_code ec;
  if (!fs::is_regular_file(his, ec)) {
    throw Error(Utf8ToGbk(platform::Utf8FromPath(site)) + " holds no demonstration site (no " +
                kHisFile + ")");
  }
  Sqlite db(his, false);
  {
    const db::sqlite::HisFileCheck check = db::sqlite::CheckHisFile(db.Get());
    if (check.rc != SQLITE_OK) db.Fail();
    Sqlite::Statement marker(db, "SELECT count(*) FROM XT_XTCS00 WHERE NAME00=?");
    if (!check.his || !marker.Bind(kDemoMarker).Step() || marker.Int(0) == 0) {
      throw Error(Utf8ToGbk(platform::Utf8FromPath(his)) +
                  " is no demonstration HIS; it is left alone");
    }
  }
  AddQueueOrderIndex(db);
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGINT, RequestStop);

  std::mt19937 random(std::random_device{}());
  const auto period = std::chrono::milliseconds(static_cast<long long>(every_seconds * 1000));
  for (long round = 1; !stop_requested && (!rounds || round <= *rounds); ++round) {
    try {
      const RoundCounts counts = SimulateRound(db, random);
      platform::Print(stdout, "round %ld: %d called, %d arrived\n", round, counts.called,
                      counts.arrived);
      CheckpointJournal(db);
    } catch (const Error& e) {
      // A file held too long by another program only costs this round.
      if ((db.LastError() & 0xff) != SQLITE_BUSY) throw;
      platform::Print(stderr, "triage-tool demo: round %ld skipped: %s\n", round,
                      GbkToUtf8(e.Message()).c_str());
    }
    std::fflush(stdout);
    if (rounds && round == *rounds) break;
    for (auto slept = std::chrono::milliseconds(0); slept < period && !stop_requested;
         slept += std::chrono::milliseconds(50)) {
      std::this_thread::sleep_for(std::min(std::chrono::milliseconds(50), period - slept));
    }
  }
  platform::Print(stdout, "simulation ended\n");
  return 0;
}

int BadCommandLine(const std::string& why) {
  platform::Print(stderr, "triage-tool demo: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int RunDemoCommand(const Args& args) {
  if (args.empty()) return BadCommandLine("a sub-command is required");
  const std::string& command = args[0];
  try {
    if (command == "init") {
      if (args.size() != 2) return BadCommandLine("init takes one folder");
      return Init(args[1]);
    }
    if (command == "simulate") {
      if (args.size() < 2) return BadCommandLine("simulate needs the site's folder");
      double every = 5;
      std::optional<long> rounds;
      for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& option = args[i];
        if ((option != "--every" && option != "--rounds") || i + 1 == args.size()) {
          return BadCommandLine("unexpected argument '" + option + "'");
        }
        const std::string& value = args[++i];
        char* end = nullptr;
        if (option == "--every") {
          every = std::strtod(value.c_str(), &end);
          if (value.empty() || *end != '\0' || !(every > 0 && every <= 86400)) {
            return BadCommandLine("--every needs a number of seconds above 0");
          }
        } else {
          rounds = std::strtol(value.c_str(), &end, 10);
          if (value.empty() || *end != '\0' || *rounds < 1) {
            return BadCommandLine("--rounds needs a whole number above 0");
          }
        }
      }
      return Simulate(args[1], every, rounds);
    }
    return BadCommandLine("unknown sub-command '" + command + "'");
  } catch (const Error& e) {
    platform::Print(stderr, "triage-tool demo: %s\n", GbkToUtf8(e.Message()).c_str());
    return 1;
  } catch (const fs::filesystem_error& e) {
    platform::Print(stderr, "triage-tool demo: %s\n", e.what());
    return 1;
  }
}

}  // namespace triage::tools
