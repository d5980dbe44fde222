// SysLogin: two-stage connect, session registration in XT_XTLJ00 with its purge, and the
// login-mode and user check of the login component.

#include "login/SysLogin.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/error.h"
#include "base/gbk.h"
#include "base/ini.h"
#include "base/integer.h"
#include "base/text.h"
#include "db/Catalogue.h"
#include "login/SysLoginCredentials.h"
#include "platform/files.h"
#include "platform/netaddr.h"
#include "platform/secrets.h"
#include "platform/sleep.h"
#include "ui/Application.h"

#ifndef TRIAGE_DEFAULT_SERVERNAME
#error "TRIAGE_DEFAULT_SERVERNAME must name the built-in server alias"
#endif
#ifndef TRIAGE_DEFAULT_USERNAME
#error "TRIAGE_DEFAULT_USERNAME must name the built-in HIS schema owner"
#endif

namespace triage {
namespace {

// Section MAIN of Login.INI, as one run of ConnectAndRegister uses it.
struct MainSettings {
  std::string SERVERNAME;
  std::string USERNAME;  // as read; trimmed only where the log table is qualified
  int LoginCount = 3;
  int LoginIntervalMs = 10000;
  std::string LoginTimeout = "10";  // seconds, checked integer texts; below 0 counts as 0
  std::string QueryTimeout = "15";
  std::string settings_folder;  // where they were read; the connections keep it
};

// Section LOGIN of Login.INI, every value trimmed.
struct AutoLoginSettings {
  std::string AUTOLOGIN;
  std::string AUTOUSER;
  std::string AUTOPASS;
};

IniFile SettingsFile(std::string_view settings_folder, std::string_view name) {
  return platform::LoadIniFile(platform::JoinSettingsPath(
      settings_folder.empty() ? platform::SettingsFolder() : std::string(settings_folder), name));
}

// The default of a key of LoginIniKeys().
const std::string& DefaultOf(std::string_view section, std::string_view name) {
  for (const LoginIniKey& key : LoginIniKeys()) {
    if (key.section == section && key.name == name) return key.default_text;
  }
  throw Error("no login key " + std::string(name));
}

std::string ReadKey(const IniFile& ini, std::string_view section, std::string_view name) {
  return ini.ReadString(section, name, DefaultOf(section, name));
}

// Raises the conversion error of an invalid LoginCount, LoginInterval, LoginTimeout or
// QueryTimeout.
MainSettings ReadMainSettings(const std::string& settings_folder) {
  const IniFile ini = SettingsFile(settings_folder, "Login.INI");
  MainSettings main;
  main.settings_folder = settings_folder;
  main.SERVERNAME = ReadKey(ini, "MAIN", "SERVERNAME");
  main.USERNAME = ReadKey(ini, "MAIN", "USERNAME");
  main.LoginCount = LoginAttempts(ReadKey(ini, "MAIN", "LoginCount"));
  main.LoginIntervalMs = LoginWaitMs(ReadKey(ini, "MAIN", "LoginInterval"));
  // Each connection of the login gets them as its "LOGIN TIMEOUT" and "QUERY TIMEOUT".
  main.LoginTimeout = std::to_string(TimeoutSeconds(ReadKey(ini, "MAIN", "LoginTimeout")));
  main.QueryTimeout = std::to_string(TimeoutSeconds(ReadKey(ini, "MAIN", "QueryTimeout")));
  return main;
}

AutoLoginSettings ReadAutoLoginSettings(std::string_view settings_folder) {
  const IniFile ini = SettingsFile(settings_folder, "Login.INI");
  return {Trim(ReadKey(ini, "LOGIN", "AUTOLOGIN")), Trim(ReadKey(ini, "LOGIN", "AUTOUSER")),
          Trim(ReadKey(ini, "LOGIN", "AUTOPASS"))};
}

// The installation's keys for one login call: the environment's, else Deploy.INI of its folder,
// read when first needed and wiped when the call is done. Checked once before first use.
class LoginKeys {
 public:
  explicit LoginKeys(const LoginEnvironment& environment) : environment_(environment) {}
  ~LoginKeys() {
    if (read_) WipeDeploy(*read_);
  }
  LoginKeys(const LoginKeys&) = delete;
  LoginKeys& operator=(const LoginKeys&) = delete;

  const DeploySettings& Get() {
    if (environment_.deploy) {
      if (!checked_) ValidateDeploy(*environment_.deploy);
      checked_ = true;
      return *environment_.deploy;
    }
    if (!read_) read_ = LoadDeploy(environment_.settings_folder);
    return *read_;
  }

