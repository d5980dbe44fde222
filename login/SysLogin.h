#pragma once
// SysLogin: the login component shared with the hospital's other programs: the two-stage connect,
// the registration of both sessions in the connection log XT_XTLJ00 with its purge, and the
// login-mode and user check.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"
#include "login/SysLoginCredentials.h"

namespace triage {

// Where a login reads its settings, the keys it uses and how it waits, as the program chose
// them. An empty member leaves the platform layer's own (its settings folder, platform::Sleep),
// or for the keys, Deploy.INI of the settings folder.
struct LoginEnvironment {
  // GBK: Login.INI, FirstLogin.INI and Deploy.INI, and where the connections' relative embedded
  // HIS path starts (db::Connection::SetSettingsFolder).
  std::string settings_folder;
  std::function<void(int milliseconds)> sleep;  // the wait between first-stage attempts
  // The installation's keys, owned by whoever owns the environment (and wiped by it). None:
  // each call below that needs them reads Deploy.INI of the folder when it first does, and
  // wipes what it read before it returns. Either way they are checked (ValidateDeploy) before
  // use, and nothing process-wide holds them.
  std::optional<DeploySettings> deploy;
  // Called with the outcome of each stage of SystemLogin as it ends (first connection,
  // registration, the HIS password's lookup, second connection, the login check): a short GBK
  // text that never holds a password, key or decoded value. None: nothing is told.
  std::function<void(std::string_view gbk_text)> report_stage = {};
};

// What a login ended with.
enum class LoginStatus {
  kAccepted,            // the user is admitted; LoginResult::number is the employee number
  kUnknownUser,         // no user, an unknown or inactive staff card, card "0" in mode "0"/"Z",
                        // or a login mode the component does not know
  kNoSystemRow,         // XT_YYXT00 holds no row for the system code
  kNoValidCard,         // mode "1": card "0" or no valid card row
  kWrongStaffPassword,  // mode "0" (and "Z" without auto-login): the password does not match
  kWrongCardPassword,   // mode "1": the password does not match; auto-login: AUTOPASS differs
  kNoValidCardAlone,    // mode "2": card "0" or no valid card row
  kNotConnected,        // SystemLogin only: connecting or registering failed
};

struct LoginResult {
  LoginStatus status = LoginStatus::kNotConnected;
  int32_t number = 0;  // the employee number when accepted, else 0

