// The choice of engine for a session.

#include "db/open_engine.h"

#include "base/text.h"
#include "db/odbc/odbc_engine.h"
#include "db/sqlite/sqlite_engine.h"

namespace triage::db {

namespace {

// The file name after "sqlite:" as written, or nothing for an ODBC server.
std::optional<std::string> EmbeddedHisName(std::string_view server) {
  const std::string trimmed = Trim(server);
  if (!EqualsIgnoringAsciiCase(std::string_view(trimmed).substr(0, 7), "SQLITE:")) {
    return std::nullopt;
  }
  return trimmed.substr(7);
}

}  // namespace

std::optional<std::string> EmbeddedHisPath(std::string_view server,
                                           std::string_view settings_folder) {
  const auto name = EmbeddedHisName(server);
  if (!name) return std::nullopt;
  return HisFilePath(*name, settings_folder);
}

std::unique_ptr<Engine> OpenEngine(const ConnectParams& params, std::string_view settings_folder) {
  // The engine resolves the name against the folder itself: a relative folder is joined once.
  if (const auto name = EmbeddedHisName(params.server)) {
    return std::make_unique<SqliteEngine>(*name, settings_folder, params);
  }
  return std::make_unique<OdbcEngine>(params);
}

}  // namespace triage::db
