// The ODBC engine: the HIS reached through an ODBC driver over the wide-character API.

#include "db/odbc/odbc_engine.h"

#ifdef _WIN32
// The ODBC headers of Windows build on the types windows.h declares.
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string_view>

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

// Server messages that mean the link is gone though the state is not of class 08.
bool IsLinkLostText(std::string_view message) {
  for (const char* code : {"ORA-03113", "ORA-03114", "ORA-03135", "ORA-12170", "ORA-12541",
                           "ORA-12571", "ORA-01012", "ORA-00028", "ORA-02396", "ORA-12537"}) {
    if (message.find(code) != std::string_view::npos) return true;
  }
  return false;
}

// The diagnostic records of a handle as "[STATE] message" lines (GBK); `lost` tells whether
// one of them says the link is gone.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, bool* lost) {
  std::string text;
  *lost = false;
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
    if (state_text.rfind("08", 0) == 0 || IsLinkLostText(message_text)) *lost = true;
    if (!text.empty()) text += "\n";
    text += "[" + state_text + "] " + message_text;
  }
  return text.empty() ? "ODBC call failed without a diagnostic record" : text;
}

[[noreturn]] void Raise(SQLSMALLINT type, SQLHANDLE handle) {
  bool lost = false;
  std::string text = Diagnostics(type, handle, &lost);
  if (lost) throw LinkLost(text);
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
bool ColumnText(SQLHSTMT h, SQLUSMALLINT column, std::string* out) {
  std::u16string value;
  SQLWCHAR buffer[2048];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(h, column, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) Raise(SQL_HANDLE_STMT, h);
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

}  // namespace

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
  env_ = env;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  try {
    Connect();
  } catch (...) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    env_ = nullptr;
    throw;
  }
}

OdbcEngine::~OdbcEngine() {
  Disconnect();
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
}

void OdbcEngine::Connect() {
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, static_cast<SQLHENV>(env_), &dbc))) {
    Raise(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
  }
  dbc_ = dbc;
  std::u16string connection = GbkToUtf16(ConnectionString(params_));
  SQLWCHAR completed[1024];
  SQLSMALLINT completed_length = 0;
  SQLRETURN rc = SQLDriverConnectW(
      dbc, nullptr, Wide(connection), static_cast<SQLSMALLINT>(connection.size()), completed,
      sizeof completed / sizeof completed[0], &completed_length, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    bool lost = false;
    const std::string text = Diagnostics(SQL_HANDLE_DBC, dbc, &lost);
    Disconnect();
    throw Error(text);
  }
  connected_ = true;
  pending_writes_ = false;
  try {
    if (!params_.autocommit) {
      rc = SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                             reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
      if (!SQL_SUCCEEDED(rc)) Raise(SQL_HANDLE_DBC, dbc);
    }
    SQLWCHAR name[256] = {};
    SQLSMALLINT name_length = 0;
    dialect_ = Dialect::kOracle;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, name, sizeof name, &name_length))) {
      const std::string dbms =
          UpperAscii(Utf16ToGbk(FromWide(name, std::min<size_t>(name_length / 2, 255))));
      if (dbms.find("SQLITE") != std::string::npos) dialect_ = Dialect::kSqlite;
    }
    if (dialect_ == Dialect::kSqlite) {
      // A SQLite file has no logon of its own: the HIS extension checks the account.
      BoundStatement logon{"select his_logon(:u, :p)", {}, {}};
      logon.markers = FindMarkers(logon.sql);
      logon.values = {{false, 0, params_.user}, {false, 0, params_.password}};
      RunOnLink(logon);
    }
  } catch (...) {
    Disconnect();
    throw;
  }
}

