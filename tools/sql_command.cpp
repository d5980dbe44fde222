// triage-tool sql.

#include <cstdio>

#include "tools/commands.h"

namespace triage::tools {

int RunSqlCommand(const Args&) {
  std::fputs("triage-tool: sql is not available in this build\n", stderr);
  return 2;
}

}  // namespace triage::tools
