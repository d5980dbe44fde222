// triage-tool: the installer's and administrator's companion of the display.
// Sub-commands: credential, check-config, sql, demo, status.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tools/commands.h"

namespace {

const char kUsage[] =
    "usage: triage-tool COMMAND ...\n"
    "  credential encode|decode|digest|legacy-decode ...   credential texts\n"
    "  check-config [--config DIR] [--screen WxH] [--values] [--connect]   site check\n"
    "  sql [--dialect oracle|sqlite] [--grants]              every statement the program sends,\n"
    "                                                        by account; the grants it needs\n"
    "  demo init DIR | demo simulate DIR [--every SECONDS]   demonstration site\n"
    "  status FILE                                           a display's status file as a\n"
    "                                                        table; exit 1 when not current\n";

}  // namespace

int main(int argc, char** argv) {
  triage::platform::UseBinaryConsoleOutput();
  const std::vector<std::string> args = triage::platform::Utf8Arguments(argc, argv);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    triage::platform::Write(args.empty() ? stderr : stdout, kUsage);
    return args.empty() ? 2 : 0;
  }
  const std::string& command = args[0];
  const triage::tools::Args rest(args.begin() + 1, args.end());
  if (command == "credential") return triage::tools::RunCredentialCommand(rest);
  if (command == "check-config") return triage::tools::RunCheckConfigCommand(rest);
  if (command == "sql") return triage::tools::RunSqlCommand(rest);
  if (command == "demo") return triage::tools::RunDemoCommand(rest);
  if (command == "status") return triage::tools::RunStatusCommand(rest);
  triage::platform::Print(stderr, "triage-tool: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
