// The ODBC engine: the HIS reached through an ODBC driver over the wide-character API.

#include "db/odbc/odbc_engine.h"
#include "db/odbc/odbc_link.h"

#ifdef _WIN32
// The ODBC headers of Windows build on the types windows.h declares.
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/gbk.h"
#include "base/text.h"

namespace triage::db {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide ODBC API works in UTF-16 units");

SQLWCHAR* Wide(std::u16string& text) {
  return reinterpret_cast<SQLWCHAR*>(text.data());
}

std::u16string FromWide(const SQLWCHAR* text, size_t units) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), units);
}

// Server messages that mean the session is gone though the state is not of class 08: Oracle's
// codes for a killed, timed-out or shut-down session and for a broken network link.
bool IsLinkLostText(std::string_view message) {
  for (const char* code :
       {"ORA-00028", "ORA-01012", "ORA-01033", "ORA-01034", "ORA-01089", "ORA-01090",
        "ORA-01092", "ORA-02396", "ORA-03113", "ORA-03114", "ORA-03135", "ORA-12152",
        "ORA-12153", "ORA-12170", "ORA-12537", "ORA-12541", "ORA-12543", "ORA-12547",
        "ORA-12570", "ORA-12571", "ORA-12582", "ORA-25408", "ORA-28547"}) {
    if (message.find(code) != std::string_view::npos) return true;
  }
  return false;
}

// States that mean the link is gone: class 08, and PostgreSQL's administrator shutdown, crash
// shutdown and "cannot connect now" (a server restarting).
bool IsLinkLostState(std::string_view state) {
  return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

// States and messages of a statement the driver or the server cancelled on its timeout.
bool IsTimeout(std::string_view state, std::string_view message) {
  return state == "HYT00" || state == "HYT01" || state == "57014" ||
         message.find("ORA-01013") != std::string_view::npos;
}

using Failure = DiagnosticKind;

// The diagnostic records of a handle as "[STATE] message" lines (GBK); `failure` tells whether
// one of them says the link is gone or the statement timed out.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, Failure* failure) {
  std::string text;
  *failure = Failure::kOther;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[2048];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                        sizeof message / sizeof message[0], &length);
    if (!SQL_SUCCEEDED(rc)) break;
    const std::string state_text = Utf16ToGbk(FromWide(state, 5));
    const size_t units =
        std::min<size_t>(static_cast<size_t>(length), sizeof message / sizeof message[0] - 1);
    const std::string message_text = Utf16ToGbk(FromWide(message, units));
    const Failure kind = ClassifyDiagnostic(state_text, message_text);
    // A timeout counts over a lost link: the statement is not to be run again at once.
    if (kind == Failure::kTimedOut || *failure == Failure::kOther) *failure = kind;
    if (!text.empty()) text += "\n";
    text += "[" + state_text + "] " + message_text;
  }
  return text.empty() ? "ODBC call failed without a diagnostic record" : text;
}

// Whether the driver says the connection is dead (drivers that report a broken link under a
// state of their own still answer this).
bool ConnectionDead(SQLHDBC dbc) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  const SQLRETURN rc = SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

// Raises the failure of a call on `handle`, of the connection `dbc`.
[[noreturn]] void Raise(SQLSMALLINT type, SQLHANDLE handle, SQLHDBC dbc) {
  Failure failure = Failure::kOther;
  std::string text = Diagnostics(type, handle, &failure);
  if (failure == Failure::kTimedOut) {
    throw TimedOut("The statement timed out (QueryTimeout):\n" + text);
  }
  if (failure == Failure::kLinkLost || (dbc != SQL_NULL_HDBC && ConnectionDead(dbc))) {
    throw LinkLost(text);
  }
  throw Error(text);
}

