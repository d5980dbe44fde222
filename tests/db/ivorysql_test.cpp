// The Oracle path through ODBC against a real Oracle-compatible server (IvorySQL in Oracle mode,
// through PostgreSQL's ODBC driver): every Oracle statement of the catalogue against the embedded
// engine's results on the same rows, and the faults of a server that goes away, restarts, hangs
// or never answers.
//
// IvorySQL lacks three Oracle forms the catalogue uses: "(+)" outer joins, DELETE without FROM
// and Oracle's division of integers. ForIvorySql rewrites exactly these, here and nowhere else,
// and the tests check that every other byte goes out as the catalogue holds it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "db/Catalogue.h"
#include "db/engine.h"
#include "db/open_engine.h"
#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "tests/support/his_fixture.h"
#include "tests/support/ivorysql_server.h"
#include "tests/support/process.h"

namespace triage::db {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

// ---- The test-only rewrites

// One change of a statement text: `length` bytes at `at` of the original become `text`.
struct Edit {
  size_t at = 0;
  size_t length = 0;
  std::string text;
};

std::string Apply(std::string_view original, const std::vector<Edit>& edits) {
  std::string out;
  size_t from = 0;
  for (const Edit& e : edits) {
    out.append(original.substr(from, e.at - from));
    out += e.text;
    from = e.at + e.length;
  }
  out.append(original.substr(from));
  return out;
}

// The edits that turn an Oracle text into one IvorySQL runs, in order of position:
//  - "delete T where" gets its FROM;
//  - an integer literal divisor becomes a decimal one ("/24" "/24.0"), as Oracle divides exactly;
//  - "a.X=b.Y(+)" moves into the FROM list as "left join T b on a.X=b.Y" in place of ",T b",
//    and the condition becomes "1=1".
std::vector<Edit> IvoryEdits(const std::string& sql) {
  std::vector<Edit> edits;
  const std::regex delete_form(R"(\bdelete\s+(?!from\b))", std::regex::icase);
  for (std::sregex_iterator m(sql.begin(), sql.end(), delete_form), end; m != end; ++m) {
    edits.push_back({static_cast<size_t>(m->position() + m->length()), 0, "from "});
  }
  const std::regex division(R"(/\s*\d+(?![\d.]))");
  for (std::sregex_iterator m(sql.begin(), sql.end(), division), end; m != end; ++m) {
    edits.push_back({static_cast<size_t>(m->position() + m->length()), 0, ".0"});
  }
  const std::regex outer(R"((\w+\.\w+\s*=\s*(\w+)\.\w+)\(\+\))");
  for (std::sregex_iterator m(sql.begin(), sql.end(), outer), end; m != end; ++m) {
    const std::string alias = (*m)[2];
    const std::regex member("," + std::string(R"(\s*(\w+)\s+)") + alias + R"(\b)");
    std::smatch from;
    const std::string before = sql.substr(0, static_cast<size_t>(m->position()));
    if (!std::regex_search(before, from, member)) {
      throw std::runtime_error("no FROM entry for the outer join of " + alias);
    }
    edits.push_back({static_cast<size_t>(from.position()), static_cast<size_t>(from.length()),
                     " left join " + from[1].str() + " " + alias + " on " + (*m)[1].str()});
    edits.push_back({static_cast<size_t>(m->position()), static_cast<size_t>(m->length()), "1=1"});
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  return edits;
}

std::string ForIvorySql(const std::string& sql) {
  return Apply(sql, IvoryEdits(sql));
}

// Whether `sent` is `original` with only the three rewrites: every byte outside an edit is
// unchanged, and each edit is one of the three forms.
testing::AssertionResult OnlyTheRewrites(const std::string& original, const std::string& sent) {
  const std::vector<Edit> edits = IvoryEdits(original);
  if (Apply(original, edits) != sent) {
    return testing::AssertionFailure() << "bytes outside the rewrites changed:\n" << sent;
  }
  for (size_t i = 0; i < edits.size(); ++i) {
    const Edit& e = edits[i];
    const std::string replaced = original.substr(e.at, e.length);
    const bool allowed =
        (e.length == 0 && e.text == "from " &&
         std::regex_search(original.substr(0, e.at),
                           std::regex(R"(delete\s+$)", std::regex::icase))) ||
        (e.length == 0 && e.text == ".0" &&
         std::regex_search(original.substr(0, e.at), std::regex(R"(/\s*\d+$)"))) ||
        (std::regex_match(replaced, std::regex(R"(\w+\.\w+\s*=\s*\w+\.\w+\(\+\))")) &&
         e.text == "1=1") ||
        (std::regex_match(replaced, std::regex(R"(,\s*\w+\s+\w+)")) &&
         e.text.rfind(" left join ", 0) == 0);
    if (!allowed) {
      return testing::AssertionFailure()
             << "not one of the rewrites: '" << replaced << "' -> '" << e.text << "'";
    }
  }
  return testing::AssertionSuccess();
}

TEST(IvoryRewriteTest, OnlyTheThreeMissingFormsChange) {
  const struct {
    const char* oracle;
    const char* ivory;
  } cases[] = {
      {" delete XT_XTLJ00 where LJRQ00<=to_char(sysdate-3,'YYYYMMDD') and rownum<=500 ",
       " delete from XT_XTLJ00 where LJRQ00<=to_char(sysdate-3,'YYYYMMDD') and rownum<=500 "},
      {"delete from T where x=1", "delete from T where x=1"},
      {"select sysdate+1/24, sysdate-( :YCSJ /48), 3/2.5 from dual",
       "select sysdate+1/24.0, sysdate-( :YCSJ /48.0), 3/2.5 from dual"},
      {"select * from A a,B b,C c where a.K=b.K(+) and a.K=c.K",
       "select * from A a left join B b on a.K=b.K,C c where 1=1 and a.K=c.K"},
      {"select 'a/b' from dual", "select 'a/b' from dual"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForIvorySql(c.oracle), c.ivory);
    EXPECT_TRUE(OnlyTheRewrites(c.oracle, c.ivory));
  }
  EXPECT_FALSE(OnlyTheRewrites("select 1/24 from dual", "select 1/24.0 from dual "));
  EXPECT_FALSE(OnlyTheRewrites("select 1 from dual", "select 2 from dual"));
}

// ---- Sessions on both engines

std::string Upper(std::string text) {
  return UpperAscii(text);
}

// A session of `engine` with its parameters; statements run through Engine::Run.
struct Session {
  std::unique_ptr<Engine> engine;
  Dialect dialect = Dialect::kOracle;

  // The rows of `lines` with `values` bound by name (any case); each row as "COLUMN=value"
  // joined by '|' in column order, column names upper-cased. nullptr rows: no result.
  std::optional<std::vector<std::string>> Run(const std::vector<std::string>& lines,
                                              const std::map<std::string, BindValue>& values,
                                              std::vector<std::string>* columns = nullptr) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    if (dialect == Dialect::kOracle) text = ForIvorySql(text);
    BoundStatement statement{text, FindMarkers(text), {}};
    for (const Marker& m : statement.markers) {
      const auto found = values.find(Upper(m.name));
      if (found == values.end()) throw std::runtime_error("no value for " + m.name);
      statement.values.push_back(found->second);
    }
    const std::unique_ptr<Cursor> cursor = engine->Run(statement);
    if (!cursor) return std::nullopt;
    std::vector<std::string> rows;
    std::vector<std::string> names;
    for (const std::string& c : cursor->Columns()) names.push_back(Upper(c));
    if (columns) *columns = names;
    for (; !cursor->Eof(); cursor->Next()) {
      std::string row;
      for (size_t i = 0; i < names.size(); ++i) {
        row += (i ? "|" : "") + names[i] + "=" + GbkToUtf8(cursor->Get(names[i]).AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> Select(const std::string& sql) {
    return Run({Utf8ToGbk(sql)}, {}).value_or(std::vector<std::string>{});
  }
  void Exec(const std::string& sql) { Run({sql}, {}); }
};

BindValue Int(int v) {
  return {true, v, {}};
}
BindValue Text(const std::string& utf8) {
  return {false, 0, Utf8ToGbk(utf8)};
}

std::string HoursFromNow(int minutes) {
  std::time_t t = std::time(nullptr) + minutes * 60;
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// The rows of one HIS, loaded into the embedded file and into the server alike.
void WriteRows(test::HisFixture& his) {
  his.Account("HIS", "pw");
  his.Rows("BM_CKBM00", R"(
    CKBH00 | CKMC00     | FLAG00 | ZT0000
    101    | 内科一诊室 | 4      | 0
    102    | 内科二诊室 | 4      | NULL
    103    | 外科诊室   | 4      | 1
    104    | 药房       | 3      | 2
  )");
  his.Rows("XT_XTCS00", R"(
    NAME00    | VALUE0
    FZ_JZMC00 |  请进 
    FZ_HZMC00 | 候诊
  )");
  his.Rows("BM_YSLB00", R"(
    YSLB00 | YSLBMC
    1      | 主任医师
    2      | 医师
  )");
  his.Rows("BM_YGBM00", R"(
    YGBH00 | XKH000 | ZWXM00   | YSLB00 | CZBZ00 | YHKL00 | DLMM00
    731    | a731   |  张三    | 1      | 1      | NULL   | old1
    732    | B732   | 李四     | 9      | 1      | dig    | old2
    733    | C733   | 王五     | 2      | 0      | NULL   | old3
  )");
  const std::string ok_start = HoursFromNow(30);    // starts within the hour: on duty already
  const std::string ended = HoursFromNow(-80);      // ended within YCSJ 3 (90 minutes)
  const std::string too_late = HoursFromNow(-100);  // ended before the grace
  his.Rows("SF_YSGHHB",
           "GHYSBH | GHMZSJ | GHQSSJ | GHJSSJ | GHHZCK | XSPXS0\n"
           "731 | {today} | 00:00:00 | 23:59:59 | 101 | NULL\n"
           "732 | {today} | " +
               ok_start +
               " | 23:59:59 | 101 | 1\n"
               "733 | {today} | 00:00:00 | " +
               ended +
               " | 102 | NULL\n"
               "731 | {today} | 00:00:00 | " +
               too_late +
               " | 103 | NULL\n"
               "732 | {today} | 00:00:00 | 23:59:59 | 102 | 0\n"
               "733 | 20000101 | 00:00:00 | 23:59:59 | 101 | NULL\n");
  his.Rows("SF_HZBR00", R"(
    BRID00 | GHYS00 | JZZS00 | HZQSRQ   | HZQSSJ   | HZZT00 | HZLB00 | HZXHMC | DLXH00
    P1     | 731    | 101    | {today}  | 08:10:00 | 0      | 1      | A012   | 3
    P2     | 731    | 101    | {today}  | 12:30:00 | 4      | 1      | A123   | 5
    P3     | 731    | 101    | {today}  | 15:00:00 | 1      | 2      | 特12   | 1
    P4     | 731    | 101    | {today}  | 18:00:00 | 0      | 1      | B7     | 2
    P5     | 731    | 102    | {today}  | 09:00:00 | 0      | 1      | A005   | 4
    P6     | 731    | 101    | {today}  | 04:00:00 | 7      | 1      | A001   | 6
    P7     | 731    | 101    | 20000101 | 08:00:00 | 4      | 1      | A002   | 1
    P8     | 732    | 101    | {today}  | 10:00:00 | 4      | 1      | A020   | 1
    P9     | 731    | 101    | {today}  | 11:00:00 | 0      | 1      | A030   | 9
    P10    | 734    | 103    | {today}  | 16:00:00 | 4      | 2      | 特05   | NULL
  )");
  his.Rows("BM_BRXXB0", R"(
    BRID00 | BRXM00
    P1     | 赵一
    P2     | 钱二
    P3     | 孙三
    P4     | 李四
    P5     | 周五
    P6     | 吴六
    P7     | 郑七
    P8     | 冯八
    P9     | 陈九
    P10    | 曾十
  )");
  his.Rows("XT_XTLJ00", R"(
    IP0000  | XTDM00 | PROGRAM | SID000 | serial | LJRQ00   | LJSJ00   | BZ0000
    1.2.3.4 | Z      | old     | 1      | 1      | 20000101 | 08:00:00 | gone
    1.2.3.4 | Z      | new     | 2      | 2      | {today}  | 08:00:00 | kept
  )");
  his.Rows("XT_DBMS00", R"(
    SJKYH0 | SJKMM0 | SJKKL0 | SYZT00
    his    | m1     | k1     | 1
    OTHER  | m2     | k2     | 1
    HIS    | m3     | k3     | 0
  )");
  his.Rows("XT_YYXT00", R"(
    XTDM00 | DLFS00 | MMXSF0
    Z      | 1      | 0
  )");
  his.Rows("IC_YHXX00", R"(
    YGBH00 | ICKMM0 | ZT0000
    731    | card   | 1
    732    | card2  | 0
  )");
}

// One server for every test of this process (ctest runs each test in its own process), started
// by the first test that needs it.
test::IvoryServer* g_server = nullptr;
test::IvoryServer& Server() {
  if (!g_server) g_server = new test::IvoryServer();
  return *g_server;
}

class IvoryEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete g_server;
    g_server = nullptr;
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new IvoryEnvironment);

ConnectParams OracleParams(int login_timeout = 10, int query_timeout = 15) {
  ConnectParams p;
  p.server = Server().Dsn();
  p.user = "HIS";  // folds to the account his, as an unquoted name on the Oracle port
  p.password = Server().HisPassword();
  p.login_timeout = login_timeout;
  p.query_timeout = query_timeout;
  return p;
}

Session OracleSession(int login_timeout = 10, int query_timeout = 15) {
  return {OpenEngine(OracleParams(login_timeout, query_timeout), "."), Dialect::kOracle};
}

class IvoryCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRows(his_);
    Server().LoadFrom(his_.Path());
    ConnectParams embedded;
    embedded.server = his_.ServerName(test::HisEngine::kEmbedded);
    embedded.user = "HIS";
    embedded.password = "pw";
    sqlite_ = {OpenEngine(embedded, "."), Dialect::kSqlite};
    oracle_ = OracleSession();
  }

  // Runs statement `name` with `values` on both engines and returns both results.
  std::pair<std::vector<std::string>, std::vector<std::string>> Both(
      std::string_view name, const std::map<std::string, BindValue>& values,
      std::span<const Substitution> substitutions = {}) {
    const std::vector<std::string> oracle_lines =
        StatementLines(name, Dialect::kOracle, substitutions);
    std::string text;
    for (size_t i = 0; i < oracle_lines.size(); ++i) text += (i ? "\n" : "") + oracle_lines[i];
    EXPECT_TRUE(OnlyTheRewrites(text, ForIvorySql(text))) << name;
    auto o = oracle_.Run(oracle_lines, values);
    auto s = sqlite_.Run(StatementLines(name, Dialect::kSqlite, substitutions), values);
    EXPECT_EQ(o.has_value(), s.has_value()) << name;
    return {o.value_or(std::vector<std::string>{}), s.value_or(std::vector<std::string>{})};
  }

  test::HisFixture his_;
  Session sqlite_;
  Session oracle_;
};

// The room slots of `rooms`, one per room, as the display binds them.
std::map<std::string, BindValue> Rooms(const std::vector<int>& rooms) {
  std::map<std::string, BindValue> values;
  for (size_t k = 0; k < rooms.size(); ++k) {
    values[UpperAscii(RoomSlotName(static_cast<int>(k) + 1))] = Int(rooms[k]);
  }
  return values;
}

std::vector<Substitution> Slots(int rooms) {
  return {{kRoomSlots, rooms}};
}

TEST_F(IvoryCatalogueTest, EveryReadOfTheCatalogueGivesTheEmbeddedEnginesRows) {
  const std::map<std::string, BindValue> none;
  struct Case {
    std::string name;
    std::map<std::string, BindValue> values;
    std::vector<Substitution> substitutions;
  };
  std::vector<Case> cases = {
      {"LoginPasswordLookup", {{"SJKYH0", Text("HIS")}}, {}},
      {"LoginPasswordLookupOld", {{"SJKYH0", Text("HIS")}}, {}},
      {"LoginPasswordLookup", {{"SJKYH0", Text("NOBODY")}}, {}},
      {"LoginUserLookup", {{"XKH000", Text("A731")}}, {}},
      {"LoginUserLookup", {{"XKH000", Text("C733")}}, {}},
      {"LoginMode", {{"XTDM00", Text("Z")}}, {}},
      {"LoginModeWithoutFlag", {{"XTDM00", Text("Z")}}, {}},
      {"LoginStaffUser", {{"XKH000", Text("B732")}}, {}},
      {"LoginStaffUserWithoutDigest", {{"XKH000", Text("A731")}}, {}},
      {"LoginCardUser", {{"XKH000", Text("A731")}}, {}},
      {"LoginCardUser", {{"XKH000", Text("B732")}}, {}},
      {"FZ_CALL_TEXT", none, {}},
      {"FZ_WAIT_TEXT", none, {}},
      {"FZ_ROOM_NAME", Rooms({104, 102, 101}), Slots(3)},
      {"FZ_ROOM_STATE", Rooms({101, 102, 103, 104}), Slots(4)},
      {"FZ_ROOM_STATE", Rooms({104}), Slots(1)},
      {"DatabaseFirstRooms", none, {{"ROWS", 2}}},
      // Called entries of every doctor, one without a staff row, one without a queue order.
      {"FZ_CALLS", Rooms({101}), Slots(1)},
      {"FZ_CALLS", Rooms({103, 102, 101}), Slots(3)},
      {"FZ_CALLS", Rooms({104}), Slots(1)},
  };
  // The doctor on duty in turn: every rank, and the rooms of the schedule rows around the grace.
  for (const auto& recent : std::vector<std::vector<int>>{{-1, -1, -1, -1, -1},
                                                          {731, -1, -1, -1, -1},
                                                          {732, 731, -1, -1, -1},
                                                          {731, 732, 731, 732, 731}}) {
    for (const char* rooms : {"101,102", "102", "103", "101, 102"}) {
      cases.push_back({"FZ_DOCTOR_ON_DUTY",
                       {{"OLDYGBH", Int(recent[0])},
                        {"OLD2", Int(recent[1])},
                        {"OLD3", Int(recent[2])},
                        {"OLD4", Int(recent[3])},
                        {"OLD5", Int(recent[4])},
                        {"YCSJ", Int(3)},
                        {"ZSBH", Text(rooms)}},
                       {}});
    }
  }
  for (const char* queue : {"FZ_QUEUE_CALLED", "FZ_QUEUE_CALLED_WAITING",
                            "FZ_QUEUE_CALLED_CONSULTING", "FZ_QUEUE_CALLED_WAITING_CONSULTING"}) {
    for (int max : {2, 4}) {
      for (const char* rooms : {"101", "101,102"}) {
        cases.push_back({queue, {{"ZSBH", Text(rooms)}, {"YGBH00", Int(731)}}, {{"MAX", max}}});
      }
    }
  }
  std::set<std::string> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [oracle, sqlite] = Both(c.name, c.values, c.substitutions);
    EXPECT_EQ(oracle, sqlite);
    covered.insert(c.name);
  }
  // The rows are not all empty: the cases reach the data.
  EXPECT_EQ(Both("FZ_CALLS", Rooms({101, 103}), Slots(2)).first.size(), 3u);
  EXPECT_FALSE(Both("FZ_QUEUE_CALLED_WAITING_CONSULTING",
                    {{"ZSBH", Text("101")}, {"YGBH00", Int(731)}},
                    std::vector<Substitution>{{"MAX", 4}})
                   .first.empty());
  // Every statement of the catalogue is compared here or in the tests of the session's own
  // rows and of the writes below.
  const std::set<std::string> elsewhere = {
      "LoginServerClock", "LoginRegisterSession", "LoginPurge",         "LoginSetDigestFlag",
      "LoginStoreDigest", "DatabaseServerClock",  "DatabaseClockAhead", "DatabaseOwnSession"};
  for (const Statement& s : AllStatements()) {
    EXPECT_TRUE(covered.count(std::string(s.name)) || elsewhere.count(std::string(s.name)))
        << s.name << " is compared nowhere";
  }
}

TEST_F(IvoryCatalogueTest, EveryWriteOfTheCatalogueChangesTheSameRows) {
  struct Case {
    std::string name;
    std::map<std::string, BindValue> values;
    std::string check;  // the rows the write changes, in a text both dialects run
    bool changes = true;
  };
  const std::vector<Case> cases = {
      {"LoginPurge", {}, "select LJRQ00, BZ0000 from XT_XTLJ00 order by BZ0000"},
      {"LoginSetDigestFlag",
       {{"XTDM00", Text("Z")}},
       "select XTDM00, MMXSF0 from XT_YYXT00 order by XTDM00"},
      {"LoginStoreDigest",
       {{"YHKL00", Text("new")}, {"YGBH00", Int(731)}},
       "select YGBH00, YHKL00 from BM_YGBM00 order by YGBH00"},
      // A digest is written once: a row that has one keeps it.
      {"LoginStoreDigest",
       {{"YHKL00", Text("new")}, {"YGBH00", Int(732)}},
       "select YGBH00, YHKL00 from BM_YGBM00 order by YGBH00",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = oracle_.Select(c.check);
    Both(c.name, c.values);
    const auto oracle = oracle_.Select(c.check);
    EXPECT_EQ(oracle, sqlite_.Select(c.check));
    EXPECT_EQ(oracle != before, c.changes);
    oracle_.Exec("RollBack");
    sqlite_.Exec("RollBack");
    EXPECT_EQ(oracle_.Select(c.check), before) << "rolled back";
  }
}

TEST_F(IvoryCatalogueTest, TheSessionsOwnRowAndTheServerClock) {
  std::vector<std::string> columns_o, columns_s;
  for (const char* name : {"LoginServerClock", "DatabaseOwnSession", "DatabaseServerClock"}) {
    SCOPED_TRACE(name);
    auto o = oracle_.Run(StatementLines(name, Dialect::kOracle), {}, &columns_o);
    auto s = sqlite_.Run(StatementLines(name, Dialect::kSqlite), {}, &columns_s);
    ASSERT_TRUE(o && s);
    EXPECT_EQ(columns_o, columns_s);
    ASSERT_EQ(o->size(), 1u) << "the session's own row, once";
    ASSERT_EQ(s->size(), 1u);
    // The dates agree; SID and serial# are the server's own, and present.
    for (const std::string& cell : Split((*o)[0], '|')) {
      EXPECT_THAT(cell, ::testing::Not(::testing::EndsWith("="))) << cell;
      if (cell.rfind("RQ=", 0) == 0) {
        EXPECT_THAT((*s)[0], HasSubstr(cell));
      }
    }
  }
  // Two sessions see two different rows of their own.
  Session second = OracleSession();
  EXPECT_NE(oracle_.Run(StatementLines("DatabaseOwnSession", Dialect::kOracle), {}),
            second.Run(StatementLines("DatabaseOwnSession", Dialect::kOracle), {}));
  // Hours ahead and days back, as Oracle's date arithmetic gives them.
  const std::map<std::string, BindValue> ahead = {{"HOURS", Int(30)}, {"DAYS", Int(3)}};
  const auto o = oracle_.Run(StatementLines("DatabaseClockAhead", Dialect::kOracle), ahead);
  const auto s = sqlite_.Run(StatementLines("DatabaseClockAhead", Dialect::kSqlite), ahead);
  ASSERT_TRUE(o && s && o->size() == 1 && s->size() == 1);
  // AT0000 to the minute (the two clocks are read a moment apart), RQ exactly.
  EXPECT_EQ((*o)[0].substr(0, 21), (*s)[0].substr(0, 21));
  EXPECT_EQ((*o)[0].substr((*o)[0].find("|RQ=")), (*s)[0].substr((*s)[0].find("|RQ=")));
}

TEST_F(IvoryCatalogueTest, TheRegistrationWritesTheSessionsOwnRow) {
  // As the bootstrap account, into the HIS account's log, through the grants it was given.
  ConnectParams boot = OracleParams();
  boot.user = Server().BootUser();
  boot.password = Server().BootPassword();
  Session first{OpenEngine(boot, "."), Dialect::kOracle};
  std::vector<std::string> qualified = StatementLines("LoginRegisterSession", Dialect::kOracle);
  qualified[0].insert(qualified[0].find("XT_XTLJ00"), "HIS.");
  const std::map<std::string, BindValue> values = {
      {"IP0000", Text("10.0.0.7")}, {"XTDM00", Text("Z")},        {"CAPTION", Text("显示[101]")},
      {"LJRQ00", Text("20260101")}, {"LJSJ00", Text("10:00:00")}, {"BZ0000", Text("note")}};
  first.Run(qualified, values);
  first.Exec("Commit");
  const auto own = first.Run(StatementLines("LoginServerClock", Dialect::kOracle), {});
  ASSERT_TRUE(own && own->size() == 1);
  const auto logged = oracle_.Select(
      "select IP0000, XTDM00, PROGRAM, SID000, serial, BZ0000 from XT_XTLJ00 where "
      "BZ0000='note'");
  ASSERT_EQ(logged.size(), 1u);
  // The row names the session that wrote it.
  const std::string sid = Split((*own)[0], '|')[2];  // SID=...
  EXPECT_THAT(logged[0], HasSubstr("SID000=" + sid.substr(4)));
  EXPECT_THAT(logged[0], HasSubstr("PROGRAM=triage-display+显示[101]|"));
  // The embedded engine writes the same columns.
  sqlite_.Run(StatementLines("LoginRegisterSession", Dialect::kSqlite), values);
  const auto embedded =
      sqlite_.Select("select IP0000, XTDM00, BZ0000 from XT_XTLJ00 where BZ0000='note'");
  EXPECT_EQ(embedded, oracle_.Select("select IP0000, XTDM00, BZ0000 from XT_XTLJ00 where "
                                     "BZ0000='note'"));
}

// ---- Faults of the server

// Seconds since `start`.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The error text of running `sql` on `session`, empty when it succeeds.
std::string Failure(Session& session, const std::string& sql) {
  try {
    session.Select(sql);
    return {};
  } catch (const Error& e) {
    return e.Message();
  }
}

const char kRead[] = "select CKBH00 from BM_CKBM00 where CKBH00=101";

class IvoryFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteRows(his_);
    Server().LoadFrom(his_.Path());
  }
  // `session` with its link's attempts on the stepped clock now_, without jitter: the first
  // one second after the link went down.
  Session& Stepped(Session& session) {
    LinkTiming timing;
    timing.now = [this] { return now_; };
    timing.random = [] { return 0.0; };
    session.engine->SetLinkTiming(timing);
    return session;
  }
  test::HisFixture his_;
  Clock::time_point now_ = Clock::now();
};

TEST_F(IvoryFaultTest, ASessionEndedByARestartIsMadeAgainAndTheStatementRunsOnce) {
  Session session = OracleSession();
  Stepped(session);
  ASSERT_EQ(session.Select(kRead), std::vector<std::string>{"CKBH00=101"});
  const auto start = Clock::now();
  Server().Restart();  // ends the session: 57P01 on its next use
  EXPECT_LT(Since(start), 1.0) << "the restart is to take under a second";
  EXPECT_EQ(session.Select(kRead), std::vector<std::string>{"CKBH00=101"});
  // A session ended by the administrator while idle is met the same way.
  Server().Admin("select pg_terminate_backend(pid) from pg_stat_activity where usename='his';");
  EXPECT_EQ(session.Select(kRead), std::vector<std::string>{"CKBH00=101"});
  // An uncommitted change is not silently run again on a new session.
  session.Exec("update XT_YYXT00 set MMXSF0='1' where XTDM00='Z'");
  Server().Admin("select pg_terminate_backend(pid) from pg_stat_activity where usename='his';");
  EXPECT_THAT(Failure(session, "select 1 from dual"), HasSubstr("uncommitted changes are gone"));
  // That link is made again by the attempt due one second later.
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(session.Select("select MMXSF0 from XT_YYXT00"), std::vector<std::string>{"MMXSF0=0"});
  EXPECT_EQ(session.engine->Link().losses, 3u);
  EXPECT_EQ(session.engine->Link().reconnects, 3u);
}

TEST_F(IvoryFaultTest, AStoppedServerFailsEachStatementUntilItIsBack) {
  Session session = OracleSession(2, 2);
  Stepped(session);
  ASSERT_FALSE(session.Select(kRead).empty());
  Server().Stop();
  const auto start = Clock::now();
  // The statement that meets the loss tries to connect at once; the next fails unsent.
  EXPECT_NE(Failure(session, kRead), "");
  EXPECT_EQ(session.engine->Link().attempts, 1u);
  EXPECT_THAT(Failure(session, kRead), HasSubstr("not sent"));
  EXPECT_LT(Since(start), 4.0) << "a refused connection fails at once";
  now_ += std::chrono::seconds(1);
  EXPECT_NE(Failure(session, kRead), "");
  EXPECT_EQ(session.engine->Link().attempts, 2u);
  Server().Start();
  EXPECT_THAT(Failure(session, kRead), HasSubstr("not sent")) << "the next attempt is not due";
  now_ += std::chrono::seconds(2);
  EXPECT_EQ(session.Select(kRead), std::vector<std::string>{"CKBH00=101"});
  EXPECT_TRUE(session.engine->Link().up);
  EXPECT_EQ(session.engine->Link().reconnects, 1u);
}

TEST_F(IvoryFaultTest, AHungServerEndsEachStatementAndEachConnectWithinItsTimeout) {
  Session session = OracleSession(2, 3);
  Stepped(session);
  ASSERT_FALSE(session.Select(kRead).empty());
  Server().Pause();
  auto start = Clock::now();
  const std::string timed_out = Failure(session, kRead);
  const double statement = Since(start);
  EXPECT_THAT(timed_out, HasSubstr("Timeout expired"));
  EXPECT_THAT(timed_out, HasSubstr("3 s (QueryTimeout)"));
  EXPECT_LT(statement, 3 + 2) << "QueryTimeout + 2 s";
  EXPECT_GE(statement, 2.5);
  // The link is down: the next statements fail at once, and the attempt at connecting again,
  // due one second later, waits for the hung server off the caller's thread.
  start = Clock::now();
  EXPECT_THAT(Failure(session, kRead), HasSubstr("not sent"));
  now_ += std::chrono::seconds(1);
  EXPECT_THAT(Failure(session, kRead), HasSubstr("not sent"));
  EXPECT_EQ(session.engine->Link().attempts, 1u);
  EXPECT_THAT(Failure(session, kRead), HasSubstr("not sent"));
  EXPECT_LT(Since(start), 1.0) << "no statement waited for the server";
  // Once the connect has run out of LoginTimeout, the next statement says so.
  std::this_thread::sleep_for(std::chrono::seconds(2 + 1) + std::chrono::milliseconds(200));
  EXPECT_THAT(Failure(session, kRead), HasSubstr("timeout expired"));
  start = Clock::now();
  try {
    OpenEngine(OracleParams(2, 3), ".");
    ADD_FAILURE() << "connected to a hung server";
  } catch (const Error& e) {
    EXPECT_THAT(e.Message(), HasSubstr("timeout expired"));
  }
  EXPECT_LT(Since(start), 2 + 2);
  Server().Resume();
  // The next attempt, two seconds after the failed one, finds the server back.
  now_ += std::chrono::seconds(2);
  std::string failure = Failure(session, kRead);
  for (int i = 0; i < 20 && failure.find("not sent") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    failure = Failure(session, kRead);
  }
  EXPECT_EQ(failure, "");
  EXPECT_EQ(session.Select(kRead), std::vector<std::string>{"CKBH00=101"});
  EXPECT_TRUE(session.engine->Link().up);
}

TEST_F(IvoryFaultTest, AStatementTheServerCancelsAtTheQueryTimeoutSaysSo) {
  Session session = OracleSession(2, 1);
  Stepped(session);
  const auto start = Clock::now();
  const std::string text = Failure(session, "select pg_sleep(5) from dual");
  EXPECT_THAT(text, HasSubstr("timed out"));
  EXPECT_LT(Since(start), 1 + 2);
  // The link counts as down until its attempt is due (one second on), which makes the
  // connection again for the statement then, and it runs.
  EXPECT_THAT(Failure(session, kRead), HasSubstr("not sent"));
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(session.Select(kRead), std::vector<std::string>{"CKBH00=101"});
  // No timeout: the statement takes what it takes.
  Session patient = OracleSession(2, 0);
  EXPECT_EQ(Failure(patient, "select pg_sleep(2) from dual"), "");
}

// A port that accepts connections and never says a word.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no listening socket");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(IvoryFaultTest, AListenerThatNeverAnswersFailsTheConnectWithinTheLoginTimeout) {
  SilentListener silent;
  ConnectParams params = OracleParams(2, 3);
  params.server = Server().DriverConnection(silent.Port());
  const auto start = Clock::now();
  try {
    OpenEngine(params, ".");
    ADD_FAILURE() << "connected to a silent port";
  } catch (const Error& e) {
    EXPECT_NE(e.Message(), "");
  }
  EXPECT_LT(Since(start), 2 + 2);
  // The same connection string reaches the real port.
  params.server = Server().DriverConnection(Server().OraclePort());
  Session session{OpenEngine(params, "."), Dialect::kOracle};
  EXPECT_FALSE(session.Select(kRead).empty());
}

