#pragma once
// The embedded engine: an embedded HIS file opened with SQLite in this process.

#include <optional>
#include <string>
#include <string_view>

#include "db/engine.h"
#include "db/sqlite/sqlite_handle.h"
#include "platform/files.h"

namespace triage::db {

// The HIS file `gbk_path` names: an absolute path (from '/', '\' or a drive letter) as it is, a
// relative one from `settings_folder`.
std::string HisFilePath(std::string_view gbk_path, std::string_view settings_folder);

// A session on the embedded HIS file at a path. Statements run as Oracle runs them: a query
// sees what was committed when it starts (no read transaction outlives a statement, so another
// process writing the file is neither blocked nor missed); the first change opens a write
// transaction that lasts until "Commit" or "RollBack" (or, with autocommit, each statement
// commits by itself).
class SqliteEngine : public Engine {
 public:
  // Opens the HIS file `gbk_path` (relative paths start at `settings_folder`) and logs on with
  // the account of `params`. Never creates a file. Raises Error with a clear reason: no such
  // file, not a HIS file, locked, the logon denied.
  SqliteEngine(std::string_view gbk_path, std::string_view settings_folder,
               const ConnectParams& params);
  ~SqliteEngine() override;

  Dialect SessionDialect() const override { return Dialect::kSqlite; }

 protected:
  Outcome RunOnLink(const BoundStatement& statement) override;
  void EndTransaction(bool commit) override;
  void Relink() override;

 private:
  friend class EngineTestAccess;
  void Connect();
  void Close();
  [[noreturn]] void Fail(int rc) const;

  // Raises LinkLost when the file open is no longer the one at the path (moved away, deleted,
  // or replaced by another file, a restored copy say): the session would go on reading a file
  // nobody else sees. Nothing to check on Windows, where an open file cannot be replaced.
  void CheckFileStillThere() const;

  std::string path_;                         // GBK, as resolved
  std::optional<platform::FileId> file_id_;  // of the file opened
  ConnectParams params_;
  sqlite::Connection db_{"HIS file"};
  bool in_transaction_ = false;
};

}  // namespace triage::db
