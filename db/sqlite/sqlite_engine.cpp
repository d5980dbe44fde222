// The embedded engine: an embedded HIS file opened with SQLite in this process.

#include "db/sqlite/sqlite_engine.h"

#include <sqlite3.h>

#include <utility>

#include "base/gbk.h"
#include "db/sqlite/his_file.h"
#include "db/sqlite/his_functions.h"
#include "platform/files.h"

namespace triage::db {
namespace {

constexpr int kBusyTimeoutMs = 3000;
// Statements kept per connection. The display sends a few dozen different texts; a program
// that sends ever new ones starts the collection afresh rather than grow without bound.
constexpr std::size_t kMaxPrepared = 128;
// The page cache of a connection, in KiB. The display's statements read a few index pages and
// rows each; another program's commit empties the cache anyway. SQLite's own default is 2 MiB.
constexpr int kPageCacheKiB = 256;

bool IsAbsolute(std::string_view path) {
  return !path.empty() &&
         (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// A prepared statement finalized on every way out.
struct Stmt {
  sqlite3_stmt* p = nullptr;
  ~Stmt() { sqlite3_finalize(p); }
};

Field ColumnField(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return Field::Integer(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return Field::Real(sqlite3_column_double(stmt, i));
    case SQLITE_NULL:
      return Field::Null();
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return Field::Text(Utf8ToGbk(
          std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)))));
    }
  }
}

}  // namespace

std::string HisFilePath(std::string_view gbk_path, std::string_view settings_folder) {
  return IsAbsolute(gbk_path) ? std::string(gbk_path)
                              : platform::JoinSettingsPath(settings_folder, gbk_path);
}

SqliteEngine::SqliteEngine(std::string_view gbk_path, std::string_view settings_folder,
                           const ConnectParams& params)
    : path_(HisFilePath(gbk_path, settings_folder)), params_(params) {
  Connect();
}

SqliteEngine::~SqliteEngine() {
  Close();
}

void SqliteEngine::Close() {
  // A connection with statements left would stay open as a zombie.
  for (auto& [text, stmt] : prepared_) sqlite3_finalize(stmt);
  prepared_.clear();
  // Closing rolls back whatever was not committed.
  db_.Close();
  in_transaction_ = false;
}

void SqliteEngine::Fail(int rc) const {
  std::string reason = db_.ErrorText();
  if (reason.empty()) reason = sqlite3_errstr(rc);
  const int primary = rc & 0xff;
  std::string text = Utf8ToGbk(reason);
  if (primary == SQLITE_READONLY) {
    text = "HIS file " + path_ + " is read-only: " + text;
  } else if (primary == SQLITE_BUSY) {
    // The file's lock was not given within the busy timeout: for the session as a server that
    // did not answer in time.
    throw TimedOut("HIS file " + path_ + " is locked by another program: " + text);
  } else if (primary == SQLITE_LOCKED) {
    text = "HIS file " + path_ + " is locked by another program: " + text;
  } else if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
    text = path_ + " is not an embedded HIS file: " + text;
  } else if (primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR || primary == SQLITE_FULL) {
    text = "HIS file " + path_ + ": " + text;
  }
  throw Error(text);
}

