// Rows set and copied by streaming stores: every pixel asked for written, and not one beside
// them, for every alignment of the row's start and length about the cache lines.

#include "ui/qt/PixelRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace triage::ui {
namespace {

constexpr uint32_t kAround = 0x12345678u;

// A buffer aligned to a cache line, the row starting `start` pixels into it, with room after.
struct Buffer {
  explicit Buffer(int start, int count)
      : storage(static_cast<std::size_t>(start + count + 64) + 16, kAround), start(start) {}
  uint32_t* Row() {
    auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    const int to_line = static_cast<int>((64 - address % 64) % 64 / 4);
    return storage.data() + to_line + start;
  }
  std::vector<uint32_t> storage;
  int start;
};

TEST(PixelRows, StreamedRowsWriteExactlyTheirPixels) {
  for (int start : {0, 1, 3, 15, 16, 17}) {
    for (int count : {0, 1, 15, 16, 63, 64, 65, 79, 80, 200, 1921}) {
      SCOPED_TRACE(testing::Message() << "start " << start << ", count " << count);
      Buffer filled(start, count), copied(start, count);
      std::vector<uint32_t> source(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) source[static_cast<std::size_t>(i)] = 0xff000000u + i * 7919u;
      StreamFill(filled.Row(), count, 0xff00ff00u);
      StreamCopy(copied.Row(), source.data(), count);
      StreamFence();
      const uint32_t* fill_row = filled.Row();
      const uint32_t* copy_row = copied.Row();
      for (int i = -start; i < count + 48; ++i) {
        const bool inside = i >= 0 && i < count;
        ASSERT_EQ(fill_row[i], inside ? 0xff00ff00u : kAround) << "filled pixel " << i;
        ASSERT_EQ(copy_row[i], inside ? source[static_cast<std::size_t>(i)] : kAround)
            << "copied pixel " << i;
      }
    }
  }
}

}  // namespace
}  // namespace triage::ui