// The states of the HIS account's sessions, as the server sees them.
std::string HisSessionStates() {
  return Server().Admin("select state from pg_stat_activity where usename='his' order by pid;");
}

TEST_F(IvoryFaultTest, ReadsLeaveTheSessionIdleAndTheHisFreeToAlterItsTables) {
  Session session = OracleSession();
  for (const Statement& s : DisplayStatements()) {
    if (s.name != "FZ_ROOM_STATE") continue;
    session.Run(StatementLines(s.name, Dialect::kOracle, Slots(1)), Rooms({101}));
  }
  session.Select("select ZT0000 from BM_CKBM00");
  EXPECT_EQ(HisSessionStates(), "idle\n");
  // The HIS's own maintenance does not wait for the display.
  Server().Admin(
      "set lock_timeout = '2s'; alter table his.BM_CKBM00 add column EXTRA00 varchar2(4);");
  EXPECT_FALSE(session.Select(kRead).empty());
  // A change stays in its transaction until the program commits it; reads after it keep it.
  session.Exec("update XT_YYXT00 set MMXSF0='1' where XTDM00='Z'");
  session.Select(kRead);
  EXPECT_EQ(HisSessionStates(), "idle in transaction\n");
  EXPECT_EQ(Server().Admin("select MMXSF0 from his.XT_YYXT00;"), "0\n");
  session.Exec("Commit");
  EXPECT_EQ(HisSessionStates(), "idle\n");
  EXPECT_EQ(Server().Admin("select MMXSF0 from his.XT_YYXT00;"), "1\n");
}

