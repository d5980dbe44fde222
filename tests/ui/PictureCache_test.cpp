// Decoded pictures kept by file: decoded once while unchanged and shown, decoded anew when the
// file is written again, and only pictures nobody shows given up to the budget.

#include "ui/PictureCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/gbk.h"
#include "platform/files.h"
#include "tests/support/scratch.h"
#include "ui/Components.h"

namespace triage::ui {
namespace {

class FakePicture : public Picture {
 public:
  FakePicture(int width, int height) : width_(width), height_(height) {}
  int Width() const override { return width_; }
  int Height() const override { return height_; }

 private:
  int width_, height_;
};

// A cache of `budget` bytes over files of a scratch folder; every load makes a 100 x 100
// picture (40,000 bytes) and is counted.
struct Fixture {
  explicit Fixture(std::size_t budget) : cache(budget) {}
  std::shared_ptr<const Picture> Load(const std::string& name) {
    return cache.Load(Utf8ToGbk(dir.File(name)), [&] {
      ++decoded;
      return std::make_shared<FakePicture>(100, 100);
    });
  }
  test::ScratchDir dir;
  PictureCache cache;
  int decoded = 0;
};

// A photo replaced by one of the same size with the old modification time put back, as a copy
// that keeps times does: another file renamed into place, or the same file written over.
TEST(PictureCache, ASameSizeSwapWithTheOldModificationTimeIsDecodedAnew) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "written over" : "renamed into place");
    Fixture f(1 << 20);
    f.dir.Write("a.bmp", "old face");
    const std::string gbk = Utf8ToGbk(f.dir.File("a.bmp"));
    const std::filesystem::path path = platform::NativePath(gbk);
    // A time of whole seconds, which every system sets back exactly.
    const auto mtime =
        std::chrono::floor<std::chrono::seconds>(std::filesystem::last_write_time(path));
    std::filesystem::last_write_time(path, mtime);
    const auto first = f.Load("a.bmp");
    const platform::FileStamp before = *platform::FileStampOf(gbk);
    // The system's clock for the change time ticks coarsely: the swap is made again until the
    // change time has moved on, as it does for any later swap.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    platform::FileStamp after;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (in_place) {
        f.dir.Write("a.bmp", "new face");
      } else {
        f.dir.Write("b.bmp", "new face");
        std::filesystem::rename(f.dir.File("b.bmp"), path);
      }
      std::filesystem::last_write_time(path, mtime);
      after = *platform::FileStampOf(gbk);
    } while (in_place && after.changed == before.changed &&
             std::chrono::steady_clock::now() < give_up);
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.modified, before.modified);
    ASSERT_NE(after, before);
    const auto second = f.Load("a.bmp");
    EXPECT_NE(second, first);
    EXPECT_EQ(f.decoded, 2);
    EXPECT_EQ(f.Load("a.bmp"), second) << "and kept from then on";
    EXPECT_EQ(f.decoded, 2);
  }
}

TEST(PictureCache, DecodesAFileOnceUntilItIsWrittenAnew) {
  Fixture f(1 << 20);
  f.dir.Write("a.bmp", "abc");
  const auto first = f.Load("a.bmp");
  EXPECT_EQ(f.Load("a.bmp"), first);
  EXPECT_EQ(f.decoded, 1);
  f.dir.Write("a.bmp", "abcd");  // another size
  const auto second = f.Load("a.bmp");
  EXPECT_NE(second, first);
  EXPECT_EQ(f.decoded, 2);
  EXPECT_EQ(f.cache.Count(), 1u);
  EXPECT_EQ(f.cache.Bytes(), 40000u);
  // A path without a file is never kept: its loader runs every time.
  f.Load("missing.bmp");
  f.Load("missing.bmp");
  EXPECT_EQ(f.decoded, 4);
  EXPECT_EQ(f.cache.Count(), 1u);
}

TEST(PictureCache, KeepsEveryShownPictureAndGivesUpTheOldestOfTheOthers) {
  // Room for two pictures that nobody shows.
  Fixture f(80000);
  for (const char* name : {"a", "b", "c", "d", "e"}) f.dir.Write(name, name);
  // Three shown at once, over the budget: none goes, and loading one again decodes nothing.
  std::shared_ptr<const Picture> shown[3] = {f.Load("a"), f.Load("b"), f.Load("c")};
  EXPECT_EQ(f.Load("a"), shown[0]);
  EXPECT_EQ(f.decoded, 3);
  EXPECT_EQ(f.cache.Bytes(), 120000u);
  // No longer shown: b, the least recently loaded (a was loaded again after c), goes with
  // d's load; a and c fit the budget.
  for (auto& picture : shown) picture.reset();
  f.Load("d");
  EXPECT_EQ(f.decoded, 4);
  EXPECT_EQ(f.cache.Count(), 3u);
  f.Load("a");
  f.Load("c");
  EXPECT_EQ(f.decoded, 4);
  f.Load("b");
  EXPECT_EQ(f.decoded, 5);
}

}  // namespace
}  // namespace triage::ui
