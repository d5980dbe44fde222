#pragma once
// The tests' way into the engines: cutting a session's link and the ODBC connection string.

#include <cstdint>
#include <string>

#include "db/engine.h"

namespace triage::db {

class EngineTestAccess {
 public:
  // Cuts the link of `engine` (an embedded or ODBC session) as a network failure would: the
  // server rolls back and the next statement meets the loss. Error for another engine.
  static void DropLink(Engine& engine);

  // Statements `engine` (an embedded or ODBC session) has prepared so far (a statement it
  // keeps and runs again is not prepared again). Error for another engine.
  static uint64_t StatementsPrepared(const Engine& engine);

  // The ODBC connection string the engine builds for `params`.
  static std::string OdbcConnectionString(const ConnectParams& params);
};

}  // namespace triage::db
