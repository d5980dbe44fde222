// The embedded engine's files: missing, not a HIS, locked, read-only; creating HIS files and
// accounts; nothing half-written on any failure.

#include "db/sqlite/sqlite_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#include "base/error.h"
#include "base/gbk.h"
#include "db/Database.h"
#include "db/sqlite/his_file.h"
#include "platform/files.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/environment.h"
#include "tests/support/his_fixture.h"

namespace triage::db {
namespace {

using ::testing::HasSubstr;

// Each test works on its own scratch HIS file with the account HIS/pw, so a test may lock, replace
// or write-protect the file without touching another's.
class HisFileTest : public ::testing::Test {
 protected:
  void SetUp() override { his.Account("HIS", "pw"); }

  // The error of connecting to SERVER NAME `server`, a relative path starting at
  // `settings_folder`; empty when it connects.
  std::string ConnectError(const std::string& server, const char* password = "pw",
                           const std::string& settings_folder = {}) {
    // The user is fixed to HIS; tests vary the server, the password and the folder.
    return his.ConnectError(test::HisEngine::kEmbedded, server, "HIS", password, settings_folder);
  }
  test::HisFixture his;
};

TEST_F(HisFileTest, AMissingFileIsAnErrorAndIsNotCreated) {
  const std::string missing = his.Dir().File("nowhere.db");
  EXPECT_THAT(ConnectError("sqlite:" + missing), HasSubstr("not found"));
  // SQLite creates a missing file when it is opened in its default mode, so the error alone would
  // not prove that nothing was left on disk.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(HisFileTest, ARelativePathStartsAtTheSettingsFolder) {
  const std::string folder = his.Dir().Path().string();
  EXPECT_EQ(ConnectError("sqlite:HIS.db", "pw", folder), "");
  EXPECT_EQ(ConnectError("SQLITE:.\\HIS.db", "pw", folder), "");
  EXPECT_THAT(ConnectError("sqlite:other.db", "pw", folder), HasSubstr("not found"));
  // A settings folder given relative to the current folder (--config site) is joined once.
  const std::filesystem::path before = std::filesystem::current_path();
  // The current folder belongs to the whole process. The checks up to its restoring are EXPECTs,
  // which do not leave the test when they fail, so later tests get the old folder back.
  std::filesystem::current_path(his.Dir().Path().parent_path());
  // From the parent folder, the scratch folder's bare name is a valid relative path. Joined twice
  // it would give folder/folder/HIS.db, which does not exist.
  EXPECT_EQ(ConnectError("sqlite:HIS.db", "pw", his.Dir().Path().filename().string()), "");
  std::filesystem::current_path(before);
}

// A connection starts a relative path at the settings folder it was given, and without one at
// the default folder (the executable's), which holds no HIS.
TEST_F(HisFileTest, AConnectionsOwnFolderIsWhereARelativePathStarts) {
  EXPECT_THAT(ConnectError("sqlite:HIS.db"), HasSubstr("not found"));
  Connection connection("OwnFolder");
  his.Configure(connection, test::HisEngine::kEmbedded, "HIS", "pw");
  // Set after Configure, so that this relative name is the one in force when the connection opens.
  connection.SetParam("SERVER NAME", "sqlite:HIS.db");
  connection.SetSettingsFolder(his.Dir().Path().string());
  EXPECT_NO_THROW(connection.SetConnected(true));
  EXPECT_TRUE(connection.Connected());
  connection.SetConnected(false);
  // The folder is changed while disconnected and the server name stays the same, so the failure
  // below shows that the path is worked out anew at each connect.
  connection.SetSettingsFolder((his.Dir().Path() / "elsewhere").string());
  EXPECT_THROW(connection.SetConnected(true), Error);
}

// Three kinds of wrong file are tried: one that is no SQLite database, a real database without the
// HIS tables, and an empty file. SQLite takes an empty file for a new database, so that one needs
// a refusal of its own, and its size must still be 0 afterwards.
TEST_F(HisFileTest, AFileThatIsNoHisIsRefusedAndLeftAsItWas) {
  const std::string text = his.Dir().Write("notes.db", std::string(4096, 'x'));
  EXPECT_THAT(ConnectError("sqlite:" + text), HasSubstr("not an embedded HIS"));
  EXPECT_EQ(test::ReadFile(text), std::string(4096, 'x'));

  const std::string other = his.Dir().File("other.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "create table t(x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // Read after the close, when SQLite has finished writing, so a later difference can come from
  // the connection attempt alone.
  const std::string before = test::ReadFile(other);
  EXPECT_THAT(ConnectError("sqlite:" + other), HasSubstr("not an embedded HIS"));
  EXPECT_EQ(test::ReadFile(other), before);

  const std::string empty = his.Dir().Write("empty.db", "");
  EXPECT_THAT(ConnectError("sqlite:" + empty), HasSubstr("not an embedded HIS"));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

TEST_F(HisFileTest, ARefusedLogonChangesNothingInTheFile) {
  const std::string before = test::ReadFile(his.Path());
  // The embedded engine reports a wrong password with Oracle's code for an invalid user name or
  // password, so callers can look for the same code with either database.
  EXPECT_THAT(ConnectError("sqlite:" + his.Path(), "bad"), HasSubstr("ORA-01017"));
  EXPECT_EQ(test::ReadFile(his.Path()), before);
}

TEST_F(HisFileTest, AFileLockedByAWriterGivesALockedError) {
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(his.Path().c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_THAT(ConnectError("sqlite:" + his.Path()), HasSubstr("locked"));

  // Connected before the lock: a statement waits, then fails as locked, as a statement of a
  // server that did not answer in time; the session goes on once its link is tried again.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  Connection c("Locked");
  his.Configure(c, test::HisEngine::kEmbedded, "HIS", "pw");
  c.SetKeepConnection(true);
  auto now = std::chrono::steady_clock::now();
  LinkTiming timing;
  timing.now = [&now] { return now; };
  timing.random = [] { return 0.0; };
  c.SetLinkTiming(timing);
  c.SetConnected(true);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  Query q("Locked");
  q.AddLine("insert into XT_XTCS00 (NAME00) values ('a')");
  try {
    q.ExecSQL();
    ADD_FAILURE() << "wrote through an exclusive lock";
  } catch (const Error& e) {
    EXPECT_THAT(e.Message(), HasSubstr("locked"));
  }
  EXPECT_FALSE(c.Link().up);
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  now += std::chrono::seconds(1);
  q.ExecSQL();
  q.ClearSql();
  q.AddLine("Commit");
  q.ExecSQL();
  EXPECT_THAT(his.Select("select NAME00 from XT_XTCS00"), ::testing::ElementsAre("a"));
}

TEST_F(HisFileTest, AReadOnlyFileIsReadButNotWritten) {
  // The superuser may write whatever the permission bits say, so the delete would succeed and the
  // test would prove nothing.
  if (test::WritesIgnoreReadOnlyFiles()) {
    GTEST_SKIP() << "file permissions do not bind the superuser";
  }
  his.Rows("XT_XTCS00", "NAME00 | VALUE0\nFZ_JZMC00 | 请");
  // The row has to be written before this, while the file still takes writes. Connecting comes
  // after it, which shows that the logon needs no write access.
  std::filesystem::permissions(his.Path(), std::filesystem::perms::owner_read);
  const std::string before = test::ReadFile(his.Path());
  Connection c("ReadOnly");
  his.Configure(c, test::HisEngine::kEmbedded, "HIS", "pw");
  c.SetKeepConnection(true);
  c.SetConnected(true);
  Query q("ReadOnly");
  q.AddLine("select VALUE0 from XT_XTCS00");
  q.Open();
  // Field texts come back in GBK, so the expected character is converted from the UTF-8 of this
  // source.
  EXPECT_EQ(q.FieldAsString("VALUE0"), GBK("请"));
  q.ClearSql();
  q.AddLine("delete from XT_XTCS00");
  try {
    q.ExecSQL();
    ADD_FAILURE() << "wrote a read-only file";
  } catch (const Error& e) {
    EXPECT_THAT(e.Message(), HasSubstr("read-only"));
  }
  EXPECT_EQ(test::ReadFile(his.Path()), before);
  c.SetConnected(false);
  // Windows deletes no read-only file, the scratch folder's cleaning included.
  std::filesystem::permissions(his.Path(), std::filesystem::perms::owner_all);
}

// A file replaced under an open session: on POSIX the next statement finds the link lost and,
// with nothing uncommitted, connects again to the file now at the path; Windows refuses the
// replacement while SQLite holds the file, so the session goes on with the one file there is.
TEST_F(HisFileTest, AFileReplacedUnderAnOpenSessionIsNoticedOrRefused) {
  // The second HIS has the same account and password, since the session logs on again with its own
  // after the replacement. Its row differs in VALUE0, which tells the two files apart.
  test::HisFixture other;
  other.Account("HIS", "pw").Rows("XT_XTCS00", "NAME00 | VALUE0\nFZ_JZMC00 | other");
  his.Rows("XT_XTCS00", "NAME00 | VALUE0\nFZ_JZMC00 | first");
  Connection c("Replaced");
  his.Configure(c, test::HisEngine::kEmbedded, "HIS", "pw");
  c.SetKeepConnection(true);
  c.SetConnected(true);
  Query q("Replaced");
  q.AddLine("select VALUE0 from XT_XTCS00");
  q.Open();
  EXPECT_EQ(q.FieldAsString("VALUE0"), "first");
  // The result set is closed first, so that no read is under way while the file changes.
  q.Close();

  std::error_code replace_error, delete_error;
  // The error_code forms report a failure instead of throwing, as a refusal is the expected
  // outcome on Windows. A rename works within one file system, so both scratch folders must lie on
  // the same one.
  std::filesystem::rename(other.Path(), his.Path(), replace_error);
#ifdef _WIN32
  EXPECT_TRUE(replace_error) << "Windows replaced a file SQLite holds open";
  // remove gives false both for a missing file and for a refusal; the error code checked next
  // tells them apart.
  EXPECT_FALSE(std::filesystem::remove(his.Path(), delete_error));
  EXPECT_TRUE(delete_error) << "Windows deleted a file SQLite holds open";
  q.Open();
  EXPECT_EQ(q.FieldAsString("VALUE0"), "first");
#else
  // An ASSERT, because without the replacement the value read below would say nothing about
  // reconnecting.
  ASSERT_FALSE(replace_error) << replace_error.message();
  q.Open();
  EXPECT_EQ(q.FieldAsString("VALUE0"), "other");
#endif
}

TEST_F(HisFileTest, CreatingAHisFileNeverReplacesOne) {
  const std::string before = test::ReadFile(his.Path());
  // CreateHisFile takes its path in GBK while the fixture's paths are UTF-8, hence the conversion
  // at each call.
  EXPECT_THROW(sqlite::CreateHisFile(Utf8ToGbk(his.Path())), Error);
  EXPECT_EQ(test::ReadFile(his.Path()), before);
  EXPECT_THROW(sqlite::CreateHisFile(Utf8ToGbk(his.Dir().File("no/such/folder/HIS.db"))), Error);
  // The one entry is the fixture's own HIS file. The count must be taken before the file with the
  // Chinese name is created, which would make it two.
  EXPECT_THAT(std::distance(std::filesystem::directory_iterator(his.Dir().Path()),
                            std::filesystem::directory_iterator()),
              1);  // no file left behind
  const std::string chinese = his.Dir().File("医院.db");
  sqlite::CreateHisFile(Utf8ToGbk(chinese));
  // The same file is looked up by its UTF-8 name and by its GBK name, so a path written in the
  // wrong encoding would fail one of the two.
  EXPECT_TRUE(std::filesystem::exists(platform::PathFromUtf8(chinese)));
  EXPECT_TRUE(platform::FileExists(Utf8ToGbk(chinese)));
}

TEST_F(HisFileTest, AccountsStoreASaltedHashAndNeverThePassword) {
  // Two accounts share a password so that their stored salts and hashes can be compared. The names
  // are stored in upper case: Login is found as LOGIN below and logs on as login.
  his.Account("Login", "Pa55-秘密");
  his.Account("Other", "Pa55-秘密");
  const auto rows = his.Select(
      "select USER_NAME, length(SALT), ITERATIONS, length(HASH), hex(SALT), hex(HASH) "
      "from HIS_ACCOUNT where USER_NAME in ('LOGIN', 'OTHER') order by USER_NAME");
  ASSERT_EQ(rows.size(), 2u);
  // Select joins the columns with a bar: a salt of 16 bytes, 1000 iterations, a hash of 32 bytes,
  // then both in hex.
  EXPECT_THAT(rows[0], ::testing::StartsWith("LOGIN|16|1000|32|"));
  // The text from |32| on is the hex salt and hash. With equal passwords these would be the same
  // in both rows if no salt of its own went into each account.
  EXPECT_NE(rows[0].substr(rows[0].find("|32|")), rows[1].substr(rows[1].find("|32|")));
  // The ASCII part of the password is searched for in the raw bytes, since it reads the same in
  // UTF-8 and GBK.
  EXPECT_EQ(test::ReadFile(his.Path()).find("Pa55"), std::string::npos);

  Connection c("Accounts");
  his.Configure(c, test::HisEngine::kEmbedded, "login", "Pa55-秘密");
  c.SetConnected(true);
  c.SetConnected(false);
  his.Account("LOGIN", "new");  // a new password replaces the old one
  // Logs on as HIS, to show that changing LOGIN's password leaves the other account working.
  EXPECT_THAT(ConnectError("sqlite:" + his.Path(), "pw"), ::testing::IsEmpty());
  his.Configure(c, test::HisEngine::kEmbedded, "login", "Pa55-秘密");
  EXPECT_THROW(c.SetConnected(true), Error);
  // A blank user name is refused, and so is a file that does not exist; setting an account does
  // not create one.
  EXPECT_THROW(sqlite::SetHisAccount(Utf8ToGbk(his.Path()), " ", "x"), Error);
  EXPECT_THROW(sqlite::SetHisAccount(Utf8ToGbk(his.Dir().File("none.db")), "A", "x"), Error);
}

// SQLite's cache_size holds for one connection and is not stored in the file, so it has to be set
// on each new link. That is why the value is read again after the link is dropped.
TEST_F(HisFileTest, ASessionKeepsASmallPageCache) {
  Connection c("Cache");
  his.Configure(c, test::HisEngine::kEmbedded, "HIS", "pw");
  c.SetKeepConnection(true);
  c.SetConnected(true);
  Query q("Cache");
  q.AddLine("PRAGMA cache_size");
  q.Open();
  // Negative: KiB. A quarter of a MiB, not SQLite's 2 MiB.
  EXPECT_EQ(q.FieldAsInteger("cache_size"), -256);
  EngineTestAccess::DropLink(*c.Session());  // and so after a reconnect
  q.Open();
  EXPECT_EQ(q.FieldAsInteger("cache_size"), -256);
}

TEST_F(HisFileTest, TheSchemaHoldsTheHisTablesForAnySqliteTool) {
  const auto tables =
      his.Select("select name from sqlite_master where type = 'table' order by name");
  // A superset check, so further tables may be added without breaking the test, while losing one
  // of these fails it.
  EXPECT_THAT(tables,
              ::testing::IsSupersetOf({"BM_BRXXB0", "BM_CKBM00", "BM_YGBM00", "BM_YSLB00", "DUAL",
                                       "IC_YHXX00", "SF_HZBR00", "SF_YSGHHB", "XT_DBMS00",
                                       "XT_XTCS00", "XT_XTLJ00", "XT_YYXT00"}));
  // The display's statements find today's schedule by room and today's queue by doctor.
  EXPECT_THAT(his.Select("explain query plan select * from SF_YSGHHB where GHMZSJ = '20240101' "
                         "and GHHZCK = 1"),
              ::testing::Contains(HasSubstr("SF_YSGHHB_DAY_ROOM")));
  EXPECT_THAT(his.Select("explain query plan select * from SF_HZBR00 where HZQSRQ = '20240101' "
                         "and GHYS00 = 7"),
              ::testing::Contains(HasSubstr("SF_HZBR00_DAY_DOCTOR_ROOM")));
}

}  // namespace
}  // namespace triage::db