// ---- The display end to end through ODBC

// A port in front of the server that applies the test-only rewrites to every statement a
// program sends, so that the built display runs unchanged against the server. The ODBC driver
// sends each statement as one simple query message (UseServerSidePrepare=0); the proxy
// rewrites its text, checks that only the rewrites changed it, and passes everything else as
// it comes, both ways. A connection that breaks on either side is closed on the other.
class RewritingProxy {
 public:
  explicit RewritingProxy(int server_port) : server_port_(server_port) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_fd_, 64) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no listening socket for the proxy");
    }
    port_ = ntohs(address.sin_port);
    std::thread([this, fd = listen_fd_, state = state_] { Accept(fd, state); }).detach();
  }
  ~RewritingProxy() {
    SetSilent(false);
    state_->stopping = true;
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
  }
  int Port() const { return port_; }
  // While silent, new connections are accepted and never answered, as a host whose server is
  // gone may do; ending the silence closes them.
  void SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->silent = silent;
    if (silent) return;
    for (int fd : state_->held) close(fd);
    state_->held.clear();
  }
  // The statements that came through, and those whose rewrite changed more than it may.
  std::vector<std::string> Statements() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->statements;
  }
  std::vector<std::string> Faults() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->faults;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> statements;
    std::vector<std::string> faults;
    std::atomic<bool> stopping{false};
    bool silent = false;
    std::vector<int> held;
  };

  void Accept(int fd, std::shared_ptr<State> state) {
    for (;;) {
      const int client = accept(fd, nullptr, nullptr);
      if (client < 0) return;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->silent) {
          state->held.push_back(client);
          continue;
        }
      }
      const int server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(server_port_));
      if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(server);
        close(client);
        continue;
      }
      std::thread([client, server] { Copy(server, client); }).detach();
      std::thread([client, server, state] { Forward(client, server, state); }).detach();
    }
  }

  static bool ReadAll(int fd, char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = read(fd, data, size);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  static bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  static uint32_t Length(const char* bytes) {
    return (uint32_t{static_cast<unsigned char>(bytes[0])} << 24) |
           (uint32_t{static_cast<unsigned char>(bytes[1])} << 16) |
           (uint32_t{static_cast<unsigned char>(bytes[2])} << 8) |
           uint32_t{static_cast<unsigned char>(bytes[3])};
  }
  static std::string Bytes(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
  }

  // Server to client: as it comes.
  static void Copy(int from, int to) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(from, buffer, sizeof buffer);
      if (n <= 0 || !WriteAll(to, std::string(buffer, static_cast<size_t>(n)))) break;
    }
    shutdown(to, SHUT_RDWR);
    shutdown(from, SHUT_RDWR);
  }

  // Client to server: the start-up messages (no type byte) until the startup packet itself,
  // then typed messages, of which a simple query ('Q') is rewritten.
  static void Forward(int from, int to, std::shared_ptr<State> state) {
    bool started = false;
    for (;;) {
      char head[5];
      const size_t head_size = started ? 5 : 4;
      if (!ReadAll(from, head, head_size)) break;
      const uint32_t length = Length(head + head_size - 4);
      if (length < 4 || length > (64u << 20)) break;
      std::string body(length - 4, '\0');
      if (!ReadAll(from, body.data(), body.size())) break;
      std::string message = std::string(head, head_size) + body;
      if (!started && body.size() >= 4 && Length(body.data()) == 196608) started = true;
      if (started && head_size == 5 && head[0] == 'Q' && !body.empty()) {
        const std::string original = body.substr(0, body.size() - 1);  // without its NUL
        const std::string sent = ForIvorySql(original);
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          state->statements.push_back(sent);
          if (!OnlyTheRewrites(original, sent)) state->faults.push_back(original);
        }
        message = "Q" + Bytes(static_cast<uint32_t>(sent.size() + 1 + 4)) + sent + '\0';
      }
      if (!WriteAll(to, message)) break;
    }
    shutdown(to, SHUT_RDWR);
    shutdown(from, SHUT_RDWR);
  }

  int server_port_ = 0;
  int listen_fd_ = -1;
  int port_ = 0;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::filesystem::path DisplayPath() {
  return test::BinaryDir() / "app" / "triage-display";
}

