// Tests of SysLogin: the two-stage connect with its registrations and purge, and the user login
// check, against embedded HIS files (and once through the SQLite ODBC driver).

#include "login/SysLogin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "db/Catalogue.h"
#include "db/Database.h"
#include "login/SysLoginCredentials.h"
#include "platform/files.h"
#include "platform/netaddr.h"
#include "tests/support/deploy_keys.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/environment.h"
#include "tests/support/his_fixture.h"
#include "tests/support/legacy_encoder.h"
#include "ui/Application.h"

namespace triage {
namespace {

using test::HisEngine;
using test::HisFixture;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kCaption[] = "显示系统[101]";  // UTF-8; the program's InstanceName
// The keys of every login here, which the sites' texts are encoded with; their bootstrap
// defaults are the bootstrap account of the sites.
const DeploySettings kKeys = test::TestKeys();
const std::string kBootUser = kKeys.DefaultFirstName;
const std::string kBootPass = kKeys.DefaultFirstPass;
constexpr char kHisPass[] = "his-Pw9";

std::string Legacy(std::string_view secret) {
  return test::EncodeLegacyCredential(secret, kKeys);
}

std::string Utf8(std::string_view gbk) {
  return GbkToUtf8(gbk);
}
std::string Gbk(std::string_view utf8) {
  return Utf8ToGbk(utf8);
}

// ---- one login, run in a child process

// What a login left behind in the process that ran it.
struct Outcome {
  int result = 0;
  std::string escaped;  // message of an Error that left SystemLogin, UTF-8
  bool terminated = false;
  std::vector<ui::MessageBoxRecord> boxes;  // texts converted to UTF-8
  std::vector<int> waits;                   // milliseconds asked of platform::Sleep
  bool login_connected = false;
  bool his_connected = false;
  std::string his_session;  // "USERNAME|SID|serial#" of DBHis's session when connected
  std::string passthru;     // DBHis's "SQLPASSTHRU MODE"
  // When the bootstrap session stayed open and DBHis did not connect: the sessions the server
  // opened after the bootstrap one, that is the second stage's attempts. -1 otherwise.
  int sessions_after_bootstrap = -1;
};

class Wire {
 public:
  void Put(std::string_view text) {
    bytes_ += std::to_string(text.size()) + ":";
    bytes_.append(text);
  }
  void Put(int value) { Put(std::to_string(value)); }
  std::string Take() {
    const std::size_t colon = bytes_.find(':', at_);
    if (colon == std::string::npos) throw Error("truncated outcome");
    const std::size_t size = std::stoul(bytes_.substr(at_, colon - at_));
    std::string text = bytes_.substr(colon + 1, size);
    at_ = colon + 1 + size;
    return text;
  }
  int TakeInt() { return std::stoi(Take()); }
  std::string bytes_;
  std::size_t at_ = 0;
};

std::string Serialize(const Outcome& o) {
  Wire w;
  w.Put(o.result);
  w.Put(o.escaped);
  w.Put(o.terminated);
  w.Put(static_cast<int>(o.boxes.size()));
  for (const auto& box : o.boxes) {
    w.Put(box.caption);
    w.Put(box.text);
    w.Put(static_cast<int>(box.icon));
  }
  w.Put(static_cast<int>(o.waits.size()));
  for (int wait : o.waits) w.Put(wait);
  w.Put(o.login_connected);
  w.Put(o.his_connected);
  w.Put(o.his_session);
  w.Put(o.passthru);
  w.Put(o.sessions_after_bootstrap);
  return w.bytes_;
}

Outcome Parse(std::string bytes) {
  Wire w;
  w.bytes_ = std::move(bytes);
  Outcome o;
  o.result = w.TakeInt();
  o.escaped = w.Take();
  o.terminated = w.TakeInt() != 0;
  for (int n = w.TakeInt(); n > 0; --n) {
    ui::MessageBoxRecord box;
    box.caption = w.Take();
    box.text = w.Take();
    box.icon = static_cast<ui::MessageIcon>(w.TakeInt());
    o.boxes.push_back(box);
  }
  for (int n = w.TakeInt(); n > 0; --n) o.waits.push_back(w.TakeInt());
  o.login_connected = w.TakeInt() != 0;
  o.his_connected = w.TakeInt() != 0;
  o.his_session = w.Take();
  o.passthru = w.Take();
  o.sessions_after_bootstrap = w.TakeInt();
  return o;
}

// The folder of the site that RunLogin logs in to (GBK): LoginSite's while one lives.
std::string& SiteFolder() {
  static std::string folder;
  return folder;
}

struct LoginCall {
  std::string card = "0";
  std::string password = "*";
  std::string system = "Z";
  std::function<void()> before = {};  // runs in the child just before the login
  // The keys that go down with the call; none: the login reads Deploy.INI of its folder.
  std::optional<DeploySettings> keys = kKeys;
};

Outcome LoginHere(const LoginCall& call) {
  Outcome o;
  if (call.before) call.before();
  LoginEnvironment environment;
  environment.settings_folder = SiteFolder();
  environment.deploy = call.keys;
  environment.sleep = [&o](int ms) { o.waits.push_back(ms); };
  db::Connection login_db("Login");
  db::Connection his_db("His_DB");
  db::Query qry("Login");
  db::Query qry_cmd("His_DB");
  try {
    o.result = SystemLogin(login_db, his_db, qry, qry_cmd, call.system, Gbk(kCaption), call.card,
                           call.password, environment)
                   .Code();
  } catch (const Error& error) {
    o.escaped = Utf8(error.Message());
  }
  o.terminated = ui::App().Terminated();
  for (auto box : ui::App().TakeMessageBoxes()) {
    box.caption = Utf8(box.caption);
    box.text = Utf8(box.text);
    o.boxes.push_back(box);
  }
  o.login_connected = login_db.Connected();
  o.his_connected = his_db.Connected();
  o.passthru = his_db.Param("SQLPASSTHRU MODE");
  if (his_db.Connected()) {
    qry_cmd.SetSql({"select USERNAME,SID,\"serial#\" SERIAL from v$session"});
    qry_cmd.Open();
    o.his_session = qry_cmd.FieldAsString("USERNAME") + "|" + qry_cmd.FieldAsString("SID") + "|" +
                    qry_cmd.FieldAsString("SERIAL");
    qry_cmd.Close();
  }
  if (login_db.Connected() && !his_db.Connected()) {
    // The embedded server numbers its sessions (AUDSID) one after the other, failed logons
    // included.
    const auto audsid = [](db::Query& query) {
      query.SetSql({"select userenv('SESSIONID') AUDSID from dual"});
      query.Open();
      const int id = query.FieldAsInteger("AUDSID");
      query.Close();
      return id;
    };
    const int bootstrap = audsid(qry);
    db::Connection probe("Probe");
    for (const auto& [name, value] : login_db.Params()) probe.SetParam(name, value);
    probe.SetSettingsFolder(login_db.SettingsFolder());
    probe.SetKeepConnection(true);
    probe.SetConnected(true);
    db::Query probe_query("Probe");
    o.sessions_after_bootstrap = audsid(probe_query) - bootstrap - 1;
  }
  return o;
}

// The text form of the login's outcome here, a failure of the harness itself included.
std::string LoginOutcomeText(const LoginCall& call) {
  try {
    return Serialize(LoginHere(call));
  } catch (const std::exception& error) {
    Outcome o;
    o.escaped = std::string("test harness: ") + error.what();
    return Serialize(o);
  }
}

#ifdef _WIN32

// Windows has no fork: the login runs in this process, and what it may leave behind for the
// next case is put back afterwards: the request to end the application (its boxes are taken
// and its connections closed by LoginHere) and the server clock a case's `before` may set. The
// outcome goes through the same text form as from a child.
Outcome RunLogin(const LoginCall& call = {}) {
  const char* clock = std::getenv("TRIAGE_SYSDATE");
  const std::optional<std::string> saved_clock =
      clock ? std::optional<std::string>(clock) : std::nullopt;
  const std::string bytes = LoginOutcomeText(call);
  ui::App().CancelTerminate();
  if (saved_clock) {
    test::SetEnvironment("TRIAGE_SYSDATE", *saved_clock);
  } else {
    test::UnsetEnvironment("TRIAGE_SYSDATE");
  }
  return Parse(bytes);
}

#else

// Runs the login in a child process, so that its request to end the application, its boxes and
// its connections are its own and every case starts from a fresh application object.
Outcome RunLogin(const LoginCall& call = {}) {
  int fds[2];
  if (pipe(fds) != 0) throw Error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw Error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    const std::string bytes = LoginOutcomeText(call);
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) _exit(2);
      at += static_cast<std::size_t>(n);
    }
    _exit(0);  // no destructors: the scratch folder belongs to the parent
  }
  close(fds[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error("login child failed");
  return Parse(bytes);
}

#endif

// ---- a site: a HIS file, its settings folder and the accounts

class LoginSite {
 public:
  explicit LoginSite(HisEngine engine = HisEngine::kEmbedded) : engine_(engine) {
    his.Account(kBootUser, kBootPass).Account("HIS", kHisPass).Clock("2024-03-05 10:20:31");
    his.Rows("XT_DBMS00",
             "SJKYH0 | SYZT00 | SJKKL0 | SJKMM0\n"
             "his | 1 | " +
                 EncodeCredential("s4", kHisPass, kKeys) + " | " + Legacy("not-this-one") + "\n");
    his.Rows("XT_YYXT00", "XTDM00 | DLFS00 | MMXSF0\nZ | Z | 1\n");
    his.Rows("BM_YGBM00",
             "YGBH00 | XKH000 | CZBZ00 | YHKL00 | DLMM00\n"
             "1001 | A100 | 1 | " +
                 UserPasswordDigest(1001, "pw1", kKeys) + " | " + Legacy("old1") + "\n");
    // The session that inserted each log row, as the server knows it.
    his.Sql(
        "CREATE TABLE SEEN (SID INTEGER, BZ TEXT);"
        "CREATE TRIGGER SEEN_LOG AFTER INSERT ON XT_XTLJ00 BEGIN "
        "INSERT INTO SEEN VALUES (userenv('SID'), NEW.BZ0000); END;");
    main_ = {{"SERVERNAME", his.ServerName(engine)}, {"USERNAME", "HIS"}};
    first_login_ = "[MAIN]\nFirstName=" + EncodeCredential("n1", kBootUser, kKeys) +
                   "\nFirstPass=" + EncodeCredential("p1", kBootPass, kKeys) + "\n";
    SiteFolder() = Gbk(his.Dir().Path().string());
    Write();
  }
  ~LoginSite() { SiteFolder().clear(); }

  // Sets a key of Login.INI's MAIN section (UTF-8) and writes the file.
  LoginSite& Main(const std::string& key, const std::string& value) {
    for (auto& [k, v] : main_) {
      if (k == key) {
        v = value;
        return Write();
      }
    }
    main_.emplace_back(key, value);
    return Write();
  }
  // Replaces FirstLogin.INI; nothing removes it.
  LoginSite& FirstLogin(std::optional<std::string> content) {
    first_login_ = std::move(content);
    return Write();
  }
  LoginSite& LoginSection(const std::string& lines) {
    login_section_ = lines;
    return Write();
  }

  std::vector<std::string> LogRows() const {
    return his.Select(
        "select IP0000,XTDM00,PROGRAM,SID000,serial,LJRQ00,LJSJ00,BZ0000 from XT_XTLJ00 "
        "where LJRQ00>='20240305' order by rowid");
  }
  std::vector<std::string> SeenSids() const {
    return his.Select("select SID from SEEN order by rowid");
  }

  HisFixture his;

 private:
  LoginSite& Write() {
    std::string ini = "[MAIN]\n";
    for (const auto& [k, v] : main_) ini += k + "=" + v + "\n";
    ini += "[LOGIN]\n" + login_section_;
    std::filesystem::remove(his.Dir().File("FirstLogin.INI"));
    his.Dir().Write("Login.INI", Gbk(ini));
    if (first_login_) his.Dir().Write("FirstLogin.INI", Gbk(*first_login_));
    return *this;
  }

  HisEngine engine_;
  std::vector<std::pair<std::string, std::string>> main_;
  std::optional<std::string> first_login_;
  std::string login_section_;
};

std::string Digest0(std::string_view password) {
  return UserPasswordDigest(0, password, kKeys);
}

void ExpectNoSecret(const Outcome& o, const std::vector<std::string>& rows) {
  std::vector<std::string> texts = rows;
  for (const auto& box : o.boxes) texts.push_back(box.caption + box.text);
  for (const std::string& text : texts) {
    for (const std::string& secret : {std::string(kBootPass), std::string(kHisPass),
                                      kKeys.CredentialKey, kKeys.LegacyCredentialKey}) {
      EXPECT_THAT(text, Not(HasSubstr(secret)));
    }
  }
}

// ---- the whole login

class SuccessTest : public ::testing::TestWithParam<HisEngine> {
 protected:
  void SetUp() override { TRIAGE_SKIP_ODBC_UNDER_WINE(GetParam()); }
};

TEST_P(SuccessTest, RegistersBothSessionsAndLeavesDbHisOpenAsUsername) {
  LoginSite site(GetParam());
  const Outcome o = RunLogin();
  ASSERT_EQ(o.escaped, "");
  // Mode "Z" without auto-login and no user: -1, which the display counts as logged in.
  EXPECT_EQ(o.result, -1);
  EXPECT_TRUE(o.boxes.empty());
  EXPECT_FALSE(o.terminated);
  EXPECT_TRUE(o.waits.empty());
  EXPECT_FALSE(o.login_connected);
  ASSERT_TRUE(o.his_connected);
  EXPECT_EQ(o.passthru, "SHARED NOAUTOCOMMIT");

  const std::vector<std::string> rows = site.LogRows();
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string> sids = site.SeenSids();
  ASSERT_EQ(sids.size(), 2u);
  const std::string program = Utf8(platform::ExecutableName()) + "+" + kCaption;
  const std::string head = Utf8(LocalIpAddress()) + "|Z|" + program + "|";
  const std::string stamp = "|20240305|10:20:31|";
  // The bootstrap session: its own SID, and a serial# of its own.
  EXPECT_THAT(rows[0], StartsWith(head + sids[0] + "|"));
  EXPECT_THAT(rows[0], testing::EndsWith(stamp + kBootUser + "@0:" + Digest0("*")));
  // The HIS session: the one DBHis still holds, as USERNAME.
  const std::vector<std::string> session = [&] {
    std::vector<std::string> parts;
    std::stringstream in(o.his_session);
    for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
    return parts;
  }();
  ASSERT_EQ(session.size(), 3u);
  EXPECT_EQ(session[0], "HIS");
  EXPECT_EQ(sids[1], session[1]);
  EXPECT_EQ(rows[1], head + session[1] + "|" + session[2] + stamp + "HIS@0:0");
  EXPECT_NE(rows[0], rows[1]);
  ExpectNoSecret(o, rows);
}

INSTANTIATE_TEST_SUITE_P(Engines, SuccessTest,
                         ::testing::Values(HisEngine::kEmbedded, HisEngine::kOdbc),
                         [](const auto& info) { return test::HisEngineName(info.param); });

// A login of the live site in this process, with no user, whose stage reports are kept; its
// connections stay for the test. Only for logins that succeed: a failed one would ask this
// process's application to end.
struct InProcessLogin {
  int Run() {
    LoginEnvironment environment;
    environment.settings_folder = SiteFolder();
    environment.deploy = kKeys;
    environment.sleep = [](int) {};
    environment.report_stage = [this](std::string_view text) { told.push_back(Utf8(text)); };
    return SystemLogin(login_db, his_db, qry, qry_cmd, "Z", Gbk(kCaption), "0", "*", environment)
        .Code();
  }
  std::vector<std::string> told;  // UTF-8
  db::Connection login_db{"Login"};
  db::Connection his_db{"His_DB"};
  db::Query qry{"Login"};
  db::Query qry_cmd{"His_DB"};
};

// The session DBHis holds now: "SID|serial#".
std::string HisSession(db::Query& query) {
  query.SetSql({"select SID,\"serial#\" SERIAL from v$session"});
  query.Open();
  const std::string session = query.FieldAsString("SID") + "|" + query.FieldAsString("SERIAL");
  query.Close();
  return session;
}

TEST_P(SuccessTest, EachSessionMadeAgainAfterALostLinkWritesItsOwnRowAsTheLoginDid) {
  LoginSite site(GetParam());
  InProcessLogin login;
  std::vector<std::string>& told = login.told;
  db::Connection& his_db = login.his_db;
  db::Query display("His_DB");  // the display's own query, as frmDB.Query
  ASSERT_EQ(login.Run(), -1);
  ASSERT_TRUE(his_db.Connected());
  ASSERT_EQ(site.LogRows().size(), 2u);
  const std::string program = Utf8(platform::ExecutableName()) + "+" + kCaption;
  const std::string head = Utf8(LocalIpAddress()) + "|Z|" + program + "|";
  std::vector<std::string> sessions = {HisSession(display)};
  told.clear();

  // Two losses, each met by a read of the display at a later server time; the read goes on.
  for (const char* clock : {"2024-03-05 11:02:03", "2024-03-05 12:40:50"}) {
    SCOPED_TRACE(clock);
    test::SetEnvironment("TRIAGE_SYSDATE", clock);
    db::EngineTestAccess::DropLink(*his_db.Session());
    display.SetSql({"select CKBH00 from BM_CKBM00"});
    EXPECT_NO_THROW(display.Open());
    display.Close();
    sessions.push_back(HisSession(display));
    EXPECT_NE(sessions.back(), sessions[sessions.size() - 2]) << "a new session";
    const std::vector<std::string> rows = site.LogRows();
    ASSERT_EQ(rows.size(), sessions.size() + 1);
    const std::string when = std::string(clock).substr(11);
    EXPECT_EQ(rows.back(), head + sessions.back() + "|20240305|" + when + "|HIS@0:0");
    // Written by the new session itself.
    const std::vector<std::string> seen = site.SeenSids();
    EXPECT_EQ(seen.back(), sessions.back().substr(0, sessions.back().find('|')));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0], HasSubstr("registered (SID " + seen.back() + ")"));
    told.clear();
  }
  // Statements without a loss write nothing more.
  display.SetSql({"select CKBH00 from BM_CKBM00"});
  display.Open();
  display.Close();
  EXPECT_EQ(site.LogRows().size(), 4u);
  EXPECT_TRUE(told.empty());
  // No transaction is left open by the registrations: a write of another connection goes in.
  test::RunSqlOnFile(site.his.Path(), "update XT_YYXT00 set MMXSF0='0'");
}