 private:
  const LoginEnvironment& environment_;
  std::optional<DeploySettings> read_;
  bool checked_ = false;
};

struct BootstrapAccount {
  std::string user;
  std::string password;
};

// FirstLogin.INI's encoded account; a missing file or key takes the deployment's default, so the
// deployment settings are read only when one is needed.
BootstrapAccount ReadBootstrapAccount(std::string_view settings_folder, LoginKeys& keys) {
  const IniFile ini = SettingsFile(settings_folder, "FirstLogin.INI");
  const auto encoded = [&](std::string_view key, const std::string DeploySettings::*salt,
                           const std::string DeploySettings::*plain) {
    if (ini.HasKey("MAIN", key)) return ini.ReadString("MAIN", key, "");
    const DeploySettings& deploy = keys.Get();
    return EncodeCredential(deploy.*salt, deploy.*plain, deploy);
  };
  const std::string name = encoded("FirstName", &DeploySettings::DefaultFirstNameSalt,
                                   &DeploySettings::DefaultFirstName);
  const std::string pass = encoded("FirstPass", &DeploySettings::DefaultFirstPassSalt,
                                   &DeploySettings::DefaultFirstPass);
  BootstrapAccount account;
  std::string unused_salt;
  DecodeCredential(name, unused_salt, account.user, keys.Get());
  DecodeCredential(pass, unused_salt, account.password, keys.Get());
  return account;
}

// Shows the component's error box, asks the application to end and gives ConnectAndRegister's
// result of a failed step.
bool Fail(std::string_view caption, std::string_view message) {
  LoginErrorBox(caption, message);
  ui::App().Terminate();
  return false;
}

// A failed step that shows nothing: the end is asked all the same.
bool FailSilently() {
  ui::App().Terminate();
  return false;
}

// Whether `text` holds `part` starting at a character boundary of the GBK text, so that a match
// never begins on the trail byte of a double-byte character.
bool ContainsGbk(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  for (std::size_t i = 0; i + part.size() <= text.size();) {
    if (text.compare(i, part.size(), part) == 0) return true;
    const auto byte = static_cast<unsigned char>(text[i]);
    i += (byte >= 0x81 && byte <= 0xFE && i + 1 < text.size()) ? 2 : 1;
  }
  return false;
}

bool AutoLoginApplies(const AutoLoginSettings& login, std::string_view UserCard,
                      std::string_view Password, std::string_view Caption) {
  return login.AUTOLOGIN == "Y" && login.AUTOUSER == Trim(UserCard) &&
         login.AUTOPASS == Trim(Password) && ContainsGbk(Caption, GBK("自动登录"));
}

void PrepareConnection(db::Connection& connection, const MainSettings& main) {
  connection.SetLoginPrompt(false);
  connection.SetKeepConnection(true);
  connection.SetParam("LOGIN TIMEOUT", main.LoginTimeout);
  connection.SetParam("QUERY TIMEOUT", main.QueryTimeout);
  connection.SetSettingsFolder(main.settings_folder);
}

// Both connect stages share the retry loop; they differ in what one attempt does and whether a
// wait follows a failure, made by `sleep` (platform::Sleep when empty). Returns the message of
// the last failure, or nothing.
template <typename Attempt>
std::optional<std::string> Retry(int count, int wait_ms, const std::function<void(int)>& sleep,
                                 Attempt attempt) {
  for (int i = 1;; ++i) {
    try {
      attempt();
      return std::nullopt;
    } catch (const Error& error) {
      if (i >= count) return error.Message();
      if (wait_ms <= 0) continue;
      if (sleep) {
        sleep(wait_ms);
      } else {
        platform::Sleep(wait_ms);
      }
    }
  }
}

// The server date and time of the session that runs `query`; empty texts when it has no row.
void ReadServerClock(db::Query& query, std::string& RQ, std::string& SJ) {
  query.Close();
  db::PrepareStatement(query, "LoginServerClock");
  query.Open();
  RQ.clear();
  SJ.clear();
  if (!query.Eof()) {
    RQ = Trim(query.FieldAsString("RQ"));
    SJ = Trim(query.FieldAsString("SJ"));
  }
  query.Close();
}

// The HIS account's stored password, decoded, and how it was found. Returns the message of
// the failed second lookup as `error`, or the password.
bool LookUpHisPassword(db::Query& query, std::string_view username, LoginKeys& keys,
                       std::string& password, std::string& error, StoredPassword* found = nullptr) {
  StoredPassword how;
  const auto open = [&](std::string_view statement) {
    query.Close();
    db::PrepareStatement(query, statement);
    query.SetParam("SJKYH0", UpperAscii(username));
    query.Open();
  };
  try {
    open("LoginPasswordLookup");
  } catch (const Error&) {
    // A store without the SJKKL0 column keeps the old format only.
    how.current_column = false;
    how.legacy = true;
    try {
      open("LoginPasswordLookupOld");
    } catch (const Error& second) {
      error = second.Message();
      return false;
    }
  }
  how.row = !query.Eof();
  std::string stored = how.row ? Trim(query.FieldAsString("SJKKL0")) : std::string();
  if (!how.legacy && stored.empty()) {
    how.legacy = true;
    stored = how.row ? Trim(query.FieldAsString("SJKMM0")) : std::string();
  }
  query.Close();
  if (!how.legacy) {
    std::string unused_salt;
    DecodeCredential(stored, unused_salt, password, keys.Get());
  } else {
    password = DecodeLegacyCredential(stored, keys.Get());
  }
  how.empty = password.empty();
  if (found) *found = how;
  return true;
}

// One attempt of the first stage: the bootstrap account on LoginDB, HisDB closed.
void ConnectBootstrap(db::Connection& LoginDB, db::Connection& HisDB, const MainSettings& main,
                      const BootstrapAccount& bootstrap) {
  LoginDB.SetConnected(false);
  LoginDB.SetParam("SERVER NAME", main.SERVERNAME);
  LoginDB.SetParam("USER NAME", bootstrap.user);
  LoginDB.SetParam("PassWord", bootstrap.password);
  PrepareConnection(LoginDB, main);
  HisDB.SetConnected(false);
  LoginDB.SetConnected(true);
}

// One attempt of the second stage: the HIS account on HisDB, then LoginDB closed.
void ConnectHis(db::Connection& LoginDB, db::Connection& HisDB, const MainSettings& main,
                const std::string& his_password) {
  HisDB.SetConnected(false);
  HisDB.SetParam("SQLPASSTHRU MODE", "SHARED NOAUTOCOMMIT");
  HisDB.SetParam("SERVER NAME", main.SERVERNAME);
  HisDB.SetParam("USER NAME", main.USERNAME);
  HisDB.SetParam("PassWord", his_password);
  PrepareConnection(HisDB, main);
  HisDB.SetConnected(true);
  LoginDB.SetConnected(false);
}

// The note of the HIS session's row. Returns false for a card without an active staff
// row; raises Error when the lookup fails.
bool HisSessionNote(db::Query& query, std::string_view username, std::string_view UserCard,
                    std::string_view Password, LoginKeys& keys, std::string& note) {
  if (Trim(UserCard) == "0") {
    note = std::string(username) + "@0:0";
    return true;
  }
  query.Close();
  db::PrepareStatement(query, "LoginUserLookup");
  query.SetParam("XKH000", UpperAscii(UserCard));
  query.Open();
  if (query.Eof()) return false;
  const int32_t number = query.FieldAsInteger("YGBH00");
  note = std::string(username) + "@" + std::string(UserCard) + ":" +
         UserPasswordDigest(number, Password, keys.Get());
  return true;
}

}  // namespace

bool IsPlainOracleIdentifier(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto follower = [&letter](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#';
  };
  return !name.empty() && name.size() <= 30 && letter(name.front()) &&
         std::all_of(name.begin() + 1, name.end(), follower);
}

std::vector<std::string> RegistrationLines(db::Dialect dialect, std::string_view schema) {
  std::vector<std::string> lines = db::StatementLines("LoginRegisterSession", dialect);
  if (schema.empty()) return lines;
  if (!IsPlainOracleIdentifier(schema)) {
    throw Error(GBK("模式名不是合法的标识符：") + std::string(schema));
  }
  if (dialect != db::Dialect::kOracle) return lines;
  static constexpr std::string_view kTable = "XT_XTLJ00";
  const std::size_t at = lines.empty() ? std::string::npos : lines.front().find(kTable);
  if (at == std::string::npos) throw Error("LoginRegisterSession names no XT_XTLJ00");
  lines.front().insert(at, std::string(schema) + ".");
  return lines;
}

void RegisterSession(db::Query& query, std::string_view schema, const SessionStamp& stamp,
                     std::string_view note) {
  query.Close();
  // Checked before the query's text changes, so a refused name sends nothing.
  const std::vector<std::string> lines = RegistrationLines(query.ConnectionDialect(), schema);
  query.SetSql(lines);
  query.SetParam("IP0000", LocalIpAddress());
  query.SetParam("XTDM00", stamp.SystemCode);
  query.SetParam("CAPTION", Trim(stamp.Caption));
  query.SetParam("LJRQ00", stamp.RQ);
  query.SetParam("LJSJ00", stamp.SJ);
  query.SetParam("BZ0000", Trim(note));
  query.ExecSQL();
  query.Close();
  RunRawSql(query, "Commit");
}

bool PurgeDue(std::string_view SJ) {
  if (SJ >= "07" && SJ <= "09") return false;
  if (SJ >= "13" && SJ <= "15") return false;
  return SJ.size() >= 8 && (SJ[7] == '0' || SJ[7] == '3' || SJ[7] == '6');
}

bool PurgeConnectionLog(db::Query& CommandQuery, std::string_view SJ) {
  if (!PurgeDue(SJ)) return true;
  try {
    CommandQuery.Close();
    db::PrepareStatement(CommandQuery, "LoginPurge");
    CommandQuery.ExecSQL();
    RunRawSql(CommandQuery, "Commit");
  } catch (const Error&) {
    RunRawSql(CommandQuery, "RollBack");
    return FailSilently();
  }
  return true;
}

namespace {

void ReportStage(const LoginEnvironment& environment, std::string_view text) {
  if (environment.report_stage) environment.report_stage(text);
}

// `text` with every occurrence of `secret` (when not empty) replaced by "***": a driver's
// message may quote what it was given.
std::string WithoutSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

// Wipes the bootstrap account's decoded password when the login ends, whichever way (the
// first connection's own copy is the caller's to wipe).
class BootstrapWipe {
 public:
  explicit BootstrapWipe(BootstrapAccount& account) : account_(account) {}
  ~BootstrapWipe() { platform::WipeSecret(account_.password); }
  BootstrapWipe(const BootstrapWipe&) = delete;
  BootstrapWipe& operator=(const BootstrapWipe&) = delete;

