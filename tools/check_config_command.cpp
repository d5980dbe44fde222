// triage-tool check-config.

#include <cstdio>

#include "tools/commands.h"

namespace triage::tools {

int RunCheckConfigCommand(const Args&) {
  std::fputs("triage-tool: check-config is not available in this build\n", stderr);
  return 2;
}

}  // namespace triage::tools