void OdbcEngine::Disconnect() {
  if (!dbc_) return;
  SQLHDBC dbc = static_cast<SQLHDBC>(dbc_);
  if (connected_) {
    // The server rolls back what was not committed; say so rather than leave it to the driver.
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  dbc_ = nullptr;
  connected_ = false;
  pending_writes_ = false;
}

void OdbcEngine::Relink() {
  Disconnect();
  Connect();
}

Engine::Outcome OdbcEngine::RunOnLink(const BoundStatement& statement) {
  if (!dbc_) throw LinkLost("[08003] ODBC: the connection is not open");
  StatementHandle stmt;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(dbc_), &stmt.h))) {
    stmt.h = SQL_NULL_HSTMT;
    Raise(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
  }
  std::u16string sql = GbkToUtf16(WithPositionalMarkers(statement.sql, statement.markers));
  if (!SQL_SUCCEEDED(SQLPrepareW(stmt.h, Wide(sql), static_cast<SQLINTEGER>(sql.size())))) {
    Raise(SQL_HANDLE_STMT, stmt.h);
  }
  // The bound buffers stay in place until the statement has run.
  const size_t n = statement.values.size();
  std::vector<std::u16string> texts(n);
  std::vector<SQLINTEGER> integers(n);
  std::vector<SQLLEN> lengths(n);
  for (size_t i = 0; i < n; ++i) {
    const BindValue& v = statement.values[i];
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (v.is_integer) {
      integers[i] = v.integer;
      rc = SQLBindParameter(stmt.h, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                            &integers[i], 0, nullptr);
    } else {
      texts[i] = GbkToUtf16(v.text);
      texts[i].push_back(u'\0');
      lengths[i] = static_cast<SQLLEN>((texts[i].size() - 1) * sizeof(SQLWCHAR));
      rc = SQLBindParameter(stmt.h, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                            std::max<SQLULEN>(1, texts[i].size() - 1), 0, Wide(texts[i]),
                            static_cast<SQLLEN>(texts[i].size() * sizeof(SQLWCHAR)), &lengths[i]);
    }
    if (!SQL_SUCCEEDED(rc)) Raise(SQL_HANDLE_STMT, stmt.h);
  }
  SQLRETURN rc = SQLExecute(stmt.h);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Raise(SQL_HANDLE_STMT, stmt.h);

  Outcome outcome;
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.h, &columns))) Raise(SQL_HANDLE_STMT, stmt.h);
  if (columns > 0) {
    std::vector<std::string> names;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      SQLWCHAR name[256];
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      if (!SQL_SUCCEEDED(
              SQLDescribeColW(stmt.h, c, name, 256, &length, &type, &size, &digits, &nullable))) {
        Raise(SQL_HANDLE_STMT, stmt.h);
      }
      names.push_back(Utf16ToGbk(FromWide(name, std::min<size_t>(length, 255))));
    }
    outcome.rows = std::make_unique<Cursor>(std::move(names));
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt.h))) {
      std::vector<Field> row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        std::string text;
        row.push_back(ColumnText(stmt.h, c, &text) ? Field::Text(std::move(text)) : Field::Null());
      }
      outcome.rows->AddRow(std::move(row));
    }
    if (rc != SQL_NO_DATA) Raise(SQL_HANDLE_STMT, stmt.h);
  } else {
    outcome.wrote = !params_.autocommit;
  }
  pending_writes_ = pending_writes_ || outcome.wrote;
  if (dialect_ == Dialect::kSqlite && !params_.autocommit && !pending_writes_) {
    // The SQLite driver holds a read transaction from the first statement on; as on Oracle a
    // query must not keep writers out nor miss what they commit later.
    SQLFreeStmt(stmt.h, SQL_CLOSE);
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_), SQL_COMMIT))) {
      Raise(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
    }
  }
  return outcome;
}

void OdbcEngine::EndTransaction(bool commit) {
  if (!dbc_) throw LinkLost("[08003] ODBC: the connection is not open");
  if (params_.autocommit) return;
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_),
                                commit ? SQL_COMMIT : SQL_ROLLBACK))) {
    Raise(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
  }
  pending_writes_ = false;
}

}  // namespace triage::db
