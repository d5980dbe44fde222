#pragma once
// The engines behind Connection and Query: one open database session (Engine) and the rows of an
// open query (Cursor). The embedded SQLite engine and the ODBC engine derive from Engine.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "db/Database.h"

namespace triage::db {

// One value of a row. Texts are GBK.
struct Field {
  enum class Kind { kNull, kInteger, kReal, kText };
  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string text;

  static Field Null() { return {}; }
  static Field Integer(int64_t v) { return {Kind::kInteger, v, 0, {}}; }
  static Field Real(double v) { return {Kind::kReal, 0, v, {}}; }
  static Field Text(std::string v) { return {Kind::kText, 0, 0, std::move(v)}; }

  // NULL reads as "", numbers as decimal text (reals as the server writes them: "0.5" is ".5").
  std::string AsString() const;
  // NULL reads as 0. Raises Error when the value is no integer within 32 bits.
  int32_t AsInteger() const;
};

// All rows of a query, fetched when it was opened, so that no engine keeps a statement, a lock
// or a read transaction open while a query stands on its rows.
class Cursor {
 public:
  // `columns` are GBK names as the engine reported them.
  explicit Cursor(std::vector<std::string> columns) : columns_(std::move(columns)) {}

  void AddRow(std::vector<Field> row) { rows_.push_back(std::move(row)); }

  const std::vector<std::string>& Columns() const { return columns_; }
  size_t RowCount() const { return rows_.size(); }
  bool Eof() const { return current_ >= rows_.size(); }
  void Next() {
    if (!Eof()) ++current_;
  }
  // The field of the current row whose column name equals `name` without regard to ASCII case
  // (the first such column). Raises Error for an unknown name or when there is no current row.
  const Field& Get(std::string_view name) const;

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<Field>> rows_;
  size_t current_ = 0;
};

// A value bound to one parameter marker.
struct BindValue {
  bool is_integer = false;
  int32_t integer = 0;
  std::string text;  // GBK
};

// One ":name" marker of a statement: its byte range in the text and its name as written.
struct Marker {
  size_t begin = 0;  // offset of the ':'
  size_t end = 0;    // one past the name
  std::string name;
};

// The ":name" markers of `sql` in order, found outside string literals ('...'), quoted names
// ("..."), line comments (-- ...) and block comments (/* ... */). A name starts with a letter
// or '_' and goes on with letters, digits, '_', '$' and '#'.
std::vector<Marker> FindMarkers(std::string_view sql);

// `sql` with every marker replaced by '?', for engines that bind by position.
std::string WithPositionalMarkers(std::string_view sql, const std::vector<Marker>& markers);

// A statement ready to run: GBK text, its markers and one value per marker, in order.
struct BoundStatement {
  std::string sql;
  std::vector<Marker> markers;
  std::vector<BindValue> values;  // values[i] belongs to markers[i]
};

// Raised by an engine when the link to the server is gone (ODBC state class 08 and the like).
class LinkLost : public Error {
 public:
  using Error::Error;
};

// Raised by an engine when the server did not answer a statement in time. The link counts as
// lost, but the statement is not run again at once: a server that is too slow once is likely
// too slow twice, and the display must not wait twice as long.
class TimedOut : public LinkLost {
 public:
  using LinkLost::LinkLost;
};

// How a connection's parameters configure its session.
struct ConnectParams {
  std::string server;       // "SERVER NAME", GBK
  std::string user;         // "USER NAME"
  std::string password;     // "PassWord"
  bool autocommit = false;  // false for "SQLPASSTHRU MODE" "SHARED NOAUTOCOMMIT"
  // Seconds a connect attempt ("LOGIN TIMEOUT") and a statement ("QUERY TIMEOUT") may take;
  // 0 waits as long as the server takes.
  int login_timeout = 10;
  int query_timeout = 15;
};

// One open session. Ends transactions on "Commit"/"RollBack", and after a lost link reconnects
// once with the same parameters: at once (and the statement runs again) when the session had
// no uncommitted change, else on the next statement, the one that met the loss failing with the
// note that its transaction is gone. A statement that timed out fails with the engine's text
// and the session connects again on the next statement.
class EngineTestAccess;  // the tests' way in (tests/support/engine_test_access.h)

class Engine {
 public:
  virtual ~Engine() = default;

  virtual Dialect SessionDialect() const = 0;

  // Runs `statement`. Returns its rows when it has a result (even an empty one), nullptr for a
  // statement without rows. The texts "Commit" and "RollBack" in any case (a trailing ';' and
  // the word WORK allowed) end the transaction. Raises Error with the engine's text.
  std::unique_ptr<Cursor> Run(const BoundStatement& statement);

 protected:
  struct Outcome {
    std::unique_ptr<Cursor> rows;  // nullptr for a statement without result columns
    bool wrote = false;            // the statement may have changed data in the transaction
  };
  // Runs one statement on the current link; raises LinkLost when the link is gone.
  virtual Outcome RunOnLink(const BoundStatement& statement) = 0;
  // Commits or rolls back the current transaction (nothing when none is open).
  virtual void EndTransaction(bool commit) = 0;
  // Closes what is left of the link and connects again with the same parameters.
  virtual void Relink() = 0;

 private:
  void RelinkIfLost();
  bool lost_ = false;
  bool dirty_ = false;  // uncommitted changes in the current transaction
};

// True when `sql` is a transaction end; `commit` tells which.
bool IsTransactionEnd(std::string_view sql, bool* commit);

}  // namespace triage::db
