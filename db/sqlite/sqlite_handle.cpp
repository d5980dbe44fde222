// One open SQLite connection and the embedded HIS file check.

#include "db/sqlite/sqlite_handle.h"

#include "base/error.h"
#include "base/gbk.h"
#include "db/sqlite/his_file.h"

namespace triage::db::sqlite {

// Opens a SQLite connection, runs statements on it and tells from the file's application id
// whether it is an embedded HIS file. Failures inside a connection end in Fail, which throws
// SQLite's UTF-8 message as GBK behind the label. Open instead returns the code and keeps the text
// in error_, so a caller can choose how to report it.
Connection::Connection(std::string gbk_label, const std::string& native_path, int flags,
                       int busy_ms)
    : label_(std::move(gbk_label)) {
  if (Open(native_path, flags) != SQLITE_OK) Fail();
  sqlite3_busy_timeout(db_, busy_ms);
}

int Connection::Open(const std::string& native_path, int flags) {
  Close();
  error_.clear();
  const int rc = sqlite3_open_v2(native_path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before Close frees it. The handle is null
    // when SQLite could not allocate one.
    error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Close();
  }
  return rc;
}

void Connection::Close() {
  // Accepts null, so closing twice is harmless. With statements still unfinalized, SQLite defers
  // the release until the last one is finalized.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::Fail() const {
  throw Error(label_ + ": " + Utf8ToGbk(db_ ? sqlite3_errmsg(db_) : error_));
}

Connection::Statement::Statement(Connection& owner, const char* sql) : owner_(owner) {
  if (sqlite3_prepare_v2(owner_.db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) owner_.Fail();
}

bool Connection::Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) owner_.Fail();
  return false;
}

std::string Connection::Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count keeps text with embedded zero bytes whole; SQL NULL comes back as an empty
  // string.
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : "";
}

void Connection::Statement::BindOne(int index, const char* value) {
  if (!value) return BindOne(index, nullptr);
  sqlite3_bind_text(stmt_, index, value, -1, SQLITE_TRANSIENT);
}

void Connection::Statement::BindOne(int index, const std::string& value) {
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

void Connection::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message of the statement that failed, not a later one.
    const std::string reason = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw Error(label_ + ": " + Utf8ToGbk(reason));
  }
}

int Connection::Int(const char* sql) {
  Statement s(*this, sql);
  // No row gives 0, the same as a stored 0.
  return s.Step() ? s.Int(0) : 0;
}

void Connection::Rollback() {
  // Autocommit is off only inside a transaction; outside one, ROLLBACK would be an error.
  if (db_ && !sqlite3_get_autocommit(db_)) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

HisFileCheck CheckHisFile(sqlite3* db) {
  HisFileCheck check;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    check.his = sqlite3_column_int(stmt, 0) == kHisApplicationId;
    // SQLITE_ROW is not zero, so it becomes SQLITE_OK for callers that test rc; his carries the
    // verdict separately.
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_ERROR;  // a pragma that gives no row: nothing to tell the file by
  }
  sqlite3_finalize(stmt);
  check.rc = rc;
  return check;
}

}  // namespace triage::db::sqlite