// `secret` as an encoded credential text of the site in `folder`.
std::string Encoded(const std::string& folder, const std::string& secret) {
  const test::ProcessResult run =
      test::RunProcess(test::TriageToolPath(),
                       {"credential", "encode", "--salt", "t15", "--config", folder}, secret);
  if (run.exit_code != 0) throw std::runtime_error("credential encode: " + run.err);
  return Trim(run.out);
}

// The --inspect lines of a run.
std::vector<std::string> InspectLines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : test::Lines(out)) {
    if (line.rfind("{\"tick\": ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

bool HasBoxes(const std::string& line) {
  return line.find("\"boxes\": []") == std::string::npos;
}

// The demonstration site twice: as written (the embedded HIS) and pointed at the server, which
// holds the same rows, the bootstrap account in FirstLogin.INI and the HIS account's password
// in XT_DBMS00.
class IvoryDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two doctors on duty in each room group at most: among doctors of equal rank the
    // database's order decides, and that order is the server's own.
    for (const test::DisplaySite* site : {&site_, &oracle_}) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(site->HisPath().c_str(), &db), SQLITE_OK);
      ASSERT_EQ(
          sqlite3_exec(db, "delete from SF_YSGHHB where GHYSBH=4003", nullptr, nullptr, nullptr),
          SQLITE_OK);
      sqlite3_close(db);
    }
    oracle_.Set("MAIN", "SERVERNAME", Server().DriverConnection(proxy_.Port()));
    oracle_.Set("MAIN", "QueryTimeout", "3").Set("MAIN", "LoginTimeout", "2");
    std::ofstream(oracle_.Folder() + "/FirstLogin.INI", std::ios::binary | std::ios::trunc)
        << "[MAIN]\r\nFirstName=" << Encoded(oracle_.Folder(), Server().BootUser())
        << "\r\nFirstPass=" << Encoded(oracle_.Folder(), Server().BootPassword()) << "\r\n";
    Server().LoadFrom(site_.HisPath());
    Server().Admin("update his.XT_DBMS00 set SJKKL0='" +
                   Encoded(oracle_.Folder(), Server().HisPassword()) +
                   "', SYZT00='1' where upper(SJKYH0)='HIS';");
  }
  std::unique_ptr<test::BackgroundProcess> Display(const test::DisplaySite& site, int ticks) {
    return std::make_unique<test::BackgroundProcess>(
        DisplayPath(), std::vector<std::string>{"--config", site.Folder(), "--headless", "--ticks",
                                                std::to_string(ticks), "--inspect"});
  }

  test::DisplaySite site_;    // the embedded HIS
  test::DisplaySite oracle_;  // the same site through ODBC on the server
  RewritingProxy proxy_{Server().OraclePort()};
};

