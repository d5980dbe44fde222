// The choice of engine for a session.

#include "db/open_engine.h"

#include "base/text.h"
#include "db/odbc/odbc_engine.h"
#include "db/sqlite/sqlite_engine.h"

namespace triage::db {

std::unique_ptr<Engine> OpenEngine(const ConnectParams& params, std::string_view settings_folder) {
  const std::string server = Trim(params.server);
  if (EqualsIgnoringAsciiCase(std::string_view(server).substr(0, 7), "SQLITE:")) {
    return std::make_unique<SqliteEngine>(server.substr(7), settings_folder, params);
  }
  return std::make_unique<OdbcEngine>(params);
}

}  // namespace triage::db