TEST(ConnectAndRegister, ARegistrationThatFailsAfterALostLinkIsToldAndTheStatementGoesOn) {
  LoginSite site;
  InProcessLogin login;
  std::vector<std::string>& told = login.told;
  db::Connection& his_db = login.his_db;
  db::Query& qry_cmd = login.qry_cmd;
  ASSERT_EQ(login.Run(), -1);
  told.clear();
  site.his.Sql(
      "CREATE TRIGGER NO_LOG BEFORE INSERT ON XT_XTLJ00 BEGIN SELECT RAISE(ABORT, 'log is full'); "
      "END;");
  db::EngineTestAccess::DropLink(*his_db.Session());
  qry_cmd.SetSql({"select CKBH00 from BM_CKBM00"});
  EXPECT_NO_THROW(qry_cmd.Open());
  qry_cmd.Close();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0], HasSubstr("not registered"));
  EXPECT_THAT(told[0], HasSubstr("log is full"));
  EXPECT_EQ(site.LogRows().size(), 2u);
  test::RunSqlOnFile(site.his.Path(), "update XT_YYXT00 set MMXSF0='0'");
}

TEST(SystemLogin, BootstrapDefaultsStandInForMissingFirstLoginFileOrKeys) {
  struct Case {
    const char* name;
    std::optional<std::string> first_login;
  };
  const Case cases[] = {
      {"no file", std::nullopt},
      {"no section", "[OTHER]\nFirstName=x\n"},
      {"no FirstPass", "[MAIN]\nFirstName=" + EncodeCredential("q", kBootUser, kKeys) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginSite site;
    site.FirstLogin(c.first_login);
    const Outcome o = RunLogin();
    EXPECT_EQ(o.result, -1);
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(site.LogRows().size(), 2u);
  }
  // An empty FirstPass is taken as it is: an empty secret, which the server refuses.
  LoginSite site;
  site.FirstLogin("[MAIN]\nFirstName=" + EncodeCredential("q", kBootUser, kKeys) +
                  "\nFirstPass=\n");
  const Outcome o = RunLogin();
  EXPECT_EQ(o.result, -2);
  ASSERT_EQ(o.boxes.size(), 1u);
  EXPECT_EQ(o.boxes[0].text, "第一次连接数据库失败！");
}

// Every failure of the connect and registration: the box, the end request, what the log holds.
TEST(ConnectAndRegister, FailureTable) {
  struct Case {
    const char* name;
    std::function<void(LoginSite&)> arrange;
    LoginCall call;
    std::string box;       // UTF-8; empty: no box
    std::string box_tail;  // when set, the box is `box` followed by the engine's reason holding it
    bool terminated;
    std::size_t rows;
    bool his_connected;
  };
  const auto raise_on_note = [](const std::string& like) {
    return [like](LoginSite& site) {
      site.his.Sql("CREATE TRIGGER DENY BEFORE INSERT ON XT_XTLJ00 WHEN NEW.BZ0000 LIKE '" + like +
                   "' BEGIN SELECT RAISE(ABORT,'ORA-01031: insufficient privileges'); END;");
    };
  };
  const std::vector<Case> cases = {
      {"first stage",
       [](LoginSite& s) { s.his.Account(kBootUser, "changed"); },
       {},
       "第一次连接数据库失败！",
       "",
       true,
       0,
       false},
      {"server clock",
       {},
       {.before = [] { test::SetEnvironment("TRIAGE_SYSDATE", "not a time"); }},
       "意外错误，请查询网络是否正常！",
       "",
       true,
       0,
       false},
      {"first registration",
       raise_on_note("LOGINUSER@%"),
       {},
       "用户LOGINUSER 对HIS.XT_XTLJ00 没有Insert权限，请系统管理员赋权！",
       "",
       true,
       0,
       false},
      {"schema name refused",
       [](LoginSite& s) { s.Main("USERNAME", " X.T; drop table "); },
       {},
       "用户LOGINUSER 对X.T; drop table.XT_XTLJ00 没有Insert权限，请系统管理员赋权！",
       "",
       true,
       0,
       false},
      {"account store",
       [](LoginSite& s) { s.his.Sql("DROP TABLE XT_DBMS00"); },
       {},
       "无法打开表XT_DBMS00!",
       "XT_DBMS00",
       true,
       1,
       false},
      {"second stage",
       [](LoginSite& s) { s.his.Account("HIS", "changed"); },
       {},
       "数据库连接失败！",
       "ORA-01017",
       true,
       1,
       false},
      {"unknown card", {}, {.card = "Z999", .password = "x"}, "", "", false, 1, false},
      {"user lookup",
       [](LoginSite& s) { s.his.Sql("DROP TABLE BM_YGBM00"); },
       {.card = "A100", .password = "pw1"},
       "意外错误，无法连接数据库！",
       "",
       true,
       1,
       true},
      {"second registration", raise_on_note("HIS@%"), {}, "", "", true, 1, true},
      {"purge",
       [](LoginSite& s) {
         s.his.Clock("2024-03-05 12:34:56");
         s.his.Sql(
             "CREATE TRIGGER DENY BEFORE DELETE ON XT_XTLJ00 "
             "BEGIN SELECT RAISE(ABORT,'ORA-01031: insufficient privileges'); END;");
         s.his.Rows("XT_XTLJ00", "XTDM00 | LJRQ00\nZ | 20240301\n");
       },
       {},
       "",
       "",
       true,
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginSite site;
    if (c.arrange) c.arrange(site);
    const Outcome o = RunLogin(c.call);
    EXPECT_EQ(o.escaped, "");
    EXPECT_EQ(o.result, -2);
    EXPECT_EQ(o.terminated, c.terminated);
    if (c.box.empty()) {
      EXPECT_TRUE(o.boxes.empty());
    } else {
      ASSERT_EQ(o.boxes.size(), 1u);
      EXPECT_EQ(o.boxes[0].caption, kCaption);
      EXPECT_EQ(o.boxes[0].icon, ui::MessageIcon::kError);
      if (!c.box_tail.empty()) {
        // Followed directly by the engine's own reason.
        EXPECT_THAT(o.boxes[0].text, StartsWith(c.box));
        EXPECT_THAT(o.boxes[0].text.substr(c.box.size()), HasSubstr(c.box_tail));
      } else {
        EXPECT_EQ(o.boxes[0].text, c.box);
      }
    }
    const std::vector<std::string> rows = site.LogRows();
    EXPECT_EQ(rows.size(), c.rows);
    EXPECT_EQ(o.his_connected, c.his_connected);
    ExpectNoSecret(o, rows);
  }
}

TEST(ConnectAndRegister, SchemaNameThatIsNoIdentifierSendsNothing) {
  LoginSite site;
  site.Main("USERNAME", "X.T; drop table");
  // Any statement of the bootstrap session after the clock would land here first.
  site.his.Sql(
      "CREATE TRIGGER ANY_INSERT BEFORE INSERT ON XT_XTLJ00 "
      "BEGIN INSERT INTO SEEN VALUES (-1, 'insert ran'); END;");
  const Outcome o = RunLogin();
  EXPECT_EQ(o.result, -2);
  EXPECT_TRUE(o.terminated);
  EXPECT_TRUE(site.SeenSids().empty());
  EXPECT_EQ(site.his.Select("select count(*) from sqlite_master where name='XT_XTLJ00'"),
            std::vector<std::string>{"1"});
}

// The login given its settings folder and sleep uses those alone: it reads the site there,
// reaches the embedded HIS through a path relative to it, and waits through the given sleep.
TEST(ConnectAndRegister, ReadsTheFolderAndWaitsThroughTheSleepItIsGiven) {
  LoginSite site;
  site.Main("SERVERNAME", "sqlite:" + std::filesystem::path(site.his.Path()).filename().string());
  const Outcome connected = RunLogin();
  EXPECT_EQ(connected.escaped, "");
  EXPECT_EQ(connected.result, -1);
  EXPECT_TRUE(connected.his_connected);
  EXPECT_TRUE(connected.waits.empty());

  site.Main("LoginCount", "1").Main("LoginInterval", "3");
  site.his.Account(kBootUser, "changed");
  const Outcome refused = RunLogin();
  EXPECT_EQ(refused.result, -2);
  EXPECT_EQ(refused.waits, (std::vector<int>{3000, 3000}));
}

// The keys go down with the call and come before the folder's Deploy.INI, which the login reads
// only without them; given keys are checked before use as those of the file are.
TEST(ConnectAndRegister, UsesTheKeysItIsGivenElseThoseOfTheFoldersDeployIni) {
  LoginSite site;
  const Outcome without_file = RunLogin({.keys = std::nullopt});
  EXPECT_EQ(without_file.escaped, "Deploy.INI: key CredentialKey of section DEPLOY is missing");
  EXPECT_FALSE(without_file.his_connected);

  site.his.Dir().Write("Deploy.INI", test::DeployIniText(kKeys));
  const Outcome from_file = RunLogin({.keys = std::nullopt});
  EXPECT_EQ(from_file.escaped, "");
  EXPECT_EQ(from_file.result, -1);  // connected; card "0" names no user
  EXPECT_TRUE(from_file.his_connected);

  site.his.Dir().Write("Deploy.INI", "[DEPLOY]\r\nCredentialKey=Not-The-Site-1\r\n");
  const Outcome given = RunLogin();
  EXPECT_EQ(given.escaped, "");
  EXPECT_TRUE(given.his_connected);
  EXPECT_FALSE(RunLogin({.keys = std::nullopt}).his_connected);

  DeploySettings invalid = kKeys;
  invalid.LegacyOrder5 = "11234";
  const Outcome refused = RunLogin({.keys = invalid});
  EXPECT_THAT(refused.escaped, HasSubstr("LegacyOrder5"));
  EXPECT_THAT(refused.escaped, Not(HasSubstr("11234")));
  EXPECT_FALSE(refused.his_connected);
}

TEST(ConnectAndRegister, AttemptsAndWaitsFollowLoginCountAndLoginInterval) {
  struct Case {
    const char* count;
    const char* interval;
    std::vector<int> waits;
  };
  const Case cases[] = {
      {"1", "10", {10000, 10000}},
      {"0", "0", {2000, 2000}},
      {"-5", "1", {2000, 2000}},
      {"7", "-3", {2000, 2000, 2000, 2000, 2000, 2000}},
      {"7", "10", std::vector<int>(6, 10000)},
      {"$4", "2", {2000, 2000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.count) + "/" + c.interval);
    LoginSite site;
    site.Main("LoginCount", c.count).Main("LoginInterval", c.interval);
    site.his.Account(kBootUser, "changed");
    const Outcome o = RunLogin();
    EXPECT_EQ(o.result, -2);
    // No wait follows the last failed attempt: attempts are the waits plus one.
    EXPECT_EQ(o.waits, c.waits);
  }
  // The second stage makes as many attempts, one right after the other.
  const std::pair<const char*, int> second_stage[] = {{"1", 3}, {"0", 3}, {"-5", 3}, {"7", 7}};
  for (const auto& [count, attempts] : second_stage) {
    SCOPED_TRACE(std::string("second stage ") + count);
    LoginSite site;
    site.Main("LoginCount", count);
    site.his.Account("HIS", "changed");
    const Outcome o = RunLogin();
    EXPECT_EQ(o.result, -2);
    EXPECT_TRUE(o.waits.empty());
    EXPECT_EQ(o.sessions_after_bootstrap, attempts);
  }
}

TEST(ConnectAndRegister, InvalidLoginCountLeavesTheLoginBeforeAnyConnect) {
  LoginSite site;
  site.Main("LoginCount", "three");
  const Outcome o = RunLogin();
  EXPECT_EQ(o.escaped, "'three' is not a valid integer value");
  EXPECT_TRUE(o.boxes.empty());
  EXPECT_FALSE(o.terminated);
  EXPECT_FALSE(o.login_connected);
  EXPECT_TRUE(site.LogRows().empty());
}

// Where the HIS password comes from: SJKKL0 in the current format, else SJKMM0 in the old one.
TEST(ConnectAndRegister, StoredPasswordFormats) {
  struct Case {
    const char* name;
    std::string sql;         // run on the store before the login
    bool connects;           // else the second stage fails with the server's logon error
    const char* account_pw;  // the HIS account's password
  };
  const std::string old_form = Legacy(kHisPass);
  const Case cases[] = {
      {"current format", "", true, kHisPass},
      {"wrong current format",
       "UPDATE XT_DBMS00 SET SJKKL0='" + EncodeCredential("s", "nope", kKeys) + "'", false,
       kHisPass},
      {"empty SJKKL0", "UPDATE XT_DBMS00 SET SJKKL0='  ', SJKMM0='" + old_form + "'", true,
       kHisPass},
      {"null SJKKL0", "UPDATE XT_DBMS00 SET SJKKL0=NULL, SJKMM0='" + old_form + "'", true,
       kHisPass},
      {"store without SJKKL0",
       "ALTER TABLE XT_DBMS00 DROP COLUMN SJKKL0; UPDATE XT_DBMS00 SET SJKMM0='" + old_form + "'",
       true, kHisPass},
      {"no row", "DELETE FROM XT_DBMS00", false, kHisPass},
      {"row not in use", "UPDATE XT_DBMS00 SET SYZT00='0'", false, kHisPass},
      // Nothing stored decodes as the empty password, and the second stage tries it.
      {"no row, empty password", "DELETE FROM XT_DBMS00", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginSite site;
    site.his.Account("HIS", c.account_pw);
    if (!c.sql.empty()) site.his.Sql(c.sql);
    const Outcome o = RunLogin();
    EXPECT_EQ(o.escaped, "");
    EXPECT_TRUE(o.waits.empty());  // the second stage never waits
    if (c.connects) {
      EXPECT_EQ(o.result, -1);
      EXPECT_TRUE(o.boxes.empty());
      EXPECT_EQ(site.LogRows().size(), 2u);
    } else {
      EXPECT_EQ(o.result, -2);
      ASSERT_EQ(o.boxes.size(), 1u);
      EXPECT_THAT(o.boxes[0].text, StartsWith("数据库连接失败！"));
      EXPECT_THAT(o.boxes[0].text, HasSubstr("ORA-01017"));
      EXPECT_TRUE(o.login_connected);  // left as the failing step left it
      EXPECT_EQ(site.LogRows().size(), 1u);
    }
    ExpectNoSecret(o, site.LogRows());
  }
}

TEST(ConnectAndRegister, UserCardNoteCarriesTheDigestOfTheUsersNumber) {
  LoginSite site;
  site.his.Sql("UPDATE XT_YYXT00 SET DLFS00='0'");
  const Outcome o = RunLogin({.card = "a100", .password = "pw1"});
  EXPECT_EQ(o.result, 1001);
  EXPECT_TRUE(o.his_connected);
  const std::vector<std::string> rows = site.LogRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[0], testing::EndsWith(std::string("|LOGINUSER@a100:") + Digest0("pw1")));
  EXPECT_THAT(rows[1], testing::EndsWith("|HIS@a100:" + UserPasswordDigest(1001, "pw1", kKeys)));
  // A wrong password is found by the check after both registrations; DBHis is let go.
  const Outcome wrong = RunLogin({.card = "a100", .password = "pw2"});
  EXPECT_EQ(wrong.result, -4);
  EXPECT_FALSE(wrong.his_connected);
  EXPECT_FALSE(wrong.terminated);
}

TEST(PurgeConnectionLog, DecisionByServerTime) {
  const std::pair<const char*, bool> cases[] = {
      {"08:59:59", false}, {"09:00:00", true},  {"09:00:01", false}, {"12:34:56", true},
      {"13:00:00", false}, {"15:00:03", true},  {"23:59:57", false}, {"07:00:00", false},
      {"06:59:50", true},  {"14:59:59", false}, {"15:00:00", true},  {"00:00:06", true},
      {"", false},         {"12:00:0", false},
  };
  for (const auto& [sj, due] : cases) EXPECT_EQ(PurgeDue(sj), due) << sj;
}

TEST(PurgeConnectionLog, DeletesAtMost500RowsDatedThreeOrMoreDaysBack) {
  struct Case {
    const char* clock;
    int old_left;  // rows dated 20240302 or before that stay
  };
  const Case cases[] = {{"2024-03-05 12:34:56", 105}, {"2024-03-05 12:34:57", 605}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock);
    LoginSite site;
    site.his.Clock(c.clock);
    site.his.Sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<615) "
        "INSERT INTO XT_XTLJ00 (XTDM00, LJRQ00) SELECT 'Z', "
        "CASE WHEN i<=600 THEN '20240302' WHEN i<=605 THEN '20231231' ELSE '20240303' END FROM n");
    const Outcome o = RunLogin();
    EXPECT_EQ(o.result, -1);
    EXPECT_FALSE(o.terminated);
    EXPECT_EQ(site.his.Select("select count(*) from XT_XTLJ00 where LJRQ00<='20240302'"),
              std::vector<std::string>{std::to_string(c.old_left)});
    EXPECT_EQ(site.his.Select("select count(*) from XT_XTLJ00 where LJRQ00='20240303'"),
              std::vector<std::string>{"10"});
    EXPECT_EQ(site.LogRows().size(), 2u);
  }
}

