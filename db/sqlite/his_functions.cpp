// The embedded HIS server's side of a SQLite connection: Oracle's SQL functions, v$session and the
// logon check.

#include "db/sqlite/his_functions.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "db/number_text.h"
#include "db/sqlite/sqlite_api.h"
#include "platform/files.h"
#include "platform/system_crypto.h"

namespace triage::db::sqlite {
namespace {

// Teaches a SQLite connection a handful of Oracle's functions, a one-row session table and a
// password check. InstallHisSession is the way in: it draws one Session, registers the functions
// and writes the same numbers into temp "v$session", so that userenv and the table agree.
// his_logon later fills in that row's USERNAME, so the install has to come first. Dates travel as
// Julian day numbers: ServerClock and ParseDateText build them with JulianDay, and FormatDate
// takes them apart with CivilTime.
struct Session {
  int64_t audsid = 0;
  int64_t sid = 0;
  int64_t serial = 0;
};

// Session numbers as a server hands them out: AUDSID unique among this process's sessions and
// unlikely to meet another process's, SID and serial# small.
Session NewSession() {
  // Drawn once per process, from 1000000 to 900999999; the atomic counter then sets concurrent
  // sessions of the process apart.
  static const int64_t base = [] {
    std::random_device rd;
    return 1000000 + static_cast<int64_t>(rd() % 900000000u);
  }();
  static std::atomic<int64_t> counter{0};
  const int64_t n = counter.fetch_add(1);
  std::random_device rd;
  // SID and serial are plain random draws (1 to 9999 and 1 to 65535) and may repeat between
  // sessions; only AUDSID is kept distinct.
  return {base + n, 1 + static_cast<int64_t>(rd() % 9999u),
          1 + static_cast<int64_t>(rd() % 65535u)};
}

// ---- dates

int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, so that a leap day is its last day and shifts no other month;
  // January and February belong to the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
  // era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 =
  // 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year and the same constants; change the
// two together.
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the era's last day, 146096,
  // they give (146096 - 100 + 4 - 1) / 365 = 399; without the final term a leap day would spill
  // into a year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// `m` must be 1 to 12, as it indexes the table unchecked. 2000 has a 29 February, 1900 has not.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM:SS' (or with 'T'); false for anything else.
bool ParseDateText(std::string_view text, double* julian_day) {
  // The time fields start at zero, so a date alone means its midnight.
  int y, mo, d, h = 0, mi = 0, s = 0, used = 0;
  const std::string t(text);
  // %n stores how many characters were read, and asking for 10 enforces the padded form:
  // '2024-1-5' yields three numbers but only 8 characters, and is refused.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
  if (t.size() > 10) {
    // The time must fill exactly 8 characters and end the text, so '10:20' without seconds and
    // trailing characters both fail.
    int more = 0;
    if ((t[10] != ' ' && t[10] != 'T') ||
        std::sscanf(t.c_str() + 11, "%2d:%2d:%2d%n", &h, &mi, &s, &more) != 3 ||
        11 + static_cast<size_t>(more) != t.size() || more != 8) {
      return false;
    }
  }
  // The month is tested before DaysInMonth uses it as an index. The tests below zero are needed
  // because %2d also reads a sign.
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59 ||
      h < 0 || mi < 0 || s < 0) {
    return false;
  }
  *julian_day = JulianDay(y, mo, d, h, mi, s);
  return true;
}

// ---- values

bool IsNullish(sqlite3_value* v) {
  // Oracle holds an empty string to be NULL, while SQLite tells them apart; decode and nvl go by
  // Oracle's rule through this test.
  const int type = sqlite3_value_type(v);
  return type == SQLITE_NULL || (type == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

// The view borrows SQLite's own buffer, so it must not be kept beyond the function call. The text
// is asked for before the byte count, because a number is converted first and the count is that of
// the converted text. NULL gives an empty view.
std::string_view TextOf(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  return p ? std::string_view(reinterpret_cast<const char*>(p),
                              static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// The whole trimmed text has to be a number: ' 12 ' gives 12, '12a' fails. `number` may be
// overwritten even when the result is false.
bool ParseNumber(std::string_view text, double* number) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  *number = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

bool NumberOf(sqlite3_value* v, double* number) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      *number = sqlite3_value_double(v);
      return true;
    case SQLITE_TEXT:
      return ParseNumber(TextOf(v), number);
    default:
      return false;
  }
}

bool IsNumeric(sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

// Oracle's decode comparison: NULL matches NULL; a number matches the same number, written as
// text or not; texts match byte for byte.
bool Matches(sqlite3_value* a, sqlite3_value* b) {
  const bool a_null = IsNullish(a), b_null = IsNullish(b);
  if (a_null || b_null) return a_null && b_null;
  if (IsNumeric(a) || IsNumeric(b)) {
    // Two integers are compared as integers, since doubles would merge neighbours above 2^53, such
    // as 9007199254740992 and 9007199254740993.
    if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
      return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    }
    double x, y;
    // A text that is no number simply does not match here, so decode moves on to its next pair
    // instead of failing.
    return NumberOf(a, &x) && NumberOf(b, &y) && x == y;
  }
  return TextOf(a) == TextOf(b);
}

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the callers pass
// strings that die when they return.
void ResultText(sqlite3_context* ctx, const std::string& text) {
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void ResultError(sqlite3_context* ctx, const std::string& text) {
  sqlite3_result_error(ctx, text.data(), static_cast<int>(text.size()));
}

// ---- functions

void Decode(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // decode is registered for any number of arguments, so the minimum has to be enforced here.
  if (argc < 3) return ResultError(ctx, "ORA-00938: not enough arguments for function");
  // Pairs of search value and result start at index 1, and the first match wins. With 6 arguments
  // the pairs begin at 1 and 3, and index 5 is left over as the default; with 5 arguments nothing
  // is left over and the result is NULL.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (Matches(argv[0], argv[i])) return sqlite3_result_value(ctx, argv[i + 1]);
  }
  if (argc % 2 == 0) return sqlite3_result_value(ctx, argv[argc - 1]);
  sqlite3_result_null(ctx);
}

void Nvl(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_value(ctx, IsNullish(argv[0]) ? argv[1] : argv[0]);
}

std::string Two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// `at` must not exceed the text's length: the subtraction is unsigned and would wrap.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  return EqualsIgnoringAsciiCase(text.substr(at, word.size()), word);
}

bool FormatDate(double jd, std::string_view format, std::string* out) {
  int y, mo, d, h, mi, s;
  CivilTime(jd, &y, &mo, &d, &h, &mi, &s);
  const int h12 = h % 12 == 0 ? 12 : h % 12;
  // Where one element begins another, the longer is tried first. If HH came before HH24, 14
  // o'clock would print as '02' followed by a literal '24'. On failure `out` may hold a partial
  // result, which the caller discards.
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '"') {
      const size_t close = format.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      out->append(format.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (StartsWithNoCase(format, i, "YYYY")) {
      char b[16];
      std::snprintf(b, sizeof b, "%04d", y);
      out->append(b);
      i += 4;
    } else if (StartsWithNoCase(format, i, "YY")) {
      // The second remainder keeps the two digits positive for years below zero: -5 gives 95.
      out->append(Two(((y % 100) + 100) % 100)), i += 2;
    } else if (StartsWithNoCase(format, i, "MM")) {
      out->append(Two(mo)), i += 2;
    } else if (StartsWithNoCase(format, i, "MI")) {
      out->append(Two(mi)), i += 2;
    } else if (StartsWithNoCase(format, i, "DD")) {
      out->append(Two(d)), i += 2;
    } else if (StartsWithNoCase(format, i, "HH24")) {
      out->append(Two(h)), i += 4;
    } else if (StartsWithNoCase(format, i, "HH12")) {
      out->append(Two(h12)), i += 4;
    } else if (StartsWithNoCase(format, i, "HH")) {
      out->append(Two(h12)), i += 2;
    } else if (StartsWithNoCase(format, i, "SS")) {
      out->append(Two(s)), i += 2;
    } else if (StartsWithNoCase(format, i, "AM") || StartsWithNoCase(format, i, "PM")) {
      // AM and PM are the same placeholder; the hour decides which is printed, so 'PM' at nine in
      // the morning gives 'AM'.
      out->append(h < 12 ? "AM" : "PM"), i += 2;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      // An unknown letter fails the whole format, so 'MON' is reported rather than copied through;
      // digits, punctuation and non-ASCII bytes are copied.
      return false;
    } else {
      out->push_back(c), ++i;
    }
  }
  return true;
}

// A number format of '9', '0', one '.', with an optional FM prefix.
bool IsNumberFormat(std::string_view format) {
  if (StartsWithNoCase(format, 0, "FM")) format.remove_prefix(2);
  if (format.empty()) return false;
  int points = 0;
  for (char c : format) {
    if (c == '.') {
      ++points;
    } else if (c != '9' && c != '0') {
      return false;
    }
  }
  return points <= 1;
}

// Lays the rounded absolute value into the pattern, then adds sign and padding. For 3.5 and
// '990.00' the digits are '3.50', one integer digit is forced, and three spaces fill the result to
// 7 columns: '   3.50'.
std::string FormatNumber(double value, std::string_view format) {
  const bool fill_mode = StartsWithNoCase(format, 0, "FM");
  if (fill_mode) format.remove_prefix(2);
  const size_t point = format.find('.');
  const std::string_view int_pattern = format.substr(0, point);
  const int frac_digits =
      point == std::string_view::npos ? 0 : static_cast<int>(format.size() - point - 1);
  const size_t first_zero = int_pattern.find('0');
  // Every integer position from the first '0' on must show a digit: '0999' forces four, so 7
  // becomes '0007'.
  const size_t forced = first_zero == std::string_view::npos ? 0 : int_pattern.size() - first_zero;

  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", frac_digits, std::fabs(value));
  std::string digits = buffer;
  std::string int_part = digits.substr(0, digits.find('.'));
  std::string frac_part = frac_digits > 0 ? digits.substr(digits.find('.') + 1) : "";
  // The sign is decided after rounding, so -0.001 under '0.00' prints as zero without a minus.
  const bool negative = value < 0 && digits.find_first_not_of("0.") != std::string::npos;
  if (int_part == "0" && frac_digits > 0 && forced == 0) int_part.clear();
  while (int_part.size() < forced) int_part.insert(0, "0");
  // A value too wide for the pattern becomes a row of '#' rather than losing digits: 1000 under
  // '999' gives '####'.
  if (int_part.size() > int_pattern.size()) return std::string(format.size() + 1, '#');
  // Fraction digit keep - 1 stands under format[point + keep]. Under 'FM9.99' 1.5 gives '1.5',
  // while under 'FM9.90' the final '0' keeps '1.50'. Without a fraction the loop never runs, so an
  // absent `point` is not used as an index.
  if (fill_mode) {
    // Trailing '9' positions of the fraction drop their zeros.
    size_t keep = frac_part.size();
    while (keep > 0 && frac_part[keep - 1] == '0' && format[point + keep] == '9') --keep;
    frac_part.resize(keep);
  }
  std::string text = (negative ? "-" : "") + int_part;
  if (frac_digits > 0 && !(fill_mode && frac_part.empty() && int_part.empty())) {
    text += "." + frac_part;
  }
  // The extra column is the sign's place, left blank for a positive number.
  if (!fill_mode && text.size() < format.size() + 1) {
    text.insert(0, format.size() + 1 - text.size(), ' ');
  }
  return text;
}

void ToChar(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_value* x = argv[0];
  const int type = sqlite3_value_type(x);
  if (type == SQLITE_NULL || (argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_NULL)) {
    return sqlite3_result_null(ctx);
  }
  if (argc == 1) {
    // Integers are written directly, so that large ones are not rounded by passing through a
    // double.
    if (type == SQLITE_INTEGER) return ResultText(ctx, std::to_string(sqlite3_value_int64(x)));
    if (type == SQLITE_FLOAT) return ResultText(ctx, NumberText(sqlite3_value_double(x)));
    return ResultText(ctx, std::string(TextOf(x)));
  }
  const std::string_view format = TextOf(argv[1]);
  double number;
  // The format, not the value's type, chooses between number and date: to_char('12', '000') is a
  // number and gives ' 012'.
  if (IsNumberFormat(format)) {
    if (!NumberOf(x, &number)) return ResultError(ctx, "ORA-01722: invalid number");
    return ResultText(ctx, FormatNumber(number, format));
  }
  double jd;
  // A number under a date format is taken as a Julian day, which is what sysdate() returns; a text
  // must be in one of ParseDateText's forms.
  if (IsNumeric(x)) {
    jd = sqlite3_value_double(x);
  } else if (!ParseDateText(TextOf(x), &jd)) {
    return ResultError(ctx, "ORA-01841: not a date: '" + std::string(TextOf(x)) + "'");
  }
  std::string out;
  if (!FormatDate(jd, format, &out)) {
    return ResultError(ctx, "ORA-01821: date format not recognized: '" + std::string(format) + "'");
  }
  ResultText(ctx, out);
}

void Substrb(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
      (argc > 2 && sqlite3_value_type(argv[2]) == SQLITE_NULL)) {
    return sqlite3_result_null(ctx);
  }
  // Positions and lengths count GBK bytes, so the cut is made on the GBK form and the result
  // converted back to UTF-8.
  const std::string gbk = Utf8ToGbk(TextOf(argv[0]));
  const int64_t n = static_cast<int64_t>(gbk.size());
  int64_t pos = sqlite3_value_int64(argv[1]);
  if (pos == 0) pos = 1;
  // A negative position counts from the end: -1 is the last byte.
  if (pos < 0) pos = n + pos + 1;
  if (pos < 1 || pos > n) return sqlite3_result_null(ctx);
  int64_t end = n;
  if (argc > 2) {
    const int64_t length = sqlite3_value_int64(argv[2]);
    if (length < 1) return sqlite3_result_null(ctx);
    end = std::min(n, pos - 1 + length);
  }
  const int64_t begin = pos - 1;
  std::string piece;
  for (int64_t i = 0; i < n;) {
    const auto width = static_cast<int64_t>(GbkCharacterLength(gbk, static_cast<size_t>(i)));
    // The part of this character that falls within the cut. A character cut in half is replaced by
    // one space per byte kept, so the byte length stays right: with a two-byte character followed
    // by 'A', substrb(x, 2, 2) gives ' A'.
    const int64_t from = std::max(i, begin), to = std::min(i + width, end);
    if (from < to) {
      if (from == i && to == i + width) {
        piece.append(gbk, static_cast<size_t>(i), static_cast<size_t>(width));
      } else {
        piece.append(static_cast<size_t>(to - from), ' ');
      }
    }
    i += width;
  }
  if (piece.empty()) return sqlite3_result_null(ctx);
  ResultText(ctx, GbkToUtf8(piece));
}

void Userenv(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The Session that InstallHisSession registered with this function; SQLite owns it.
  const auto* session = static_cast<const Session*>(sqlite3_user_data(ctx));
  const std::string what = UpperAscii(Trim(TextOf(argv[0])));
  if (what == "SESSIONID") return sqlite3_result_int64(ctx, session->audsid);
  if (what == "SID") return sqlite3_result_int64(ctx, session->sid);
  ResultError(ctx, "ORA-02003: invalid USERENV parameter");
}

void Sysdate(sqlite3_context* ctx, int, sqlite3_value**) {
  double jd;
  std::string error;
  // A TRIAGE_SYSDATE that cannot be read becomes the statement's error.
  if (!ServerClock(&jd, &error)) return ResultError(ctx, error);
  sqlite3_result_double(ctx, jd);
}

// The count is read from the account's row; the cap bounds the time one logon can take and keeps
// the cast to int in range.
constexpr int kMaxIterations = 10000000;

void HisLogon(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3* db = sqlite3_context_db_handle(ctx);
  // Accounts are stored in upper case, so the name is folded before the lookup. The password is
  // taken as given, spaces included.
  const std::string user = UpperAscii(Trim(TextOf(argv[0])));
  const std::string_view password = TextOf(argv[1]);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT SALT, ITERATIONS, HASH FROM main.HIS_ACCOUNT WHERE USER_NAME=?",
                         -1, &stmt, nullptr) != SQLITE_OK) {
    // The message is handed over, and so copied, before the finalize, which may change the
    // connection's error text.
    ResultError(ctx, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_bind_text(stmt, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
  bool granted = false;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    // Salt and hash are copied because the column pointers die with the statement.
    const std::string salt(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
    const int64_t iterations = sqlite3_column_int64(stmt, 1);
    const std::string stored(static_cast<const char*>(sqlite3_column_blob(stmt, 2)),
                             static_cast<size_t>(sqlite3_column_bytes(stmt, 2)));
    // An iteration count out of range or an empty user name leaves `granted` false and ends in the
    // ordinary denial.
    if (iterations >= 1 && iterations <= kMaxIterations && !user.empty()) {
      std::string hash;
      try {
        hash = PasswordHash(password, salt, static_cast<int>(iterations));
      } catch (const Error& e) {
        // No exception may cross SQLite: the logon fails with the reason (the hash library is too
        // old).
        sqlite3_finalize(stmt);
        return ResultError(ctx, e.Message());
      }
      // An empty hash never counts as a match, not even against an empty stored one.
      granted = !hash.empty() && platform::ConstantTimeEqual(hash, stored);
    }
  } else if (rc != SQLITE_DONE) {
    ResultError(ctx, sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_finalize(stmt);
  // An unknown user and a wrong password end here with the same text.
  if (!granted) return ResultError(ctx, kLogonDenied);
  // No WHERE is needed, as the install leaves a single row in the table. The logon stands whether
  // or not this update succeeds.
  if (sqlite3_prepare_v2(db, "UPDATE temp.\"v$session\" SET USERNAME=?", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_result_int(ctx, 1);
}

// SQLite calls this when userenv is replaced or the connection closes.
void DeleteSession(void* p) {
  delete static_cast<Session*>(p);
}

bool Exec(sqlite3* db, const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  *error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

}  // namespace

double JulianDay(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = DaysFromCivil(year, month, day);
  // 2440587.5 is the Julian day of 1970-01-01 00:00, since Julian days begin at noon. The fields
  // are not range-checked here.
  return 2440587.5 + static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

void CivilTime(double julian_day, int* year, int* month, int* day, int* hour, int* minute,
               int* second) {
  // Rounding to the whole second undoes the double's error in the day fraction; truncation could
  // turn 12:00:00 into 11:59:59.
  const int64_t total = std::llround((julian_day - 2440587.5) * 86400.0);
  int64_t days = total / 86400;
  int64_t secs = total % 86400;
  // Before 1970 the remainder is negative and borrows a day: -1 second becomes 86399 seconds of
  // day -1, that is 1969-12-31 23:59:59.
  if (secs < 0) secs += 86400, --days;
  CivilFromDays(days, year, month, day);
  *hour = static_cast<int>(secs / 3600);
  *minute = static_cast<int>(secs / 60 % 60);
  *second = static_cast<int>(secs % 60);
}

bool ServerClock(double* julian_day, std::string* error) {
  const char* fixed = std::getenv("TRIAGE_SYSDATE");
  if (fixed && *fixed) {
    // The length test insists on a full time, as ParseDateText alone would accept a bare date. A
    // malformed value is an error and does not fall back to the real clock; an empty one counts as
    // unset.
    if (std::strlen(fixed) == 19 && ParseDateText(fixed, julian_day)) return true;
    *error = std::string("TRIAGE_SYSDATE is not a time YYYY-MM-DD HH:MM:SS: '") + fixed + "'";
    return false;
  }
  // The clock is the machine's local time, not UTC.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  *julian_day = JulianDay(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
  return true;
}

std::string PasswordHash(std::string_view password_utf8, std::string_view salt, int iterations) {
  // 32 bytes is the full width of SHA-256. Stored hashes are compared whole, so another length
  // would match none of them.
  return platform::Pbkdf2HmacSha256(password_utf8, salt, iterations, 32);
}

bool InstallHisSession(sqlite3* db, std::string* error) {
  // Owned here until userenv is registered; an earlier failure has to delete it.
  auto* session = new Session(NewSession());
  constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  // sysdate() is not pure, but Oracle's SYSDATE is one time within a statement. Told it is,
  // SQLite works it (and what is made of it and of constants) out once at the start of each
  // run of a statement, before its first row, as it does its own 'now'; called for every row,
  // it would give one statement two dates when midnight passed while it ran, and its repeats
  // would slow every refresh.
  constexpr int kOncePerStatement = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  // to_char and substrb have one entry per argument count, so SQLite itself rejects other counts.
  // his_logon is not marked deterministic because it reads accounts and writes to the session
  // table.
  struct {
    const char* name;
    int arity;
    int flags;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
  } const kFunctions[] = {
      {"decode", -1, kPure, Decode},
      {"nvl", 2, kPure, Nvl},
      {"to_char", 1, kPure, ToChar},
      {"to_char", 2, kPure, ToChar},
      {"substrb", 2, kPure, Substrb},
      {"substrb", 3, kPure, Substrb},
      {"sysdate", 0, kOncePerStatement, Sysdate},
      {"his_logon", 2, SQLITE_UTF8, HisLogon},
  };
  for (const auto& f : kFunctions) {
    if (sqlite3_create_function_v2(db, f.name, f.arity, f.flags, nullptr, f.function, nullptr,
                                   nullptr, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db);
      delete session;
      return false;
    }
  }
  // userenv owns the session numbers; SQLite frees them with the function.
  if (sqlite3_create_function_v2(db, "userenv", 1, SQLITE_UTF8, session, Userenv, nullptr, nullptr,
                                 DeleteSession) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    // No delete here: SQLite calls the destructor itself when this registration fails.
    return false;
  }
  // A second install on the same connection finds the table in place and empties it, so one row
  // remains, with the new numbers.
  if (!Exec(db,
            "CREATE TEMP TABLE IF NOT EXISTS \"v$session\" (AUDSID INTEGER, SID INTEGER, "
            "\"serial#\" INTEGER, PROGRAM TEXT, USERNAME TEXT);"
            "DELETE FROM temp.\"v$session\";",
            error)) {
    return false;
  }
  sqlite3_stmt* stmt = nullptr;
  const std::string program = GbkToUtf8(platform::ExecutableName());
  int rc = sqlite3_prepare_v2(db,
                              "INSERT INTO temp.\"v$session\" (AUDSID, SID, \"serial#\", PROGRAM) "
                              "VALUES (?, ?, ?, ?)",
                              -1, &stmt, nullptr);
  // `rc` carries the failure of either the prepare or the step; a finished INSERT gives
  // SQLITE_DONE, so one test covers both. USERNAME stays NULL until a logon succeeds.
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, session->audsid);
    sqlite3_bind_int64(stmt, 2, session->sid);
    sqlite3_bind_int64(stmt, 3, session->serial);
    sqlite3_bind_text(stmt, 4, program.data(), static_cast<int>(program.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
  }
  // Read before the finalize, while the connection still holds this statement's error.
  if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

}  // namespace triage::db::sqlite
