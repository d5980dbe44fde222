// Line boxes: the em from the font's points, lines one em apart, the face's em box scaled to
// the line with its top at the line's top.

#include "ui/TextLayout.h"

#include <gtest/gtest.h>

namespace triage::ui {
namespace {

TEST(TextLayoutTest, TheEmIsThePointSizeAt96DotsPerInch) {
  const struct {
    int points;
    int pixels;
  } cases[] = {{60, 80}, {55, 73}, {35, 47}, {70, 93}, {8, 11}, {1, 1}, {0, 1}, {-5, 1}};
  for (const auto& c : cases) {
    Font font;
    font.size = c.points;
    EXPECT_EQ(FontPixelSize(font), c.pixels) << c.points << " pt";
  }
}

TEST(TextLayoutTest, LinesFollowOneEmApartWithTheEmBoxAtTheirTop) {
  EXPECT_EQ(LineTop(10, 80, 0), 10);
  EXPECT_EQ(LineTop(10, 80, 2), 170);
  const struct {
    const char* face;
    double ascent, descent;  // the face's em box, in its own units
    int baseline;            // of an 80-pixel line at the top 100
  } cases[] = {
      {"CJK box in font units", 880, 120, 170},
      {"the same box in pixels of another size", 8.8, 1.2, 170},
      {"黑体's proportions", 0.86, 0.14, 169},
      {"no box at all: 黑体's proportions", 0, 0, 169},
      {"a box all above the baseline", 1, 0, 180},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineBaseline(100, 80, c.ascent, c.descent), c.baseline) << c.face;
  }
}

}  // namespace
}  // namespace triage::ui
