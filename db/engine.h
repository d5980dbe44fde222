#pragma once
// The engines behind Connection and Query: one open database session (Engine) and the rows of an
// open query (Cursor). The embedded SQLite engine and the ODBC engine derive from Engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "db/Database.h"
#include "db/link_gate.h"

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

// One open session. Ends transactions on "Commit"/"RollBack". After a lost link it connects
// again with the same parameters at once, and runs the statement again, when the session had no
// uncommitted change; else the statement fails with the note that its transaction is gone. A
// statement that timed out fails with the engine's text and is not run again.
//
// One wait per outage: once the link has timed out, or is lost and could not be made again at
// once, the link is down (LinkGate): every statement fails at once with the reason, without
// being sent, except when an attempt at making the link again is due (spaced out as LinkGate
// says); that attempt runs within the statement that found it due, and the statement runs when
// it made the link. An engine may run the attempt off the caller's thread (StartRelink): the
// statements then fail at once until it has ended.
class EngineTestAccess;  // the tests' way in (tests/support/engine_test_access.h)

class Engine {
 public:
  virtual ~Engine() = default;

  virtual Dialect SessionDialect() const = 0;

  // Runs `statement`. Returns its rows when it has a result (even an empty one), nullptr for a
  // statement without rows. The texts "Commit" and "RollBack" in any case (a trailing ';' and
  // the word WORK allowed) end the transaction. Raises Error with the engine's text.
  std::unique_ptr<Cursor> Run(const BoundStatement& statement);

  // Replaces the timing of the link's attempts (before the first statement; the state so far
  // is forgotten).
  void SetLinkTiming(LinkTiming timing) { gate_ = LinkGate(std::move(timing)); }
  // What the link has gone through so far.
  const LinkStatus& Link() const { return gate_.Status(); }

  // Called each time the session has connected again after a lost link, before any other
  // statement runs on the new link; it may run statements of its own on this session (a loss
  // it meets does not call it again from inside). What it raises goes to the statement's caller.
  void SetRelinkHook(std::function<void()> hook) { relink_hook_ = std::move(hook); }

 protected:
  // How an attempt at making the link again stands.
  enum class Relinking { kDone, kUnderWay };
  struct Outcome {
    std::unique_ptr<Cursor> rows;  // nullptr for a statement without result columns
    bool wrote = false;            // the statement may have changed data in the transaction
  };
  // Runs one statement on the current link; raises LinkLost when the link is gone.
  virtual Outcome RunOnLink(const BoundStatement& statement) = 0;
  // Commits or rolls back the current transaction (nothing when none is open).
  virtual void EndTransaction(bool commit) = 0;
  // Closes what is left of the link and connects again with the same parameters; raises Error
  // when it cannot.
  virtual void Relink() = 0;
  // Starts an attempt at making a link that is down again: kDone when the link is back,
  // kUnderWay when the attempt goes on off the caller's thread (PollRelink tells its end).
  // Raises Error when it failed. By default Relink, on the caller's thread.
  virtual Relinking StartRelink() {
    Relink();
    return Relinking::kDone;
  }
  // For an attempt under way: kDone when the link is back, kUnderWay while it goes on. Raises
  // Error when it failed or ran out of its time (the link stays down).
  virtual Relinking PollRelink() { return Relinking::kDone; }
  // Whether attempts are to run to their end within the statement that starts them.
  bool AttemptsWait() const { return gate_.Timing().attempts_wait; }

 private:
  // Makes a link that is down again, or raises Error without sending anything when no attempt
  // is due or the one under way has not ended.
  void MakeLinkAgainOrRefuse();

  // Runs the relink hook once the link is back (not from inside the hook itself).
  void Relinked();

  LinkGate gate_;
  bool relink_under_way_ = false;
  std::function<void()> relink_hook_;
  bool in_relink_hook_ = false;
  bool dirty_ = false;  // uncommitted changes in the current transaction
};

// True when `sql` is a transaction end; `commit` tells which.
bool IsTransactionEnd(std::string_view sql, bool* commit);

}  // namespace triage::db
