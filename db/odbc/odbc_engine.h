#pragma once
// The ODBC engine: the HIS reached through an ODBC driver (the site's Oracle driver in
// production), over the wide-character API.

#include <string>

#include "db/engine.h"

namespace triage::db {

// A session over ODBC. "SERVER NAME" is a data source name, or a whole connection string when
// it holds '='; "USER NAME" and "PassWord" go in as UID and PWD (braced when they hold
// characters the connection string syntax reserves, so a password cannot add attributes).
// Autocommit is off unless the pass-through mode asks for it; transactions end through the
// driver. Error texts are the driver's diagnostic records, "[SQLSTATE] message" each.
// Dialect: SQLite when the driver reports a SQLite database, Oracle otherwise; a SQLite
// database is logged on with his_logon (the HIS extension), as the embedded engine does, and its
// read transactions end after each query, as a query on Oracle sees newly committed rows.
class OdbcEngine : public Engine {
 public:
  explicit OdbcEngine(const ConnectParams& params);  // connects; raises Error
  ~OdbcEngine() override;

  Dialect SessionDialect() const override { return dialect_; }

 protected:
  Outcome RunOnLink(const BoundStatement& statement) override;
  void EndTransaction(bool commit) override;
  void Relink() override;

 private:
  friend class EngineTestAccess;
  // The connection string for `params` (it holds the password).
  static std::string ConnectionString(const ConnectParams& params);
  void Connect();
  void Disconnect();

  ConnectParams params_;
  void* env_ = nullptr;  // SQLHENV
  void* dbc_ = nullptr;  // SQLHDBC
  bool connected_ = false;
  Dialect dialect_ = Dialect::kOracle;
  bool pending_writes_ = false;
};

}  // namespace triage::db
