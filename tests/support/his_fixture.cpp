// A small embedded HIS for one test.

#include "tests/support/his_fixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "db/sqlite/his_file.h"
#include "db/sqlite/his_functions.h"
#include "platform/files.h"
#include "tests/support/environment.h"

namespace triage::test {
namespace {

// Few rounds: the fixture's accounts need no strength, and tests log on often.
constexpr int kFixtureIterations = 1000;

// A variable that is set but empty counts as unset and gives the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// A connection to the fixture's file with the HIS functions, closed on every way out.
struct Direct {
  explicit Direct(const std::string& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      // The text belongs to the handle, so it is copied before the close. The handle is closed by
      // hand because a destructor does not run for an object whose constructor throws.
      const std::string reason = sqlite3_errmsg(db);
      sqlite3_close_v2(db);
      throw Error(Utf8ToGbk("fixture: cannot open " + path + ": " + reason));
    }
    sqlite3_busy_timeout(db, 3000);
    std::string error;
    if (!db::sqlite::InstallHisSession(db, &error)) throw Error("fixture: " + error);
  }
  ~Direct() { sqlite3_close_v2(db); }
  // Reads the connection's latest error, so call it before another statement on `db` can replace
  // that message.
  [[noreturn]] void Fail(std::string_view what) const {
    throw Error(Utf8ToGbk("fixture: " + std::string(what) + ": " + sqlite3_errmsg(db)));
  }
  sqlite3* db = nullptr;
};

std::vector<std::string> Cells(std::string_view line) {
  std::vector<std::string> cells;
  for (const std::string& cell : Split(line, '|')) cells.push_back(Trim(cell));
  return cells;
}

}  // namespace

const char* HisEngineName(HisEngine engine) {
  return engine == HisEngine::kEmbedded ? "embedded" : "odbc";
}