 private:
  BootstrapAccount& account_;
};

// Registers each new session of `HisDB` made after a lost link as the login registered the
// first: the same system code, program tag and note, stamped with the server clock of the new
// session, and tells `report` (when given) the outcome. A failed registration is rolled back
// and told, and the statement that met the loss goes on: the display must not lose its data
// over a log row.
void RegisterAgainOnRelink(db::Connection& HisDB, SessionStamp stamp, std::string note,
                           std::function<void(std::string_view)> report) {
  const std::string name = HisDB.DatabaseName();
  HisDB.SetRelinkHook([name, stamp = std::move(stamp), note = std::move(note),
                       report = std::move(report)]() mutable {
    db::Query query(name);
    try {
      query.Close();
      db::PrepareStatement(query, "LoginServerClock");
      query.Open();
      std::string sid;
      if (!query.Eof()) {
        stamp.RQ = Trim(query.FieldAsString("RQ"));
        stamp.SJ = Trim(query.FieldAsString("SJ"));
        sid = Trim(query.FieldAsString("SID"));
      }
      query.Close();
      RegisterSession(query, "", stamp, note);
      if (report)
        report("login: HIS session made again after a lost link, registered (SID " + sid + ")");
    } catch (const Error& error) {
      try {
        RunRawSql(query, "RollBack");
      } catch (const Error&) {
        // The link is gone again; the next reconnect registers anew.
      }
      if (report) {
        report("login: HIS session made again after a lost link, not registered: " +
               error.Message());
      }
    }
  });
}

// ConnectAndRegister with the keys of the caller's login.
bool ConnectAndRegisterWith(LoginKeys& keys, db::Connection& LoginDB, db::Connection& HisDB,
                            db::Query& SessionQuery, db::Query& CommandQuery,
                            std::string_view SystemCode, std::string_view Caption,
                            std::string_view UserCard, std::string_view Password,
                            const LoginEnvironment& environment) {
  // Settings, read anew for every login.
  const std::string& folder = environment.settings_folder;
  const MainSettings main = ReadMainSettings(folder);
  BootstrapAccount bootstrap = ReadBootstrapAccount(folder, keys);
  const BootstrapWipe wipe(bootstrap);

  // First stage: the bootstrap account.
  const auto first_failure = Retry(main.LoginCount, main.LoginIntervalMs, environment.sleep,
                                   [&] { ConnectBootstrap(LoginDB, HisDB, main, bootstrap); });
  if (first_failure) {
    // Why, in the driver's or server's words (refused, timed out, wrong password, no such
    // driver or data source).
    ReportStage(environment, "login stage 1 (bootstrap account): not connected: " +
                                 WithoutSecret(*first_failure, bootstrap.password));
    return Fail(Caption, GBK("第一次连接数据库失败！"));
  }
  ReportStage(environment, "login stage 1 (bootstrap account): connected");

  // The server clock stamps both rows.
  SessionStamp stamp{std::string(SystemCode), std::string(Caption), {}, {}};
  try {
    ReadServerClock(SessionQuery, stamp.RQ, stamp.SJ);
  } catch (const Error&) {
    return Fail(Caption, GBK("意外错误，请查询网络是否正常！"));
  }

  // The bootstrap session, in the HIS schema's log. The note carries the password's digest
  // only.
  const std::string schema = Trim(main.USERNAME);
  const std::string first_note = bootstrap.user + "@" + std::string(UserCard) + ":" +
                                 UserPasswordDigest(0, Password, keys.Get());
  const std::string no_insert_right = GBK("用户") + bootstrap.user + GBK(" 对") + schema +
                                      GBK(".XT_XTLJ00 没有Insert权限，请系统管理员赋权！");
  if (!IsPlainOracleIdentifier(schema)) {
    // Refused before any statement is sent: there is nothing to roll back.
    return Fail(Caption, no_insert_right);
  }
  try {
    RegisterSession(SessionQuery, schema, stamp, first_note);
  } catch (const Error&) {
    ReportStage(environment, "login: bootstrap session not registered");
    RunRawSql(SessionQuery, "RollBack");
    return Fail(Caption, no_insert_right);
  }
  ReportStage(environment, "login: bootstrap session registered");

  // The HIS account's password from the account store.
  std::string his_password;
  std::string lookup_error;
  if (!LookUpHisPassword(SessionQuery, main.USERNAME, keys, his_password, lookup_error)) {
    ReportStage(environment, "login: HIS account's password not read");
    return Fail(Caption, GBK("无法打开表XT_DBMS00!") + lookup_error);
  }

  // Second stage: the HIS account; no wait between attempts. A session of an earlier login is
  // not registered again unless this login succeeds.
  HisDB.SetRelinkHook(nullptr);
  const auto second_failure = Retry(main.LoginCount, 0, environment.sleep,
                                    [&] { ConnectHis(LoginDB, HisDB, main, his_password); });
  const std::string second_reason =
      second_failure ? WithoutSecret(*second_failure, his_password) : std::string();
  platform::WipeSecret(his_password);  // the HIS connection keeps its own copy for reconnecting
  if (second_failure) {
    ReportStage(environment, "login stage 2 (HIS account): not connected: " + second_reason);
    return Fail(Caption, GBK("数据库连接失败！") + second_reason);
  }
  ReportStage(environment, "login stage 2 (HIS account): connected");

  // The user behind a real card.
  std::string second_note;
  try {
    if (!HisSessionNote(CommandQuery, main.USERNAME, UserCard, Password, keys, second_note)) {
      CommandQuery.Close();
      HisDB.SetConnected(false);
      return false;
    }
  } catch (const Error&) {
    return Fail(Caption, GBK("意外错误，无法连接数据库！"));
  }

  // The HIS session, in the log of its own schema.
  try {
    RegisterSession(CommandQuery, "", stamp, second_note);
  } catch (const Error&) {
    RunRawSql(CommandQuery, "RollBack");
    return FailSilently();
  }

  // The purge of old log rows, now and then.
  if (!PurgeConnectionLog(CommandQuery, stamp.SJ)) return false;
  CommandQuery.Close();
  RegisterAgainOnRelink(HisDB, stamp, second_note, environment.report_stage);
  return true;
}

}  // namespace

bool ConnectAndRegister(db::Connection& LoginDB, db::Connection& HisDB, db::Query& SessionQuery,
                        db::Query& CommandQuery, std::string_view SystemCode,
                        std::string_view Caption, std::string_view UserCard,
                        std::string_view Password, const LoginEnvironment& environment) {
  LoginKeys keys(environment);
  return ConnectAndRegisterWith(keys, LoginDB, HisDB, SessionQuery, CommandQuery, SystemCode,
                                Caption, UserCard, Password, environment);
}

ConnectTrial ConnectWithoutRegistering(db::Connection& LoginDB, db::Connection& HisDB,
                                       db::Query& SessionQuery,
                                       const LoginEnvironment& environment) {
  const std::string& folder = environment.settings_folder;
  LoginKeys keys(environment);
  const MainSettings main = ReadMainSettings(folder);
  // The same wipes as the display's login: the decoded passwords go however the trial ends,
  // and no failure text carries them.
  BootstrapAccount bootstrap = ReadBootstrapAccount(folder, keys);
  const BootstrapWipe wipe(bootstrap);
  ConnectTrial trial;
  trial.bootstrap_user = bootstrap.user;
  trial.his_user = main.USERNAME;

  const auto first_failure = Retry(main.LoginCount, main.LoginIntervalMs, environment.sleep,
                                   [&] { ConnectBootstrap(LoginDB, HisDB, main, bootstrap); });
  if (first_failure) {
    trial.failure = WithoutSecret(*first_failure, bootstrap.password);
    return trial;
  }
  trial.reached = ConnectTrial::Stage::kBootstrap;

  try {
    ReadServerClock(SessionQuery, trial.RQ, trial.SJ);
  } catch (const Error& error) {
    trial.failure = error.Message();
    return trial;
  }
  trial.reached = ConnectTrial::Stage::kServerClock;

  std::string his_password;
  if (!LookUpHisPassword(SessionQuery, main.USERNAME, keys, his_password, trial.failure,
                         &trial.password)) {
    platform::WipeSecret(his_password);
    return trial;
  }
  trial.reached = ConnectTrial::Stage::kPasswordLookup;

  const auto second_failure = Retry(main.LoginCount, 0, environment.sleep,
                                    [&] { ConnectHis(LoginDB, HisDB, main, his_password); });
  if (second_failure) trial.failure = WithoutSecret(*second_failure, his_password);
  platform::WipeSecret(his_password);  // the HIS connection keeps its own copy for reconnecting
  if (second_failure) return trial;
  trial.reached = ConnectTrial::Stage::kHis;
  return trial;
}

const std::vector<LoginIniKey>& LoginIniKeys() {
  static const std::vector<LoginIniKey> keys = {
      {"MAIN", "SERVERNAME", Utf8ToGbk(TRIAGE_DEFAULT_SERVERNAME)},
      {"MAIN", "USERNAME", Utf8ToGbk(TRIAGE_DEFAULT_USERNAME)},
      {"MAIN", "LoginCount", "3", false, true},
      {"MAIN", "LoginInterval", "10", false, true, "s"},
      {"MAIN", "LoginTimeout", "10", false, true, "s"},
      {"MAIN", "QueryTimeout", "15", false, true, "s"},
      {"MAIN", "StatusFile", ""},
      {"LOGIN", "AUTOLOGIN", "N"},
      {"LOGIN", "AUTOUSER", ""},
      {"LOGIN", "AUTOPASS", "", true},
  };
  return keys;
}

int LoginAttempts(std::string_view text) {
  return std::max(StrToInt(text), 3);
}

int TimeoutSeconds(std::string_view text) {
  return std::max(StrToInt(text), 0);
}

int LoginWaitMs(std::string_view text) {
  // In 64 bits: a large interval must not wrap around into a short or negative wait.
  const int64_t ms = int64_t{StrToInt(text)} * 1000;
  return static_cast<int>(std::clamp<int64_t>(ms, 2000, std::numeric_limits<int32_t>::max()));
}

bool AutoLoginInEffect(std::string_view UserCard, std::string_view Password,
                       std::string_view Caption, const LoginEnvironment& environment) {
  return AutoLoginApplies(ReadAutoLoginSettings(environment.settings_folder), UserCard, Password,
                          Caption);
}

int LoginResult::Code() const {
  switch (status) {
    case LoginStatus::kAccepted:
      return number;
    case LoginStatus::kUnknownUser:
      return -1;
    case LoginStatus::kNoSystemRow:
    case LoginStatus::kNotConnected:
      return -2;
    case LoginStatus::kNoValidCard:
      return -3;
    case LoginStatus::kWrongStaffPassword:
      return -4;
    case LoginStatus::kWrongCardPassword:
      return -5;
    case LoginStatus::kNoValidCardAlone:
      return -6;
  }
  return -2;
}

namespace {

// The login mode of a system: DLFS00 and its password-format flag MMXSF0 ("-1" when the store
// has no such column), both trimmed.
struct SystemMode {
  std::string mode;
  std::string flag;
};

std::optional<SystemMode> LookUpSystemMode(db::Query& query, std::string_view SystemCode) {
  const auto open_mode = [&](std::string_view statement) {
    query.Close();
    db::PrepareStatement(query, statement);
    query.SetParam("XTDM00", SystemCode);
    query.Open();
  };
  try {
    open_mode("LoginMode");
  } catch (const Error&) {
    open_mode("LoginModeWithoutFlag");
  }
  std::optional<SystemMode> found;
  if (!query.Eof()) {
    found = SystemMode{Trim(query.FieldAsString("DLFS00")), Trim(query.FieldAsString("MMXSF0"))};
  }
  query.Close();
  return found;
}

// The refusal of card "0" and of a user without a row, by login mode.
LoginStatus NoUser(std::string_view mode) {
  if (mode == "1") return LoginStatus::kNoValidCard;
  if (mode == "2") return LoginStatus::kNoValidCardAlone;
  return LoginStatus::kUnknownUser;
}

bool StaffMode(std::string_view mode) {
  return mode == "0" || mode == "Z";
}

// The user's row: employee number, password digest (YHKL00) and old password form (DLMM00).
struct UserRow {
  int32_t number = 0;
  std::string digest;
  std::string old_form;
};

// Nothing when the card has no row or the lookup fails.
std::optional<UserRow> LookUpUser(db::Query& query, const SystemMode& system,
                                  std::string_view UserCard) {
  try {
    query.Close();
    db::PrepareStatement(query, !StaffMode(system.mode) ? "LoginCardUser"
                                : system.flag == "-1"   ? "LoginStaffUserWithoutDigest"
                                                        : "LoginStaffUser");
    query.SetParam("XKH000", UpperAscii(UserCard));
    query.Open();
    if (query.Eof()) return std::nullopt;
    return UserRow{query.FieldAsInteger("YGBH00"), Trim(query.FieldAsString("YHKL00")),
                   Trim(query.FieldAsString("DLMM00"))};
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Whether the password is checked against the digest rather than the old form.
bool DigestPath(const SystemMode& system, const UserRow& user) {
  return (system.mode == "1" && system.flag == "1") || (system.mode == "0" && !user.digest.empty());
}

bool PasswordMatches(const SystemMode& system, const UserRow& user, std::string_view Password,
                     LoginKeys& keys) {
  if (DigestPath(system, user)) {
    return Trim(UserPasswordDigest(user.number, Password, keys.Get())) == Trim(user.digest);
  }
  const std::string decoded = user.old_form == keys.Get().EmptyPasswordMarker
                                  ? std::string()
                                  : DecodeLegacyCredential(user.old_form, keys.Get());
  return Trim(decoded) == Trim(Password);
}

// An accepted login moves the system to the digest flag and the user from the old password
// form to the digest, telling the user so.
void WriteBack(db::Query& query, const SystemMode& system, const UserRow& user,
               std::string_view SystemCode, std::string_view UserCard, std::string_view Password,
               LoginKeys& keys) {
  if (system.flag != "-1" && system.flag != "1") {
    RunCatalogueStatement(query, "LoginSetDigestFlag", {{"XTDM00", std::string(SystemCode)}});
    RunRawSql(query, "COMMIT");
  }
  if (DigestPath(system, user) || system.flag == "-1") return;
  std::string new_password = Trim(Password);
  if (new_password.empty() && system.mode == "0" && SystemCode != "8" && SystemCode != "Z") {
    new_password = Trim(UserCard);
  }
  RunCatalogueStatement(
      query, "LoginStoreDigest",
      {{"YHKL00", Trim(UserPasswordDigest(user.number, new_password, keys.Get()))},
       {"YGBH00", {}, user.number, true}});
  RunRawSql(query, "commit");
  const std::string tail = (new_password == UserCard && system.mode == "0")
                               ? GBK("原密码为空，新密码为") + new_password + GBK("。")
                               : GBK("密码不变。");
  LoginMessageBox(GBK("算法升级"),
                  GBK("用户") + std::string(UserCard) + GBK(" 已经启用新密码算法，") + tail, 2);
}

// CheckUserLogin with the keys of the caller's login.
LoginResult CheckUserLoginWith(LoginKeys& keys, db::Query& CommandQuery,
                               std::string_view SystemCode, std::string_view UserCard,
                               std::string_view Password, std::string_view Caption,
                               const LoginEnvironment& environment) {
  const AutoLoginSettings login = ReadAutoLoginSettings(environment.settings_folder);
  const bool auto_login = AutoLoginApplies(login, UserCard, Password, Caption);

  std::optional<SystemMode> system = LookUpSystemMode(CommandQuery, SystemCode);
  if (!system) return LoginResult::Refused(LoginStatus::kNoSystemRow);
  // Mode "Z" without auto-login is the staff mode "0".
  if (system->mode == "Z" && !auto_login) system->mode = "0";
  if (UserCard == "0") return LoginResult::Refused(NoUser(system->mode));
  const std::string& mode = system->mode;
  if (mode != "0" && mode != "1" && mode != "2" && mode != "Z") {
    return LoginResult::Refused(LoginStatus::kUnknownUser);
  }

  const std::optional<UserRow> user = LookUpUser(CommandQuery, *system, UserCard);
  if (!user) return LoginResult::Refused(NoUser(mode));
  // Auto-login compares the stored text as it is, without decoding.
  if (auto_login && mode == "Z") {
    const std::string& stored = system->flag == "1" ? user->digest : user->old_form;
    return login.AUTOPASS == stored ? LoginResult::Accepted(user->number)
                                    : LoginResult::Refused(LoginStatus::kWrongCardPassword);
  }
  // The card row alone admits the user.
  if (mode == "2") return LoginResult::Accepted(user->number);
  if (!PasswordMatches(*system, *user, Password, keys)) {
    return LoginResult::Refused(mode == "0" ? LoginStatus::kWrongStaffPassword
                                            : LoginStatus::kWrongCardPassword);
  }
  WriteBack(CommandQuery, *system, *user, SystemCode, UserCard, Password, keys);
  return LoginResult::Accepted(user->number);
}

}  // namespace

LoginResult CheckUserLogin(db::Query& CommandQuery, std::string_view SystemCode,
                           std::string_view UserCard, std::string_view Password,
                           std::string_view Caption, const LoginEnvironment& environment) {
  LoginKeys keys(environment);
  return CheckUserLoginWith(keys, CommandQuery, SystemCode, UserCard, Password, Caption,
                            environment);
}

LoginResult SystemLogin(db::Connection& LoginDB, db::Connection& HisDB, db::Query& SessionQuery,
                        db::Query& CommandQuery, std::string_view SystemCode,
                        std::string_view Caption, std::string_view UserCard,
                        std::string_view Password, const LoginEnvironment& environment) {
  // One reading of the keys serves both steps.
  LoginKeys keys(environment);
  if (!ConnectAndRegisterWith(keys, LoginDB, HisDB, SessionQuery, CommandQuery, SystemCode, Caption,
                              UserCard, Password, environment)) {
    return LoginResult::Refused(LoginStatus::kNotConnected);
  }
  const LoginResult result =
      CheckUserLoginWith(keys, CommandQuery, SystemCode, UserCard, Password, Caption, environment);
  ReportStage(environment, "login check: result " + std::to_string(result.Code()));
  // An employee number of 0 or less admits nobody.
  const bool admitted = result.IsAccepted() && result.number > 0;
  if (!admitted && UserCard != "0") HisDB.SetConnected(false);
  return result;
}

std::string LocalIpAddress() {
  return platform::LocalIpv4Address();
}

void LoginMessageBox(std::string_view Caption, std::string_view Text, int Kind) {
  const ui::MessageIcon icon = Kind == 0   ? ui::MessageIcon::kWarning
                               : Kind == 1 ? ui::MessageIcon::kError
                               : Kind == 2 ? ui::MessageIcon::kInformation
                                           : ui::MessageIcon::kNone;
  ui::App().MessageBox(Caption, Text, icon);
}

void LoginErrorBox(std::string_view Caption, std::string_view Text) {
  LoginMessageBox(Caption, Text, 1);
}

void RunRawSql(db::Query& query, std::string_view sql) {
  query.Close();
  query.ClearSql();
  query.AddLine(sql);
  query.ExecSQL();
}

void RunCatalogueStatement(db::Query& query, std::string_view name,
                           const std::vector<SqlParam>& params) {
  query.Close();
  db::PrepareStatement(query, name);
  for (const SqlParam& param : params) {
    if (param.is_integer) {
      query.SetParam(param.name, param.integer);
    } else {
      query.SetParam(param.name, param.text);
    }
  }
  query.ExecSQL();
}

}  // namespace triage
