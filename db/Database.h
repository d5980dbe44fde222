#pragma once
// The database access interface: connections with name=value parameters and queries with named
// bind parameters, over the embedded SQLite engine or the ODBC engine (Oracle in production).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/link_gate.h"

namespace triage::db {

// Which SQL dialect a connection speaks; call sites take their statement's lines for it from the
// catalogue (Catalogue.h).
enum class Dialect { kOracle, kSqlite };

class Engine;   // one open database session of an engine (engine.h)
struct Marker;  // one ":name" marker of a statement's text (engine.h)

// A connection profile and, while connected, its session. All texts are GBK.
// Registered by its database name in the default session for as long as it lives; names are
// unique there.
class Connection {
 public:
  explicit Connection(std::string database_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& DatabaseName() const { return database_name_; }

  // Replaces the entry whose name equals `name` without regard to ASCII case, or appends one.
  void SetParam(std::string_view name, std::string_view value);
  // Overwrites the value of the entry named `name` (any case) in place and removes the entry:
  // for a password no longer needed.
  void WipeParam(std::string_view name);
  // The value of the entry named `name` (any case), or the empty text.
  std::string Param(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Params() const { return params_; }

  bool LoginPrompt() const { return login_prompt_; }
  void SetLoginPrompt(bool on) { login_prompt_ = on; }
  bool KeepConnection() const { return keep_connection_; }
  void SetKeepConnection(bool on) { keep_connection_ = on; }

  // Where a relative embedded HIS path starts (GBK), read when the connection connects; empty
  // (the default) is the platform layer's settings folder.
  const std::string& SettingsFolder() const { return settings_folder_; }
  void SetSettingsFolder(std::string gbk_folder) { settings_folder_ = std::move(gbk_folder); }

  bool Connected() const { return engine_ != nullptr; }
  // On: connects with the current parameters ("SERVER NAME" chooses the engine: "sqlite:PATH"
  // is the embedded HIS file at PATH, relative to SettingsFolder(); anything else is an ODBC
  // data source name, or a connection string when it holds '='; "USER NAME" and "PassWord" are
  // the account; "LOGIN TIMEOUT" and "QUERY TIMEOUT", integer seconds, bound a connect attempt
  // and each statement, 0 for none, 10 and 15 when absent). A failure raises Error with the
  // engine's or server's reason and leaves the
  // connection disconnected. Off: disconnects (queries still open on it are closed first);
  // doing either when already in that state does nothing.
  void SetConnected(bool on);

  // How the session tries to make its link again once it is down (link_gate.h); taken when the
  // connection connects.
  void SetLinkTiming(LinkTiming timing) { link_timing_ = std::move(timing); }
  // What the open session's link has gone through; a fresh status when not connected.
  LinkStatus Link() const;

  // The dialect of the open session; Error when not connected.
  Dialect SessionDialect() const;

  // Runs `hook` each time a session of this connection has connected again after its link was
  // lost, before the statement that met the loss runs on the new link (Engine::SetRelinkHook);
  // kept for every later session of the connection. None (the default, or an empty function)
  // clears it. Connecting with SetConnected(true) does not call it.
  void SetRelinkHook(std::function<void()> hook);

  // The open session; nullptr when disconnected. For queries of this layer.
  Engine* Session() const { return engine_.get(); }

  // The connection registered under `database_name` (exact text) in the default session, or
  // nullptr.
  static Connection* Find(std::string_view database_name);

 private:
  std::string database_name_;
  std::vector<std::pair<std::string, std::string>> params_;
  bool login_prompt_ = false;
  bool keep_connection_ = false;
  std::string settings_folder_;
  LinkTiming link_timing_;
  std::function<void()> relink_hook_;
  std::unique_ptr<Engine> engine_;
};

class Cursor;  // the rows of an open query (engine.h)

// A query bound by database name to a connection; the name is resolved when it is opened or
// executed. SQL is held as lines, joined by "\n" when sent. All texts are GBK.
class Query {
 public:
  explicit Query(std::string database_name);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  const std::string& DatabaseName() const { return database_name_; }

  // SQL text as lines. Changing the text closes the query and drops the parameter values.
  void ClearSql();
  void AddLine(std::string_view line);
  void SetSql(const std::vector<std::string>& lines);  // ClearSql then AddLine for each
  // The statement as sent: the lines joined by "\n".
  std::string Text() const;

  // Binds every occurrence of ":name" in the text (names compare without regard to ASCII case).
  // Raises Error when the text holds no such parameter.
  void SetParam(std::string_view name, int32_t value);
  void SetParam(std::string_view name, std::string_view text);

  // Runs the text as a query and stands on its first row. Raises Error with the engine's text
  // when the connection is missing or not connected, a parameter has no value, or the
  // statement fails.
  void Open();
  bool Active() const { return cursor_ != nullptr; }
  // True when the query returned no row or after Next stepped past the last one (and when the
  // query is closed).
  bool Eof() const;
  void Next();

  // The named field of the current row (column names compare without regard to ASCII case).
  // NULL reads as "" or 0. Raises Error for an unknown field, when there is no current row, and
  // (as integer) when the value is not an integer.
  std::string FieldAsString(std::string_view name) const;
  int32_t FieldAsInteger(std::string_view name) const;

  // Discards the rows; closing a closed query does nothing.
  void Close();

  // Runs the text as a statement without rows ("Commit" and "RollBack" in any case end the
  // transaction). Raises Error as Open does.
  void ExecSQL();

  // The dialect of the connection this query resolves to; Error when it is not connected.
  Dialect ConnectionDialect() const;

 private:
  struct Bound {
    std::string name;  // as first written in the text
    bool is_integer = false;
    int32_t integer = 0;
    std::string text;
    bool set = false;
  };
  Engine& ResolveSession() const;
  void ParseParams();

  std::string database_name_;
  std::vector<std::string> lines_;
  std::string text_;             // lines_ joined, as sent
  std::vector<Marker> markers_;  // of text_
  std::vector<Bound> params_;
  std::unique_ptr<Cursor> cursor_;
};

}  // namespace triage::db