std::string SqliteOdbcDriverPath() {
  return EnvOr("TRIAGE_SQLITE_ODBC_DRIVER", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so");
}

std::string HisExtensionPath() {
#ifdef _WIN32
  const char* file = "triage_his.dll";
#else
  const char* file = "triage_his.so";
#endif
  return EnvOr("TRIAGE_SQLITE_EXTENSION", platform::Utf8FromPath(BinaryDir() / "db" / file));
}

HisFixture::HisFixture() : path_(dir_.File("HIS.db")) {
  // path_ is kept in UTF-8, while the HIS file functions are given GBK; each call to them converts
  // it. dir_ is declared before path_, so the folder exists when the path is formed.
  db::sqlite::CreateHisFile(Utf8ToGbk(path_));
}

HisFixture::~HisFixture() {
  if (!saved_clock_) return;
  // The outer optional tells whether Clock() ran, the inner one whether the variable existed
  // before. A variable that was unset has to be removed again, not left with an empty value.
  if (*saved_clock_) {
    SetEnvironment("TRIAGE_SYSDATE", saved_clock_->value());
  } else {
    UnsetEnvironment("TRIAGE_SYSDATE");
  }
}

HisFixture& HisFixture::Account(std::string_view user, std::string_view password) {
  db::sqlite::SetHisAccount(Utf8ToGbk(path_), Utf8ToGbk(user), Utf8ToGbk(password),
                            kFixtureIterations);
  return *this;
}

HisFixture& HisFixture::Rows(std::string_view table, std::string_view block) {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& raw : Split(block, '\n')) {
    if (Trim(raw).empty()) continue;
    // The first line that is not blank is the header; its cell count is what every later row is
    // measured against.
    if (columns.empty()) {
      columns = Cells(raw);
      continue;
    }
    rows.push_back(Cells(raw));
    // This check comes before the file is opened, so a malformed block inserts nothing.
    if (rows.back().size() != columns.size()) {
      throw Error(Utf8ToGbk("fixture: " + std::string(table) + ": " +
                            std::to_string(rows.back().size()) + " values for " +
                            std::to_string(columns.size()) + " columns in: " + Trim(raw)));
    }
  }
  std::string sql = "INSERT INTO \"" + std::string(table) + "\" (";
  // Columns CKBH00 and FLAG00 give ("CKBH00", "FLAG00") VALUES (?, ?). Names become part of the
  // SQL text, whereas values are bound, so quotes inside a value need no escaping.
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", \"" : "\"") + columns[i] + "\"";
  sql += ") VALUES (";
  for (size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
  sql += ")";

  Direct direct(path_);
  // One transaction for the block: when a row fails, the exception closes the connection without a
  // COMMIT and SQLite rolls back the rows already inserted.
  sqlite3_exec(direct.db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(direct.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    direct.Fail(std::string(table));
  }
  // Read once, so all {today} cells of a block carry the same date even if midnight passes
  // meanwhile.
  const std::string today = Today();
  for (const auto& row : rows) {
    // A statement must be reset before it is bound again. Old bindings survive the reset, but each
    // row has as many cells as there are columns and so overwrites them all.
    sqlite3_reset(stmt);
    for (size_t i = 0; i < row.size(); ++i) {
      // SQLite numbers parameters from 1, the cells count from 0.
      const int index = static_cast<int>(i + 1);
      const std::string& v = row[i];
      if (v == "NULL") {
        sqlite3_bind_null(stmt, index);
      } else {
        const std::string text = v == "''" ? "" : v == "{today}" ? today : v;
        // `text` is gone before sqlite3_step runs, so SQLITE_TRANSIENT is needed to make SQLite
        // take its own copy.
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
      }
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      // Finalizing reports the failed step's error once more, so the message that Fail reads
      // afterwards still describes it.
      sqlite3_finalize(stmt);
      direct.Fail(std::string(table));
    }
  }
  sqlite3_finalize(stmt);
  if (sqlite3_exec(direct.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    direct.Fail("commit");
  }
  return *this;
}

void RunSqlOnFile(const std::string& utf8_path, std::string_view sql) {
  Direct direct(utf8_path);
  // `sql` may hold several statements. Execution stops at the first failure, and earlier
  // statements stay committed unless the SQL opens a transaction itself. The copy supplies the
  // terminating zero a string_view may lack.
  if (sqlite3_exec(direct.db, std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    direct.Fail(sql);
  }
}

HisFixture& HisFixture::Sql(std::string_view sql) {
  RunSqlOnFile(path_, sql);
  return *this;
}

HisFixture& HisFixture::Clock(std::string_view when) {
  // Only the first call saves the old value; a second one would otherwise save the fixture's own
  // clock and the destructor would restore that.
  if (!saved_clock_) {
    const char* old = std::getenv("TRIAGE_SYSDATE");
    // Both branches have the inner optional's type, so the outer one is filled even when the
    // variable was unset. Assigning a bare nullopt would empty the outer one and the destructor
    // would skip the cleanup.
    saved_clock_ = old ? std::optional<std::string>(old) : std::nullopt;
  }
  SetEnvironment("TRIAGE_SYSDATE", std::string(when));
  return *this;
}

std::string HisFixture::Today() const {
  double jd = 0;
  std::string error;
  if (!db::sqlite::ServerClock(&jd, &error)) throw Error(error);
  int y, m, d, h, mi, s;
  db::sqlite::CivilTime(jd, &y, &m, &d, &h, &mi, &s);
  char text[16];
  // 5 March 2024 gives "20240305"; the time of day is computed but not used.
  std::snprintf(text, sizeof text, "%04d%02d%02d", y, m, d);
  return text;
}

std::string HisFixture::ServerName(HisEngine engine) const {
  if (engine == HisEngine::kEmbedded) return Utf8ToGbk("sqlite:" + path_);
  // NoCreat: the driver must not make a new file; Timeout: wait for a writer as the embedded
  // engine does.
  return Utf8ToGbk("DRIVER=" + SqliteOdbcDriverPath() + ";Database=" + path_ +
                   ";NoCreat=1;Timeout=3000;LoadExt=" + HisExtensionPath());
}

void HisFixture::Configure(db::Connection& connection, HisEngine engine, std::string_view user,
                           std::string_view password) const {
  connection.SetLoginPrompt(false);
  connection.SetParam("SERVER NAME", ServerName(engine));
  connection.SetParam("USER NAME", Utf8ToGbk(user));
  connection.SetParam("PassWord", Utf8ToGbk(password));
  connection.SetParam("SQLPASSTHRU MODE", "SHARED NOAUTOCOMMIT");
}

std::string HisFixture::ConnectError(HisEngine engine, std::string_view server_name,
                                     std::string_view user, std::string_view password,
                                     std::string_view settings_folder) const {
  db::Connection connection("HisFixture.ConnectError");
  Configure(connection, engine, user, password);
  // This has to follow Configure, which has just set the fixture's own server name.
  connection.SetParam("SERVER NAME", server_name);
  connection.SetSettingsFolder(std::string(settings_folder));
  try {
    connection.SetConnected(true);
  } catch (const Error& e) {
    // EXPECT_FALSE records a failure without leaving the function, so the caller still gets the
    // message.
    EXPECT_FALSE(connection.Connected()) << "a failed connection stayed connected";
    return e.Message();
  }
  connection.SetConnected(false);
  return {};
}

std::vector<std::string> HisFixture::Select(std::string_view sql) const {
  Direct direct(path_);
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in `sql` is compiled, so a query should come alone.
  if (sqlite3_prepare_v2(direct.db, std::string(sql).c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    direct.Fail(sql);
  }
  std::vector<std::string> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i) row += "|";
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      // SQLite returns a null pointer for an SQL NULL. The values 101, NULL and an empty text give
      // "101|NULL|"; a stored text "NULL" looks the same as a real one.
      row += text ? text : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  // The loop ends on the last row and on an error alike; only SQLITE_DONE means the rows are
  // complete.
  if (rc != SQLITE_DONE) direct.Fail(sql);
  return rows;
}

}  // namespace triage::test