TEST_F(IvoryDisplayTest, TheDisplayThroughOdbcShowsWhatTheEmbeddedHisShows) {
  const test::ProcessResult embedded =
      site_.RunDisplay({"--headless", "--ticks", "4", "--inspect"});
  const test::ProcessResult odbc = oracle_.RunDisplay({"--headless", "--ticks", "4", "--inspect"});
  ASSERT_EQ(odbc.exit_code, 0) << odbc.err;
  // The sites lie in folders of their own; the photos' paths name them.
  const auto in_site = [](const test::DisplaySite& site, std::string out) {
    std::string folder;  // as the JSON writes the site's backslashed path
    for (char c : site.Folder()) folder += c == '/' ? std::string("\\\\") : std::string(1, c);
    for (size_t at; (at = out.find(folder)) != std::string::npos;)
      out.replace(at, folder.size(), "SITE");
    return InspectLines(out);
  };
  const std::vector<std::string> want = in_site(site_, embedded.out);
  const std::vector<std::string> got = in_site(oracle_, odbc.out);
  ASSERT_EQ(want.size(), 5u) << embedded.out;
  ASSERT_EQ(got.size(), want.size()) << odbc.out << odbc.err;
  for (size_t i = 0; i < want.size(); ++i) {
    const auto differ = std::mismatch(got[i].begin(), got[i].end(), want[i].begin(), want[i].end());
    const size_t at = static_cast<size_t>(differ.first - got[i].begin());
    EXPECT_TRUE(got[i] == want[i])
        << "line " << i << " differs at " << at
        << ":\n  odbc:     " << got[i].substr(at < 300 ? 0 : at - 300, 600)
        << "\n  embedded: " << want[i].substr(at < 300 ? 0 : at - 300, 600);
  }
  // Captions, doctors, photos and queue rows are in it.
  EXPECT_THAT(got.back(), HasSubstr(".bmp"));
  // Everything the display sent was the catalogue's Oracle text with the three rewrites only.
  EXPECT_THAT(proxy_.Faults(), ::testing::IsEmpty());
  const std::vector<std::string> sent = proxy_.Statements();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& s) {
    return s.find("left join BM_YSLB00 b on a.YSLB00=b.YSLB00") != std::string::npos;
  }));
  EXPECT_FALSE(HasBoxes(got.back()));
  // Both sessions wrote their row, stamped with the server's clock.
  const std::string log = Server().Admin(
      "select BZ0000 from his.XT_XTLJ00 where LJRQ00=to_char(sysdate,'YYYYMMDD') and PROGRAM "
      "like 'triage-display+%' order by BZ0000;");
  EXPECT_THAT(log, HasSubstr(Server().BootUser() + "@0:"));
  EXPECT_THAT(log, HasSubstr("HIS@0:0"));
  // No session of the display is left behind in a transaction.
  EXPECT_EQ(Server().Admin("select count(*) from pg_stat_activity where usename='his' and state "
                           "like 'idle in transaction%';"),
            "0\n");
}

