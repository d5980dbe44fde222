// The database access interface: connections registered by database name in the default
// session, and queries that find their connection by that name when they run.

#include "db/Database.h"

#include <algorithm>

#include "base/error.h"
#include "base/integer.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/open_engine.h"
#include "platform/files.h"
#include "platform/secrets.h"

namespace triage::db {
namespace {

// The default session: every living connection and query.
struct DefaultSession {
  // Pointers without ownership: constructors add the object and destructors remove it, so an entry
  // never outlives what it points to.
  std::vector<Connection*> connections;
  std::vector<Query*> queries;
};

DefaultSession& Default() {
  static DefaultSession session;
  return session;
}

// Used for parameter names, which ignore ASCII case. Database names are compared exactly, with ==.
bool SameName(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(a, b);
}

// True when a query on `name` is open.
bool AnyQueryOpen(std::string_view name) {
  for (const Query* q : Default().queries) {
    if (q->DatabaseName() == name && q->Active()) return true;
  }
  return false;
}

}  // namespace

Connection::Connection(std::string database_name) : database_name_(std::move(database_name)) {
  // Checked before registering, so a refused duplicate leaves the list untouched; the destructor
  // does not run for an object whose constructor throws.
  if (Find(database_name_)) {
    throw Error("A database named '" + database_name_ + "' exists already");
  }
  Default().connections.push_back(this);
}

Connection::~Connection() {
  auto& all = Default().connections;
  // Leaves the list before closing the queries: Close calls ReleaseIdle, which then no longer
  // finds this connection and cannot disconnect it halfway through its destruction.
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  for (Query* q : Default().queries) {
    if (q->DatabaseName() == database_name_) q->Close();
  }
}

void Connection::SetParam(std::string_view name, std::string_view value) {
  // Replaces a value in place, so a name occurs once at most. SetConnected reads the parameters
  // when it opens the engine, so a change takes effect at the next connect.
  for (auto& [n, v] : params_) {
    if (SameName(n, name)) {
      v = std::string(value);
      return;
    }
  }
  params_.emplace_back(std::string(name), std::string(value));
}

void Connection::WipeParam(std::string_view name) {
  for (auto entry = params_.begin(); entry != params_.end(); ++entry) {
    if (SameName(entry->first, name)) {
      // The stored value is wiped in place before the entry is erased. Returning straight after
      // the erase matters, because the iterator is no longer valid.
      platform::WipeSecret(entry->second);
      params_.erase(entry);
      return;
    }
  }
}

std::string Connection::Param(std::string_view name) const {
  for (const auto& [n, v] : params_) {
    if (SameName(n, name)) return v;
  }
  // A missing parameter reads as an empty text, so callers cannot tell it from one set to empty.
  return {};
}

void Connection::SetConnected(bool on) {
  if (on == Connected()) return;
  if (!on) {
    for (Query* q : Default().queries) {
      if (q->DatabaseName() == database_name_) q->Close();
    }
    engine_.reset();
    return;
  }
  ConnectParams params;
  params.server = Param("SERVER NAME");
  params.user = Param("USER NAME");
  params.password = Param("PASSWORD");
  // Only "SHARED NOAUTOCOMMIT" leaves the transactions to the program's "Commit".
  params.autocommit =
      UpperAscii(Param("SQLPASSTHRU MODE")).find("NOAUTOCOMMIT") == std::string::npos;
  // The timeouts come from the login's settings; a connection without them keeps the defaults.
  for (auto [name, seconds] : {std::pair{"LOGIN TIMEOUT", &params.login_timeout},
                               std::pair{"QUERY TIMEOUT", &params.query_timeout}}) {
    const std::string value = Param(name);
    if (!Trim(value).empty()) *seconds = std::max(StrToInt(value), 0);
  }
  if (Trim(params.server).empty())
    throw Error("No server name given for database '" + database_name_ + "'");
  engine_ =
      OpenEngine(params, settings_folder_.empty() ? platform::SettingsFolder() : settings_folder_);
  engine_->SetLinkTiming(link_timing_);
  engine_->SetRelinkHook(relink_hook_);
}

LinkStatus Connection::Link() const {
  return engine_ ? engine_->Link() : LinkStatus{};
}

void Connection::SetRelinkHook(std::function<void()> hook) {
  relink_hook_ = std::move(hook);
  if (engine_) engine_->SetRelinkHook(relink_hook_);
}

Dialect Connection::SessionDialect() const {
  if (!engine_) throw Error("Database '" + database_name_ + "' is not connected");
  return engine_->SessionDialect();
}

Connection* Connection::Find(std::string_view database_name) {
  for (Connection* c : Default().connections) {
    if (c->database_name_ == database_name) return c;
  }
  return nullptr;
}

// ---- Query

Query::Query(std::string database_name) : database_name_(std::move(database_name)) {
  // The database name is not checked here; ResolveSession looks it up at each run, so a query may
  // be created before its connection.
  Default().queries.push_back(this);
}

Query::~Query() {
  auto& all = Default().queries;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void Query::ClearSql() {
  Close();
  lines_.clear();
  ParseParams();
}

void Query::AddLine(std::string_view line) {
  Close();
  lines_.emplace_back(line);
  ParseParams();
}

void Query::SetSql(const std::vector<std::string>& lines) {
  // The open cursor belongs to the old text, so it is closed before the lines change. ParseParams
  // then drops all bound values, which must be set again after any change of text.
  Close();
  lines_ = lines;
  ParseParams();
}

std::string Query::Text() const {
  return text_;
}

void Query::ParseParams() {
  // The text and its markers are worked out once per change of the text, not at every run.
  text_.clear();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) text_ += "\n";
    text_ += lines_[i];
  }
  // markers_ holds the markers as they occur in the text, while params_ gets one entry per
  // distinct name. With ":A, :b, :a" there are three markers but two parameters, A and b.
  markers_ = FindMarkers(text_);
  params_.clear();
  for (const Marker& m : markers_) {
    const bool known = std::any_of(params_.begin(), params_.end(),
                                   [&](const Bound& b) { return SameName(b.name, m.name); });
    if (!known) {
      Bound bound;
      bound.name = m.name;
      params_.push_back(std::move(bound));
    }
  }
}

