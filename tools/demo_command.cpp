// triage-tool demo.

#include <cstdio>

#include "tools/commands.h"

namespace triage::tools {

int RunDemoCommand(const Args&) {
  std::fputs("triage-tool: demo is not available in this build\n", stderr);
  return 2;
}

}  // namespace triage::tools
