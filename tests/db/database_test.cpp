// The database access interface over both engines: the embedded SQLite engine and the ODBC
// engine through the SQLite ODBC driver, on the same embedded HIS file.

#include "db/Database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "base/error.h"
#include "base/gbk.h"
#include "db/Catalogue.h"
#include "db/engine.h"
#include "platform/files.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/his_fixture.h"

namespace triage::db {
namespace {

using test::HisEngine;
using test::HisFixture;
using ::testing::HasSubstr;

// The message of the Error that `action` raises; fails the test when it raises none.
template <typename Action>
std::string ErrorOf(Action action) {
  // Only Error is caught; an exception of another type leaves the helper and fails the test
  // through the framework.
  try {
    action();
  } catch (const Error& e) {
    return e.Message();
  }
  // ADD_FAILURE does not return, which lets it stand in a function with a result. The empty text
  // returned next then also fails a search for a non-empty reason.
  ADD_FAILURE() << "no Error raised";
  return {};
}

class InterfaceTest : public ::testing::TestWithParam<HisEngine> {
 protected:
  void SetUp() override {
    TRIAGE_SKIP_ODBC_UNDER_WINE(GetParam());
    his.Account("HIS", "s3cret").Clock("2024-03-05 09:30:00");
    // Later expectations count on these rows: three rooms numbered 101 to 103, the last one
    // without a name, so inserted rooms use higher numbers.
    his.Rows("BM_CKBM00", R"(
      CKBH00 | CKMC00     | FLAG00 | ZT0000
      101    | 内科一诊室 | 4      | 0
      102    | 内科二诊室 | 4      | NULL
      103    | NULL       | 4      | 2
    )");
    Connect(his_db);
  }

  void Connect(Connection& connection, std::string_view password = "s3cret") {
    his.Configure(connection, GetParam(), "HIS", password);
    // The link's attempts on a stepped clock, without jitter: one second after a loss.
    LinkTiming timing;
    timing.now = [this] { return now_; };
    timing.random = [] { return 0.0; };
    connection.SetLinkTiming(timing);
    connection.SetKeepConnection(true);
    connection.SetConnected(true);
  }

  // The values of `column` in the rows of `sql` run on `q`.
  static std::vector<std::string> Column(Query& q, const std::string& sql,
                                         std::string_view column) {
    // The query object is reused between calls, so its old text has to go before the new line is
    // added.
    q.ClearSql();
    q.AddLine(sql);
    q.Open();
    std::vector<std::string> values;
    for (; !q.Eof(); q.Next()) values.push_back(q.FieldAsString(column));
    q.Close();
    return values;
  }