// With YYHJ "Y" through the server: calls standing at start are not announced; a patient
// called while the display runs is announced once, on a tick after the write, as said.
TEST_F(IvoryDisplayTest, ACallWrittenWhileTheDisplayRunsIsAnnouncedOnce) {
  oracle_.Set("FZ", "YYHJ", "Y").Set("FZ", "YYCS", "1").Set("FZ", "INTERVAL", "1");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(site_.HisPath().c_str(), &db), SQLITE_OK);
  std::string patient;
  sqlite3_exec(
      db,
      "select BRID00 from SF_HZBR00 where JZZS00 in (101,102,103) and HZZT00='0' and "
      "HZQSRQ=strftime('%Y%m%d','now','localtime') order by BRID00 limit 1",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] ? values[0] : "";
        return 0;
      },
      &patient, nullptr);
  sqlite3_close(db);
  ASSERT_FALSE(patient.empty());
  test::ScratchDir speech;
  test::BackgroundProcess run(DisplayPath(),
                              {"--config", oracle_.Folder(), "--speech-to", speech.File("said")},
                              {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(test::PollUntil([&] { return run.Err().find("window opened") != std::string::npos; },
                              std::chrono::seconds(60)))
      << run.Err();
  std::this_thread::sleep_for(seconds(3));  // a few ticks: what stands is taken
  EXPECT_EQ(run.Err().find("announcement: "), std::string::npos) << run.Err();
  Server().Admin("update his.SF_HZBR00 set HZZT00='4' where BRID00='" + patient + "';");
  const auto written = Clock::now();
  ASSERT_TRUE(test::PollUntil([&] { return run.Err().find("announcement: ") != std::string::npos; },
                              seconds(30)))
      << run.Err();
  const auto found = Clock::now() - written;
  std::this_thread::sleep_for(seconds(3));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(seconds(60)), 0);
  const std::string err = run.Err();
  const auto first = err.find("announcement: ");
  EXPECT_EQ(err.find("announcement: ", first + 1), std::string::npos) << err;
  EXPECT_THAT(err.substr(first), HasSubstr("诊室就诊"));
  // Found within a few ticks of one second (generous: the machine may be loaded).
  EXPECT_LT(found, seconds(10));
  EXPECT_THAT(proxy_.Faults(), ::testing::IsEmpty());
  Server().Admin("update his.SF_HZBR00 set HZZT00='0' where BRID00='" + patient + "';");
}