// ---- the user check on an open HIS connection

// A HIS with staff, cards and one system row, and DBHis connected to it.
class CheckSite {
 public:
  // `mode` and `flag` are the system row's DLFS00 and MMXSF0 as SQL values; a flag of "drop"
  // removes the MMXSF0 and YHKL00 columns.
  CheckSite(const std::string& mode, const std::string& flag, const std::string& login_section) {
    his.Account("HIS", kHisPass);
    const std::string marker = kKeys.EmptyPasswordMarker;
    his.Sql(
        "INSERT INTO BM_YGBM00 (YGBH00, XKH000, CZBZ00, YHKL00, DLMM00) VALUES "
        "(1001, 'A100', '1', '" +
        UserPasswordDigest(1001, "pw1", kKeys) + "', '" + Legacy("old1") +
        "'), (1002, 'B200', '1', NULL, '" + Legacy("old2") +
        "'), "
        "(1003, 'C300', '1', NULL, '" +
        marker +
        "'), "
        "(1004, 'D400', '0', '" +
        UserPasswordDigest(1004, "pw4", kKeys) + "', '" + Legacy("old4") +
        "'), (1005, ' 0', '1', '" + UserPasswordDigest(1005, "pw5", kKeys) + "', NULL)");
    his.Sql("INSERT INTO IC_YHXX00 (YGBH00, ICKMM0, ZT0000) VALUES (1001, '" + Legacy("card1") +
            "', '1'), (1002, '" + Legacy("card2") + "', '0'), (1003, '" + Legacy("card3") +
            "', '1')");
    const bool drop = flag == "drop";
    his.Sql("INSERT INTO XT_YYXT00 VALUES ('Z', " + mode + ", " + (drop ? "NULL" : flag) +
            "), ('Y', " + mode + ", " + (drop ? "NULL" : flag) + "), ('8', " + mode + ", " +
            (drop ? "NULL" : flag) + ")");
    if (drop) {
      his.Sql("ALTER TABLE XT_YYXT00 DROP COLUMN MMXSF0; ALTER TABLE BM_YGBM00 DROP COLUMN YHKL00");
    } else {
      // A flag already "1" and a digest once stored are never written again.
      his.Sql(
          "CREATE TRIGGER FLAG_ONCE BEFORE UPDATE ON XT_YYXT00 WHEN OLD.MMXSF0='1' "
          "BEGIN SELECT RAISE(ABORT,'MMXSF0 written again'); END;"
          "CREATE TRIGGER DIGEST_ONCE BEFORE UPDATE ON BM_YGBM00 WHEN OLD.YHKL00 IS NOT NULL "
          "BEGIN SELECT RAISE(ABORT,'YHKL00 written again'); END;");
    }
    his.Dir().Write("Login.INI", Gbk("[LOGIN]\n" + login_section));
    environment.settings_folder = Gbk(his.Dir().Path().string());
    environment.deploy = kKeys;
    his.Configure(his_db, HisEngine::kEmbedded, "HIS", kHisPass);
    his_db.SetKeepConnection(true);  // as the login leaves it
    his_db.SetConnected(true);
    ui::App().TakeMessageBoxes();
  }

