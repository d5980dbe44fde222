// The engine-independent part of a session: values, cursors, parameter markers, transaction
// words and the reconnect after a lost link.

#include "db/engine.h"

#include <cmath>
#include <limits>

#include "base/text.h"
#include "db/number_text.h"

namespace triage::db {
namespace {

// A digit cannot open a name, so the colon in an unquoted 12:30 is left as plain text by
// FindMarkers.
bool NameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool NamePart(char c) {
  return NameStart(c) || (c >= '0' && c <= '9') || c == '$' || c == '#';
}

// Skips a quoted run starting at `i` (the opening quote); a doubled quote stays inside.
size_t SkipQuoted(std::string_view sql, size_t i) {
  const char quote = sql[i];
  for (++i; i < sql.size(); ++i) {
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        ++i;
      } else {
        return i + 1;
      }
    }
  }
  return sql.size();
}

}  // namespace

std::string Field::AsString() const {
  switch (kind) {
    case Kind::kNull:
      return {};
    case Kind::kInteger:
      return std::to_string(integer);
    case Kind::kReal:
      return NumberText(real);
    case Kind::kText:
      return text;
  }
  return {};
}

int32_t Field::AsInteger() const {
  int64_t value = 0;
  switch (kind) {
    case Kind::kNull:
      return 0;
    case Kind::kInteger:
      value = integer;
      break;
    case Kind::kReal:
      // NaN fails the floor comparison and infinity the bound, so the cast stays within int64_t;
      // 3e9 passes here and is refused by the 32-bit check at the end.
      if (real != std::floor(real) || std::fabs(real) > 1e10) {
        throw Error("'" + NumberText(real) + "' is not a valid integer value");
      }
      value = static_cast<int64_t>(real);
      break;
    case Kind::kText: {
      // Servers reached through ODBC hand numbers over as text.
      const std::string t = Trim(text);
      size_t i = (t.size() > 1 && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
      // At most 18 digits keeps std::stoll from overflowing. Empty or blank text raises Error
      // here, whereas NULL reads as 0.
      bool digits = i < t.size() && t.size() - i <= 18;
      for (size_t k = i; k < t.size() && digits; ++k) digits = t[k] >= '0' && t[k] <= '9';
      if (!digits) throw Error("'" + text + "' is not a valid integer value");
      value = std::stoll(t);
      break;
    }
  }
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    throw Error("'" + AsString() + "' is not a valid integer value");
  }
  return static_cast<int32_t>(value);
}

const Field& Cursor::Get(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (EqualsIgnoringAsciiCase(columns_[i], name)) {
      // The name is matched before the row is checked, so an unknown field is reported as not
      // found even on an empty result.
      if (Eof()) throw Error("No current record for field '" + std::string(name) + "'");
      return rows_[current_][i];
    }
  }
  throw Error("Field '" + std::string(name) + "' not found");
}

std::vector<Marker> FindMarkers(std::string_view sql) {
  std::vector<Marker> markers;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      i = SkipQuoted(sql, i);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t eol = sql.find('\n', i);
      i = eol == std::string_view::npos ? sql.size() : eol + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? sql.size() : close + 2;
    } else if (c == ':' && i + 1 < sql.size() && NameStart(sql[i + 1]) &&
               (i == 0 || sql[i - 1] != ':')) {
      // Neither half of a double colon gets here: the first is followed by ':' and the second
      // preceded by one, so a cast such as x::int stays as it is. In "a = :id" the marker runs
      // from 4 to 7 and its name is "id".
      size_t end = i + 1;
      while (end < sql.size() && NamePart(sql[end])) ++end;
      markers.push_back({i, end, std::string(sql.substr(i + 1, end - i - 1))});
      i = end;
    } else {
      ++i;
    }
  }
  return markers;
}

std::string WithPositionalMarkers(std::string_view sql, const std::vector<Marker>& markers) {
  std::string out;
  size_t at = 0;
  for (const Marker& m : markers) {
    // The markers must come from this same text in ascending order. A repeated name gets one '?'
    // per place: "a = :x or b = :x" becomes "a = ? or b = ?".
    out.append(sql.substr(at, m.begin - at));
    out.push_back('?');
    at = m.end;
  }
  out.append(sql.substr(at));
  return out;
}

