#pragma once
// The choice of engine for a session: the one place that knows both engines.

#include <memory>
#include <string_view>

#include "db/engine.h"

namespace triage::db {

// Opens the session `params` describe: "sqlite:PATH" (any case) the embedded engine, anything
// else ODBC. `settings_folder` (GBK) is where a relative embedded path starts. Raises Error.
std::unique_ptr<Engine> OpenEngine(const ConnectParams& params, std::string_view settings_folder);

}  // namespace triage::db
