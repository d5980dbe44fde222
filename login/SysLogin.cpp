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
};

// Section LOGIN of Login.INI, every value trimmed.
struct AutoLoginSettings {
  std::string AUTOLOGIN;
  std::string AUTOUSER;
  std::string AUTOPASS;
};

IniFile SettingsFile(std::string_view name) {
  return platform::LoadIniFile(platform::JoinSettingsPath(platform::SettingsFolder(), name));
}

}  // namespace

ConnectionTimeouts ReadConnectionTimeouts() {
  const IniFile ini = SettingsFile("Login.INI");
  return {std::max(StrToInt(ini.ReadString("MAIN", "LoginTimeout", "10")), 0),
          std::max(StrToInt(ini.ReadString("MAIN", "QueryTimeout", "15")), 0)};
}

namespace {

// Raises the conversion error of an invalid LoginCount, LoginInterval, LoginTimeout or
// QueryTimeout.
MainSettings ReadMainSettings() {
  const IniFile ini = SettingsFile("Login.INI");
  MainSettings main;
  main.SERVERNAME = ini.ReadString("MAIN", "SERVERNAME", Utf8ToGbk(TRIAGE_DEFAULT_SERVERNAME));
  main.USERNAME = ini.ReadString("MAIN", "USERNAME", Utf8ToGbk(TRIAGE_DEFAULT_USERNAME));
  main.LoginCount = std::max(StrToInt(ini.ReadString("MAIN", "LoginCount", "3")), 3);
  // In 64 bits: a large interval must not wrap around into a short or negative wait.
  const int64_t interval_ms =
      int64_t{StrToInt(ini.ReadString("MAIN", "LoginInterval", "10"))} * 1000;
  main.LoginIntervalMs =
      static_cast<int>(std::clamp<int64_t>(interval_ms, 2000, std::numeric_limits<int32_t>::max()));
  // Each connection of the login gets them as its "LOGIN TIMEOUT" and "QUERY TIMEOUT".
  const ConnectionTimeouts timeouts = ReadConnectionTimeouts();
  main.LoginTimeout = std::to_string(timeouts.LoginTimeout);
  main.QueryTimeout = std::to_string(timeouts.QueryTimeout);
  return main;
}

AutoLoginSettings ReadAutoLoginSettings() {
  const IniFile ini = SettingsFile("Login.INI");
  return {Trim(ini.ReadString("LOGIN", "AUTOLOGIN", "N")),
          Trim(ini.ReadString("LOGIN", "AUTOUSER", "")),
          Trim(ini.ReadString("LOGIN", "AUTOPASS", ""))};
}

struct BootstrapAccount {
  std::string user;
  std::string password;
};

// FirstLogin.INI's encoded account; a missing file or key takes the deployment's default, so the
// deployment settings are read only when one is needed.
BootstrapAccount ReadBootstrapAccount() {
  const IniFile ini = SettingsFile("FirstLogin.INI");
  const auto encoded = [&ini](std::string_view key, const std::string DeploySettings::*salt,
                              const std::string DeploySettings::*plain) {
    if (ini.HasKey("MAIN", key)) return ini.ReadString("MAIN", key, "");
    const DeploySettings& deploy = Deploy();
    return EncodeCredential(deploy.*salt, deploy.*plain);
  };
  const std::string name = encoded("FirstName", &DeploySettings::DefaultFirstNameSalt,
                                   &DeploySettings::DefaultFirstName);
  const std::string pass = encoded("FirstPass", &DeploySettings::DefaultFirstPassSalt,
                                   &DeploySettings::DefaultFirstPass);
  BootstrapAccount account;
  std::string unused_salt;
  DecodeCredential(name, unused_salt, account.user);
  DecodeCredential(pass, unused_salt, account.password);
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
}

// Steps 2 and 9 of ConnectAndRegister share the retry loop; they differ in what one attempt does
// and whether a wait follows a failure. Returns the message of the last failure, or nothing.
template <typename Attempt>
std::optional<std::string> Retry(int count, int wait_ms, Attempt attempt) {
  for (int i = 1;; ++i) {
    try {
      attempt();
      return std::nullopt;
    } catch (const Error& error) {
      if (i >= count) return error.Message();
      if (wait_ms > 0) platform::Sleep(wait_ms);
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

// Steps 6 to 8: the HIS account's stored password, decoded. Returns the message of the failed
// second lookup as `error`, or the password.
bool LookUpHisPassword(db::Query& query, std::string_view username, std::string& password,
                       std::string& error) {
  bool new_format = true;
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
    new_format = false;
    try {
      open("LoginPasswordLookupOld");
    } catch (const Error& second) {
      error = second.Message();
      return false;
    }
  }
  std::string stored = query.Eof() ? std::string() : Trim(query.FieldAsString("SJKKL0"));
  if (new_format && stored.empty()) {
    new_format = false;
    stored = query.Eof() ? std::string() : Trim(query.FieldAsString("SJKMM0"));
  }
  query.Close();
  if (new_format) {
    std::string unused_salt;
    DecodeCredential(stored, unused_salt, password);
  } else {
    password = DecodeLegacyCredential(stored);
  }
  return true;
}

// Step 10: the note of the HIS session's row. Returns false for a card without an active staff
// row; raises Error when the lookup fails.
bool HisSessionNote(db::Query& query, std::string_view username, std::string_view UserCard,
                    std::string_view Password, std::string& note) {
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
         UserPasswordDigest(number, Password);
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
  RunSqlStatement(query, "Commit");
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
    RunSqlStatement(CommandQuery, "Commit");
  } catch (const Error&) {
    RunSqlStatement(CommandQuery, "RollBack");
    return FailSilently();
  }
  return true;
}

bool ConnectAndRegister(db::Connection& LoginDB, db::Connection& HisDB, db::Query& SessionQuery,
                        db::Query& CommandQuery, std::string_view SystemCode,
                        std::string_view Caption, std::string_view UserCard,
                        std::string_view Password) {
  // 1. Settings, read anew for every login.
  const MainSettings main = ReadMainSettings();
  const BootstrapAccount bootstrap = ReadBootstrapAccount();

  // 2. First stage: the bootstrap account.
  const auto first_failure = Retry(main.LoginCount, main.LoginIntervalMs, [&] {
    LoginDB.SetConnected(false);
    LoginDB.SetParam("SERVER NAME", main.SERVERNAME);
    LoginDB.SetParam("USER NAME", bootstrap.user);
    LoginDB.SetParam("PassWord", bootstrap.password);
    PrepareConnection(LoginDB, main);
    HisDB.SetConnected(false);
    LoginDB.SetConnected(true);
  });
  if (first_failure) return Fail(Caption, GBK("第一次连接数据库失败！"));

  // 3. The server clock stamps both rows.
  SessionStamp stamp{std::string(SystemCode), std::string(Caption), {}, {}};
  try {
    ReadServerClock(SessionQuery, stamp.RQ, stamp.SJ);
  } catch (const Error&) {
    return Fail(Caption, GBK("意外错误，请查询网络是否正常！"));
  }

  // 4, 5. The bootstrap session, in the HIS schema's log. The note carries the password's
  // digest only.
  const std::string schema = Trim(main.USERNAME);
  const std::string first_note =
      bootstrap.user + "@" + std::string(UserCard) + ":" + UserPasswordDigest(0, Password);
  const std::string no_insert_right = GBK("用户") + bootstrap.user + GBK(" 对") + schema +
                                      GBK(".XT_XTLJ00 没有Insert权限，请系统管理员赋权！");
  if (!IsPlainOracleIdentifier(schema)) {
    // Refused before any statement is sent: there is nothing to roll back.
    return Fail(Caption, no_insert_right);
  }
  try {
    RegisterSession(SessionQuery, schema, stamp, first_note);
  } catch (const Error&) {
    RunSqlStatement(SessionQuery, "RollBack");
    return Fail(Caption, no_insert_right);
  }

  // 6-8. The HIS account's password from the account store.
  std::string his_password;
  std::string lookup_error;
  if (!LookUpHisPassword(SessionQuery, main.USERNAME, his_password, lookup_error)) {
    return Fail(Caption, GBK("无法打开表XT_DBMS00!") + lookup_error);
  }

  // 9. Second stage: the HIS account; no wait between attempts.
  const auto second_failure = Retry(main.LoginCount, 0, [&] {
    HisDB.SetConnected(false);
    HisDB.SetParam("SQLPASSTHRU MODE", "SHARED NOAUTOCOMMIT");
    HisDB.SetParam("SERVER NAME", main.SERVERNAME);
    HisDB.SetParam("USER NAME", main.USERNAME);
    HisDB.SetParam("PassWord", his_password);
    PrepareConnection(HisDB, main);
    HisDB.SetConnected(true);
    LoginDB.SetConnected(false);
  });
  if (second_failure) return Fail(Caption, GBK("数据库连接失败！") + *second_failure);

  // 10. The user behind a real card.
  std::string second_note;
  try {
    if (!HisSessionNote(CommandQuery, main.USERNAME, UserCard, Password, second_note)) {
      CommandQuery.Close();
      HisDB.SetConnected(false);
      return false;
    }
  } catch (const Error&) {
    return Fail(Caption, GBK("意外错误，无法连接数据库！"));
  }

  // 11. The HIS session, in the log of its own schema.
  try {
    RegisterSession(CommandQuery, "", stamp, second_note);
  } catch (const Error&) {
    RunSqlStatement(CommandQuery, "RollBack");
    return FailSilently();
  }

  // 12, 13.
  if (!PurgeConnectionLog(CommandQuery, stamp.SJ)) return false;
  CommandQuery.Close();
  return true;
}

bool AutoLoginInEffect(std::string_view UserCard, std::string_view Password,
                       std::string_view Caption) {
  return AutoLoginApplies(ReadAutoLoginSettings(), UserCard, Password, Caption);
}

int CheckUserLogin(db::Query& CommandQuery, std::string_view SystemCode, std::string_view UserCard,
                   std::string_view Password, std::string_view Caption) {
  // 1.
  const AutoLoginSettings login = ReadAutoLoginSettings();
  const bool auto_login = AutoLoginApplies(login, UserCard, Password, Caption);

  // 2, 3. The system's login mode; a store without MMXSF0 reads the flag "-1".
  const auto open_mode = [&](std::string_view statement) {
    CommandQuery.Close();
    db::PrepareStatement(CommandQuery, statement);
    CommandQuery.SetParam("XTDM00", SystemCode);
    CommandQuery.Open();
  };
  try {
    open_mode("LoginMode");
  } catch (const Error&) {
    open_mode("LoginModeWithoutFlag");
  }
  if (CommandQuery.Eof()) {
    CommandQuery.Close();
    return -2;
  }
  std::string mode = Trim(CommandQuery.FieldAsString("DLFS00"));
  const std::string flag = Trim(CommandQuery.FieldAsString("MMXSF0"));
  CommandQuery.Close();

  // 4-6.
  if (mode == "Z" && !auto_login) mode = "0";
  if (UserCard == "0") {
    if (mode == "1") return -3;
    if (mode == "2") return -6;
    return -1;
  }
  if (mode != "0" && mode != "1" && mode != "2" && mode != "Z") return -1;

  // 7, 8. The user's row: the staff table in modes "0" and "Z", the card table otherwise.
  const bool staff_mode = mode == "0" || mode == "Z";
  const int preset = staff_mode ? -1 : (mode == "1" ? -3 : -6);
  int32_t number = 0;
  std::string digest;    // Y
  std::string old_form;  // D
  try {
    CommandQuery.Close();
    db::PrepareStatement(CommandQuery, !staff_mode    ? "LoginCardUser"
                                       : flag == "-1" ? "LoginStaffUserWithoutDigest"
                                                      : "LoginStaffUser");
    CommandQuery.SetParam("XKH000", UpperAscii(UserCard));
    CommandQuery.Open();
    if (CommandQuery.Eof()) return preset;
    number = CommandQuery.FieldAsInteger("YGBH00");
    digest = Trim(CommandQuery.FieldAsString("YHKL00"));
    old_form = Trim(CommandQuery.FieldAsString("DLMM00"));
  } catch (const Error&) {
    return preset;
  }

  // 9. Auto-login compares the stored text as it is, without decoding.
  if (auto_login && mode == "Z") {
    const std::string& stored = flag == "1" ? digest : old_form;
    return login.AUTOPASS == stored ? number : -5;
  }
  // 10. The card row alone admits the user.
  if (mode == "2") return number;

  // 11.
  const bool digest_path = (mode == "1" && flag == "1") || (mode == "0" && !digest.empty());
  std::string computed;
  std::string expected;
  if (digest_path) {
    computed = UserPasswordDigest(number, Password);
    expected = digest;
  } else {
    computed =
        old_form == Deploy().EmptyPasswordMarker ? std::string() : DecodeLegacyCredential(old_form);
    expected = std::string(Password);
  }
  if (Trim(computed) != Trim(expected)) return mode == "0" ? -4 : -5;

  // 12. Accepted.
  if (flag != "-1" && flag != "1") {
    RunSqlStatement(CommandQuery, "LoginSetDigestFlag", {{"XTDM00", std::string(SystemCode)}});
    RunSqlStatement(CommandQuery, "COMMIT");
  }
  if (!digest_path && flag != "-1") {
    std::string new_password = Trim(Password);
    if (new_password.empty() && mode == "0" && SystemCode != "8" && SystemCode != "Z") {
      new_password = Trim(UserCard);
    }
    RunSqlStatement(
        CommandQuery, "LoginStoreDigest",
        {{"YHKL00", Trim(UserPasswordDigest(number, new_password))}, {"YGBH00", {}, number, true}});
    RunSqlStatement(CommandQuery, "commit");
    const std::string tail = (new_password == UserCard && mode == "0")
                                 ? GBK("原密码为空，新密码为") + new_password + GBK("。")
                                 : GBK("密码不变。");
    LoginMessageBox(GBK("算法升级"),
                    GBK("用户") + std::string(UserCard) + GBK(" 已经启用新密码算法，") + tail, 2);
  }
  return number;
}

int SystemLogin(db::Connection& LoginDB, db::Connection& HisDB, db::Query& SessionQuery,
                db::Query& CommandQuery, std::string_view SystemCode, std::string_view Caption,
                std::string_view UserCard, std::string_view Password) {
  if (!ConnectAndRegister(LoginDB, HisDB, SessionQuery, CommandQuery, SystemCode, Caption, UserCard,
                          Password)) {
    return -2;
  }
  const int result = CheckUserLogin(CommandQuery, SystemCode, UserCard, Password, Caption);
  if (result <= 0 && UserCard != "0") HisDB.SetConnected(false);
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

void RunSqlStatement(db::Query& query, std::string_view Statement) {
  query.Close();
  query.ClearSql();
  query.AddLine(Statement);
  query.ExecSQL();
}

void RunSqlStatement(db::Query& query, std::string_view name, const std::vector<SqlParam>& params) {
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