// A value for a connection string: braced when it holds characters the syntax reserves.
std::string Attribute(std::string_view value) {
  const bool plain = value.find_first_of(";{}=[](),") == std::string_view::npos &&
                     Trim(value).size() == value.size();
  if (plain) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out.push_back(c);
    if (c == '}') out.push_back('}');
  }
  return out + "}";
}

// A statement handle freed on every way out.
struct StatementHandle {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~StatementHandle() {
    if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

// The column's value as text; false for NULL.
bool ColumnText(SQLHSTMT h, SQLHDBC dbc, SQLUSMALLINT column, std::string* out) {
  std::u16string value;
  SQLWCHAR buffer[2048];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(h, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) Raise(SQL_HANDLE_STMT, h, dbc);
    if (indicator == SQL_NULL_DATA) return false;
    const size_t capacity = sizeof buffer / sizeof buffer[0] - 1;
    const size_t units =
        (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / 2 > capacity)
            ? capacity
            : static_cast<size_t>(indicator) / 2;
    value += FromWide(buffer, units);
    if (rc == SQL_SUCCESS) break;  // with info: truncated, more to come
  }
  *out = Utf16ToGbk(value);
  return true;
}

// How long the caller waits for a call with a driver timeout of `seconds`: the driver's own
// timeout ends it first when the server answers at all. Zero: no limit.
std::chrono::milliseconds CallerLimit(int seconds) {
  return seconds > 0 ? std::chrono::milliseconds(int64_t{seconds} * 1000 + 1000)
                     : std::chrono::milliseconds(0);
}

}  // namespace

DiagnosticKind ClassifyDiagnostic(std::string_view state, std::string_view message) {
  if (IsTimeout(state, message)) return DiagnosticKind::kTimedOut;
  if (IsLinkLostState(state) || IsLinkLostText(message)) return DiagnosticKind::kLinkLost;
  return DiagnosticKind::kOther;
}

std::string OdbcEngine::ConnectionString(const ConnectParams& params) {
  std::string server = Trim(params.server);
  std::string text;
  // The first occurrence of a keyword counts: the account set by the program comes first.
  if (!params.user.empty()) text += "UID=" + Attribute(params.user) + ";";
  if (!params.password.empty()) text += "PWD=" + Attribute(params.password) + ";";
  if (server.find('=') != std::string::npos) {
    text += server;
  } else {
    text += "DSN=" + Attribute(server);
  }
  return text;
}

OdbcEngine::OdbcEngine(const ConnectParams& params) : params_(params) {
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    throw Error("ODBC: no driver manager environment");
  }
  env_ = std::shared_ptr<void>(env, [](void* h) { SQLFreeHandle(SQL_HANDLE_ENV, h); });
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  Connect();
}

OdbcEngine::~OdbcEngine() {
  Disconnect();
}

