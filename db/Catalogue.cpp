// The statement catalogue: lookup by name and dialect, placeholders, parameter names.

#include "db/Catalogue.h"

#include <algorithm>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "db/engine.h"

namespace triage::db {
namespace {

// Turns a catalogue entry into text ready to run. StatementLines finds the entry by exact name,
// picks the dialect's lines, fills their placeholders through Fill and converts the result to GBK;
// PrepareStatement hands those lines to a query. ParameterNames reads such lines back for their
// markers. An unknown name, a placeholder without a value or a room slot count below 1 raises
// Error.
bool NameChar(char c, bool first) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (!first && c >= '0' && c <= '9');
}

// `line` with each "{NAME}" replaced by its integer.
std::string Fill(std::string_view line, std::span<const Substitution> substitutions,
                 std::string_view statement) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    size_t end = i + 1;
    if (line[i] == '{') {
      while (end < line.size() && NameChar(line[end], end == i + 1)) ++end;
    }
    // Anything but a complete "{NAME}" is ordinary text: only one character is copied and the scan
    // resumes at the next. "{1}" therefore stays as it is, since a name cannot start with a digit.
    if (line[i] != '{' || end == i + 1 || end >= line.size() || line[end] != '}') {
      out.push_back(line[i++]);
      continue;
    }
    const std::string_view name = line.substr(i + 1, end - i - 1);
    const auto found = std::find_if(substitutions.begin(), substitutions.end(),
                                    [&](const Substitution& s) { return s.first == name; });
    if (found == substitutions.end()) {
      throw Error("Statement " + std::string(statement) + ": no value for {" + std::string(name) +
                  "}");
    }
    if (name != kRoomSlots) {
      out += std::to_string(found->second);
    } else if (found->second < 1) {
      throw Error("Statement " + std::string(statement) + ": " + std::to_string(found->second) +
                  " room slots");
    } else {
      // A value of 3 becomes ":ckbh01,:ckbh02,:ckbh03". Zero slots was refused above, as it would
      // leave an empty list in the statement.
      for (int slot = 1; slot <= found->second; ++slot) {
        out += (slot > 1 ? ",:" : ":") + RoomSlotName(slot);
      }
    }
    // Continues after the closing brace, so inserted text is not scanned again.
    i = end + 1;
  }
  return out;
}

}  // namespace

std::span<const Statement> AllStatements() {
  // Built on the first call and kept for the program's life, so the returned span stays valid.
  static const std::vector<Statement> all = [] {
    std::vector<Statement> v;
    for (auto part : {LoginStatements(), DisplayStatements(), DatabaseStatements()}) {
      v.insert(v.end(), part.begin(), part.end());
    }
    return v;
  }();
  return all;
}

std::vector<std::string> StatementLines(std::string_view name, Dialect dialect,
                                        std::span<const Substitution> substitutions) {
  for (const Statement& s : AllStatements()) {
    if (s.name != name) continue;
    std::vector<std::string> lines;
    for (std::string_view line : dialect == Dialect::kOracle ? s.oracle : s.sqlite) {
      lines.push_back(Utf8ToGbk(Fill(line, substitutions, name)));
    }
    return lines;
  }
  throw Error("No statement named " + std::string(name) + " in the catalogue");
}

void PrepareStatement(Query& query, std::string_view name,
                      std::span<const Substitution> substitutions) {
  // The dialect and the lines are worked out before SetSql is entered, so an unconnected database
  // or an unknown statement raises with the query's text unchanged.
  query.SetSql(StatementLines(name, query.ConnectionDialect(), substitutions));
}

std::string RoomSlotName(int slot) {
  // Pads to two digits only: 9 gives "ckbh09", 10 "ckbh10", 100 "ckbh100".
  return (slot < 10 ? "ckbh0" : "ckbh") + std::to_string(slot);
}

std::vector<std::string> ParameterNames(const std::vector<std::string>& lines) {
  std::string text;
  // The line break keeps a "--" comment from swallowing the next line; Query joins its lines with
  // the same separator.
  for (const std::string& line : lines) text += line + "\n";
  std::vector<std::string> names;
  for (const Marker& m : FindMarkers(text)) {
    // Names that differ only in ASCII case count as one parameter, and the first spelling is kept.
    const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return EqualsIgnoringAsciiCase(n, m.name);
    });
    if (!seen) names.push_back(m.name);
  }
  return names;
}

}  // namespace triage::db
