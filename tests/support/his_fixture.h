#pragma once
// A small embedded HIS for one test: a fresh HIS file in a scratch folder with the schema, the
// accounts and the rows the test gives, reachable through the embedded engine or through the
// SQLite ODBC driver.
//
//   HisFixture his;
//   his.Account("HIS", "s3cret").Clock("2024-03-05 09:30:00");
//   his.Rows("BM_CKBM00", R"(
//     CKBH00 | CKMC00     | FLAG00 | ZT0000
//     101    | 内科一诊室 | 4      | 0
//     102    | 内科二诊室 | 4      | NULL
//   )");
//   db::Connection his_db("His_DB");
//   his.Configure(his_db, HisEngine::kEmbedded, "HIS", "s3cret");
//   his_db.SetConnected(true);

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"
#include "tests/support/environment.h"
#include "tests/support/scratch.h"

namespace triage::test {

// The engine a test's connection goes through.
enum class HisEngine { kEmbedded, kOdbc };
// "embedded" or "odbc", for parameterised test names.
const char* HisEngineName(HisEngine engine);
// For GoogleTest's messages.
inline void PrintTo(HisEngine engine, std::ostream* out) {
  *out << HisEngineName(engine);
}

class HisFixture {
 public:
  // Creates HIS.db in a fresh scratch folder with the schema and no account or row.
  HisFixture();
  // Restores TRIAGE_SYSDATE as it was before Clock().
  ~HisFixture();
  HisFixture(const HisFixture&) = delete;
  HisFixture& operator=(const HisFixture&) = delete;

  // Adds an account of the embedded HIS (or sets its password). UTF-8.
  HisFixture& Account(std::string_view user, std::string_view password);

  // Inserts rows into `table`. `block` is a header line of column names and one line per row,
  // the values separated by '|' and trimmed; blank lines are skipped. NULL is the SQL NULL, ''
  // the empty text, {today} the server date as YYYYMMDD; everything else is stored as text and
  // takes the column's type (INTEGER columns keep numbers). UTF-8. Raises Error on a bad line.
  HisFixture& Rows(std::string_view table, std::string_view block);

  // Runs UTF-8 SQL straight on the file (the HIS functions are there too).
  HisFixture& Sql(std::string_view sql);

  // Sets the server clock ("YYYY-MM-DD HH:MM:SS", TRIAGE_SYSDATE) until the fixture goes.
  HisFixture& Clock(std::string_view when);
  // The server date as YYYYMMDD: of Clock() when set, else of the local clock.
  std::string Today() const;

  // The folder and the file, native (UTF-8) paths.
  const ScratchDir& Dir() const { return dir_; }
  const std::string& Path() const { return path_; }

  // The "SERVER NAME" (GBK) reaching the file through `engine`: "sqlite:PATH", or an ODBC
  // connection string naming the SQLite ODBC driver by its path, the file, and the HIS
  // extension to load.
  std::string ServerName(HisEngine engine) const;

  // Sets "SERVER NAME", "USER NAME", "PassWord" (UTF-8 given, GBK stored) and "SQLPASSTHRU
  // MODE" "SHARED NOAUTOCOMMIT" on `connection`; turns the login prompt off.
  void Configure(db::Connection& connection, HisEngine engine, std::string_view user,
                 std::string_view password) const;

  // The error text of connecting through `engine` as `user` with SERVER NAME `server_name`
  // (GBK) instead of the fixture's own, a relative embedded path starting at `settings_folder`
  // (none: the connection's default); empty when the connection succeeds (it is closed again).
  // A failed connection must be left disconnected, or the test fails.
  std::string ConnectError(HisEngine engine, std::string_view server_name,
                           std::string_view user = "HIS", std::string_view password = "pw",
                           std::string_view settings_folder = {}) const;

  // The rows of a UTF-8 query run straight on the file, each as its values joined by '|'
  // (NULL as "NULL"), UTF-8. For checking what the program wrote.
  std::vector<std::string> Select(std::string_view sql) const;

 private:
  ScratchDir dir_;
  std::string path_;
  std::optional<std::optional<std::string>> saved_clock_;  // set once Clock() ran
};

// Skips the running test when it is an ODBC variant and runs under Wine: there odbc32 hands its
// calls to the host's unixODBC, which cannot load a driver for the Windows program. The skip
// shows in the test report with this reason.
#define TRIAGE_SKIP_ODBC_UNDER_WINE(engine)                                                  \
  if ((engine) == ::triage::test::HisEngine::kOdbc && ::triage::test::RunningUnderWine())    \
  GTEST_SKIP() << "ODBC variant: under Wine odbc32 hands its calls to the host's unixODBC, " \
                  "which loads no driver for a Windows program"

// Runs UTF-8 SQL straight on the HIS file at `utf8_path`, as HisFixture::Sql does on its own
// (beside any connection the program has open to it, waiting up to 3 s for a lock). Raises
// Error when the file cannot be opened or the SQL fails.
void RunSqlOnFile(const std::string& utf8_path, std::string_view sql);

// The SQLite ODBC driver library (TRIAGE_SQLITE_ODBC_DRIVER, else Debian's path) and the HIS
// extension built with the program (TRIAGE_SQLITE_EXTENSION, else the build folder's).
std::string SqliteOdbcDriverPath();
std::string HisExtensionPath();

}  // namespace triage::test
