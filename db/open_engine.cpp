// The choice of engine for a session.

#include "db/open_engine.h"

#include "base/text.h"
#include "db/odbc/odbc_engine.h"
#include "db/sqlite/sqlite_engine.h"

namespace triage::db {

// Chooses a session's engine from the form of the server name: after a "sqlite:" prefix the rest
// is a file path for the embedded engine, while a name without it goes to ODBC.
std::optional<std::string> EmbeddedHisPath(std::string_view server,
                                           std::string_view settings_folder) {
  const std::string trimmed = Trim(server);
  // substr stops at the end, so a name shorter than seven characters just fails the match.
  if (!EqualsIgnoringAsciiCase(std::string_view(trimmed).substr(0, 7), "SQLITE:")) {
    return std::nullopt;
  }
  return HisFilePath(trimmed.substr(7), settings_folder);
}

std::unique_ptr<Engine> OpenEngine(const ConnectParams& params, std::string_view settings_folder) {
  if (const auto path = EmbeddedHisPath(params.server, settings_folder)) {
    return std::make_unique<SqliteEngine>(*path, settings_folder, params);
  }
  return std::make_unique<OdbcEngine>(params);
}

}  // namespace triage::db