  HisFixture his;
  db::Connection his_db{"His_DB"};
  db::Query qry_cmd{"His_DB"};
  LoginEnvironment environment;  // the site's folder and the test's keys
};

LoginResult Accepted(int32_t number) {
  return LoginResult::Accepted(number);
}
LoginResult Refused(LoginStatus status) {
  return LoginResult::Refused(status);
}

TEST(LoginResult, TheNumericFormOfEveryStatus) {
  struct Case {
    LoginResult result;
    int code;
  };
  for (const Case& c :
       {Case{Accepted(1001), 1001}, Case{Refused(LoginStatus::kUnknownUser), -1},
        Case{Refused(LoginStatus::kNoSystemRow), -2}, Case{Refused(LoginStatus::kNotConnected), -2},
        Case{Refused(LoginStatus::kNoValidCard), -3},
        Case{Refused(LoginStatus::kWrongStaffPassword), -4},
        Case{Refused(LoginStatus::kWrongCardPassword), -5},
        Case{Refused(LoginStatus::kNoValidCardAlone), -6}}) {
    EXPECT_EQ(c.result.Code(), c.code);
    EXPECT_EQ(c.result.IsAccepted(), c.code > 0);
  }
}

TEST(CheckUserLogin, ResultsOverModesCardsFlagsAndPasswords) {
  const std::string d1001 = UserPasswordDigest(1001, "pw1", kKeys);
  const std::string auto_caption = "显示系统自动登录";
  const auto autologin = [](const std::string& card, const std::string& pass) {
    return "AUTOLOGIN=Y\nAUTOUSER=" + card + "\nAUTOPASS=" + pass + "\n";
  };
  struct Case {
    const char* name;
    std::string mode, flag;  // SQL values of DLFS00 and MMXSF0, or flag "drop"
    std::string system, card, password;
    LoginResult result;
    std::string flag_after;         // MMXSF0 of the system afterwards ("" when dropped)
    int staff = 0;                  // whose YHKL00 is checked afterwards
    std::string digest_after = "";  // "NULL" for none
    std::string box = "";           // the "算法升级" box's text, or none
    std::string login_section = "";
    std::string caption = "显示系统[101]";
  };
  const std::string upgraded = " 已经启用新密码算法，密码不变。";
  const std::vector<Case> cases = {
      {"no system row", "'0'", "'1'", "Q", "A100", "pw1", Refused(LoginStatus::kNoSystemRow), "1"},
      {"card 0, mode 0", "'0'", "'1'", "Z", "0", "*", Refused(LoginStatus::kUnknownUser), "1"},
      {"card 0, mode 1", "'1'", "'1'", "Z", "0", "*", Refused(LoginStatus::kNoValidCard), "1"},
      {"card 0, mode 2", "'2'", "'1'", "Z", "0", "*", Refused(LoginStatus::kNoValidCardAlone), "1"},
      {"card 0, mode Z", "'Z'", "'1'", "Z", "0", "*", Refused(LoginStatus::kUnknownUser), "1"},
      {"card 0, mode 7", "'7'", "'1'", "Z", "0", "*", Refused(LoginStatus::kUnknownUser), "1"},
      {"card 0, mode ' 1 '", "' 1 '", "'1'", "Z", "0", "*", Refused(LoginStatus::kNoValidCard),
       "1"},
      {"unknown mode", "'7'", "'1'", "Z", "A100", "pw1", Refused(LoginStatus::kUnknownUser), "1"},
      {"digest", "'0'", "'1'", "Z", "a100", "pw1", Accepted(1001), "1", 1001, d1001},
      {"digest, blanks", "'0'", "'1'", "Z", "A100", " pw1 ", Accepted(1001), "1", 1001, d1001},
      {"digest, wrong", "'0'", "'1'", "Z", "A100", "pw2", Refused(LoginStatus::kWrongStaffPassword),
       "1", 1001, d1001},
      {"inactive staff", "'0'", "'1'", "Z", "D400", "pw4", Refused(LoginStatus::kUnknownUser), "1"},
      {"unknown card", "'0'", "'1'", "Z", "Z999", "pw1", Refused(LoginStatus::kUnknownUser), "1"},
      {"card ' 0'", "'0'", "'1'", "Z", " 0", "pw5", Accepted(1005), "1"},
      {"old format upgrades", "'0'", "'0'", "Z", "B200", "old2", Accepted(1002), "1", 1002,
       UserPasswordDigest(1002, "old2", kKeys), "用户B200" + upgraded},
      {"old format, null flag", "'0'", "NULL", "Z", "B200", " old2", Accepted(1002), "1", 1002,
       UserPasswordDigest(1002, "old2", kKeys), "用户B200" + upgraded},
      {"old format, wrong", "'0'", "'0'", "Z", "B200", "old1",
       Refused(LoginStatus::kWrongStaffPassword), "0", 1002, "NULL"},
      {"empty password becomes the card", "'0'", "'0'", "Y", "C300", "", Accepted(1003), "1", 1003,
       UserPasswordDigest(1003, "C300", kKeys),
       "用户C300 已经启用新密码算法，原密码为空，新密码为C300。"},
      {"empty password, system 8", "'0'", "'0'", "8", "C300", "", Accepted(1003), "1", 1003,
       UserPasswordDigest(1003, "", kKeys), "用户C300" + upgraded},
      {"empty password, given one", "'0'", "'0'", "Y", "C300", "x",
       Refused(LoginStatus::kWrongStaffPassword), "0", 1003, "NULL"},
      {"no flag column: old format only", "'0'", "drop", "Z", "A100", "old1", Accepted(1001), ""},
      {"no flag column: digest unused", "'0'", "drop", "Z", "A100", "pw1",
       Refused(LoginStatus::kWrongStaffPassword), ""},
      {"card, digest", "'1'", "'1'", "Z", "A100", "pw1", Accepted(1001), "1", 1001, d1001},
      {"card, digest wrong", "'1'", "'1'", "Z", "A100", "card1",
       Refused(LoginStatus::kWrongCardPassword), "1"},
      {"card, old format", "'1'", "'0'", "Z", "A100", "card1", Accepted(1001), "1", 1001, d1001,
       "用户A100" + upgraded},
      {"card, old format upgrades", "'1'", "'0'", "Z", "C300", "card3", Accepted(1003), "1", 1003,
       UserPasswordDigest(1003, "card3", kKeys), "用户C300" + upgraded},
      {"card, old format wrong", "'1'", "'0'", "Z", "C300", "card1",
       Refused(LoginStatus::kWrongCardPassword), "0", 1003, "NULL"},
      {"card row not valid", "'1'", "'1'", "Z", "B200", "card2", Refused(LoginStatus::kNoValidCard),
       "1"},
      {"card, no flag column", "'1'", "drop", "Z", "A100", "card1",
       Refused(LoginStatus::kNoValidCard), ""},
      {"card alone", "'2'", "'0'", "Z", "A100", "anything", Accepted(1001), "0"},
      {"card alone, not valid", "'2'", "'1'", "Z", "B200", "",
       Refused(LoginStatus::kNoValidCardAlone), "1"},
      {"mode Z without auto-login", "'Z'", "'1'", "Z", "A100", "pw2",
       Refused(LoginStatus::kWrongStaffPassword), "1"},
      {"auto-login, digest as stored", "'Z'", "'1'", "Z", "A100", d1001, Accepted(1001), "1", 1001,
       d1001, "", autologin("A100", d1001), auto_caption},
      {"auto-login, plain password", "'Z'", "'1'", "Z", "A100", "pw1",
       Refused(LoginStatus::kWrongCardPassword), "1", 0, "", "", autologin("A100", "pw1"),
       auto_caption},
      {"auto-login needs the caption", "'Z'", "'1'", "Z", "A100", "pw1", Accepted(1001), "1", 0, "",
       "", autologin("A100", "pw1")},
      {"auto-login, old format as stored", "'Z'", "'0'", "Z", "B200", Legacy("old2"),
       Accepted(1002), "0", 1002, "NULL", "", autologin("B200", Legacy("old2")), auto_caption},
      {"auto-login, old format decoded", "'Z'", "'0'", "Z", "B200", "old2",
       Refused(LoginStatus::kWrongCardPassword), "0", 1002, "NULL", "", autologin("B200", "old2"),
       auto_caption},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSite site(c.mode, c.flag, c.login_section);
    LoginResult result;
    try {
      result = CheckUserLogin(site.qry_cmd, c.system, Gbk(c.card), Gbk(c.password), Gbk(c.caption),
                              site.environment);
    } catch (const Error& error) {
      ADD_FAILURE() << Utf8(error.Message());
    }
    EXPECT_EQ(result.status, c.result.status);
    EXPECT_EQ(result.number, c.result.number);
    const std::string system = c.system == "Q" ? "Z" : c.system;
    if (c.flag != "drop") {
      EXPECT_EQ(site.his.Select("select ifnull(MMXSF0,'NULL') from XT_YYXT00 where XTDM00='" +
                                system + "'"),
                std::vector<std::string>{c.flag_after});
    }
    if (c.staff != 0) {
      EXPECT_EQ(site.his.Select("select ifnull(YHKL00,'NULL') from BM_YGBM00 where YGBH00=" +
                                std::to_string(c.staff)),
                std::vector<std::string>{c.digest_after});
    }
    const std::vector<ui::MessageBoxRecord> boxes = ui::App().TakeMessageBoxes();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(Utf8(boxes[0].caption), "算法升级");
      EXPECT_EQ(Utf8(boxes[0].text), c.box);
      EXPECT_EQ(boxes[0].icon, ui::MessageIcon::kInformation);
    }
  }
}

