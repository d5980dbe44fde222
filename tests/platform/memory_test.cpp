// The allocator's settings: when free memory is given back, and (with glibc) that it is.

#include "platform/memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace triage::platform {
namespace {

using std::chrono::seconds;

TEST(FreeMemoryRelease, GivesBackAtMostOnceAPeriod) {
  const std::chrono::steady_clock::time_point start{seconds(1000)};
  FreeMemoryRelease release(seconds(60));
  struct Step {
    int at;  // seconds after start
    bool due;
  } const steps[] = {
      {0, true}, {0, false}, {59, false}, {60, true}, {61, false}, {119, false}, {500, true},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(release.IfDue(start + seconds(step.at)), step.due) << step.at;
  }
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The sanitizers bring an allocator of their own, which the trim does not reach.

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(FreeMemoryRelease, GivesTheHeapsFreePagesBack) {
  // 32 MiB of small blocks on the heap, all freed but the last, which keeps the top of the heap
  // where it is: only a trim returns the pages below it.
  std::vector<char*> blocks;
  for (int i = 0; i < 32 * 1024; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(1000)));
    for (int k = 0; k < 1000; k += 64) blocks.back()[k] = 1;
  }
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
  const long before = ResidentKiB();
  FreeMemoryRelease release(seconds(60));
  ASSERT_TRUE(release.IfDue(std::chrono::steady_clock::now()));
  const long after = ResidentKiB();
  std::free(blocks.back());
  EXPECT_LT(after, before - 16 * 1024) << "resident KiB before " << before << ", after " << after;
}
#endif

}  // namespace
}  // namespace triage::platform
