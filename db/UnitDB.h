#pragma once
// UnitDB: the data module TfrmDB and its one instance frmDB, holding the two connection profiles
// DBHis ("His_DB") and Database1 ("Login") and the queries Query, qryCmd and Qry.

#include <memory>

#include "db/Database.h"

namespace triage::db {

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

// The process-wide data module; nullptr until CreateDataModule runs.
extern TfrmDB* frmDB;

// Creates frmDB (replacing an earlier one, for tests) and returns it. The module lives until
// DestroyDataModule or the end of the process.
TfrmDB& CreateDataModule();
void DestroyDataModule();

}  // namespace triage::db
