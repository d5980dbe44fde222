#pragma once
// The SQLite C interface for code built both into the program (linked with libsqlite3) and into
// the loadable extension (calling SQLite through the routine table the loader hands over).

#ifdef TRIAGE_SQLITE_EXTENSION
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif
