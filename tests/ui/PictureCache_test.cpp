// Decoded pictures kept by file: decoded once while unchanged and shown, decoded anew when the
// file is written again, and only pictures nobody shows given up to the budget.

#include "ui/PictureCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/gbk.h"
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
