// Free memory given back: glibc's malloc_trim; nothing elsewhere.

#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace triage::platform {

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