namespace {

// A template so that it serves both constant and changeable lists: SetParam gets a pointer it can
// write through, Bind a read-only one. A name absent from the text raises Error.
template <typename Params>
auto* FindBound(Params& params, std::string_view name) {
  for (auto& b : params) {
    if (SameName(b.name, name)) return &b;
  }
  throw Error("Parameter '" + std::string(name) + "' not found");
}

}  // namespace

void Query::SetParam(std::string_view name, int32_t value) {
  Bound* b = FindBound(params_, name);
  b->is_integer = true;
  b->integer = value;
  b->text.clear();
  b->set = true;
}

void Query::SetParam(std::string_view name, std::string_view text) {
  Bound* b = FindBound(params_, name);
  // The flag alone decides which field is used, so an integer left from an earlier call does no
  // harm.
  b->is_integer = false;
  b->text = std::string(text);
  b->set = true;
}

Engine& Query::ResolveSession() const {
  Connection* connection = Connection::Find(database_name_);
  if (!connection) throw Error("Database '" + database_name_ + "' not found");
  if (!connection->Session()) throw Error("Database '" + database_name_ + "' is not connected");
  return *connection->Session();
}

namespace {

BoundStatement Bind(const std::string& sql, const std::vector<Marker>& markers,
                    const auto& params) {
  BoundStatement statement{sql, markers, {}};
  // Values are laid out one per marker, in marker order, so a parameter used twice contributes its
  // value twice. A parameter never set raises Error before anything reaches the engine.
  for (const Marker& m : statement.markers) {
    const auto* b = FindBound(params, m.name);
    if (!b->set) throw Error("No value for parameter '" + b->name + "'");
    statement.values.push_back({b->is_integer, b->integer, b->text});
  }
  return statement;
}

// Drops the connection of `name` when it does not keep its connection and no query is open.
void ReleaseIdle(std::string_view name) {
  Connection* connection = Connection::Find(name);
  // All three conditions are needed: another open query on the same database still reads through
  // this engine, so the last one to close is the one that disconnects.
  if (connection && !connection->KeepConnection() && !AnyQueryOpen(name)) {
    connection->SetConnected(false);
  }
}

}  // namespace

void Query::Open() {
  Close();
  Engine& engine = ResolveSession();
  std::unique_ptr<Cursor> rows = engine.Run(Bind(text_, markers_, params_));
  // A null result means the statement yielded no rows to read. cursor_ is assigned only after this
  // check, so the query stays closed when the run fails.
  if (!rows) throw Error("The statement returned no result set");
  cursor_ = std::move(rows);
}

bool Query::Eof() const {
  // A query that is not open reads as finished, so a loop on Eof ends at once.
  return !cursor_ || cursor_->Eof();
}

void Query::Next() {
  if (cursor_) cursor_->Next();
}

std::string Query::FieldAsString(std::string_view name) const {
  if (!cursor_) throw Error("Query is not open: field '" + std::string(name) + "'");
  return cursor_->Get(name).AsString();
}

int32_t Query::FieldAsInteger(std::string_view name) const {
  if (!cursor_) throw Error("Query is not open: field '" + std::string(name) + "'");
  return cursor_->Get(name).AsInteger();
}

void Query::Close() {
  // Returning here when nothing is open keeps repeated calls harmless and ends the recursion
  // through SetConnected.
  if (!cursor_) return;
  // Must come before ReleaseIdle, which would otherwise count this query as open and keep the
  // connection.
  cursor_.reset();
  ReleaseIdle(database_name_);
}

void Query::ExecSQL() {
  Close();
  Engine& engine = ResolveSession();
  // Any cursor returned is destroyed at the end of this statement, before ReleaseIdle may drop the
  // engine.
  engine.Run(Bind(text_, markers_, params_));
  ReleaseIdle(database_name_);
}

Dialect Query::ConnectionDialect() const {
  return ResolveSession().SessionDialect();
}

}  // namespace triage::db