TEST(AutoLoginInEffect, ReadsTheLoginSectionAtEachCall) {
  // 自动登录 in GBK, and a caption holding those bytes from the trail byte of 白 (B0 D7) on:
  // no character of the caption is 自.
  const std::string phrase = Gbk("自动登录");
  const std::string straddling = std::string("\xB0", 1) + phrase + "\xA1\xA1";
  struct Case {
    const char* name;
    std::string section, card, password, caption;
    bool in_effect;
  };
  const std::string on = "AUTOLOGIN=Y\nAUTOUSER=A100\nAUTOPASS=pw\n";
  const std::string caption = Gbk("分诊自动登录");
  const Case cases[] = {
      {"all given", on, "A100", "pw", caption, true},
      {"blanks trimmed", "AUTOLOGIN= Y \nAUTOUSER=' A100 '\nAUTOPASS=pw\n", " A100", "pw ", caption,
       true},
      {"lower-case y", "AUTOLOGIN=y\nAUTOUSER=A100\nAUTOPASS=pw\n", "A100", "pw", caption, false},
      {"other card", on, "a100", "pw", caption, false},
      {"other password", on, "A100", "PW", caption, false},
      {"caption without the phrase", on, "A100", "pw", Gbk("分诊显示"), false},
      {"phrase across characters", on, "A100", "pw", straddling, false},
      {"no section, empty card and password", "", "", "", caption, false},
  };
  ASSERT_EQ(straddling.substr(1, phrase.size()), phrase);
  ASSERT_EQ(static_cast<unsigned char>(phrase[0]), 0xD7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    dir.Write("Login.INI", "[LOGIN]\n" + c.section);
    LoginEnvironment environment;
    environment.settings_folder = Gbk(dir.Path().string());
    EXPECT_EQ(AutoLoginInEffect(c.card, c.password, c.caption, environment), c.in_effect);
  }
}