// Holds a lock on the queue table, so that the display's next queue statement waits on the
// server; returns when it does.
std::unique_ptr<test::BackgroundProcess> HoldTheQueue() {
  auto holder = Server().AdminInBackground(
      "begin; lock table his.SF_HZBR00 in access exclusive mode; select pg_sleep(120);");
  return holder;
}

bool DisplayWaitsOnTheLock() {
  return Server().Admin(
             "select count(*) from pg_stat_activity where usename='his' and "
             "wait_event_type='Lock';") == "1\n";
}

TEST_F(IvoryDisplayTest, ARestartUnderASecondGoesByWithoutABox) {
  auto holder = HoldTheQueue();
  auto display = Display(oracle_, 6);
  ASSERT_TRUE(test::PollUntil(DisplayWaitsOnTheLock, seconds(20))) << display->Err();
  // The display waits inside a statement; it is held while the server restarts under it.
  display->Signal(SIGSTOP);
  const auto start = Clock::now();
  Server().Restart();
  const double restart = Since(start);
  display->Signal(SIGCONT);
  ASSERT_EQ(display->Wait(seconds(60)), 0) << display->Err();
  EXPECT_LT(restart, 1.0);
  const std::vector<std::string> lines = InspectLines(display->Out());
  ASSERT_EQ(lines.size(), 7u) << display->Out();
  for (const std::string& line : lines) EXPECT_FALSE(HasBoxes(line)) << line.substr(0, 2000);
  EXPECT_THAT(lines.back(), HasSubstr(".bmp"));
}

// The process id of the display's session that waits on a lock, once one other than `other`
// does; empty when none does within a minute.
std::string WaitingSession(const std::string& other = {}) {
  std::string pid;
  test::PollUntil(
      [&] {
        pid = Trim(Server().Admin(
            "select pid from pg_stat_activity where usename='his' and wait_event_type='Lock';"));
        return !pid.empty() && pid != other;
      },
      seconds(60));
  return pid == other ? std::string() : pid;
}

TEST_F(IvoryDisplayTest, ASessionMadeAgainAfterItWasEndedWritesItsOwnConnectionLogRow) {
  // No statement may time out here: each timeout would make a session of its own.
  oracle_.Set("MAIN", "QueryTimeout", "60");
  auto display = Display(oracle_, 30);
  ASSERT_TRUE(test::PollUntil(
      [&] { return display->Out().find("{\"tick\": 1,") != std::string::npos; }, seconds(60)))
      << display->Err();
  auto holder = HoldTheQueue();
  const std::string first = WaitingSession();
  ASSERT_FALSE(first.empty()) << display->Err();
  // The display's session is ended under its waiting statement, as by an administrator; the
  // statement is sent again on a new session, which waits on the lock in turn.
  Server().Admin("select pg_terminate_backend(pid) from pg_stat_activity where usename='his';");
  const std::string second = WaitingSession(first);
  ASSERT_FALSE(second.empty()) << display->Err();
  Server().Admin(
      "select pg_terminate_backend(pid) from pg_stat_activity where usename<>'his' and "
      "pid<>pg_backend_pid() and query like '%pg_sleep%';");
  ASSERT_EQ(display->Wait(seconds(120)), 0) << display->Err();
  const auto row = [](const std::string& sid) {
    return Server().Admin(
        "select PROGRAM||'|'||BZ0000||'|'||XTDM00 from his.XT_XTLJ00 where SID000='" + sid +
        "' and PROGRAM like 'triage-display+%';");
  };
  // One row each, alike but for the session.
  const std::string before = row(first);
  EXPECT_EQ(std::count(before.begin(), before.end(), '\n'), 1) << before;
  EXPECT_THAT(before, HasSubstr("|HIS@0:0|Z"));
  EXPECT_EQ(row(second), before);
  EXPECT_THAT(display->Err(), HasSubstr("registered (SID " + second + ")"));
}

