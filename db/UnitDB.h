#pragma once
// UnitDB: the data module TfrmDB, holding the two connection profiles DBHis ("His_DB") and
// Database1 ("Login") and the queries Query, qryCmd and Qry.

#include <memory>

#include "db/Database.h"

namespace triage::db {

// One data module per run of the display (app/his_JK's DisplayRun owns it). Its connection names
// are registered while it lives: making a second module while one lives raises Error.
class TfrmDB {
 public:
  // Both connections closed, with the driver parameters of the profile; DBHis keeps its
  // connection, Database1 does not until the login turns it on.
  TfrmDB();

  Connection DBHis{"His_DB"};
  Connection Database1{"Login"};
  db::Query Query{"His_DB"};  // every display window, one after the other
  db::Query qryCmd{"His_DB"};
  db::Query Qry{"Login"};
};

}  // namespace triage::db
