#pragma once
// The C library's allocator in a process that runs for months with a steady working set: freed
// memory goes back to the system instead of staying with the process. glibc's thresholds are
// left as they are: a fixed mmap threshold (which also stops glibc raising it to the largest
// block freed) saved the display about 1 MB but cost it about 0.2 % of a core, its photo and
// text buffers then being mapped, faulted in and unmapped a few times a second.

#include <chrono>
#include <optional>

namespace triage::platform {

// Gives the allocator's free pages back to the system (glibc's malloc_trim) at most once a
// period: the first call does, later ones only when the period has passed since the last that
// did. Elsewhere nothing is given back, but the calls are counted the same way.
class FreeMemoryRelease {
 public:
  explicit FreeMemoryRelease(std::chrono::steady_clock::duration period) : period_(period) {}

  // True when this call gave memory back (it was due at `now`).
  bool IfDue(std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::duration period_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace triage::platform
