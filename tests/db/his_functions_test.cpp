// The embedded HIS server's SQL functions, evaluated through the embedded engine.

#include "db/sqlite/his_functions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "db/Database.h"
#include "tests/support/his_fixture.h"

namespace triage::db {
namespace {

// Checks the HIS SQL functions by putting each expression into a select from dual and comparing
// the result as UTF-8 text. The fixture supplies the account and a fixed clock, so expected dates
// can be written out. The clock test uses a SQLite handle of its own, because it needs to step and
// reset one prepared statement, and the last test calls the date conversions directly without SQL.
class HisFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Late on the last day of a year, so that adding one hour crosses day, month and year at once:
    // 23:30:05 becomes 00:30:05 on 2025-01-01.
    his.Account("HIS", "pw").Clock("2024-12-31 23:30:05");
    his.Configure(connection, test::HisEngine::kEmbedded, "HIS", "pw");
    connection.SetKeepConnection(true);
    connection.SetConnected(true);
  }
  // The value of the UTF-8 expression, as UTF-8 text ("NULL" for NULL).
  std::string Eval(const std::string& expression) {
    // One Query serves every case, so the previous text has to go before a line is added.
    query.ClearSql();
    // The expression stands in the statement twice: V carries its value and N whether it is null,
    // so NULL is told from an empty text.
    query.AddLine(Utf8ToGbk("select " + expression + " V, " + expression + " is null N from dual"));
    query.Open();
    return query.FieldAsInteger("N") ? "NULL" : GbkToUtf8(query.FieldAsString("V"));
  }
  test::HisFixture his;
  Connection connection{"Functions"};
  Query query{"Functions"};
};

TEST_F(HisFunctionsTest, ComputeAsOracleDoes) {
  // In decode the first argument is followed by search and result pairs, then an optional default.
  // With '5','4','4','5','0','7','1','1','5','0' the pairs are 4 to 4, 5 to 0, 7 to 1 and 1 to 5,
  // with default 0; '5' gives 0 by its pair and '9' gives 0 by the default. Divisors are written
  // 24.0 and 48.0 because SQLite divides integers to an integer, making 1/24 zero.
  const std::pair<const char*, const char*> cases[] = {
      // decode: any arity, NULL and '' match NULL, numbers match their text
      {"decode(1, 1, 'a', 'b')", "a"},
      {"decode(2, 1, 'a', 'b')", "b"},
      {"decode(2, 1, 'a')", "NULL"},
      {"decode(NULL, NULL, 'n', 'x')", "n"},
      {"decode('', NULL, 'e', 'x')", "e"},
      {"decode('5', 5, 'five', 'x')", "five"},
      {"decode(5, '5.0', 'five', 'x')", "five"},
      {"decode('a', 'A', 'upper', 'exact')", "exact"},
      {"decode(7, 1, 'a', 2, 'b', 3, 'c', 4, 'd', 7, 'g', 'z')", "g"},
      {"decode('5','4','4','5','0','7','1','1','5','0')", "0"},
      {"decode('9','4','4','5','0','7','1','1','5','0')", "0"},
      {"decode('1','4','4','5','0','7','1','1','5','0')", "5"},
      // nvl
      {"nvl(NULL, '1')", "1"},
      {"nvl('', '1')", "1"},
      {"nvl('x', '1')", "x"},
      // to_char of dates: the clock, day arithmetic, texts
      {"to_char(sysdate(), 'YYYYMMDD')", "20241231"},
      {"to_char(sysdate(), 'HH24:MI:SS')", "23:30:05"},
      {"to_char(sysdate()+1/24.0, 'YYYY-MM-DD HH24:MI:SS')", "2025-01-01 00:30:05"},
      {"to_char(sysdate()-3, 'YYYYMMDD')", "20241228"},
      {"to_char(sysdate()-(3/48.0), 'HH24:MI:SS')", "22:00:05"},
      {"to_char(sysdate(), 'YY/MM/DD HH12 PM \"at\" MI')", "24/12/31 11 PM at 30"},
      {"to_char('2024-02-29 07:08:09', 'DD.MM.YYYY HH:MI:SS AM')", "29.02.2024 07:08:09 AM"},
      {"to_char('2024-03-01', 'YYYYMMDD')", "20240301"},
      // to_char of numbers
      {"to_char(101)", "101"},
      {"to_char(0.5)", ".5"},
      {"to_char(-2.25)", "-2.25"},
      {"to_char('abc')", "abc"},
      {"to_char(5, '000')", " 005"},
      {"to_char(-5, '999')", "  -5"},
      {"to_char(5, 'FM000')", "005"},
      {"to_char(3.14159, 'FM990.99')", "3.14"},
      {"to_char(3.1, 'FM990.99')", "3.1"},
      {"to_char(12345, '99')", "###"},
      {"to_char(NULL, 'YYYYMMDD')", "NULL"},
      // substrb counts the bytes of the GBK form; a cut character gives blanks
      {"substrb('内科一诊室', 1, 2)", "内"},
      {"substrb('内科一诊室', 3)", "科一诊室"},
      {"substrb('内科', 2, 2)", "  "},
      {"substrb('A内B', 2, 2)", "内"},
      {"substrb('A0123', 2, 1)", "0"},
      {"substrb('A0123', 3, 2)", "12"},
      {"substrb('abc', -2)", "bc"},
      {"substrb('abc', 0, 1)", "a"},
      {"substrb('abc', 5)", "NULL"},
      {"substrb('abc', 1, 0)", "NULL"},
      {"substrb(12345, 2, 3)", "234"},
      // userenv
      {"userenv('SESSIONID') = (select AUDSID from \"v$session\")", "1"},
      {"userenv('sessionid') = (select AUDSID from v$session)", "1"},
  };
  for (const auto& [expression, expected] : cases) {
    EXPECT_EQ(Eval(expression), expected) << expression;
  }
}

