// triage-tool sql: every statement of the catalogue, for the site's database administrator.

#include <cstdio>
#include <string>

#include "base/gbk.h"
#include "db/Catalogue.h"
#include "tools/commands.h"

namespace triage::tools {

int RunSqlCommand(const Args& args) {
  db::Dialect dialect = db::Dialect::kOracle;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dialect" && i + 1 < args.size() &&
        (args[i + 1] == "oracle" || args[i + 1] == "sqlite")) {
      dialect = args[++i] == "oracle" ? db::Dialect::kOracle : db::Dialect::kSqlite;
    } else {
      std::fputs("usage: triage-tool sql [--dialect oracle|sqlite]\n", stderr);
      return 2;
    }
  }
  for (const db::Statement& s : db::AllStatements()) {
    // The catalogue's lines are UTF-8 source text, as the terminal wants them; placeholders
    // stay "{NAME}", showing where a bound number goes ("{ROOM_SLOTS}": the room list's
    // parameters :ckbh01, :ckbh02, … one per room).
    const auto& lines = dialect == db::Dialect::kOracle ? s.oracle : s.sqlite;
    std::vector<std::string> gbk_lines;
    for (std::string_view line : lines) gbk_lines.push_back(Utf8ToGbk(line));
    std::string text = "-- " + std::string(s.name) + ":";
    const std::vector<std::string> names = db::ParameterNames(gbk_lines);
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : " ") + GbkToUtf8(names[i]);
    text += "\n";
    for (std::string_view line : lines) text += std::string(line) + "\n";
    std::fputs((text + "\n").c_str(), stdout);
  }
  return 0;
}

}  // namespace triage::tools
