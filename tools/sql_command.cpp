// triage-tool sql: every statement of the catalogue as the program sends it and the account that
// sends it, and the grants each account needs, for the site's database administrator.

#include <cstdio>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "db/Catalogue.h"
#include "login/SysLogin.h"
#include "platform/console.h"
#include "tools/commands.h"

namespace triage::tools {
namespace {

const char kUsage[] =
    "usage: triage-tool sql [--dialect oracle|sqlite] [--grants] [--his-account NAME]\n"
    "                       [--bootstrap-account NAME]\n"
    "  --grants               the grants a DBA gives each account, instead of the statements\n"
    "  --his-account NAME     the HIS account (Login.INI USERNAME), default HIS\n"
    "  --bootstrap-account NAME  the bootstrap account (FirstLogin.INI FirstName), default "
    "BOOTSTRAP\n";

// The statements the first login stage sends on the bootstrap account's session; every other
// one runs on the HIS account's session.
bool SentByBootstrap(std::string_view name) {
  return name == "LoginServerClock" || name == "LoginPasswordLookup" ||
         name == "LoginPasswordLookupOld";
}

void PrintStatement(std::string_view name, std::string_view account,
                    const std::vector<std::string>& gbk_lines) {
  // Placeholders stay "{NAME}", showing where a bound number goes.
  std::string text = "-- " + std::string(name) + " (" + std::string(account) + "):";
  const std::vector<std::string> names = db::ParameterNames(gbk_lines);
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : " ") + GbkToUtf8(names[i]);
  text += "\n";
  for (const std::string& line : gbk_lines) text += GbkToUtf8(line) + "\n";
  platform::Write(stdout, text + "\n");
}

void PrintGrants(const std::string& his, const std::string& bootstrap) {
  const std::string text =
      "-- " + bootstrap +
      ", the bootstrap account: reads the server clock and its own session, writes the\n"
      "-- first connection-log row into " +
      his +
      "'s log and reads the HIS account's stored password.\n"
      "grant create session to " +
      bootstrap +
      ";\n"
      "grant select on sys.v_$session to " +
      bootstrap +
      ";\n"
      "grant insert on " +
      his + ".XT_XTLJ00 to " + bootstrap +
      ";\n"
      "grant select on " +
      his + ".XT_DBMS00 to " + bootstrap +
      ";\n"
      "-- its password lookup names XT_DBMS00 without the schema:\n"
      "create synonym " +
      bootstrap + ".XT_DBMS00 for " + his +
      ".XT_DBMS00;\n"
      "\n"
      "-- " +
      his +
      ", the HIS account: owns the HIS tables the display reads and the login writes;\n"
      "-- reads its own session.\n"
      "grant create session to " +
      his +
      ";\n"
      "grant select on sys.v_$session to " +
      his + ";\n";
  platform::Write(stdout, text);
}

}  // namespace

int RunSqlCommand(const Args& args) {
  db::Dialect dialect = db::Dialect::kOracle;
  bool grants = false;
  std::string his = "HIS";
  std::string bootstrap = "BOOTSTRAP";
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--dialect" && has_value &&
        (args[i + 1] == "oracle" || args[i + 1] == "sqlite")) {
      dialect = args[++i] == "oracle" ? db::Dialect::kOracle : db::Dialect::kSqlite;
    } else if (args[i] == "--grants") {
      grants = true;
    } else if ((args[i] == "--his-account" || args[i] == "--bootstrap-account") && has_value) {
      std::string& account = args[i] == "--his-account" ? his : bootstrap;
      account = args[++i];
    } else {
      platform::Write(stderr, kUsage);
      return 2;
    }
  }
  // The names become statement text: only plain identifiers are taken.
  for (const std::string* name : {&his, &bootstrap}) {
    if (!IsPlainOracleIdentifier(*name)) {
      platform::Print(stderr, "triage-tool sql: '%s' is not a plain account name\n", name->c_str());
      return 2;
    }
  }
  if (grants) {
    PrintGrants(his, bootstrap);
    return 0;
  }
  const std::string his_label = "HIS account " + his;
  const std::string bootstrap_label = "bootstrap account " + bootstrap;
  for (const db::Statement& s : db::AllStatements()) {
    // The catalogue's lines are UTF-8 source text, as the terminal wants them; placeholders
    // stay "{NAME}", showing where a bound number goes ("{ROOM_SLOTS}": the room list's
    // parameters :ckbh01, :ckbh02, … one per room).
    const auto& lines = dialect == db::Dialect::kOracle ? s.oracle : s.sqlite;
    std::vector<std::string> gbk_lines;
    for (std::string_view line : lines) gbk_lines.push_back(Utf8ToGbk(line));
    if (s.name == "LoginRegisterSession") {
      // The first registration names the HIS account's log table; the second, on the HIS
      // account's own session, the unqualified table.
      PrintStatement(s.name, bootstrap_label, RegistrationLines(dialect, his));
      PrintStatement(s.name, his_label, gbk_lines);
      continue;
    }
    PrintStatement(s.name, SentByBootstrap(s.name) ? bootstrap_label : his_label, gbk_lines);
  }
  return 0;
}

}  // namespace triage::tools
