#pragma once
// An Oracle-compatible server for one test process: IvorySQL in Oracle mode, started by
// scripts/ivorysql in a scratch folder (built once into its cache), with the HIS tables in the
// HIS account's schema, the display's two accounts with their grants and an ODBC data source.
//
//   IvoryServer server;                  // started; stopped when it goes
//   server.LoadFrom(his.Path());         // the rows of an embedded HIS file
//   params.server = server.Dsn();        // "USER NAME" server.HisUser() ...

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/background_process.h"
#include "tests/support/scratch.h"

namespace triage::test {

class IvoryServer {
 public:
  // Starts a new cluster; sets ODBCINI for this process so that Dsn() names it. Raises
  // std::runtime_error with the script's output when it fails.
  IvoryServer();
  // Stops the server (resumed first when paused) and removes the cluster.
  ~IvoryServer();
  IvoryServer(const IvoryServer&) = delete;
  IvoryServer& operator=(const IvoryServer&) = delete;

  // The data source name, the ODBC connection string without the data source (for a
  // "SERVER NAME" naming another port), and the accounts (UTF-8).
  std::string Dsn() const { return Value("TRIAGE_IVORYSQL_DSN"); }
  std::string DriverConnection(int port) const;
  int OraclePort() const { return std::stoi(Value("TRIAGE_IVORYSQL_ORACLE_PORT")); }
  std::string HisUser() const { return Value("TRIAGE_IVORYSQL_HIS_USER"); }
  std::string HisPassword() const { return Value("TRIAGE_IVORYSQL_HIS_PASSWORD"); }
  std::string BootUser() const { return Value("TRIAGE_IVORYSQL_BOOT_USER"); }
  std::string BootPassword() const { return Value("TRIAGE_IVORYSQL_BOOT_PASSWORD"); }
  // The "NAME=value" entries a program started by the test needs to reach the server.
  std::vector<std::string> Environment() const;

  // The server's whole life as a site sees it: stopped, started again, restarted (every
  // session ended), paused (every server process stopped by SIGSTOP, as a hung machine) and
  // resumed. Raise std::runtime_error.
  void Stop();
  void Start();
  void Restart();
  void Pause();
  void Resume();

  // Runs UTF-8 SQL as the superuser on the Oracle port and returns the rows, one line each,
  // values joined by '|'. Raises std::runtime_error with psql's message.
  std::string Admin(std::string_view sql) const;

  // Starts psql as the superuser running `sql` (UTF-8) beside the test, for a session that
  // holds a lock while the test goes on.
  std::unique_ptr<BackgroundProcess> AdminInBackground(std::string_view sql) const;

  // Replaces the rows of every HIS table by those of the embedded HIS file at `path`.
  void LoadFrom(const std::string& path) const;

 private:
  std::string Value(const std::string& name) const;
  std::vector<int> ServerPids() const;

  ScratchDir dir_;
  std::vector<std::pair<std::string, std::string>> env_;
  bool paused_ = false;
};

// The source tree's top folder.
std::string SourceDir();

}  // namespace triage::test
