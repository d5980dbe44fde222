// The SQLite loadable extension triage_his: the embedded HIS server's functions and v$session
// for a SQLite connection made by someone else (the SQLite ODBC driver's LoadExt option, the
// sqlite3 shell's .load).

#include "db/sqlite/his_functions.h"
#include "db/sqlite/sqlite_api.h"

SQLITE_EXTENSION_INIT1

namespace {

int Init(sqlite3* db, char** error_out, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  std::string error;
  if (triage::db::sqlite::InstallHisSession(db, &error)) return SQLITE_OK;
  if (error_out) *error_out = sqlite3_mprintf("%s", error.c_str());
  return SQLITE_ERROR;
}

}  // namespace

// The two entry points are all the extension exports.
#ifdef _WIN32
#define TRIAGE_EXTENSION_ENTRY extern "C" __declspec(dllexport)
#else
#define TRIAGE_EXTENSION_ENTRY extern "C" __attribute__((visibility("default")))
#endif

// The loader looks for the entry point named after the file, then for the generic one.
TRIAGE_EXTENSION_ENTRY int sqlite3_triagehis_init(sqlite3* db, char** error,
                                                  const sqlite3_api_routines* api) {
  return Init(db, error, api);
}
TRIAGE_EXTENSION_ENTRY int sqlite3_extension_init(sqlite3* db, char** error,
                                                  const sqlite3_api_routines* api) {
  return Init(db, error, api);
}