  static LoginResult Accepted(int32_t number) { return {LoginStatus::kAccepted, number}; }
  static LoginResult Refused(LoginStatus status) { return {status, 0}; }
  bool IsAccepted() const { return status == LoginStatus::kAccepted; }
  // The component's numeric form, as the hospital's other programs take it: the employee
  // number when accepted, else -1 unknown user, -2 not connected or no system row, -3 no valid
  // card (mode "1"), -4 wrong staff password, -5 wrong card password, -6 no valid card (mode
  // "2").
  int Code() const;
  bool operator==(const LoginResult&) const = default;
};

// The public entry. Runs ConnectAndRegister with the same arguments; when that fails the result
// is kNotConnected. Otherwise the result is CheckUserLogin's; unless it admits a user with an
// employee number above 0, `HisDB` is disconnected before returning when `UserCard` is not
// exactly "0". Errors outside the handled steps (an
// invalid LoginCount or LoginInterval, an undecodable stored credential, a failing "RollBack",
// a failing login-mode query of both forms, the write-backs of an accepted login) are raised to
// the caller.
LoginResult SystemLogin(db::Connection& LoginDB, db::Connection& HisDB, db::Query& SessionQuery,
                        db::Query& CommandQuery, std::string_view SystemCode,
                        std::string_view Caption, std::string_view UserCard,
                        std::string_view Password, const LoginEnvironment& environment = {});

// Connects `LoginDB` with the bootstrap account of FirstLogin.INI, reads the HIS account's
// password from XT_DBMS00, connects `HisDB` as Login.INI's USERNAME, registers both sessions in
// XT_XTLJ00 and purges old rows now and then. `SessionQuery` must be bound to `LoginDB`,
// `CommandQuery` to `HisDB`. The settings files are those of `environment`'s folder, which both
// connections keep for connecting again.
// True: `HisDB` connected ("SHARED NOAUTOCOMMIT", login prompt off, keep-connection on),
// `LoginDB` disconnected, both queries closed, two new rows in XT_XTLJ00; from then on each
// session `HisDB` makes again after a lost link gets its own row as the HIS session's (same
// system code, caption and note, the new session's server clock), written before the statement
// that met the loss runs, and the outcome goes to `environment.report_stage`.
// False: every failure but an unknown card shows its error box captioned `Caption` (or none, for
// the registration and purge of the HIS session) and asks the application to end; an unknown
// card disconnects `HisDB` and shows nothing. No box, log row or parameter other than the
// connections' "PassWord" ever holds a password or decoded secret.
bool ConnectAndRegister(db::Connection& LoginDB, db::Connection& HisDB, db::Query& SessionQuery,
                        db::Query& CommandQuery, std::string_view SystemCode,
                        std::string_view Caption, std::string_view UserCard,
                        std::string_view Password, const LoginEnvironment& environment = {});

// How the HIS account's password was found in XT_DBMS00.
struct StoredPassword {
  bool row = false;            // a row in use (SYZT00 '1') for the account
  bool current_column = true;  // the store has the SJKKL0 column
  bool legacy = false;         // SJKMM0 was read (no SJKKL0 column, or SJKKL0 empty)
  bool empty = false;          // the decoded password is the empty text
};

// What ConnectWithoutRegistering reached. No field holds a password or decoded secret; the user
// names are the accounts' names.
struct ConnectTrial {
  enum class Stage { kNone, kBootstrap, kServerClock, kPasswordLookup, kHis };
  Stage reached = Stage::kNone;  // the last stage that succeeded, in the order of the login
  std::string failure;           // the error text (GBK) of the stage after `reached`, if any
  std::string bootstrap_user;    // the decoded FirstName (or its deployment default)
  std::string his_user;          // USERNAME as read
  std::string RQ, SJ;            // the server clock, once read
  StoredPassword password;       // once looked up
};

// The two stages of ConnectAndRegister as it runs them (the same settings, attempts, waits and
// statements), writing nothing to the HIS: no registration row, no purge, no box, no request to
// end. Stops at the first stage that fails. On reaching kHis, `HisDB` is connected as USERNAME
// in "SHARED NOAUTOCOMMIT" and `LoginDB` disconnected. Raises what ConnectAndRegister raises
// before connecting (an invalid LoginCount or LoginInterval, an undecodable FirstLogin.INI
// text, a missing Deploy.INI key).
ConnectTrial ConnectWithoutRegistering(db::Connection& LoginDB, db::Connection& HisDB,
                                       db::Query& SessionQuery,
                                       const LoginEnvironment& environment = {});

// The keys of Login.INI that the login component reads (sections MAIN and LOGIN) in the order
// of their description, with the text (GBK) that a file without the key gives. The one table of
// them: the login reads its keys through it, check-config shows and checks every row, the
// site guide's key table (docs/site-guide.md) must list every row (a test compares the two).
struct LoginIniKey {
  std::string_view section;
  std::string_view name;
  std::string default_text;
  bool secret = false;         // never printed, shown or logged
  bool integer = false;        // StrToInt of the text; a text that is no integer stops the login
  const char* unit = nullptr;  // what one of the integer counts ("s"), as check-config prints it
};
const std::vector<LoginIniKey>& LoginIniKeys();

// LoginCount as the login uses it: attempts per stage, at least 3. Raises the conversion error.
int LoginAttempts(std::string_view text);
// LoginInterval as the login uses it: the wait after a failed first-stage attempt, the value in
// seconds as milliseconds, at least 2000. Raises the conversion error.
int LoginWaitMs(std::string_view text);
// LoginTimeout or QueryTimeout as the connections get them: seconds, 0 (no bound) for a value
// below 0. Raises the conversion error.
int TimeoutSeconds(std::string_view text);

// The login mode of `SystemCode` in XT_YYXT00 and, for a real card, the user's check on the open
// HIS connection of `CommandQuery`: the mode lookup, the user lookup (staff table in modes "0"
// and "Z", card table otherwise), the password verification and, for an accepted login, the
// write-back of MMXSF0 and, after the old password format, of the user's YHKL00 digest (each
// committed) with the "算法升级" box. See LoginStatus for the refusals.
LoginResult CheckUserLogin(db::Query& CommandQuery, std::string_view SystemCode,
                           std::string_view UserCard, std::string_view Password,
                           std::string_view Caption, const LoginEnvironment& environment = {});

// True when Login.INI section LOGIN, read now, has AUTOLOGIN "Y", AUTOUSER equal to the trimmed
// `UserCard` and AUTOPASS equal to the trimmed `Password` (all trimmed), and `Caption` contains
// "自动登录".
bool AutoLoginInEffect(std::string_view UserCard, std::string_view Password,
                       std::string_view Caption, const LoginEnvironment& environment = {});

// What every registration row of one run carries besides its note.
struct SessionStamp {
  std::string SystemCode;  // XTDM00
  std::string Caption;     // appended to the session's program name after "+"; trimmed here
  std::string RQ;          // LJRQ00, server date "YYYYMMDD"
  std::string SJ;          // LJSJ00, server time "HH24:MI:SS"
};

// Inserts the row of the session that runs `query` into XT_XTLJ00, qualified by `schema` when
// that is not empty, with the local address, `stamp` and the trimmed `note`, then closes the
// query and runs "Commit" on it. Raises Error when `schema` is no plain Oracle identifier,
// before anything is sent, or when the insert or its commit fails.
void RegisterSession(db::Query& query, std::string_view schema, const SessionStamp& stamp,
                     std::string_view note);

// The lines of the registration insert in `dialect`, its table qualified by `schema` when that
// is not empty. Oracle qualifies the table; the embedded engine keeps one schema per file and so
// leaves it unqualified, but the name is checked alike. Raises Error for a `schema` that is no
// plain Oracle identifier.
std::vector<std::string> RegistrationLines(db::Dialect dialect, std::string_view schema);

// A letter, then letters, digits, '_', '$' or '#', at most 30 bytes (ASCII letters only).
bool IsPlainOracleIdentifier(std::string_view name);

// Whether the purge runs at server time `SJ` ("HH24:MI:SS", compared as text): never from
// "07" through "09" nor from "13" through "15"; otherwise only when the units digit of the
// seconds (the 8th character) is 0, 3 or 6.
bool PurgeDue(std::string_view SJ);

// When PurgeDue(SJ), deletes at most 500 rows of XT_XTLJ00 dated three or more days before the
// server date and commits. A failure runs "RollBack", asks the application to end and returns
// false; true otherwise.
bool PurgeConnectionLog(db::Query& CommandQuery, std::string_view SJ);

// The first IPv4 address of the local host name in dotted form, or the empty text.
std::string LocalIpAddress();

// A modal box with an OK button captioned `Caption`: Kind 0 warning icon, 1 error, 2
// information, any other value none. Returns when it is closed.
void LoginMessageBox(std::string_view Caption, std::string_view Text, int Kind);
// LoginMessageBox with Kind 1.
void LoginErrorBox(std::string_view Caption, std::string_view Text);

// Closes `query`, makes the raw SQL text `sql` its only text and executes it. Errors are raised.
void RunRawSql(db::Query& query, std::string_view sql);

// A bind parameter of a catalogue statement.
struct SqlParam {
  std::string_view name;
  std::string text;
  int32_t integer = 0;
  bool is_integer = false;
};

// Closes `query`, sets its text to catalogue statement `name` in the connection's dialect, binds
// `params` and executes it. Errors are raised.
void RunCatalogueStatement(db::Query& query, std::string_view name,
                           const std::vector<SqlParam>& params);

}  // namespace triage
