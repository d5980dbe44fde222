// The ODBC engine's own rules: the connection string, parameter markers, driver diagnostics,
// the dialect and the statements kept past a timeout; the shared behaviour is in
// database_test.cpp.

#include "db/odbc/odbc_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "base/error.h"
#include "db/Database.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/his_fixture.h"

namespace triage::db {
namespace {

using ::testing::HasSubstr;

// A server text containing '=' is passed through as connection string text, while one without it
// is trimmed and becomes the DSN value, so "my;dsn" has to be braced. An empty user or password
// drops its keyword altogether. Inside braces only '}' is doubled: "b}r{ace" becomes "{b}}r{ace}".
// The account leads because ODBC takes the first occurrence of a repeated keyword, so a UID later
// in the server text does not replace it.
TEST(OdbcConnectionStringTest, TheAccountComesFirstAndReservedCharactersAreBraced) {
  const struct {
    ConnectParams params;
    const char* expected;
  } cases[] = {
      {{"HIS", "his", "secret", false}, "UID=his;PWD=secret;DSN=HIS"},
      {{"DRIVER=x;DBQ=orcl", "his", "", false}, "UID=his;DRIVER=x;DBQ=orcl"},
      {{"  HIS  ", "", "", false}, "DSN=HIS"},
      {{"HIS", "his", "a;DSN=evil", false}, "UID=his;PWD={a;DSN=evil};DSN=HIS"},
      {{"HIS", "his", "b}r{ace", false}, "UID=his;PWD={b}}r{ace};DSN=HIS"},
      {{"HIS", "his", " padded ", false}, "UID=his;PWD={ padded };DSN=HIS"},
      {{"my;dsn", "u", "p", false}, "UID=u;PWD=p;DSN={my;dsn}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EngineTestAccess::OdbcConnectionString(c.params), c.expected) << c.params.server;
  }
}

// Each occurrence gets its own question mark, so :a used twice yields two positions to bind. A
// double colon is a cast and stays, as in a::int, while a name may start with an underscore and
// contain $ and #. An unterminated literal runs to the end of the text, so nothing after its quote
// counts as a marker.
TEST(MarkerTest, MarkersBecomeQuestionMarksOutsideLiteralsQuotedNamesAndComments) {
  const std::pair<const char*, const char*> cases[] = {
      {"select :a, :b from t where x = :a", "select ?, ? from t where x = ?"},
      {"select to_char(sysdate,'HH24:MI:SS') from dual where :x=1",
       "select to_char(sysdate,'HH24:MI:SS') from dual where ?=1"},
      {"select 'it''s :not' from \"odd:name\" where y=:y",
       "select 'it''s :not' from \"odd:name\" where y=?"},
      {"select 1 -- :c\nfrom t /* :d\n */ where :e=1",
       "select 1 -- :c\nfrom t /* :d\n */ where ?=1"},
      {"select a::int, :_u1$#, ':' from t", "select a::int, ?, ':' from t"},
      {"select ':unterminated", "select ':unterminated"},
  };
  for (const auto& [sql, expected] : cases) {
    EXPECT_EQ(WithPositionalMarkers(sql, FindMarkers(sql)), expected) << sql;
  }
}

// HY000 is the general error state, so for those rows only the ORA code in the message can decide.
// The last rows guard against loose matching: 57000 shares its class with 57P01 and 57014 yet is
// neither, and ORA-0311 is just the beginning of ORA-03113.
TEST(OdbcDiagnosticTest, LostLinksAndTimeoutsAreKnownByStateAndByOraclesCodes) {
  const struct {
    const char* state;
    const char* message;
    DiagnosticKind kind;
  } cases[] = {
      {"08S01", "Communication link failure", DiagnosticKind::kLinkLost},
      {"08001", "could not connect to server", DiagnosticKind::kLinkLost},
      {"57P01", "terminating connection due to administrator command", DiagnosticKind::kLinkLost},
      {"57P02", "terminating connection because of crash of another server process",
       DiagnosticKind::kLinkLost},
      {"57P03", "the database system is starting up", DiagnosticKind::kLinkLost},
      {"HY000", "[Oracle][ODBC][Ora]ORA-03113: end-of-file on communication channel",
       DiagnosticKind::kLinkLost},
      {"HY000", "ORA-01012: not logged on", DiagnosticKind::kLinkLost},
      {"HY000", "ORA-01089: immediate shutdown or close in progress", DiagnosticKind::kLinkLost},
      {"HY000", "ORA-01092: ORACLE instance terminated. Disconnection forced",
       DiagnosticKind::kLinkLost},
      {"HY000", "ORA-02396: exceeded maximum idle time, please connect again",
       DiagnosticKind::kLinkLost},
      {"HY000", "ORA-03135: connection lost contact", DiagnosticKind::kLinkLost},
      {"HY000", "ORA-12537: TNS:connection closed", DiagnosticKind::kLinkLost},
      {"HY000", "ORA-12547: TNS:lost contact", DiagnosticKind::kLinkLost},
      {"HY000", "ORA-12571: TNS:packet writer failure", DiagnosticKind::kLinkLost},
      {"HY000", "ORA-28547: connection to server failed", DiagnosticKind::kLinkLost},
      {"HYT00", "Timeout expired", DiagnosticKind::kTimedOut},
      {"57014", "canceling statement due to statement timeout", DiagnosticKind::kTimedOut},
      {"HY008", "ORA-01013: user requested cancel of current operation", DiagnosticKind::kTimedOut},
      {"42000", "ORA-00942: table or view does not exist", DiagnosticKind::kOther},
      {"57000", "some other operator intervention", DiagnosticKind::kOther},
      {"HY000", "ORA-0311: not a lost link", DiagnosticKind::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyDiagnostic(c.state, c.message), c.kind) << c.state << " " << c.message;
  }
}

class OdbcSessionTest : public ::testing::Test {
 protected:
  // The password registered here is the one the tests hand to Configure, so both must change
  // together.
  void SetUp() override {
    TRIAGE_SKIP_ODBC_UNDER_WINE(test::HisEngine::kOdbc);
    his.Account("HIS", "pw");
  }
  std::string ConnectError(const std::string& server) {
    return his.ConnectError(test::HisEngine::kOdbc, server);
  }
  test::HisFixture his;
};

TEST_F(OdbcSessionTest, TheDriverReportsASqliteDialectAndItsDiagnosticsAsTheError) {
  Connection c("Odbc");
  his.Configure(c, test::HisEngine::kOdbc, "HIS", "pw");
  c.SetConnected(true);
  EXPECT_EQ(c.SessionDialect(), Dialect::kSqlite);
  Query q("Odbc");
  q.AddLine("select no_such_column from dual");
  try {
    q.Open();
    ADD_FAILURE();
  } catch (const Error& e) {
    // The pattern has to match the whole message: a five-character SQLSTATE in brackets, a space,
    // then the driver's own text.
    EXPECT_THAT(e.Message(), ::testing::MatchesRegex(R"(\[[0-9A-Z]{5}\] .*no such column.*)"));
  }
}

TEST_F(OdbcSessionTest, ConnectFailuresCarryTheDriverManagersReason) {
  // IM002 is the driver manager's state for a data source name it cannot find, so no driver has
  // been loaded at this point.
  EXPECT_THAT(ConnectError("NO_SUCH_DSN_FOR_TRIAGE"), HasSubstr("[IM002]"));
  EXPECT_THAT(ConnectError("DRIVER=/no/such/driver.so;Database=x"),
              HasSubstr("/no/such/driver.so"));
  // Without the HIS extension the logon cannot be checked, and says why.
  const std::string plain =
      "DRIVER=" + test::SqliteOdbcDriverPath() + ";Database=" + his.Path() + ";NoCreat=1";
  EXPECT_THAT(ConnectError(plain), HasSubstr("his_logon"));
  // The extension is supplied this time, so its absence cannot be what makes the connection fail.
  // SQLite by default creates a database that does not exist, hence the final check that the
  // failed attempt left no file behind.
  const std::string missing = his.Dir().File("missing.db");
  EXPECT_NE(ConnectError("DRIVER=" + test::SqliteOdbcDriverPath() + ";Database=" + missing +
                         ";NoCreat=1;LoadExt=" + test::HisExtensionPath()),
            "");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(OdbcSessionTest, AStatementLeftBehindAtItsTimeoutIsPreparedAnewOnTheNextLink) {
  Connection c("Odbc");
  his.Configure(c, test::HisEngine::kOdbc, "HIS", "pw");
  // One second here plus the engine's extra second makes 2 s, which must stay below the driver's 3
  // s busy timeout. With a larger value the driver would give up first and the statement would not
  // be left behind.
  c.SetParam("QUERY TIMEOUT", "1");
  c.SetKeepConnection(true);
  // The link's clock stands still until the test moves it, however long the blocked read really
  // takes. With a draw of 0 there is no jitter, so the first retry falls due exactly one tick
  // after the loss.
  auto now = std::chrono::steady_clock::now();
  LinkTiming timing;
  timing.now = [&now] { return now; };
  timing.random = [] { return 0.0; };
  c.SetLinkTiming(timing);
  c.SetConnected(true);
  Query q("Odbc");
  q.AddLine("select count(*) N from XT_XTCS00");
  auto count = [&] {
    q.Open();
    const int n = q.FieldAsInteger("N");
    q.Close();
    return n;
  };
  // The session is fetched on every call, and the tests compare differences from a baseline rather
  // than absolute counts.
  auto prepared = [&] { return EngineTestAccess::StatementsPrepared(*c.Session()); };
  EXPECT_EQ(count(), 0);
  const uint64_t kept = prepared();
  EXPECT_EQ(count(), 0);
  // An unchanged counter shows that the second run reused the statement kept from the first.
  EXPECT_EQ(prepared(), kept);

  // A writer holds the file: the read waits for it (the driver's busy timeout, 3 s) longer than
  // the engine waits for the call (the query timeout and a second), and is left behind.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(his.Path().c_str(), &writer), SQLITE_OK);
  // EXCLUSIVE takes the lock at once, before anything is written, so the read below is already
  // blocked.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    count();
    ADD_FAILURE() << "read through an exclusive lock";
  } catch (const Error& e) {
    EXPECT_THAT(e.Message(), HasSubstr("QueryTimeout"));
  }
  // This row makes the later count 1 instead of 0, which shows that the statement really ran again
  // and read current data. The commit must come before that run, or the new link would meet the
  // same lock.
  ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO XT_XTCS00 (NAME00) VALUES ('a')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);

  // The link is down: the next run fails at once, unsent; one tick later it is on a new link,
  // with the logon and the statement prepared there.
  try {
    count();
    ADD_FAILURE() << "ran on a link that timed out";
  } catch (const Error& e) {
    // The writer is gone but the link's clock has not moved, so this error comes from the wait for
    // the next attempt and not from the file lock.
    EXPECT_THAT(e.Message(), HasSubstr("not sent"));
  }
  now += std::chrono::seconds(1);
  EXPECT_EQ(count(), 1);
  // Two more than the baseline: the logon and the select. A rise of one would mean the select
  // still used its handle from the old link.
  EXPECT_EQ(prepared(), kept + 2);
  EXPECT_EQ(count(), 1);
  // On the new link the statement is kept again, so another run prepares nothing.
  EXPECT_EQ(prepared(), kept + 2);
}

}  // namespace
}  // namespace triage::db