std::unique_ptr<OdbcEngine::PendingConnect> OdbcEngine::BeginConnect() {
  SQLHDBC dbc = SQL_NULL_HDBC;
  const auto env = static_cast<SQLHENV>(env_.get());
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    Raise(SQL_HANDLE_ENV, env, SQL_NULL_HDBC);
  }
  auto pending = std::make_unique<PendingConnect>();
  pending->link = std::make_shared<OdbcLink>(env_, dbc);
  pending->started = std::chrono::steady_clock::now();
  const std::u16string connection = GbkToUtf16(ConnectionString(params_));
  const int timeout = params_.login_timeout;
  const bool autocommit = params_.autocommit;
  pending->traits = pending->link->Begin<Traits>(
      [connection, timeout, autocommit](void* handle, KeptStatements&) {
        const auto dbc = static_cast<SQLHDBC>(handle);
        if (timeout > 0) {
          const auto value = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout));
          SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, value, SQL_IS_UINTEGER);
          // Not every driver has it; where it has, it bounds the calls after the login too.
          SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, value, SQL_IS_UINTEGER);
        }
        std::u16string text = connection;
        SQLWCHAR completed[1024];
        SQLSMALLINT completed_length = 0;
        SQLRETURN rc = SQLDriverConnectW(
            dbc, nullptr, Wide(text), static_cast<SQLSMALLINT>(text.size()), completed,
            sizeof completed / sizeof completed[0], &completed_length, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
          Failure failure = Failure::kOther;
          throw Error(Diagnostics(SQL_HANDLE_DBC, dbc, &failure));
        }
        if (!autocommit) {
          rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
          if (!SQL_SUCCEEDED(rc)) Raise(SQL_HANDLE_DBC, dbc, SQL_NULL_HDBC);
        }
        Traits found;
        SQLWCHAR name[256] = {};
        SQLSMALLINT name_length = 0;
        if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &name_length))) {
          const std::string dbms =
              UpperAscii(Utf16ToGbk(FromWide(name, std::min<size_t>(name_length / 2, 255))));
          if (dbms.find("SQLITE") != std::string::npos) found.dialect = Dialect::kSqlite;
        }
        // A driver that deletes prepared statements at a commit or rollback (or does not say)
        // gets its statements prepared anew after each.
        found.statements_survive_end = true;
        for (const SQLUSMALLINT info : {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CURSOR_ROLLBACK_BEHAVIOR}) {
          SQLUSMALLINT behaviour = SQL_CB_DELETE;
          if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, info, &behaviour, sizeof behaviour, nullptr)) ||
              behaviour == SQL_CB_DELETE) {
            found.statements_survive_end = false;
          }
        }
        return found;
      });
  return pending;
}

std::string OdbcEngine::LoginTimeoutText() const {
  return "[HYT00] Login timeout expired: the server did not answer within " +
         std::to_string(params_.login_timeout) + " s (LoginTimeout)";
}

void OdbcEngine::FinishConnect(PendingConnect& pending) {
  Traits traits;
  try {
    traits = pending.traits.get();
  } catch (const Error& e) {
    // A connect that failed is an error of the connect, not a lost link.
    throw Error(e.Message());
  }
  link_ = std::move(pending.link);
  dialect_ = traits.dialect;
  statements_survive_end_ = traits.statements_survive_end;
  pending_writes_ = false;
  if (dialect_ == Dialect::kSqlite) {
    try {
      // A SQLite file has no logon of its own: the HIS extension checks the account.
      BoundStatement logon{"select his_logon(:u, :p)", {}, {}};
      logon.markers = FindMarkers(logon.sql);
      logon.values = {{false, 0, params_.user}, {false, 0, params_.password}};
      RunOnLink(logon);
    } catch (const Error& e) {
      Disconnect();
      throw Error(e.Message());
    }
  }
}

void OdbcEngine::Connect() {
  std::unique_ptr<PendingConnect> pending = BeginConnect();
  const std::chrono::milliseconds limit = CallerLimit(params_.login_timeout);
  if (limit.count() > 0 && pending->traits.wait_for(limit) != std::future_status::ready) {
    // The connect is left to its link's thread, which frees the handle once the driver returns.
    throw Error(LoginTimeoutText());
  }
  FinishConnect(*pending);
}

OdbcEngine::Relinking OdbcEngine::StartRelink() {
  DropLink();
  pending_ = BeginConnect();
  // A server that answers is back within this wait, and the statement that started the
  // attempt runs at once; one that does not is waited for off the caller's thread.
  constexpr std::chrono::milliseconds kBriefWait{250};
  if (AttemptsWait()) {
    const std::chrono::milliseconds limit = CallerLimit(params_.login_timeout);
    if (limit.count() == 0) {
      pending_->traits.wait();
    } else if (pending_->traits.wait_for(limit) != std::future_status::ready) {
      pending_.reset();
      throw Error(LoginTimeoutText());
    }
  } else if (pending_->traits.wait_for(kBriefWait) != std::future_status::ready) {
    return Relinking::kUnderWay;
  }
  return PollRelink();
}