void SqliteEngine::Connect() {
  // SQLite would create a missing file; a missing HIS is an error, never a new empty file.
  if (!platform::FileExists(path_)) throw Error("HIS file not found: " + path_);
  const int rc =
      db_.Open(platform::NativePathUtf8(path_), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  try {
    if (rc != SQLITE_OK) Fail(rc);
    sqlite3_extended_result_codes(db_.Get(), 1);
    sqlite3_busy_timeout(db_.Get(), kBusyTimeoutMs);
    const std::string cache = "PRAGMA cache_size=-" + std::to_string(kPageCacheKiB);
    if (const int set = sqlite3_exec(db_.Get(), cache.c_str(), nullptr, nullptr, nullptr);
        set != SQLITE_OK) {
      Fail(set);
    }
    const sqlite::HisFileCheck check = sqlite::CheckHisFile(db_.Get());
    if (check.rc != SQLITE_OK) Fail(check.rc);
    if (!check.his) throw Error(path_ + " is not an embedded HIS file");
    std::string error;
    if (!sqlite::InstallHisSession(db_.Get(), &error)) throw Error(Utf8ToGbk(error));
    file_id_ = platform::FileIdentity(path_);
    Stmt logon;
    int step = sqlite3_prepare_v2(db_.Get(), "SELECT his_logon(?, ?)", -1, &logon.p, nullptr);
    if (step != SQLITE_OK) Fail(step);
    const std::string user = GbkToUtf8(params_.user), password = GbkToUtf8(params_.password);
    sqlite3_bind_text(logon.p, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(logon.p, 2, password.data(), static_cast<int>(password.size()),
                      SQLITE_TRANSIENT);
    step = sqlite3_step(logon.p);
    if (step != SQLITE_ROW) Fail(step);
  } catch (...) {
    Close();
    throw;
  }
}

void SqliteEngine::CheckFileStillThere() const {
#ifdef _WIN32
  // Windows lets no one delete, rename or replace a file SQLite holds open (it opens without
  // FILE_SHARE_DELETE), so the file cannot change under the connection, and opening it again
  // before every statement would only cost a handle each time.
#else
  if (platform::FileIdentity(path_) != file_id_) {
    throw LinkLost("HIS file " + path_ + " is gone or was replaced by another file");
  }
#endif
}

void SqliteEngine::Relink() {
  Close();
  Connect();
}

sqlite3_stmt* SqliteEngine::Prepared(const BoundStatement& statement) {
  if (auto kept = prepared_.find(statement.sql); kept != prepared_.end()) return kept->second;
  const std::string sql = GbkToUtf8(WithPositionalMarkers(statement.sql, statement.markers));
  Stmt stmt;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_.Get(), sql.c_str(), static_cast<int>(sql.size()), &stmt.p, &tail);
  if (rc != SQLITE_OK) Fail(rc);
  if (!stmt.p) throw Error("the statement is empty");
  for (const char* t = tail; t && *t; ++t) {
    if (*t != ' ' && *t != '\t' && *t != '\r' && *t != '\n' && *t != ';') {
      throw Error("one statement at a time: text follows the first statement");
    }
  }
  ++prepared_count_;
  if (prepared_.size() >= kMaxPrepared) {
    for (auto& [text, kept] : prepared_) sqlite3_finalize(kept);
    prepared_.clear();
  }
  sqlite3_stmt* const kept = std::exchange(stmt.p, nullptr);
  prepared_.emplace(statement.sql, kept);
  return kept;
}

Engine::Outcome SqliteEngine::RunOnLink(const BoundStatement& statement) {
  if (!db_.IsOpen()) throw LinkLost("HIS file " + path_ + ": the connection is not open");
  CheckFileStillThere();
  // SQLite ends a transaction by itself after some failures (a full disk, say).
  if (in_transaction_ && sqlite3_get_autocommit(db_.Get())) in_transaction_ = false;
  sqlite3_stmt* const stmt = Prepared(statement);
  // Reset on every way out: the statement's read transaction ends with its run.
  struct Reset {
    sqlite3_stmt* p;
    ~Reset() {
      sqlite3_reset(p);
      sqlite3_clear_bindings(p);
    }
  } reset{stmt};
  int rc = SQLITE_OK;
  for (size_t i = 0; i < statement.values.size(); ++i) {
    const BindValue& v = statement.values[i];
    const int index = static_cast<int>(i + 1);
    if (v.is_integer) {
      sqlite3_bind_int64(stmt, index, v.integer);
    } else {
      const std::string text = GbkToUtf8(v.text);
      sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  const bool writes = !sqlite3_stmt_readonly(stmt);
  if (writes && !params_.autocommit && !in_transaction_) {
    // Take the write lock at once: a transaction that starts reading and upgrades later can
    // deadlock against another writer.
    rc = sqlite3_exec(db_.Get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    in_transaction_ = true;
  }
  Outcome outcome;
  outcome.wrote = writes && !params_.autocommit;
  const int columns = sqlite3_column_count(stmt);
  if (columns > 0) {
    std::vector<std::string> names;
    for (int i = 0; i < columns; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      names.push_back(Utf8ToGbk(name ? name : ""));
    }
    outcome.rows = std::make_unique<Cursor>(std::move(names));
  }
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (!outcome.rows) continue;
    std::vector<Field> row;
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) row.push_back(ColumnField(stmt, i));
    outcome.rows->AddRow(std::move(row));
  }
  if (rc != SQLITE_DONE) Fail(rc);
  return outcome;
}

void SqliteEngine::EndTransaction(bool commit) {
  if (!db_.IsOpen()) throw LinkLost("HIS file " + path_ + ": the connection is not open");
  if (!in_transaction_) return;
  CheckFileStillThere();
  const int rc = sqlite3_exec(db_.Get(), commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // A commit that cannot finish (locked by a reader) leaves the transaction open to try again.
    if (!sqlite3_get_autocommit(db_.Get())) Fail(rc);
    in_transaction_ = false;
    Fail(rc);
  }
  in_transaction_ = false;
}

}  // namespace triage::db
