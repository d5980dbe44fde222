// triage-tool: the installer's and administrator's companion of the display.
// Sub-commands: credential, check-config, sql, demo.

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/commands.h"

namespace {

const char kUsage[] =
    "usage: triage-tool COMMAND ...\n"
    "  credential encode|decode|digest|legacy-decode ...   credential texts\n"
    "  check-config [--config DIR] [--screen WxH] [--values] [--connect]   site check\n"
    "  sql [--dialect oracle|sqlite]                         every statement the program sends\n"
    "  demo init DIR | demo simulate DIR [--every SECONDS]   demonstration site\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  const triage::tools::Args rest(argv + 2, argv + argc);
  if (command == "credential") return triage::tools::RunCredentialCommand(rest);
  if (command == "check-config") return triage::tools::RunCheckConfigCommand(rest);
  if (command == "sql") return triage::tools::RunSqlCommand(rest);
  if (command == "demo") return triage::tools::RunDemoCommand(rest);
  std::fprintf(stderr, "triage-tool: unknown command '%s'\n%s", command.c_str(), kUsage);
  return 2;
}
