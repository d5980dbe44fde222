// Memory given back: glibc's malloc_trim, and font pages dropped with madvise on Linux; nothing
// elsewhere.

#include "platform/memory.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#endif
#if defined(__linux__)
#include <strings.h>
#include <sys/mman.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#endif

namespace triage::platform {

std::optional<std::uint64_t> ResidentMemoryBytes() {
#if defined(__linux__)
  // The second field of statm: resident pages.
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (!statm) return std::nullopt;
  unsigned long long size = 0, resident = 0;
  const bool read = std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
  std::fclose(statm);
  if (!read) return std::nullopt;
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(counters.WorkingSetSize);
#else
  return std::nullopt;
#endif
}

void GiveFreeHeapBack() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

#if defined(__linux__)
namespace {

bool IsFontFile(std::string_view path) {
  for (std::string_view extension : {".ttf", ".otf", ".ttc", ".otc"}) {
    if (path.size() > extension.size() && strncasecmp(path.data() + path.size() - extension.size(),
                                                      extension.data(), extension.size()) == 0) {
      return true;
    }
  }
  return false;
}

// Whether [start, end) is still a mapping of the file `path`.
bool StillMapped(unsigned long start, unsigned long end, const std::string& path) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/map_files/%lx-%lx", start, end);
  char target[4096];
  const ssize_t n = readlink(link, target, sizeof target);
  return n > 0 && std::string_view(target, std::size_t(n)) == path;
}

}  // namespace

void FontPageRelease::Scan() {
  mappings_.clear();
  since_scan_ = 0;
  scanned_ = true;
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[4096 + 256];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long start = 0, end = 0;
    char permissions[5] = {};
    int path_at = 0;
    // start-end perms offset dev inode path
    if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, permissions, &path_at) < 3 ||
        path_at <= 0) {
      continue;
    }
    // Only read-only mappings: a writable private one may hold pages the process changed.
    if (permissions[0] != 'r' || permissions[1] != '-') continue;
    const std::string_view path(line + path_at, std::strcspn(line + path_at, "\n"));
    if (IsFontFile(path)) mappings_.push_back({start, end, std::string(path)});
  }
  std::fclose(maps);
}

void FontPageRelease::Release() {
  const bool fresh = !scanned_ || ++since_scan_ >= scan_every_;
  if (fresh) {
    if (scanned_) scan_every_ = std::min(2 * scan_every_, kRescan);
    Scan();
  }
  bool gone = false;
  for (const Mapping& mapping : mappings_) {
    // A face closed since the scan may have left its place to other memory, whose pages must
    // not be dropped.
    if (!fresh && !StillMapped(mapping.start, mapping.end, mapping.path)) {
      gone = true;
      continue;
    }
    // A read-only file mapping loses nothing: a later read maps the page from the cache again.
    madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start, MADV_DONTNEED);
  }
  if (gone) scanned_ = false;
}
#else
void FontPageRelease::Release() {}
#endif

bool PeriodicRelease::IfDue(std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < period_) return false;
  last_ = now;
  release_();
  return true;
}

}  // namespace triage::platform
