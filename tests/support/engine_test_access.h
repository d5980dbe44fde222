#pragma once
// The tests' way into the engines: cutting a session's link and the ODBC connection string.

#include <string>

#include "db/engine.h"

namespace triage::db {

class EngineTestAccess {
 public:
  // Cuts the link of `engine` (an embedded or ODBC session) as a network failure would: the
  // server rolls back and the next statement meets the loss. Error for another engine.
  static void DropLink(Engine& engine);

  // The ODBC connection string the engine builds for `params`.
  static std::string OdbcConnectionString(const ConnectParams& params);
};

}  // namespace triage::db