bool IsTransactionEnd(std::string_view sql, bool* commit) {
  std::string text = UpperAscii(Trim(sql));
  // One ';' is taken off and the text trimmed again, so "commit work ;" matches. When nothing
  // matches, *commit is left untouched.
  if (!text.empty() && text.back() == ';') text = Trim(text.substr(0, text.size() - 1));
  for (const char* word : {"COMMIT", "ROLLBACK"}) {
    const std::string w = word;
    if (text == w || text == w + " WORK") {
      *commit = w == "COMMIT";
      return true;
    }
  }
  return false;
}

void Engine::MakeLinkAgainOrRefuse() {
  const auto refuse = [this](const std::string& reason) {
    gate_.Refused();
    throw Error(reason +
                "\n(not sent: the connection to the server is down and is being made again)");
  };
  Relinking state = Relinking::kUnderWay;
  try {
    if (relink_under_way_) {
      state = PollRelink();
    } else if (gate_.AttemptDue()) {
      gate_.AttemptStarted();
      // The flag is set before StartRelink so that the handler below can tell a failed attempt
      // from a refusal.
      relink_under_way_ = true;
      state = StartRelink();
    } else {
      refuse(gate_.Status().reason);
    }
  } catch (const Error& failed) {
    if (!relink_under_way_) throw;  // the refusal itself
    relink_under_way_ = false;
    gate_.AttemptFailed(failed.Message());
    refuse(failed.Message());
  }
  // This refusal stands outside the try block, whose handler would take it for a failed attempt.
  // The flag stays set, so the next statement polls the attempt under way.
  if (state == Relinking::kUnderWay) refuse(gate_.Status().reason);
  relink_under_way_ = false;
  dirty_ = false;
  // The gate must be up before the hook runs, because the hook's own statements go through Run and
  // would find the link still down.
  gate_.Restored();
  Relinked();
}

void Engine::Relinked() {
  if (!relink_hook_ || in_relink_hook_) return;
  in_relink_hook_ = true;
  try {
    relink_hook_();
  } catch (...) {
    in_relink_hook_ = false;
    throw;
  }
  in_relink_hook_ = false;
}

std::unique_ptr<Cursor> Engine::Run(const BoundStatement& statement) {
  if (!gate_.Up()) MakeLinkAgainOrRefuse();
  bool commit = false;
  const char* const kGone = "\n(the connection was lost; its uncommitted changes are gone)";
  std::string lost_text;
  try {
    if (IsTransactionEnd(statement.sql, &commit)) {
      EndTransaction(commit);
      dirty_ = false;
      gate_.Confirmed();
      return nullptr;
    }
    Outcome outcome = RunOnLink(statement);
    dirty_ = dirty_ || outcome.wrote;
    gate_.Confirmed();
    return std::move(outcome.rows);
  } catch (const TimedOut& timeout) {
    // A server too slow once is likely too slow twice: no second wait now.
    const std::string text = timeout.Message() + (dirty_ ? kGone : "");
    // This handler has to come before the one for LinkLost, the base class of TimedOut; otherwise
    // a timeout could be followed by a second run.
    dirty_ = false;
    gate_.Lost(text);
    throw Error(text);
  } catch (const LinkLost& lost) {
    const bool had_changes = dirty_;
    dirty_ = false;
    // A lost commit is refused even with no known changes: repeated on a new session, it would
    // report success without having committed anything of the old one.
    if (had_changes || IsTransactionEnd(statement.sql, &commit)) {
      gate_.Lost(lost.Message() + kGone);
      throw Error(lost.Message() + kGone);
    }
    lost_text = lost.Message();
  }
  // Nothing uncommitted was lost: connect again at once and run the statement once more.
  gate_.Lost(lost_text);
  // This attempt does not ask AttemptDue, as Lost has just set the next time ahead. It uses Relink
  // rather than StartRelink, so it ends within this statement.
  gate_.AttemptStarted();
  try {
    Relink();
  } catch (const Error& failed) {
    const std::string text = lost_text + "\n" + failed.Message();
    gate_.AttemptFailed(text);
    throw Error(text);
  }
  gate_.Restored();
  Relinked();
  try {
    Outcome outcome = RunOnLink(statement);
    dirty_ = outcome.wrote;
    gate_.Confirmed();
    return std::move(outcome.rows);
  } catch (const LinkLost& lost) {
    // A second loss is not followed by another run, so one call sends a statement at most twice.
    // TimedOut lands here too.
    gate_.Lost(lost.Message());
    throw Error(lost.Message());
  }
}

}  // namespace triage::db