TEST_F(HisFunctionsTest, BadArgumentsFailTheStatement) {
  // In turn: an unsupported format element, a text that is no date, a text that is no number, an
  // unknown userenv name, a decode with no result, and a password other than the account's.
  for (const char* expression :
       {"to_char(sysdate(), 'YYYY-Q')", "to_char('yesterday', 'YYYYMMDD')", "to_char('abc', '999')",
        "userenv('NOTHING')", "decode(1, 2)", "his_logon('HIS', 'no')"}) {
    EXPECT_THROW(Eval(expression), Error) << expression;
  }
  // Month 13 is set after the connection was configured; the next statement must still notice it,
  // and its error must name the setting.
  his.Clock("2024-13-01 00:00:00");
  try {
    Eval("sysdate()");
    ADD_FAILURE() << "a bad TRIAGE_SYSDATE was taken";
  } catch (const Error& e) {
    EXPECT_THAT(e.Message(), ::testing::HasSubstr("TRIAGE_SYSDATE"));
  }
}

// Oracle's SYSDATE is one time within a statement: a clock that passes midnight while a
// statement goes through its rows gives every row the time the statement started with, and
// the next run of the same prepared statement sees the new time.
TEST_F(HisFunctionsTest, TheClockStandsStillWithinAStatement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // Declared before the statement's owner and so destroyed after it: sqlite3_close refuses to
  // close while a statement is not finalized.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  std::string error;
  ASSERT_TRUE(sqlite::InstallHisSession(db, &error)) << error;
  // move_clock() sets the server clock a second on from midnight at each call.
  struct Moves {
    test::HisFixture* his;
    // Counts on across both runs: calls 0 to 2 fall in the first, 3 to 5 in the second. The count
    // is appended as the last digit of the seconds, so it must stay below 10.
    int calls = 0;
  } moves{&his};
  // Registered without SQLITE_DETERMINISTIC, so SQLite may not fold the calls into one and the
  // clock moves at each row.
  ASSERT_EQ(sqlite3_create_function_v2(
                db, "move_clock", 0, SQLITE_UTF8, &moves,
                [](sqlite3_context* ctx, int, sqlite3_value**) {
                  auto* m = static_cast<Moves*>(sqlite3_user_data(ctx));
                  m->his->Clock("2025-01-01 00:00:0" + std::to_string(m->calls++));
                  sqlite3_result_null(ctx);
                },
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* raw = nullptr;
  // The where clause reads the clock too, and drops a row if SQLite's own strftime and to_char see
  // different days in sysdate().
  ASSERT_EQ(
      sqlite3_prepare_v2(db,
                         "select to_char(sysdate(), 'YYYYMMDD HH24:MI:SS'), move_clock() "
                         "from (values (1), (2), (3)) "
                         "where strftime('%Y%m%d', sysdate()) = to_char(sysdate(), 'YYYYMMDD')",
                         -1, &raw, nullptr),
      SQLITE_OK);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  const auto run = [&] {
    std::vector<std::string> times;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
      // The text is copied, as SQLite's pointer holds only until the next step.
      times.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    // Ends this run so that the next call starts the same prepared statement afresh.
    sqlite3_reset(stmt.get());
    return times;
  };
  EXPECT_THAT(
      run(), ::testing::ElementsAre("20241231 23:30:05", "20241231 23:30:05", "20241231 23:30:05"));
  // The first run's third call left the clock at 00:00:02. This run moves it on to 00:00:05, which
  // must not show in its rows.
  EXPECT_THAT(
      run(), ::testing::ElementsAre("20250101 00:00:02", "20250101 00:00:02", "20250101 00:00:02"));
}

// Most seconds are not exact fractions of a day in a double, so the way back has to land on the
// same second and not the one before. The cases include a leap day's last second and a date before
// 1900.
TEST(JulianDayTest, RoundTripsCivilTimesToTheSecond) {
  for (auto [y, mo, d, h, mi, s] : {std::tuple{1970, 1, 1, 0, 0, 0},
                                    {2000, 2, 29, 23, 59, 59},
                                    {2024, 12, 31, 12, 0, 1},
                                    {1899, 12, 31, 6, 30, 0}}) {
    int y2, mo2, d2, h2, mi2, s2;
    sqlite::CivilTime(sqlite::JulianDay(y, mo, d, h, mi, s), &y2, &mo2, &d2, &h2, &mi2, &s2);
    EXPECT_EQ(std::tuple(y2, mo2, d2, h2, mi2, s2), std::tuple(y, mo, d, h, mi, s));
  }
  // Julian days begin at noon, so noon gives a whole number; midnight of the same date would be
  // 2451544.5.
  EXPECT_DOUBLE_EQ(sqlite::JulianDay(2000, 1, 1, 12, 0, 0), 2451545.0);  // the J2000 epoch
}

}  // namespace
}  // namespace triage::db