OdbcEngine::Relinking OdbcEngine::PollRelink() {
  if (!pending_) return Relinking::kDone;
  if (pending_->traits.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    const std::chrono::milliseconds limit = CallerLimit(params_.login_timeout);
    if (limit.count() > 0 && std::chrono::steady_clock::now() - pending_->started >= limit) {
      pending_.reset();
      throw Error(LoginTimeoutText());
    }
    return Relinking::kUnderWay;
  }
  std::unique_ptr<PendingConnect> pending = std::move(pending_);
  FinishConnect(*pending);
  return Relinking::kDone;
}

void OdbcEngine::Disconnect() {
  if (!link_) return;
  // A clean end waits a little for the server; a server that does not answer is left to the
  // link's thread.
  link_->Close(CallerLimit(params_.login_timeout));
  link_.reset();
  pending_writes_ = false;
}

void OdbcEngine::DropLink() {
  // The link is lost or left behind: its thread ends it on its own, however long the driver
  // takes to give it up; nobody waits for that.
  if (link_) link_->Close(std::chrono::milliseconds(0));
  link_.reset();
  pending_writes_ = false;
}

void OdbcEngine::Relink() {
  DropLink();
  Connect();
}

std::shared_ptr<Engine::Outcome> OdbcEngine::Execute(void* handle, void* connection,
                                                     const std::vector<BindValue>& values,
                                                     bool autocommit) {
  const auto stmt = static_cast<SQLHSTMT>(handle);
  const auto dbc = static_cast<SQLHDBC>(connection);
  struct Release {
    SQLHSTMT h;
    ~Release() {
      SQLFreeStmt(h, SQL_CLOSE);
      SQLFreeStmt(h, SQL_RESET_PARAMS);
    }
  } release{stmt};
  // The bound buffers stay in place until the statement has run.
  const size_t n = values.size();
  std::vector<std::u16string> texts(n);
  std::vector<SQLINTEGER> integers(n);
  std::vector<SQLLEN> lengths(n);
  for (size_t i = 0; i < n; ++i) {
    const BindValue& v = values[i];
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (v.is_integer) {
      integers[i] = v.integer;
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                            &integers[i], 0, nullptr);
    } else {
      texts[i] = GbkToUtf16(v.text);
      texts[i].push_back(u'\0');
      lengths[i] = static_cast<SQLLEN>((texts[i].size() - 1) * sizeof(SQLWCHAR));
      rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                            std::max<SQLULEN>(1, texts[i].size() - 1), 0, Wide(texts[i]),
                            static_cast<SQLLEN>(texts[i].size() * sizeof(SQLWCHAR)), &lengths[i]);
    }
    if (!SQL_SUCCEEDED(rc)) Raise(SQL_HANDLE_STMT, stmt, dbc);
  }
  SQLRETURN rc = SQLExecute(stmt);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Raise(SQL_HANDLE_STMT, stmt, dbc);

  auto outcome = std::make_shared<Outcome>();
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns))) Raise(SQL_HANDLE_STMT, stmt, dbc);
  if (columns > 0) {
    std::vector<std::string> names;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLWCHAR name[256];
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      if (!SQL_SUCCEEDED(
              SQLDescribeColW(stmt, c, name, 256, &length, &type, &size, &digits, &nullable))) {
        Raise(SQL_HANDLE_STMT, stmt, dbc);
      }
      names.push_back(Utf16ToGbk(FromWide(name, std::min<size_t>(length, 255))));
    }
    outcome->rows = std::make_unique<Cursor>(std::move(names));
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
      std::vector<Field> row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        std::string value;
        row.push_back(ColumnText(stmt, dbc, c, &value) ? Field::Text(std::move(value))
                                                       : Field::Null());
      }
      outcome->rows->AddRow(std::move(row));
    }
    if (rc != SQL_NO_DATA) Raise(SQL_HANDLE_STMT, stmt, dbc);
  } else {
    outcome->wrote = !autocommit;
  }
  return outcome;
}