// How long the display's GUI thread stood still, seen from outside: the status file, which the
// display writes after its ticks at most once a second, is watched every 20 ms; a pause of the
// file beyond 1.2 s is time the loop did not run.
class StatusWatch {
 public:
  explicit StatusWatch(std::filesystem::path file) : file_(std::move(file)) {
    thread_ = std::thread([this] {
      std::optional<std::filesystem::file_time_type> last;
      while (!stop_) {
        std::error_code error;
        const auto written = std::filesystem::last_write_time(file_, error);
        if (!error && written != last) {
          last = written;
          std::lock_guard<std::mutex> lock(mutex_);
          changes_.push_back(Clock::now());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~StatusWatch() {
    stop_ = true;
    thread_.join();
  }
  // Over the changes within [from, to]: the longest pause, and all pauses beyond 1.2 s summed.
  std::pair<double, double> Stalls(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> lock(mutex_);
    double longest = 0, total = 0;
    for (std::size_t i = 1; i < changes_.size(); ++i) {
      if (changes_[i] < from || changes_[i - 1] > to) continue;
      const double pause = std::chrono::duration<double>(changes_[i] - changes_[i - 1]).count();
      longest = std::max(longest, pause);
      if (pause > 1.2) total += pause - 1.0;
    }
    return {longest, total};
  }

 private:
  std::filesystem::path file_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Clock::time_point> changes_;
  std::thread thread_;
};

// The display on a screen (Qt's offscreen platform, real timers), QueryTimeout 3 and
// LoginTimeout 2, while the server hangs (SIGSTOP), then stops, then holds a lock on the queue
// table. No stall of the screen is longer than one QueryTimeout, however many windows there
// are; every window is good again soon after each outage. The figures (the longest stall, all
// stalls summed, the recovery) are printed.
TEST_F(IvoryDisplayTest, NoStallOfTheScreenOutlastsOneQueryTimeout) {
  oracle_.Set("FZ", "INTERVAL", "1").Set("FZ", "TSSJ", "30");
  const std::filesystem::path status = oracle_.Folder() + "/status.prom";
  const std::filesystem::path log = oracle_.Folder() + "/events.log";
  test::BackgroundProcess display(
      DisplayPath(),
      {"--config", oracle_.Folder(), "--status", status.string(), "--log", log.string()},
      {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(test::PollUntil([&] { return std::filesystem::exists(status); }, seconds(60)))
      << display.Err();
  StatusWatch watch(status);
  std::this_thread::sleep_for(seconds(4));
  const auto recovered = [&](std::size_t n) {
    std::ifstream in(log);
    std::size_t good = 0;
    for (std::string line; std::getline(in, line);)
      good += line.find("refresh good again") != std::string::npos;
    return good >= n;
  };
  struct Outage {
    const char* what;
    std::function<void()> begin, end;
    int seconds;
    double longest = 0, total = 0, recovery = -1;
  };
  std::unique_ptr<test::BackgroundProcess> holder;
  Outage outages[] = {
      {"SIGSTOP", [] { Server().Pause(); }, [] { Server().Resume(); }, 15},
      {"stopped", [] { Server().Stop(); }, [] { Server().Start(); }, 10},
      {"lock", [&] { holder = HoldTheQueue(); },
       [&] {
         // The holder's session ends with its sleep, which its client's end does not stop.
         Server().Admin(
             "select pg_terminate_backend(pid) from pg_stat_activity where query like "
             "'%pg_sleep(120)%' and pid <> pg_backend_pid();");
         holder.reset();
       },
       15},
  };
  std::size_t good_lines = 0;
  for (Outage& outage : outages) {
    SCOPED_TRACE(outage.what);
    const auto from = Clock::now();
    outage.begin();
    std::this_thread::sleep_for(seconds(outage.seconds));
    outage.end();
    const auto back = Clock::now();
    // Four windows, each once good again.
    good_lines += 4;
    if (test::PollUntil([&] { return recovered(good_lines); }, seconds(40))) {
      outage.recovery = Since(back);
    }
    std::this_thread::sleep_for(seconds(3));
    std::tie(outage.longest, outage.total) = watch.Stalls(from, Clock::now());
    std::printf(
        "%s %d s: longest GUI stall %.1f s, all stalls %.1f s, every window good %.1f s "
        "after the end\n",
        outage.what, outage.seconds, outage.longest, outage.total, outage.recovery);
    EXPECT_GE(outage.recovery, 0) << "not every window was good again within 40 s";
  }
  // No single stall beyond one QueryTimeout (and the second the engine adds to it).
  EXPECT_LE(outages[0].longest, 3 + 1 + 2.0) << "a hung server";
  EXPECT_LE(outages[1].longest, 3 + 1 + 2.0) << "a stopped server";
  display.Signal(SIGTERM);
  EXPECT_EQ(display.Wait(seconds(30)), 0) << display.Err();
  if (HasFailure()) std::printf("%s", test::ReadFile(log).c_str());
}

TEST_F(IvoryDisplayTest, AStoppedServerShowsBoxesAndTheDisplayRecoversWhenItIsBack) {
  auto display = Display(oracle_, 30);
  // A server gone during start-up ends the program; here it goes while the windows run.
  ASSERT_TRUE(test::PollUntil(
      [&] { return display->Out().find("{\"tick\": 1,") != std::string::npos; }, seconds(60)))
      << display->Err();
  auto holder = HoldTheQueue();
  ASSERT_TRUE(test::PollUntil(DisplayWaitsOnTheLock, seconds(20))) << display->Err();
  // The server stops under a waiting statement. While it is away its host takes connections
  // and stays silent, so that each attempt of the display takes its LoginTimeout.
  display->Signal(SIGSTOP);
  proxy_.SetSilent(true);
  Server().Stop();
  display->Signal(SIGCONT);
  ASSERT_TRUE(test::PollUntil(
      [&] {
        const auto lines = InspectLines(display->Out());
        return lines.size() > 1 && HasBoxes(lines.back());
      },
      seconds(60)));
  Server().Start();
  proxy_.SetSilent(false);
  ASSERT_EQ(display->Wait(seconds(180)), 0) << display->Err();
  const std::vector<std::string> lines = InspectLines(display->Out());
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), HasBoxes));
  for (size_t i = lines.size() - 3; i < lines.size(); ++i) {
    EXPECT_FALSE(HasBoxes(lines[i]))
        << "line " << i << " " << lines[i].substr(lines[i].rfind("\"boxes\""), 2000);
  }
  EXPECT_THAT(lines.back(), HasSubstr(".bmp"));
}

TEST_F(IvoryDisplayTest, AListenerThatNeverAnswersEndsStartUpWithTheBoxAfterTheAttempts) {
  SilentListener silent;
  oracle_.Set("MAIN", "SERVERNAME", Server().DriverConnection(silent.Port()))
      .Set("MAIN", "LoginTimeout", "1")
      .Set("MAIN", "LoginCount", "3")
      .Set("MAIN", "LoginInterval", "2");
  const auto start = Clock::now();
  const test::ProcessResult run = oracle_.RunDisplay({"--headless", "--ticks", "2", "--inspect"});
  const double took = Since(start);
  // Three attempts of at most LoginTimeout + 2 s, two waits of 2 s between them.
  EXPECT_LT(took, 3 * (1 + 2) + 2 * 2);
  EXPECT_GE(took, 2 * 2);
  const std::vector<std::string> lines = InspectLines(run.out);
  ASSERT_FALSE(lines.empty()) << run.out << run.err;
  EXPECT_THAT(lines.front(), HasSubstr("第一次连接数据库失败！"));
  EXPECT_THAT(lines.front(), HasSubstr("\"windows\": []"));
  EXPECT_EQ(run.exit_code, 3) << run.err;
}

}  // namespace
}  // namespace triage::db