  HisFixture his;
  std::chrono::steady_clock::time_point now_ =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  Connection his_db{"His_DB"};
  Query query{"His_DB"};
};

TEST_P(InterfaceTest, BindsEveryOccurrenceOfANameAndLeavesLiteralsQuotedNamesAndCommentsAlone) {
  // The colons inside 'x:y', '12:30:00' and the quoted name must not become parameters. Only room
  // and name are left to bind, whatever their case and however often they occur.
  query.AddLine("select CKBH00, :room + 0 R, 'x:y' C, '12:30:00' T, CKMC00 \":label\"");
  query.AddLine("from BM_CKBM00 -- :commented");
  query.AddLine("where CKBH00 = :ROOM or CKBH00 = :Room + 1 /* :also */ or CKMC00 = :name");
  query.AddLine("order by CKBH00");
  // Setting a name that is not a parameter of the text raises an error, which proves that the
  // commented and quoted names were skipped.
  EXPECT_THAT(ErrorOf([&] { query.SetParam("commented", 1); }), HasSubstr("commented"));
  EXPECT_THAT(ErrorOf([&] { query.SetParam("also", 1); }), HasSubstr("also"));
  EXPECT_THAT(ErrorOf([&] { query.SetParam("label", 1); }), HasSubstr("label"));
  query.SetParam("room", 101);
  EXPECT_THAT(ErrorOf([&] { query.Open(); }), HasSubstr("name"));  // no value yet
  // With room 101 the condition accepts 101, 101 + 1 = 102, and the room with this name, again
  // 102, so two rows come back.
  query.SetParam("NAME", GBK("内科二诊室"));
  query.SetParam("room", 101);  // set again: replaces
  query.Open();
  std::vector<std::string> rooms;
  for (; !query.Eof(); query.Next()) {
    rooms.push_back(query.FieldAsString("ckbh00"));
    EXPECT_EQ(query.FieldAsInteger("R"), 101);
    EXPECT_EQ(query.FieldAsString("C"), "x:y");
    EXPECT_EQ(query.FieldAsString("T"), "12:30:00");
  }
  EXPECT_THAT(rooms, ::testing::ElementsAre("101", "102"));
  EXPECT_TRUE(query.Eof());
}

TEST_P(InterfaceTest, NullFieldsReadAsEmptyTextAndZero) {
  query.AddLine("select CKMC00, ZT0000, CKBH00 from BM_CKBM00 where CKBH00 = :room");
  query.SetParam("room", 103);
  query.Open();
  ASSERT_FALSE(query.Eof());
  // Room 103 has no name: the same NULL reads as empty text and as 0, and neither call raises an
  // error.
  EXPECT_EQ(query.FieldAsString("CKMC00"), "");
  EXPECT_EQ(query.FieldAsInteger("CKMC00"), 0);
  EXPECT_EQ(query.FieldAsInteger("ZT0000"), 2);
  query.Next();
  EXPECT_TRUE(query.Eof());
  // Once the rows are used up there is no current row, so reading a field is an error and not an
  // empty value.
  EXPECT_THAT(ErrorOf([&] { query.FieldAsString("CKMC00"); }), HasSubstr("CKMC00"));
}

TEST_P(InterfaceTest, FailuresRaiseErrorsWithTheirReason) {
  query.AddLine("select CKMC00 from BM_CKBM00 where CKBH00 = 101");
  query.Open();
  EXPECT_THAT(ErrorOf([&] { query.FieldAsString("NO_SUCH"); }), HasSubstr("NO_SUCH"));
  EXPECT_THAT(ErrorOf([&] { query.FieldAsInteger("CKMC00"); }), HasSubstr("not a valid integer"));
  EXPECT_THAT(ErrorOf([&] { query.SetParam("nope", 1); }), HasSubstr("nope"));
  // Failed field reads and a refused parameter leave the open query open; only Close ends it.
  EXPECT_TRUE(query.Active());
  query.Close();
  query.Close();  // closing a closed query does nothing
  EXPECT_FALSE(query.Active());
  EXPECT_TRUE(query.Eof());

  query.ClearSql();
  query.AddLine("select NO_SUCH_COLUMN from BM_CKBM00");
  EXPECT_THAT(ErrorOf([&] { query.Open(); }), HasSubstr("NO_SUCH_COLUMN"));
  EXPECT_FALSE(query.Active());

  // A query refers to its connection by name. Neither creating it nor adding text needs that
  // connection to exist; the failure comes when it opens.
  Query elsewhere("NoSuchDatabase");
  elsewhere.AddLine("select 1 X from dual");
  EXPECT_THAT(ErrorOf([&] { elsewhere.Open(); }), HasSubstr("NoSuchDatabase"));
  // Opening a query does not bring back a connection that was closed on purpose, unlike one whose
  // link was lost.
  his_db.SetConnected(false);
  EXPECT_THAT(ErrorOf([&] { query.Open(); }), HasSubstr("not connected"));
}

TEST_P(InterfaceTest, NothingIsCommittedUntilCommitAndTheNextStatementStartsANewTransaction) {
  Connection other_db("Other");
  // A second session on the same file has its own transaction, so it shows what others can see
  // while the first one has changes pending.
  Connect(other_db);
  Query other("Other");
  auto rooms = [](Query& q) {
    return Column(q, "select CKBH00 from BM_CKBM00 order by CKBH00", "CKBH00");
  };
  auto insert = [&](int room) {
    query.ClearSql();
    query.AddLine("insert into BM_CKBM00 (CKBH00, CKMC00) values (:room, 'x')");
    query.SetParam("room", room);
    query.ExecSQL();
  };
  // Transaction control goes through ExecSQL like other statements. The calls below vary the case
  // and add a semicolon, and each form has to be recognised.
  auto run = [&](const char* sql) {
    query.ClearSql();
    query.AddLine(sql);
    query.ExecSQL();
  };

  insert(201);
  // The inserting session sees its own pending room 201, while the other session still sees three
  // rooms.
  EXPECT_THAT(rooms(query), ::testing::ElementsAre("101", "102", "103", "201"));
  EXPECT_THAT(rooms(other), ::testing::ElementsAre("101", "102", "103"));
  run("RollBack");
  EXPECT_THAT(rooms(query), ::testing::ElementsAre("101", "102", "103"));

  insert(202);
  run("Commit");
  EXPECT_THAT(rooms(other), ::testing::ElementsAre("101", "102", "103", "202"));
  insert(203);  // after a commit: a transaction of its own
  // Rolling back removes 203 but not 202, so the earlier commit had really ended its transaction.
  run("rollback");
  insert(204);
  run("COMMIT;");
  EXPECT_THAT(rooms(other), ::testing::ElementsAre("101", "102", "103", "202", "204"));
  EXPECT_THAT(his.Select("select CKBH00 from BM_CKBM00 where CKBH00 > 200"),
              ::testing::ElementsAre("202", "204"));
  // The check is that no error is raised, since one would end the test as failed.
  run("commit");  // with nothing to commit
}

TEST_P(InterfaceTest, AReadingQueryNeitherBlocksAWriterNorMissesWhatItCommits) {
  Connection writer_db("Writer");
  Connect(writer_db);
  Query writer("Writer");
  query.AddLine("select count(*) N from BM_CKBM00");
  query.Open();  // left open, as the display leaves its query
  EXPECT_EQ(query.FieldAsInteger("N"), 3);
  writer.AddLine("insert into BM_CKBM00 (CKBH00) values (301)");
  // This write must succeed while the reader's query is still active; a read lock held until Close
  // would block it.
  writer.ExecSQL();
  writer.ClearSql();
  writer.AddLine("Commit");
  writer.ExecSQL();
  // Opening an active query runs it again with no Close in between, and the new run counts the
  // committed fourth room.
  query.Open();
  EXPECT_EQ(query.FieldAsInteger("N"), 4);
}

TEST_P(InterfaceTest, AWrongPasswordOrUnknownUserIsRefusedLikeAServerDoes) {
  for (auto [user, password] : {std::pair{"HIS", "wrong"}, {"HIS", ""}, {"NOBODY", "s3cret"}}) {
    // The connection lives for one round only, which frees its name for the next; two live
    // connections cannot share a name.
    Connection db("Refused");
    his.Configure(db, GetParam(), user, password);
    EXPECT_THAT(ErrorOf([&] { db.SetConnected(true); }), HasSubstr("ORA-01017")) << user;
    EXPECT_FALSE(db.Connected());
  }
  Connection lower("Lower");
  his.Configure(lower, GetParam(), "his", "s3cret");  // user names ignore case, as on Oracle
  lower.SetConnected(true);
  EXPECT_TRUE(lower.Connected());
}

TEST_P(InterfaceTest, ChineseTextTravelsAsGbkAndIsStoredAsUtf8) {
  // The literal is UTF-8 in the source and is converted to GBK, the form in which the interface
  // takes and returns text. The fixture's Select below returns UTF-8, so it shows what was stored.
  const std::string name = GBK("儿科（二）诊室·急");
  query.AddLine("insert into BM_CKBM00 (CKBH00, CKMC00) values (401, :name)");
  query.SetParam("name", name);
  query.ExecSQL();
  query.ClearSql();
  query.AddLine("Commit");
  query.ExecSQL();
  EXPECT_THAT(his.Select("select CKMC00 from BM_CKBM00 where CKBH00 = 401"),
              ::testing::ElementsAre("儿科（二）诊室·急"));
  // substrb counts GBK bytes although the file holds UTF-8. Four bytes are two characters at two
  // bytes each; counted in UTF-8, at three bytes each, the cut would fall inside the second
  // character.
  EXPECT_THAT(
      Column(query, "select CKMC00, substrb(CKMC00, 1, 4) S from BM_CKBM00 where CKBH00 = 401",
             "S"),
      ::testing::ElementsAre(GBK("儿科")));
  query.ClearSql();
  query.AddLine("select CKBH00 from BM_CKBM00 where CKMC00 = :name");
  // The GBK parameter has to match a name stored as UTF-8, so conversion must also apply to values
  // that are only compared.
  query.SetParam("name", GBK("内科一诊室"));
  query.Open();
  EXPECT_EQ(query.FieldAsInteger("CKBH00"), 101);
}

TEST_P(InterfaceTest, EachConnectionSeesItsOwnSessionRow) {
  Connection second_db("Second");
  Connect(second_db);
  Query second("Second");
  auto own = [](Query& q) {
    PrepareStatement(q, "DatabaseOwnSession");
    q.Open();
    EXPECT_FALSE(q.Eof());
    const std::string row = q.FieldAsString("AUDSID") + "/" + q.FieldAsString("PROGRAM");
    EXPECT_GT(q.FieldAsInteger("SID"), 0);
    EXPECT_GT(q.FieldAsInteger("serial#"), 0);
    // The catalogue's statement must return exactly one row, or a caller reading the first could
    // take another session for its own.
    q.Next();
    EXPECT_TRUE(q.Eof());
    return row;
  };
  const std::string a = own(query), b = own(second);
  // Both rows name the same program, so the difference can only come from AUDSID.
  EXPECT_NE(a, b);
  EXPECT_THAT(a, ::testing::EndsWith("/" + platform::ExecutableName()));
  EXPECT_THAT(b, ::testing::EndsWith("/" + platform::ExecutableName()));
  // Two sessions are connected at this point, yet the view holds one row: the session that asks.
  EXPECT_THAT(Column(query, "select count(*) N from \"v$session\"", "N"),
              ::testing::ElementsAre("1"));
}

TEST_P(InterfaceTest, TheServerClockFollowsTriageSysdateWithArithmeticInDays) {
  // The clock is moved after the connection was made, so a time remembered at connecting would
  // fail here.
  his.Clock("2024-02-28 23:30:15");
  PrepareStatement(query, "DatabaseServerClock");
  query.Open();
  EXPECT_EQ(query.FieldAsString("RQ"), "20240228");
  EXPECT_EQ(query.FieldAsString("SJ"), "23:30:15");
  PrepareStatement(query, "DatabaseClockAhead");
  query.SetParam("HOURS", 1);
  query.SetParam("DAYS", 3);
  query.Open();
  // One hour after 23:30:15 is 00:30:15 on the next day, which is 29 February in the leap year
  // 2024. DAYS counts backwards: the 28th less 3 is the 25th.
  EXPECT_EQ(query.FieldAsString("AT0000"), "20240229 00:30:15");
  EXPECT_EQ(query.FieldAsString("RQ"), "20240225");
}

TEST_P(InterfaceTest, AStatementAfterACutLinkReconnectsWithTheSameParameters) {
  auto audsid = [&] {
    PrepareStatement(query, "DatabaseOwnSession");
    query.Open();
    return query.FieldAsString("AUDSID");
  };
  const std::string before = audsid();
  EngineTestAccess::DropLink(*his_db.Session());
  const std::string after = audsid();  // nothing uncommitted: reconnected and run at once
  EXPECT_NE(after, before);

  EXPECT_TRUE(his_db.Link().up);
  EXPECT_EQ(his_db.Link().losses, 1u);
  EXPECT_EQ(his_db.Link().reconnects, 1u);

  // With a change in flight the statement that meets the loss fails, and the link is down:
  // statements fail at once, unsent, until one tick after the loss; then the next one
  // reconnects.
  query.ClearSql();
  query.AddLine("insert into BM_CKBM00 (CKBH00) values (501)");
  query.ExecSQL();
  EngineTestAccess::DropLink(*his_db.Session());
  query.ClearSql();
  query.AddLine("Commit");
  EXPECT_THAT(ErrorOf([&] { query.ExecSQL(); }), HasSubstr("lost"));
  EXPECT_FALSE(his_db.Link().up);
  const std::string count = "select count(*) N from BM_CKBM00 where CKBH00 = 501";
  now_ += std::chrono::milliseconds(999);
  EXPECT_THAT(ErrorOf([&] { Column(query, count, "N"); }), HasSubstr("not sent"));
  EXPECT_EQ(his_db.Link().refused, 1u);
  now_ += std::chrono::milliseconds(1);
  EXPECT_EQ(Column(query, count, "N"), std::vector<std::string>{"0"});
  EXPECT_TRUE(his_db.Connected());
  EXPECT_TRUE(his_db.Link().up);
  EXPECT_EQ(his_db.Link().losses, 2u);
  EXPECT_EQ(his_db.Link().reconnects, 2u);
}

// The embedded HIS file moved away: the statement that meets the loss tries to connect again at
// once and fails; from then on statements fail at once without touching the file, except one
// attempt at each due time (one second, then two, then four), and the first attempt after the
// file is back brings the link back.
TEST_P(InterfaceTest, ALinkThatCannotBeMadeAgainIsTriedOnlyAtGrowingSpacings) {
  if (GetParam() != HisEngine::kEmbedded) GTEST_SKIP() << "the file is the embedded engine's";
  const std::string rooms = "select count(*) N from BM_CKBM00";
  ASSERT_EQ(Column(query, rooms, "N"), std::vector<std::string>{"3"});
  const std::string away = his.Path() + ".away";
#ifdef _WIN32
  // Windows moves no file that is open: the link goes first, as it does when the file's
  // volume goes away under it.
  EngineTestAccess::DropLink(*his_db.Session());
#endif
  ASSERT_EQ(std::rename(his.Path().c_str(), away.c_str()), 0);
  EXPECT_THAT(ErrorOf([&] { Column(query, rooms, "N"); }), HasSubstr("not found"));
  EXPECT_EQ(his_db.Link().attempts, 1u);
  // Each step: how far the clock goes, and whether the statement then was an attempt.
  const std::pair<int, bool> steps[] = {{500, false}, {499, false}, {1, true},    {1000, false},
                                        {999, false}, {1, true},    {3999, false}};
  uint64_t attempts = 1;
  for (const auto& [ms, attempt] : steps) {
    now_ += std::chrono::milliseconds(ms);
    const std::string error = ErrorOf([&] { Column(query, rooms, "N"); });
    attempts += attempt;
    EXPECT_EQ(his_db.Link().attempts, attempts) << "after " << ms << " ms more: " << error;
    EXPECT_THAT(error, HasSubstr("not found"));
  }
  EXPECT_EQ(his_db.Link().refused, 7u);
  ASSERT_EQ(std::rename(away.c_str(), his.Path().c_str()), 0);
  EXPECT_THAT(ErrorOf([&] { Column(query, rooms, "N"); }), HasSubstr("not sent"));
  now_ += std::chrono::milliseconds(1);
  EXPECT_EQ(Column(query, rooms, "N"), std::vector<std::string>{"3"});
  EXPECT_TRUE(his_db.Link().up);
  EXPECT_EQ(his_db.Link().losses, 1u);
  EXPECT_EQ(his_db.Link().reconnects, 1u);
}

TEST_P(InterfaceTest, AStatementRunAgainSeesWhatChangedMeanwhileAndOutlivesItsLink) {
  // Both engines keep their statements prepared: count how often they prepare one.
  auto prepared = [&] { return EngineTestAccess::StatementsPrepared(*his_db.Session()); };
  const std::string count = "select count(*) N from BM_CKBM00 where CKBH00 > :low";
  auto rooms_above = [&](int low) {
    // The text is set anew on each call, so a kept statement has to be found by its text and not
    // merely by staying in the query.
    query.SetSql({count});
    query.SetParam("low", low);
    query.Open();
    const int n = query.FieldAsInteger("N");
    query.Close();
    return n;
  };
  auto insert = [&](int room) {
    query.SetSql({"insert into BM_CKBM00 (CKBH00) values (:room)"});
    query.SetParam("room", room);
    query.ExecSQL();
    query.SetSql({"Commit"});
    query.ExecSQL();
  };
  EXPECT_EQ(rooms_above(100), 3);
  const uint64_t after_first = prepared();
  EXPECT_EQ(rooms_above(101), 2);  // bound anew
  EXPECT_EQ(prepared(), after_first);

  // Values of both kinds bound anew at every run of the one kept statement: longer and shorter
  // texts after each other, an empty one, and integers.
  const struct {
    const char* name;
    int room;
    int expected;
  } lookups[] = {
      {"内科一诊室", 0, 1},   {"内科二诊室", 101, 2}, {"", 103, 1},
      {"内科一诊室", 102, 2}, {"内", 0, 0},           {"内科二诊室", 102, 1},
  };
  const uint64_t before_lookups = prepared();
  // Each expected count depends on both values. The empty name with 103 finds that room by number
  // only, and the short name with 0 finds nothing, which a leftover of the longer text or the old
  // number would change.
  for (const auto& l : lookups) {
    query.SetSql({"select count(*) N from BM_CKBM00 where CKMC00 = :name or CKBH00 = :room"});
    query.SetParam("name", Utf8ToGbk(l.name));
    query.SetParam("room", l.room);
    query.Open();
    EXPECT_EQ(query.FieldAsInteger("N"), l.expected) << l.name << " " << l.room;
    query.Close();
  }
  // Six runs with different values cost a single preparation.
  EXPECT_EQ(prepared(), before_lookups + 1);

  // Committed meanwhile by another connection of this program and by another program.
  Connection writer_db("Writer");
  Connect(writer_db);
  Query writer("Writer");
  writer.SetSql({"insert into BM_CKBM00 (CKBH00) values (104)"});
  writer.ExecSQL();
  writer.SetSql({"Commit"});
  writer.ExecSQL();
  // The kept count statement must not answer from an old snapshot: it sees 104 from the other
  // connection and then 105 from outside.
  EXPECT_EQ(rooms_above(100), 4);
  his.Sql("insert into BM_CKBM00 (CKBH00) values (105)");
  EXPECT_EQ(rooms_above(100), 5);

  // A write that failed leaves its statement fit for the next run.
  EXPECT_THAT(ErrorOf([&] { insert(105); }), HasSubstr("UNIQUE"));
  query.SetSql({"RollBack"});
  query.ExecSQL();
  insert(106);
  insert(107);
  // Seven rooms are 101 to 107; the failed second 105 added nothing.
  EXPECT_EQ(rooms_above(100), 7);
  EXPECT_THAT(his.Select("select CKBH00 from BM_CKBM00 where CKBH00 > 105"),
              ::testing::ElementsAre("106", "107"));
  // The insert, failed once and run twice: the embedded engine reruns the statement it kept,
  // the ODBC engine does not trust a handle whose run failed and prepares the text again.
  EXPECT_EQ(prepared(), before_lookups + 1 + (GetParam() == HisEngine::kEmbedded ? 1 : 2));

  // A lost link takes the kept statements with it; they are prepared again on the new one.
  const uint64_t before_loss = prepared();
  EngineTestAccess::DropLink(*his_db.Session());
  // The helpers commit their inserts, so no change is pending when the link drops and the count
  // reconnects without an error.
  EXPECT_EQ(rooms_above(100), 7);
  his.Sql("insert into BM_CKBM00 (CKBH00) values (108)");
  EXPECT_EQ(rooms_above(100), 8);
  insert(109);
  const uint64_t after_loss = prepared();
  EXPECT_GE(after_loss, before_loss + 2);  // the count and the insert
  insert(111);
  // The rooms are now 101 to 109 and 111, ten in number; 110 is left free for the restored copy.
  // Both statements ran again without a new preparation.
  EXPECT_EQ(rooms_above(100), 10);
  EXPECT_EQ(prepared(), after_loss);

  if (GetParam() != HisEngine::kEmbedded) return;
#ifdef _WIN32
  // Windows refuses to replace a file SQLite holds open, so a restore cannot happen under it.
  return;
#endif
  // The file replaced by a restored copy that holds other rows: the statements read the copy.
  const std::string copy = his.Dir().File("restored.db");
  // The copy lies in the fixture's own directory, so the rename below stays within one file system
  // and replaces the file in one step.
  std::filesystem::copy_file(his.Path(), copy);
  sqlite3* restored = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &restored), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(restored, "delete from BM_CKBM00 where CKBH00 > 103", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The copy is closed before it is moved, so its changes are written and no handle refers to the
  // old name.
  sqlite3_close(restored);
  std::filesystem::rename(copy, his.Path());
  // On POSIX systems an open handle keeps reading the replaced file, where the answer would still
  // be 10. Three proves that the engine opened the file now at the path.
  EXPECT_EQ(rooms_above(100), 3);
  insert(110);
  EXPECT_EQ(rooms_above(100), 4);
  // Finding 110 through the path shows that the write also reached the copy and not the replaced
  // file.
  EXPECT_THAT(his.Select("select CKBH00 from BM_CKBM00 where CKBH00 > 103"),
              ::testing::ElementsAre("110"));
}

INSTANTIATE_TEST_SUITE_P(Engines, InterfaceTest,
                         ::testing::Values(HisEngine::kEmbedded, HisEngine::kOdbc),
                         [](const auto& info) {
                           // The engine's name becomes the suffix of each test name, so a failure
                           // tells which engine it concerns.
                           return std::string(test::HisEngineName(info.param));
                         });

// ---- engine-independent behaviour

TEST(ConnectionTest, ParametersAreReplacedByNameWithoutRegardToCase) {
  Connection c("Params");
  c.SetParam("PASSWORD", "");
  c.SetParam("SERVER NAME", "a");
  c.SetParam("PassWord", "x");
  c.SetParam("server name", "b");
  EXPECT_EQ(c.Param("password"), "x");
  ASSERT_EQ(c.Params().size(), 2u);
  // Replacing a value keeps the entry's position and first spelling: "PassWord" changes the value
  // under "PASSWORD" and adds no third entry.
  EXPECT_EQ(c.Params()[0].first, "PASSWORD");
  EXPECT_EQ(c.Params()[1].second, "b");
  EXPECT_EQ(c.Param("MISSING"), "");
  EXPECT_EQ(Connection::Find("Params"), &c);
  // Connection names are matched with their case, unlike parameter names.
  EXPECT_EQ(Connection::Find("params"), nullptr);
  EXPECT_THAT(ErrorOf([] { Connection twin("Params"); }), HasSubstr("Params"));
}

TEST(ConnectionTest, WithoutKeepConnectionTheLastClosingQueryDisconnects) {
  HisFixture his;
  his.Account("HIS", "pw");
  Connection c("Brief");
  his.Configure(c, HisEngine::kEmbedded, "HIS", "pw");
  c.SetConnected(true);
  Query q("Brief");
  q.AddLine("select DUMMY from dual");
  q.Open();
  EXPECT_EQ(q.FieldAsString("DUMMY"), "X");
  EXPECT_TRUE(c.Connected());
  q.Close();
  // Keeping the connection is off unless asked for, so closing the only open query ends the
  // session.
  EXPECT_FALSE(c.Connected());

  c.SetKeepConnection(true);
  c.SetConnected(true);
  // The query keeps its text through the disconnection and can be opened again on the new session.
  q.Open();
  q.Close();
  EXPECT_TRUE(c.Connected());
  q.Open();
  c.SetConnected(false);  // closes the query first
  EXPECT_FALSE(q.Active());
}

TEST(ConnectionTest, AutocommitUnlessThePassThroughModeSaysNoAutocommit) {
  HisFixture his;
  his.Account("HIS", "pw");
  Connection c("Auto");
  his.Configure(c, HisEngine::kEmbedded, "HIS", "pw");
  // The mode is set after Configure, so this value is the one in force, and before connecting.
  c.SetParam("SQLPASSTHRU MODE", "SHARED AUTOCOMMIT");
  c.SetKeepConnection(true);
  c.SetConnected(true);
  Query q("Auto");
  q.AddLine("insert into XT_XTCS00 (NAME00, VALUE0) values ('FZ_JZMC00', 'a')");
  q.ExecSQL();
  // No Commit was sent, so the fixture's separate read finds the row only if the insert was
  // committed on its own.
  EXPECT_THAT(his.Select("select VALUE0 from XT_XTCS00"), ::testing::ElementsAre("a"));
}

}  // namespace
}  // namespace triage::db
