// Memory given back: glibc's malloc_trim, and font pages dropped with madvise on Linux; nothing
// elsewhere.

#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <strings.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#endif

namespace triage::platform {

void GiveFreeHeapBack() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

#if defined(__linux__)
namespace {

bool IsFontFile(const char* path, std::size_t length) {
  for (const char* extension : {".ttf", ".otf", ".ttc", ".otc"}) {
    const std::size_t n = std::strlen(extension);
    if (length > n && strncasecmp(path + length - n, extension, n) == 0) return true;
  }
  return false;
}

}  // namespace
#endif

void ReleaseFontPages() {
#if defined(__linux__)
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[4096 + 256];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long start = 0, end = 0;
    char permissions[5] = {};
    int path_at = 0;
    // start-end perms offset dev inode path
    if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, permissions, &path_at) < 3) {
      continue;
    }
    // Only read-only mappings: a writable private one may hold pages the process changed.
    if (permissions[0] != 'r' || permissions[1] != '-' || path_at <= 0) continue;
    std::size_t length = std::strcspn(line + path_at, "\n");
    if (!IsFontFile(line + path_at, length)) continue;
    // A read-only file mapping loses nothing: a later read maps the page from the cache again.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
  }
  std::fclose(maps);
#endif
}

bool PeriodicRelease::IfDue(std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < period_) return false;
  last_ = now;
  release_();
  return true;
}

}  // namespace triage::platform
