#pragma once
// The ODBC engine: the HIS reached through an ODBC driver (the site's Oracle driver in
// production), over the wide-character API.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine.h"

namespace triage::db {

class OdbcLink;  // one connection handle and its driver thread (db/odbc/odbc_link.h)

// How one diagnostic record of a driver counts: the statement timed out (HYT00, HYT01, the
// server's 57014 cancel, Oracle's ORA-01013), the link is gone (class 08, PostgreSQL's
// 57P01-57P03, Oracle's lost-session codes in the message), or another failure.
enum class DiagnosticKind { kOther, kLinkLost, kTimedOut };
DiagnosticKind ClassifyDiagnostic(std::string_view state, std::string_view message);

// A session over ODBC. "SERVER NAME" is a data source name, or a whole connection string when
// it holds '='; "USER NAME" and "PassWord" go in as UID and PWD (braced when they hold
// characters the connection string syntax reserves, so a password cannot add attributes).
// Autocommit is off unless the pass-through mode asks for it; transactions end through the
// driver. Error texts are the driver's diagnostic records, "[SQLSTATE] message" each.
// Dialect: SQLite when the driver reports a SQLite database, Oracle otherwise; a SQLite
// database is logged on with his_logon (the HIS extension), as the embedded engine does.
// A query with nothing uncommitted before it ends its read transaction, so the session holds no
// transaction, snapshot or lock between statements and the next query sees newly committed rows.
// Timeouts: the login timeout goes to the driver as SQL_ATTR_LOGIN_TIMEOUT (and
// SQL_ATTR_CONNECTION_TIMEOUT where it has it), the query timeout as SQL_ATTR_QUERY_TIMEOUT of
// every statement. Every driver call runs on the link's own thread and the caller waits at
// most a second longer than the timeout: a server that never answers (stopped, or a listener
// that accepts and stays silent) leaves the call and its link behind, the link counts as lost,
// and the link's thread frees it once the driver returns. A link counts as lost on SQLSTATE
// class 08, on SQL_ATTR_CONNECTION_DEAD after a failed call, on PostgreSQL's 57P01-57P03 and on
// Oracle's lost-session codes.
//
// Each statement text is prepared once per link into a statement handle that the link keeps
// (on its own thread, with the connection) and binds anew at every run; its cursor is closed
// and its parameters unbound after each. A statement whose run failed, timed out or met a lost
// link is not run on its handle again; the handles go with their link (lost, rebuilt or closed
// with the engine), so that a new link prepares its own, and after every commit or rollback
// when the driver says they do not outlive one.
class OdbcEngine : public Engine {
 public:
  explicit OdbcEngine(const ConnectParams& params);  // connects; raises Error
  ~OdbcEngine() override;

  Dialect SessionDialect() const override { return dialect_; }

 protected:
  Outcome RunOnLink(const BoundStatement& statement) override;
  void EndTransaction(bool commit) override;
  void Relink() override;
  // The connect runs on the new link's thread; the caller waits for it only briefly.
  Relinking StartRelink() override;
  Relinking PollRelink() override;

 private:
  friend class EngineTestAccess;
  // What a connect finds out about the driver.
  struct Traits {
    Dialect dialect = Dialect::kOracle;
    bool statements_survive_end = false;
  };
  // A connect under way on its link's thread.
  struct PendingConnect {
    std::shared_ptr<OdbcLink> link;
    std::future<Traits> traits;
    std::chrono::steady_clock::time_point started;
  };
  std::unique_ptr<PendingConnect> BeginConnect();
  // Takes the connect's outcome (it must be ready) and makes its link the engine's; raises
  // Error when it failed.
  void FinishConnect(PendingConnect& pending);
  // The error of a connect that did not end within the login timeout.
  std::string LoginTimeoutText() const;
  // The connection string for `params` (it holds the password).
  static std::string ConnectionString(const ConnectParams& params);
  void Connect();
  // Ends the session, waiting a little for a clean end.
  void Disconnect();
  // Gives up the current link without waiting for its end.
  void DropLink();
  // Binds `values` to the prepared statement `stmt` (SQLHSTMT) of the connection `dbc`
  // (SQLHDBC), runs it and fetches its rows. On every way out the cursor is closed and the
  // parameters unbound, so that the kept handle holds no buffer of this call.
  static std::shared_ptr<Outcome> Execute(void* stmt, void* dbc,
                                          const std::vector<BindValue>& values, bool autocommit);

  ConnectParams params_;
  std::shared_ptr<void> env_;       // SQLHENV, shared with the links that outlive the engine
  std::shared_ptr<OdbcLink> link_;  // nullptr when not connected
  std::unique_ptr<PendingConnect> pending_;  // an attempt of StartRelink under way
  Dialect dialect_ = Dialect::kOracle;
  bool pending_writes_ = false;
  bool statements_survive_end_ = false;  // the driver keeps prepared statements over an end
  // Statements prepared on this engine's links so far, counted on the links' threads.
  std::shared_ptr<std::atomic<uint64_t>> prepared_count_ =
      std::make_shared<std::atomic<uint64_t>>(0);
};

}  // namespace triage::db
