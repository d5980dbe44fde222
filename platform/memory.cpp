// The allocator's settings: glibc's mallopt and malloc_trim; nothing elsewhere.

#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace triage::platform {

void TuneAllocator() {
#if defined(__GLIBC__)
  // Setting the threshold at all is what stops glibc's dynamic raising of it. Not lower: SQLite
  // opens and closes page caches of 88 KiB for its temporary tables several times a second, and
  // each would be a mapping of its own, its pages faulted in anew every time.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

bool FreeMemoryRelease::IfDue(std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < period_) return false;
  last_ = now;
#if defined(__GLIBC__)
  // Also the free pages inside the heap and the other threads' arenas, which the trim
  // threshold does not reach.
  malloc_trim(0);
#endif
  return true;
}

}  // namespace triage::platform
