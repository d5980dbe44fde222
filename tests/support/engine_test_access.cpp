// The tests' way into the engines.

#include "tests/support/engine_test_access.h"

#ifdef _WIN32
// The ODBC headers of Windows build on the types windows.h declares.
#include <windows.h>
#endif

#include <sql.h>

#include <chrono>

#include "base/error.h"
#include "db/odbc/odbc_engine.h"
#include "db/odbc/odbc_link.h"
#include "db/sqlite/sqlite_engine.h"

namespace triage::db {

void EngineTestAccess::DropLink(Engine& engine) {
  if (auto* embedded = dynamic_cast<SqliteEngine*>(&engine)) {
    embedded->Close();
    return;
  }
  auto* odbc = dynamic_cast<OdbcEngine*>(&engine);
  if (!odbc) throw Error("DropLink: an engine of an unknown kind");
  if (!odbc->link_) return;
  odbc->link_->Call<bool>(
      [](void* handle, KeptStatements& kept) {
        const auto dbc = static_cast<SQLHDBC>(handle);
        // A disconnect frees the connection's statements in the driver manager: the kept
        // handles go first, as a real loss leaves them to be freed by the engine.
        kept.Clear();
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
        SQLDisconnect(dbc);
        return true;
      },
      std::chrono::milliseconds(0), "");
}

uint64_t EngineTestAccess::StatementsPrepared(const Engine& engine) {
  if (const auto* embedded = dynamic_cast<const SqliteEngine*>(&engine)) {
    return embedded->prepared_count_;
  }
  const auto* odbc = dynamic_cast<const OdbcEngine*>(&engine);
  if (!odbc) throw Error("StatementsPrepared: an engine of an unknown kind");
  return odbc->prepared_count_->load();
}

std::string EngineTestAccess::OdbcConnectionString(const ConnectParams& params) {
  return OdbcEngine::ConnectionString(params);
}

}  // namespace triage::db
