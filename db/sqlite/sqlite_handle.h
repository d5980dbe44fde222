#pragma once
// One open SQLite connection with the little of SQLite's C interface the program needs, and the
// check that tells an embedded HIS file apart from any other SQLite file.

#include <sqlite3.h>

#include <cstddef>
#include <string>

namespace triage::db::sqlite {

// Owns one SQLite connection and closes it on every way out. Failures raise Error with the
// text "<label>: <SQLite's message>" (label and message in GBK).
class Connection {
 public:
  // Not open: Open() it, or use the opening constructor.
  explicit Connection(std::string gbk_label) : label_(std::move(gbk_label)) {}
  // Opens `native_path` (the native path as UTF-8 text, as SQLite takes file names on every
  // system: platform::NativePathUtf8) with `flags` (SQLITE_OPEN_…) and waits
  // up to `busy_ms` for a lock another program holds. Raises Error when it cannot be opened.
  Connection(std::string gbk_label, const std::string& native_path, int flags, int busy_ms);
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens without raising; returns SQLite's result code. After a failure the connection is
  // closed again, and ErrorText() gives the reason of the failure.
  int Open(const std::string& native_path, int flags);
  // Closes the connection (rolling back what was not committed); nothing when not open.
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  // The raw handle, owned by this object; nullptr when not open.
  sqlite3* Get() const { return db_; }

  // SQLite's message of the last failure (UTF-8).
  std::string ErrorText() const { return db_ ? sqlite3_errmsg(db_) : error_; }
  // SQLite's result code of the last failure, for telling a busy file from a broken one.
  int LastError() const { return db_ ? sqlite3_errcode(db_) : SQLITE_CANTOPEN; }
  // Raises Error with the label and ErrorText().
  [[noreturn]] void Fail() const;

  // A prepared statement of this connection, finalized on every way out.
  class Statement {
   public:
    Statement(Connection& owner, const char* sql);
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Bytes bound as a blob; the bytes are copied.
    struct Blob {
      const void* data;
      int size;
    };
    // Binds the values to ?1, ?2, … in order; nullptr binds NULL.
    template <class... Values>
    Statement& Bind(const Values&... values) {
      sqlite3_reset(stmt_);
      int index = 0;
      (BindOne(++index, values), ...);
      return *this;
    }
    // One step: true while a row is there.
    bool Step();
    void Run() {
      while (Step()) {
      }
    }
    int Int(int column) const { return sqlite3_column_int(stmt_, column); }
    std::string Text(int column) const;  // UTF-8 as stored; NULL gives ""

   private:
    void BindOne(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    void BindOne(int index, std::nullptr_t) { sqlite3_bind_null(stmt_, index); }
    void BindOne(int index, const char* value);
    void BindOne(int index, Blob value) {
      sqlite3_bind_blob(stmt_, index, value.data, value.size, SQLITE_TRANSIENT);
    }
    void BindOne(int index, const std::string& value);
    Connection& owner_;
    sqlite3_stmt* stmt_ = nullptr;
  };

  void Exec(const char* sql);
  // The first column of the first row of `sql`, 0 when there is no row.
  int Int(const char* sql);
  // Rows changed by the last statement.
  int Changes() const { return sqlite3_changes(db_); }
  // Ends the open transaction, if any, without its changes.
  void Rollback();

 private:
  std::string label_;
  std::string error_;  // the reason of a failed Open, once the handle is gone
  sqlite3* db_ = nullptr;
};

// What the header of an open SQLite file says: `rc` is SQLITE_OK when it could be read (else
// SQLite's code, the connection holding the message), and `his` whether its application id is
// the one of an embedded HIS file.
struct HisFileCheck {
  int rc = SQLITE_OK;
  bool his = false;
};
HisFileCheck CheckHisFile(sqlite3* db);

}  // namespace triage::db::sqlite