// ---- the log table's qualifier

TEST(RegistrationLines, SchemaQualifierIsAPlainOracleIdentifierOrNothing) {
  const std::pair<std::string, bool> names[] = {
      {"HIS", true},
      {"his_2$#", true},
      {std::string(30, 'A'), true},
      {"", false},
      {std::string(31, 'A'), false},
      {"1HIS", false},
      {"_HIS", false},
      {"HIS.T", false},
      {"X.T; drop table", false},
      {"HIS ", false},
      {"\"HIS\"", false},
      {Gbk("医院"), false},
  };
  for (const auto& [name, plain] : names) {
    EXPECT_EQ(IsPlainOracleIdentifier(name), plain) << name;
    if (!name.empty() && !plain) {
      EXPECT_THROW(RegistrationLines(db::Dialect::kOracle, name), Error) << name;
      EXPECT_THROW(RegistrationLines(db::Dialect::kSqlite, name), Error) << name;
    }
  }
  const auto oracle = db::StatementLines("LoginRegisterSession", db::Dialect::kOracle);
  std::vector<std::string> qualified = RegistrationLines(db::Dialect::kOracle, "HIS");
  ASSERT_EQ(qualified.size(), oracle.size());
  EXPECT_THAT(qualified[0], StartsWith("insert into HIS.XT_XTLJ00("));
  EXPECT_TRUE(std::equal(qualified.begin() + 1, qualified.end(), oracle.begin() + 1));
  EXPECT_EQ(RegistrationLines(db::Dialect::kOracle, ""), oracle);
  // The embedded HIS keeps one schema per file: the name is checked but names no schema.
  EXPECT_EQ(RegistrationLines(db::Dialect::kSqlite, "HIS"),
            db::StatementLines("LoginRegisterSession", db::Dialect::kSqlite));
}

