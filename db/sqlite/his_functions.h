#pragma once
// The embedded HIS server's side of a SQLite connection: Oracle's SQL functions, the session view
// v$session and the logon check. Built into the embedded engine and into the SQLite loadable
// extension (triage_his), so that the SQLite ODBC driver runs the same SQL.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace triage::db::sqlite {

// Installs on `db`:
//  - decode(expr, search, result, ... [, default]) of any arity; NULL (and the empty text, as
//    on Oracle) matches NULL; a number matches a text of the same number;
//  - nvl(a, b): b when a is NULL or the empty text;
//  - to_char(x [, format]): a date (a Julian day number as sysdate() gives, or a text
//    'YYYY-MM-DD[ HH:MM:SS]') in a date format of YYYY YY MM DD HH24 HH12 HH MI SS AM PM,
//    other characters and "quoted text" as they are; a number in a format of 9 0 . and an FM
//    prefix; without a format a number or text as text;
//  - substrb(text, position [, length]): the bytes of the GBK form, as Oracle counts them (a
//    character cut at an edge gives a blank per byte);
//  - userenv('SESSIONID') the session's AUDSID, userenv('SID') its SID;
//  - sysdate(): the server clock as a Julian day number (REAL), so sysdate()+1/24.0 is an hour
//    later and sysdate()-3 three days back. The clock is TRIAGE_SYSDATE
//    ('YYYY-MM-DD HH:MM:SS') when set, else the local time;
//  - his_logon(user, password): checks the account (HIS_ACCOUNT) and records the user in
//    v$session; raises the server's logon error otherwise;
//  - a temporary table "v$session" (AUDSID, SID, "serial#", PROGRAM, USERNAME) holding this
//    connection's own row, PROGRAM being the executable's name.
// Returns true, or false with `error` (UTF-8) set.
bool InstallHisSession(sqlite3* db, std::string* error);

// The server clock as a Julian day number. Raises nothing; a malformed TRIAGE_SYSDATE gives
// false and `error`.
bool ServerClock(double* julian_day, std::string* error);

// Julian day number of a local civil time, and back (rounded to the second).
double JulianDay(int year, int month, int day, int hour, int minute, int second);
void CivilTime(double julian_day, int* year, int* month, int* day, int* hour, int* minute,
               int* second);

// PBKDF2-HMAC-SHA256 of a UTF-8 password: the 32-byte hash for `salt` and `iterations`.
// Raises triage::Error when the system's library for it is too old (platform/system_crypto.h).
std::string PasswordHash(std::string_view password_utf8, std::string_view salt, int iterations);

// The server's error text for a denied logon.
inline constexpr char kLogonDenied[] = "ORA-01017: invalid username/password; logon denied";

}  // namespace triage::db::sqlite
