#pragma once
// The choice of engine for a session: the one place that knows both engines.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/engine.h"

namespace triage::db {

// Opens the session `params` describe: "sqlite:PATH" (any case) the embedded engine, anything
// else ODBC. `settings_folder` (GBK) is where a relative embedded path starts. Raises Error.
std::unique_ptr<Engine> OpenEngine(const ConnectParams& params, std::string_view settings_folder);

// The embedded HIS file that the "SERVER NAME" `server` names ("sqlite:PATH", any case, a
// relative PATH starting at `settings_folder`), as a GBK path; nothing for an ODBC name.
std::optional<std::string> EmbeddedHisPath(std::string_view server,
                                           std::string_view settings_folder);

}  // namespace triage::db