TEST(LoginStatements, BothDialectsTakeTheSameParameters) {
  ASSERT_FALSE(db::LoginStatements().empty());
  for (const db::Statement& statement : db::LoginStatements()) {
    SCOPED_TRACE(std::string(statement.name));
    EXPECT_EQ(db::ParameterNames(db::StatementLines(statement.name, db::Dialect::kOracle)),
              db::ParameterNames(db::StatementLines(statement.name, db::Dialect::kSqlite)));
  }
  EXPECT_EQ(
      db::ParameterNames(db::StatementLines("LoginRegisterSession", db::Dialect::kOracle)),
      (std::vector<std::string>{"IP0000", "XTDM00", "CAPTION", "LJRQ00", "LJSJ00", "BZ0000"}));
}

// ---- the workstation's address

TEST(LocalIpAddress, FirstIpv4AddressOfTheHostName) {
  EXPECT_EQ(platform::Ipv4AddressOfHost("localhost"), "127.0.0.1");
  EXPECT_EQ(platform::Ipv4AddressOfHost("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(platform::Ipv4AddressOfHost("no-such-host.invalid"), "");
  EXPECT_EQ(platform::Ipv4AddressOfHost(""), "");
  const std::string local = LocalIpAddress();
  // Empty, or four decimal numbers of at most 255 with dots between.
  const std::regex dotted(
      "((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
      "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
  EXPECT_TRUE(local.empty() || std::regex_match(local, dotted)) << local;
}

}  // namespace
}  // namespace triage