Engine::Outcome OdbcEngine::RunOnLink(const BoundStatement& statement) {
  if (!link_) throw LinkLost("[08003] ODBC: the connection is not open");
  const int timeout = params_.query_timeout;
  const bool autocommit = params_.autocommit;
  const bool pending = pending_writes_;
  const bool kept_over_end = statements_survive_end_;
  // The call owns copies of everything it reads: it may outlive this frame.
  auto work = [key = statement.sql,
               sql = GbkToUtf16(WithPositionalMarkers(statement.sql, statement.markers)),
               values = statement.values, timeout, autocommit, pending, kept_over_end,
               prepared = prepared_count_](void* handle, KeptStatements& kept) {
    const auto dbc = static_cast<SQLHDBC>(handle);
    auto stmt = static_cast<SQLHSTMT>(kept.Find(key));
    if (stmt == SQL_NULL_HSTMT) {
      StatementHandle fresh;
      if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &fresh.h))) {
        fresh.h = SQL_NULL_HSTMT;
        Raise(SQL_HANDLE_DBC, dbc, dbc);
      }
      if (timeout > 0) {
        SQLSetStmtAttr(fresh.h, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout)),
                       SQL_IS_UINTEGER);
      }
      std::u16string text = sql;
      if (!SQL_SUCCEEDED(SQLPrepareW(fresh.h, Wide(text), static_cast<SQLINTEGER>(text.size())))) {
        Raise(SQL_HANDLE_STMT, fresh.h, dbc);
      }
      prepared->fetch_add(1, std::memory_order_relaxed);
      stmt = std::exchange(fresh.h, SQLHSTMT{SQL_NULL_HSTMT});
      kept.Keep(key, stmt);
    }
    std::shared_ptr<Outcome> outcome;
    try {
      outcome = Execute(stmt, dbc, values, autocommit);
    } catch (...) {
      // A statement that failed is not run again on its handle: whatever the failure left in
      // the driver (or a plan the server will no longer use, after the HIS changed a table) goes
      // with it, and the next run prepares the text anew.
      kept.Drop(key);
      throw;
    }
    if (!autocommit && !pending && !outcome->wrote) {
      // A read with nothing uncommitted before it ends its transaction: the session holds no
      // snapshot or lock between refreshes, and the next query sees what others committed.
      if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT))) {
        Raise(SQL_HANDLE_DBC, dbc, dbc);
      }
      if (!kept_over_end) kept.Clear();
    }
    return outcome;
  };
  std::shared_ptr<Outcome> outcome = link_->Call<std::shared_ptr<Outcome>>(
      std::move(work), CallerLimit(timeout),
      "[HYT00] Timeout expired: the server did not answer within " + std::to_string(timeout) +
          " s (QueryTimeout)");
  pending_writes_ = pending_writes_ || outcome->wrote;
  return std::move(*outcome);
}

void OdbcEngine::EndTransaction(bool commit) {
  if (!link_) throw LinkLost("[08003] ODBC: the connection is not open");
  if (params_.autocommit) return;
  const int timeout = params_.query_timeout;
  const bool kept_over_end = statements_survive_end_;
  link_->Call<bool>(
      [commit, kept_over_end](void* handle, KeptStatements& kept) {
        const auto dbc = static_cast<SQLHDBC>(handle);
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, commit ? SQL_COMMIT : SQL_ROLLBACK))) {
          Raise(SQL_HANDLE_DBC, dbc, dbc);
        }
        if (!kept_over_end) kept.Clear();
        return true;
      },
      CallerLimit(timeout),
      std::string("[HYT00] Timeout expired: the server did not answer the ") +
          (commit ? "commit" : "rollback") + " within " + std::to_string(timeout) +
          " s (QueryTimeout)");
  pending_writes_ = false;
}

}  // namespace triage::db
