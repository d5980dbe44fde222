// triage-tool credential.

#include <cstdio>

#include "tools/commands.h"

namespace triage::tools {

int RunCredentialCommand(const Args&) {
  std::fputs("triage-tool: credential is not available in this build\n", stderr);
  return 2;
}

}  // namespace triage::tools
