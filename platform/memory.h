#pragma once
// The C library's allocator set for a process that runs for months with a steady working set:
// freed memory goes back to the system instead of staying with the process.

#include <chrono>
#include <optional>

namespace triage::platform {

// Call once at the start of main, before any thread starts. With glibc: blocks of 128 KiB and
// more get mappings of their own, returned whole when freed, and the threshold stays fixed
// (glibc otherwise raises it to the largest block freed so far, after which picture and window
// buffers come from the heap and leave holes in it that are never given back); free memory at
// the top of the heap past 128 KiB is returned. Elsewhere it does nothing.
void TuneAllocator();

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
