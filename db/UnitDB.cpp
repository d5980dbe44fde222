// UnitDB: the data module TfrmDB, holding the two connection profiles DBHis ("His_DB") and
// Database1 ("Login") and the queries Query, qryCmd and Qry.

#include "db/UnitDB.h"

#include <string_view>
#include <utility>

namespace triage::db {
namespace {

// The driver parameters of both profiles (driver "ORACLE"). The engines use "SERVER NAME",
// "USER NAME", "PASSWORD" and "SQLPASSTHRU MODE"; the others tune the original client's caches
// and fetches and are kept in the list for whoever reads it.
constexpr std::pair<std::string_view, std::string_view> kDriverParams[] = {
    {"SERVER NAME", ""},
    {"USER NAME", ""},
    {"PASSWORD", ""},
    {"NET PROTOCOL", "TCP/IP"},
    {"OPEN MODE", "READ/WRITE"},
    {"SCHEMA CACHE SIZE", "8"},
    {"LANGDRIVER", ""},
    {"SQLQRYMODE", "SERVER"},
    {"SQLPASSTHRU MODE", "SHARED NOAUTOCOMMIT"},
    {"SCHEMA CACHE TIME", "-1"},
    {"MAX ROWS", "-1"},
    {"BATCH COUNT", "200"},
    {"ENABLE SCHEMA CACHE", "FALSE"},
    {"SCHEMA CACHE DIR", ""},
    {"ENABLE BCD", "FALSE"},
    {"ENABLE INTEGERS", "FALSE"},
    {"LIST SYNONYMS", "NONE"},
    {"ROWSET SIZE", "20"},
    {"BLOBS TO CACHE", "64"},
    {"BLOB SIZE", "32"},
    {"OBJECT MODE", "TRUE"},
};

void ApplyProfile(Connection& connection, bool keep_connection) {
  for (const auto& [name, value] : kDriverParams) connection.SetParam(name, value);
  connection.SetLoginPrompt(false);
  connection.SetKeepConnection(keep_connection);
}

}  // namespace

TfrmDB::TfrmDB() {
  ApplyProfile(DBHis, true);
  ApplyProfile(Database1, false);
}

}  // namespace triage::db
