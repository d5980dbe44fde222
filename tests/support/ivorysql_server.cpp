// An IvorySQL server in Oracle mode for one test process, through scripts/ivorysql.

#include "tests/support/ivorysql_server.h"

#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/background_process.h"

namespace triage::test {
namespace {

// The HIS tables the server holds, as db/sqlite/schema.sql has them.
const char* const kHisTables[] = {"BM_CKBM00", "XT_XTCS00", "SF_YSGHHB", "BM_YGBM00",
                                  "BM_YSLB00", "SF_HZBR00", "BM_BRXXB0", "XT_XTLJ00",
                                  "XT_DBMS00", "XT_YYXT00", "IC_YHXX00"};

std::string Script() {
  return SourceDir() + "/scripts/ivorysql";
}

// Runs scripts/ivorysql with `args`; raises with its output when it fails.
std::string RunScript(const std::vector<std::string>& args) {
  // `args` must hold at least the subcommand, which the error message reads with front().
  // TRIAGE_TOOL hands the script the tool from this build.
  BackgroundProcess script(Script(), args,
                           {"TRIAGE_TOOL=" + (BinaryDir() / "tools" / "triage-tool").string()});
  const int status = script.WaitForExit();
  if (status != 0) {
    throw std::runtime_error("scripts/ivorysql " + args.front() + " failed (" +
                             std::to_string(status) + "):\n" + script.Err() + script.Out());
  }
  return script.Out();
}

// Makes an SQL string literal by doubling each single quote: it's becomes 'it''s'.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

}  // namespace

std::string SourceDir() {
  // Goes up two levels from the test data by working on the path's text alone; the disk is not
  // consulted and symbolic links are not resolved.
  return (TestDataDir() / ".." / "..").lexically_normal().string();
}

IvoryServer::IvoryServer() {
  // The server's account must reach the cluster inside the scratch folder.
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  std::istringstream lines(RunScript({"start", dir_.File("cluster")}));
  for (std::string line; std::getline(lines, line);) {
    // The script prints NAME='value' lines. Only the first '=' splits, so a value may contain more
    // of them, one surrounding pair of quotes is taken off, and lines without '=' are passed over.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
      value = value.substr(1, value.size() - 2);
    }
    env_.emplace_back(line.substr(0, eq), value);
  }
  // Set in this process for ODBC connections the test opens itself; Environment() gives the same
  // setting for programs it starts.
  setenv("ODBCINI", Value("ODBCINI").c_str(), 1);
}

IvoryServer::~IvoryServer() {
  try {
    // Stopped processes cannot act on a shutdown request, so they are continued first. Exceptions
    // are caught because one leaving a destructor would end the test process.
    if (paused_) Resume();
    RunScript({"stop", dir_.File("cluster")});
  } catch (const std::exception&) {
    // The scratch folder goes all the same; a server left running ends with the machine.
  }
}

// A missing name raises, so a change in the script's output shows up as its name and not as an
// empty setting.
std::string IvoryServer::Value(const std::string& name) const {
  for (const auto& [n, v] : env_) {
    if (n == name) return v;
  }
  throw std::runtime_error("scripts/ivorysql gave no " + name);
}

std::string IvoryServer::DriverConnection(int port) const {
  // The port is the caller's choice and is not read from env_. The braces keep the '=' inside
  // pqopt as part of its value.
  return "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Servername=127.0.0.1;Port=" +
         std::to_string(port) +
         ";Database=ivorysql;UseServerSidePrepare=0;SSLmode=disable;"
         "pqopt={application_name=triage-display}";
}

std::vector<std::string> IvoryServer::Environment() const {
  return {"ODBCINI=" + Value("ODBCINI")};
}

void IvoryServer::Stop() {
  RunScript({"stop", dir_.File("cluster")});
}
void IvoryServer::Start() {
  // The output is dropped here, so env_ keeps what the constructor read; the script has to give
  // the same ports and folders for the same cluster.
  RunScript({"start", dir_.File("cluster")});
}
void IvoryServer::Restart() {
  RunScript({"restart", dir_.File("cluster")});
}

std::vector<int> IvoryServer::ServerPids() const {
  // The first line of postmaster.pid is the process id of the main server process; without a
  // readable one the server counts as not running.
  std::ifstream pid_file(dir_.File("cluster/data/postmaster.pid"));
  int postmaster = 0;
  if (!(pid_file >> postmaster)) throw std::runtime_error("no server running");
  std::vector<int> pids = {postmaster};
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Entries of /proc that are not processes have no stat file inside, and a process may end
    // between listing and reading; both are skipped here.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold blanks, so read after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    int ppid = 0;
    // Only direct children match. From "812 (postgres) S 800" the text after the bracket gives
    // state S and parent 800, so 812 is listed when the postmaster is 800.
    if (rest >> state >> ppid && ppid == postmaster)
      pids.push_back(std::stoi(entry.path().filename()));
  }
  return pids;
}

void IvoryServer::Pause() {
  // The postmaster comes first in the list and so is stopped before its children. SIGSTOP leaves
  // the sockets open: clients meet silence, not a closed connection.
  for (int pid : ServerPids()) kill(pid, SIGSTOP);
  paused_ = true;
}

void IvoryServer::Resume() {
  // The list is built afresh; this works on a stopped server because its pid file and its /proc
  // entries are still there.
  for (int pid : ServerPids()) kill(pid, SIGCONT);
  paused_ = false;
}

std::unique_ptr<BackgroundProcess> IvoryServer::AdminInBackground(std::string_view sql) const {
  // -X ignores the user's psqlrc; -q, -A and -t reduce the output to bare rows. Without
  // ON_ERROR_STOP psql would go on after a failed statement and exit with 0, and Admin could not
  // tell. A folder given to -h selects the Unix socket in it.
  return std::make_unique<BackgroundProcess>(
      Value("TRIAGE_IVORYSQL_PREFIX") + "/bin/psql",
      std::vector<std::string>{"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                               Value("TRIAGE_IVORYSQL_DIR") + "/socket", "-p",
                               Value("TRIAGE_IVORYSQL_ORACLE_PORT"), "-U",
                               Value("TRIAGE_IVORYSQL_ADMIN"), "-d", "ivorysql"},
      std::vector<std::string>{}, sql);
}

std::string IvoryServer::Admin(std::string_view sql) const {
  const std::unique_ptr<BackgroundProcess> psql = AdminInBackground(sql);
  if (psql->WaitForExit() != 0) throw std::runtime_error("psql: " + psql->Err());
  return psql->Out();
}

void IvoryServer::LoadFrom(const std::string& path) const {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  // The whole load is one script in one transaction, sent only after all tables have been read. A
  // table that cannot be read leaves the server untouched, and a failing statement ends psql
  // before the commit, so the old rows stay.
  std::string sql = "begin;\n";
  for (const char* table : kHisTables) {
    sql += "delete from his." + std::string(table) + ";\n";
    sqlite3_stmt* stmt = nullptr;
    const std::string select = "select * from " + std::string(table);
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db);
      sqlite3_close(db);
      throw std::runtime_error(message);
    }
    std::string columns;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      // Columns are named in each insert, so the server's tables may have them in another order
      // than the file.
      columns += (c ? "," : "") + std::string(sqlite3_column_name(stmt, c));
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string values;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c) values += ",";
        // SQLite types belong to values, not columns, so the choice is made anew for each cell. It
        // comes before the text is fetched, as that may convert the value.
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL:
            values += "NULL";
            break;
          case SQLITE_INTEGER:
          case SQLITE_FLOAT:
            values += reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            break;
          default:  // the HIS file holds UTF-8 texts, as the server does
            // The length is passed along with the bytes, so the text does not depend on a
            // terminating zero.
            values +=
                Quoted(std::string_view(reinterpret_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                        static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      // A row with text 101 and a NULL becomes: insert into his.BM_CKBM00(CKBH00,ZT0000) values
      // ('101',NULL);
      sql +=
          "insert into his." + std::string(table) + "(" + columns + ") values (" + values + ");\n";
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  Admin(sql + "commit;\n");
}

}  // namespace triage::test
