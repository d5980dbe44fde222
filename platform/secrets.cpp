// Non-dumpable process, core files off, and wiping of secret texts.

#include "platform/secrets.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstring>
#endif

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace triage::platform {

MemoryProtection ProtectProcessMemory() {
  MemoryProtection result;
#ifndef _WIN32
  result.not_dumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  const rlimit none{0, 0};
  result.no_core_files = setrlimit(RLIMIT_CORE, &none) == 0;
#endif
#ifdef __GLIBC__
  // Freed blocks are filled with this byte (and new ones with its complement).
  result.freed_memory_wiped = mallopt(M_PERTURB, 0xA5) == 1;
#endif
  return result;
}

// Not inlined, so the buffer lies below the caller's frame; the volatile pointer keeps the
// compiler from dropping the writes.
[[gnu::noinline]] void ScrubStack() {
  char area[64 * 1024];
  void* volatile keep = area;
#ifdef _WIN32
  SecureZeroMemory(keep, sizeof area);
#else
  explicit_bzero(keep, sizeof area);
#endif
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
