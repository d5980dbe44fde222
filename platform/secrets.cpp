// Non-dumpable process, core files off, and wiping of secret texts.

#include "platform/secrets.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstring>
#endif

namespace triage::platform {

MemoryProtection ProtectProcessMemory() {
  MemoryProtection result;
#ifndef _WIN32
  result.not_dumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  const rlimit none{0, 0};
  result.no_core_files = setrlimit(RLIMIT_CORE, &none) == 0;
#endif
  return result;
}

void WipeSecret(std::string& secret) {
  // The whole capacity: a secret shortened in place leaves its tail beyond the size.
#ifdef _WIN32
  SecureZeroMemory(secret.data(), secret.capacity());
#else
  explicit_bzero(secret.data(), secret.capacity());
#endif
  secret.clear();
}

}  // namespace triage::platform
