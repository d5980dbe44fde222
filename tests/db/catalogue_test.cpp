// The statement catalogue: each entry's two dialects agree on parameter and result column names,
// its SQLite lines run on the embedded HIS, lookup and placeholders, and `triage-tool sql`.

#include "db/Catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "db/Database.h"
#include "db/sqlite/his_functions.h"
#include "tests/support/his_fixture.h"
#include "tests/support/process.h"

namespace triage::db {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- the Oracle select list, read as the server names its columns

// Offsets of the depth-0 occurrences of `word` (a whole word, any case) outside literals.
std::vector<size_t> TopLevelWords(std::string_view sql, std::string_view word) {
  std::vector<size_t> found;
  int depth = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t close = sql.find(c, i + 1);
      i = close == std::string_view::npos ? sql.size() : close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && UpperAscii(sql.substr(i, word.size())) == word &&
               (i == 0 || !std::isalnum(static_cast<unsigned char>(sql[i - 1]))) &&
               (i + word.size() >= sql.size() ||
                !std::isalnum(static_cast<unsigned char>(sql[i + word.size()])))) {
      found.push_back(i);
    }
  }
  return found;
}

std::vector<std::string> SplitTopLevel(std::string_view list) {
  std::vector<std::string> items;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (c == '\'' || c == '"') {
      const size_t close = list.find(c, i + 1);
      i = close == std::string_view::npos ? list.size() : close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(Trim(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  items.push_back(Trim(list.substr(start)));
  return items;
}

// The result column names of an Oracle statement: aliases, or the column of a plain (qualified)
// column reference; "select *" from a parenthesised query takes that query's names. An item the
// server would name by its expression text gives "?item", which no SQLite name matches.
std::vector<std::string> OracleColumns(std::string_view sql) {
  const std::string text = Trim(sql);
  if (UpperAscii(text.substr(0, 6)) != "SELECT") return {};
  const std::vector<size_t> froms = TopLevelWords(text, "FROM");
  const size_t from = froms.empty() ? text.size() : froms.front();
  const std::string list = Trim(std::string_view(text).substr(6, from - 6));
  if (list == "*") {
    const size_t open = text.find('(', from);
    int depth = 0;
    for (size_t i = open; open != std::string::npos && i < text.size(); ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) return OracleColumns(text.substr(open + 1, i - open - 1));
    }
    return {"?*"};
  }
  static const std::regex kAliased(R"(^[\s\S]*[\s)'"]([A-Za-z_][A-Za-z0-9_$#]*|"[^"]+")$)");
  static const std::regex kColumn(R"(^(?:[A-Za-z_][A-Za-z0-9_$#]*\.)?([A-Za-z_][A-Za-z0-9_$#]*)$)");
  std::vector<std::string> names;
  for (const std::string& item : SplitTopLevel(list)) {
    std::smatch m;
    if (std::regex_match(item, m, kColumn) || std::regex_match(item, m, kAliased)) {
      std::string name = m[1].str();
      if (name.front() == '"') name = name.substr(1, name.size() - 2);
      names.push_back(UpperAscii(name));
    } else {
      names.push_back("?" + item);
    }
  }
  return names;
}

// The result column names SQLite gives the statement, prepared on `db`; the prepare error
// when it does not compile.
std::vector<std::string> SqliteColumns(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return {std::string("!") + sqlite3_errmsg(db)};
  }
  std::vector<std::string> names;
  for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
    names.push_back(UpperAscii(sqlite3_column_name(stmt, i)));
  }
  sqlite3_finalize(stmt);
  return names;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

std::vector<std::string> Upper(std::vector<std::string> names) {
  for (auto& n : names) n = UpperAscii(n);
  return names;
}

// What is wrong with `s` (empty when nothing): parameter names differ, result columns differ,
// the SQLite lines do not compile on the embedded HIS, or divide by an integer literal (which
// truncates in SQLite: one hour is 1/24.0 there).
std::vector<std::string> Problems(const Statement& s, sqlite3* db) {
  std::vector<std::string> problems;
  auto lines = [](const std::vector<std::string_view>& source) {
    std::vector<std::string> out;
    for (std::string_view line : source) {
      out.push_back(std::regex_replace(std::string(line), std::regex(R"(\{[A-Za-z_]\w*\})"), "1"));
    }
    return out;
  };
  const std::vector<std::string> oracle = lines(s.oracle), sqlite = lines(s.sqlite);
  if (Upper(ParameterNames(oracle)) != Upper(ParameterNames(sqlite))) {
    problems.push_back("parameters differ");
  }
  const std::vector<std::string> sqlite_columns = SqliteColumns(db, Joined(sqlite));
  if (!sqlite_columns.empty() && sqlite_columns.front().front() == '!') {
    problems.push_back("SQLite lines fail: " + sqlite_columns.front());
  } else if (OracleColumns(Joined(oracle)) != sqlite_columns) {
    problems.push_back("result columns differ");
  }
  static const std::regex kIntegerDivision(R"(/\s*\d+(?![\d.]))");
  for (const std::string& line : sqlite) {
    if (std::regex_search(line, kIntegerDivision)) {
      problems.push_back("integer division in SQLite line: " + line);
    }
  }
  return problems;
}

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open_v2(his.Path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::string error;
    ASSERT_TRUE(sqlite::InstallHisSession(db, &error)) << error;
  }
  void TearDown() override { sqlite3_close_v2(db); }
  test::HisFixture his;
  sqlite3* db = nullptr;
};

TEST_F(CatalogueTest, EveryEntryHasOneNameAndDialectsThatAgree) {
  std::set<std::string_view> names;
  ASSERT_FALSE(AllStatements().empty());
  for (const Statement& s : AllStatements()) {
    EXPECT_TRUE(names.insert(s.name).second) << "twice: " << s.name;
    EXPECT_FALSE(s.oracle.empty()) << s.name;
    EXPECT_THAT(Problems(s, db), ::testing::IsEmpty()) << s.name;
  }
}

TEST_F(CatalogueTest, TheCheckFindsEntriesWhoseDialectsDisagree) {
  const Statement cases[] = {
      {"Alias",
       {"select trim(VALUE0) JZMC00 from XT_XTCS00 where rownum=1"},
       {"select trim(VALUE0) HZMC00 from XT_XTCS00 limit 1"}},
      {"Param",
       {"select CKMC00 from BM_CKBM00 where CKBH00=:room"},
       {"select CKMC00 from BM_CKBM00 where CKBH00=:ck"}},
      {"Unnamed",
       {"select to_char(sysdate,'YYYYMMDD') from dual"},
       {"select to_char(sysdate(),'YYYYMMDD') from dual"}},
      {"BareSysdate",
       {"select to_char(sysdate,'YYYYMMDD') RQ from dual"},
       {"select to_char(sysdate,'YYYYMMDD') RQ from dual"}},
      {"HourIsZero",
       {"select to_char(sysdate+1/24,'HH24') H from dual"},
       {"select to_char(sysdate()+1/24,'HH24') H from dual"}},
      {"Nested",
       {"select * from (select a.YGBH00, b.YSLBMC from BM_YGBM00 a, BM_YSLB00 b) where rownum=1"},
       {"select * from (select a.YGBH00, b.YSLBMC TITLE from BM_YGBM00 a, BM_YSLB00 b) limit 1"}},
  };
  for (const Statement& s : cases)
    EXPECT_THAT(Problems(s, db), ::testing::Not(::testing::IsEmpty())) << s.name;

  const Statement good = {
      "Good",
      {"select * from (select a.YGBH00,trim(a.ZWXM00) ZWXM00,serial# from BM_YGBM00 a, v$session",
       " where a.XKH000=:card) where rownum<{ROWS}"},
      {"select * from (select a.YGBH00,trim(a.ZWXM00) ZWXM00,\"serial#\" from BM_YGBM00 a, "
       "\"v$session\"",
       " where a.XKH000=:card) limit {ROWS}-1"}};
  EXPECT_THAT(Problems(good, db), ::testing::IsEmpty());
  EXPECT_THAT(OracleColumns(Joined({good.oracle[0].data(), good.oracle[1].data()})),
              ElementsAre("YGBH00", "ZWXM00", "SERIAL#"));
}

// The doctor on duty compares times of day as 'HH24:MI:SS' texts: a look-ahead of one hour
// that passes midnight compares as '24:00:00' and a grace (YCSJ half-hours, 3 here) that goes
// back past midnight as '00:00:00'; at every other time of day the rows are those of the plain
// comparison. Run on the embedded HIS with the server clock set.
TEST(DoctorOnDutyTest, LookAheadAndGracePastMidnightStayOnTheScheduleDay) {
  struct Case {
    const char* clock;
    const char* day;  // the schedule's date GHMZSJ
    const char* start;
    const char* end;
    bool found;
  };
  const Case cases[] = {
      // Late evening: the hour ahead is tomorrow.
      {"2024-03-05 23:30:00", "20240305", "20:00:00", "23:59:59", true},
      {"2024-03-05 23:00:00", "20240305", "23:30:00", "23:59:59", true},
      {"2024-03-05 23:00:00", "20240305", "20:00:00", "23:59:59", true},
      {"2024-03-05 23:30:00", "20240306", "00:00:00", "08:00:00", false},  // tomorrow's
      {"2024-03-05 23:30:00", "20240305", "08:00:00", "21:59:59", false},  // ended 91 min ago
      // After midnight: the grace reaches back into yesterday.
      {"2024-03-06 00:30:00", "20240306", "00:00:00", "08:00:00", true},
      {"2024-03-06 01:29:59", "20240306", "00:00:00", "00:00:00", true},
      {"2024-03-06 00:30:00", "20240305", "20:00:00", "23:59:59", false},  // yesterday's
      {"2024-03-06 00:30:00", "20240306", "01:30:00", "08:00:00", false},  // starts in an hour
      {"2024-03-06 00:30:00", "20240306", "01:29:59", "08:00:00", true},
      // The rest of the day, unchanged: strictly before the hour ahead, ended at most 90
      // minutes ago.
      {"2024-03-06 01:30:00", "20240306", "00:00:00", "00:00:00", true},
      {"2024-03-06 01:30:01", "20240306", "00:00:00", "00:00:00", false},
      {"2024-03-05 09:30:00", "20240305", "06:00:00", "08:10:00", true},
      {"2024-03-05 09:30:00", "20240305", "06:00:00", "07:59:59", false},
      {"2024-03-05 09:30:00", "20240305", "10:20:00", "12:00:00", true},
      {"2024-03-05 09:30:00", "20240305", "10:30:00", "12:00:00", false},
      {"2024-03-05 22:59:59", "20240305", "23:59:58", "23:59:59", true},
      {"2024-03-05 22:59:59", "20240305", "23:59:59", "23:59:59", false},
  };
  test::HisFixture his;
  his.Account("HIS", "pw");
  his.Rows("BM_CKBM00", "CKBH00 | CKMC00 | FLAG00 | ZT0000\n101 | 内科一诊室 | 4 | 0");
  his.Rows("BM_YGBM00", "YGBH00 | XKH000 | ZWXM00 | YSLB00 | CZBZ00\n11 | 731 | 张三 | ZR | 1");
  Connection connection("His_DB");
  his.Configure(connection, test::HisEngine::kEmbedded, "HIS", "pw");
  connection.SetKeepConnection(true);
  connection.SetConnected(true);
  Query query("His_DB");
  for (const Case& c : cases) {
    his.Clock(c.clock);
    his.Sql("DELETE FROM SF_YSGHHB");
    his.Rows("SF_YSGHHB", std::string("GHYSBH | GHHZCK | GHMZSJ | GHQSSJ | GHJSSJ | XSPXS0\n") +
                              "11 | 101 | " + c.day + " | " + c.start + " | " + c.end + " | 1");
    query.Close();
    query.SetSql(StatementLines("FZ_DOCTOR_ON_DUTY", Dialect::kSqlite));
    for (const char* recent : {"oldygbh", "old2", "old3", "old4", "old5"}) {
      query.SetParam(recent, -1);
    }
    query.SetParam("YCSJ", 3);
    query.SetParam("ZSBH", "101");
    query.Open();
    EXPECT_EQ(!query.Eof(), c.found)
        << "at " << c.clock << ", schedule " << c.day << " " << c.start << "-" << c.end;
    query.Close();
  }
}

TEST(CatalogueLookupTest, LinesComeInTheDialectAskedWithPlaceholdersFilled) {
  EXPECT_THAT(StatementLines("DatabaseServerClock", Dialect::kSqlite),
              ElementsAre(::testing::HasSubstr("sysdate()")));
  EXPECT_THROW(StatementLines("NoSuchStatement", Dialect::kOracle), Error);
  const Substitution rows[] = {{"ROWS", 12}};
  EXPECT_THAT(StatementLines("DatabaseFirstRooms", Dialect::kOracle, rows),
              ElementsAre("select * from (select CKBH00 from BM_CKBM00 order by CKBH00)",
                          "where rownum<=12"));
  EXPECT_THAT(StatementLines("DatabaseFirstRooms", Dialect::kSqlite, rows),
              ElementsAre("select CKBH00 from BM_CKBM00 order by CKBH00 limit 12"));
  EXPECT_THROW(StatementLines("DatabaseFirstRooms", Dialect::kSqlite), Error);
}

TEST(CatalogueLookupTest, RoomStatementsGetOneSlotPerRoomOnceAndInOrder) {
  EXPECT_EQ(RoomSlotName(1), "ckbh01");
  EXPECT_EQ(RoomSlotName(20), "ckbh20");
  EXPECT_EQ(RoomSlotName(100), "ckbh100");
  const std::string placeholder = "{" + std::string(kRoomSlots) + "}";
  std::set<std::string> with_slots;
  for (const Statement& statement : AllStatements()) {
    for (Dialect dialect : {Dialect::kOracle, Dialect::kSqlite}) {
      const auto& source = dialect == Dialect::kOracle ? statement.oracle : statement.sqlite;
      if (std::none_of(source.begin(), source.end(), [&](std::string_view line) {
            return line.find(placeholder) != std::string_view::npos;
          })) {
        continue;
      }
      with_slots.insert(std::string(statement.name));
      for (int rooms : {1, 2, 20, 21, 150}) {
        SCOPED_TRACE(std::string(statement.name) + " with " + std::to_string(rooms) + " rooms");
        const Substitution slots[] = {{kRoomSlots, rooms}};
        const std::vector<std::string> text = StatementLines(statement.name, dialect, slots);
        std::vector<std::string> expected;
        for (int slot = 1; slot <= rooms; ++slot) expected.push_back(RoomSlotName(slot));
        std::vector<std::string> found;
        for (const std::string& name : ParameterNames(text)) {
          if (EqualsIgnoringAsciiCase(name.substr(0, 4), "ckbh")) found.push_back(name);
        }
        EXPECT_EQ(found, expected);
        // Every marker of the text, repeated ones included, is one of the slots.
        std::size_t markers = 0;
        for (const std::string& line : text) {
          for (std::size_t at = line.find(":ckbh"); at != std::string::npos;
               at = line.find(":ckbh", at + 1)) {
            ++markers;
          }
        }
        EXPECT_EQ(markers, static_cast<std::size_t>(rooms));
      }
      const Substitution none[] = {{kRoomSlots, 0}};
      EXPECT_THROW(StatementLines(statement.name, dialect, none), Error) << statement.name;
      EXPECT_THROW(StatementLines(statement.name, dialect), Error) << statement.name;
    }
  }
  EXPECT_EQ(with_slots, (std::set<std::string>{"FZ_ROOM_NAME", "FZ_ROOM_STATE", "FZ_CALLS"}));
}

TEST(CatalogueLookupTest, ParameterNamesComeInOrderOfFirstAppearanceOutsideLiteralsAndComments) {
  EXPECT_THAT(ParameterNames({"select :a, ':b', \"c:d\", :A, :e -- :f", "/* :g */ :h||'x''y:z'"}),
              ElementsAre("a", "e", "h"));
  EXPECT_THAT(ParameterNames({"select 1 from dual"}), ::testing::IsEmpty());
}

// Runs triage-tool and returns its standard output; `status` gets the exit code.
std::string RunTool(const std::string& arguments, int* status) {
  std::vector<std::string> args;
  for (const std::string& arg : Split(arguments, ' ')) {
    if (!arg.empty()) args.push_back(arg);
  }
  const test::ProcessResult run = test::RunProcess(test::TriageToolPath(), args);
  *status = run.exit_code;
  return run.out;
}

TEST(SqlCommandTest, PrintsEveryStatementWithItsParametersAndSendingAccount) {
  for (auto [flag, dialect] : {std::pair{"", Dialect::kOracle},
                               {"--dialect oracle", Dialect::kOracle},
                               {"--dialect sqlite", Dialect::kSqlite}}) {
    int status = -1;
    const std::string out = RunTool(std::string("sql ") + flag, &status);
    EXPECT_EQ(status, 0) << flag;
    for (const Statement& s : AllStatements()) {
      const auto& lines = dialect == Dialect::kOracle ? s.oracle : s.sqlite;
      std::string body;
      for (auto line : lines) body += std::string(line) + "\n";
      // Every statement but the first registration goes out as the catalogue holds it.
      EXPECT_NE(out.find("\n" + body + "\n"), std::string::npos) << flag << " " << s.name;
    }
    // The first login stage runs on the bootstrap account, the display on the HIS account.
    EXPECT_THAT(out, HasSubstr("-- LoginPasswordLookup (bootstrap account BOOTSTRAP): SJKYH0\n"));
    // The room slots are made per room list: no fixed parameter names before the statement.
    EXPECT_THAT(out, HasSubstr("-- FZ_ROOM_STATE (HIS account HIS):\n"));
    EXPECT_THAT(out, HasSubstr("-- DatabaseClockAhead (HIS account HIS): HOURS, DAYS\n"));
  }
  int status = -1;
  // The bootstrap account writes into the HIS account's log, and names it so.
  const std::string site = RunTool("sql --his-account SITEHIS --bootstrap-account BOOT", &status);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(site, HasSubstr("-- LoginRegisterSession (bootstrap account BOOT): IP0000"));
  EXPECT_THAT(site, HasSubstr("\ninsert into SITEHIS.XT_XTLJ00(IP0000,"));
  EXPECT_THAT(site, HasSubstr("-- LoginRegisterSession (HIS account SITEHIS): IP0000, XTDM00, "
                              "CAPTION, LJRQ00, LJSJ00, BZ0000\ninsert into XT_XTLJ00("));
  const std::string grants =
      RunTool("sql --grants --his-account SITEHIS --bootstrap-account BOOT", &status);
  EXPECT_EQ(status, 0);
  for (const char* grant :
       {"grant create session to BOOT;", "grant insert on SITEHIS.XT_XTLJ00 to BOOT;",
        "grant select on SITEHIS.XT_DBMS00 to BOOT;",
        "grant select on sys.v_$session to SITEHIS;"}) {
    EXPECT_THAT(grants, HasSubstr(grant));
  }
  for (const char* bad : {"sql --dialect mysql", "sql --his-account 'HIS;drop'",
                          "sql --grants --bootstrap-account '1abc'", "sql --his-account"}) {
    RunTool(bad, &status);
    EXPECT_EQ(status, 2) << bad;
  }
}

}  // namespace
}  // namespace triage::db
