// Line boxes: the em from the font's points, lines one em apart, the face's em box scaled to
// the line with its top at the line's top; the size and lines a text is drawn at in its box.

#include "ui/TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gbk.h"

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

// A face as Chinese faces are: a Chinese character one em wide, Latin and digits half an em,
// the ink of each 0.05 em inside its advance and from 0.05 to 0.95 em high, a Latin descender
// (g, j, p, q, y) reaching 1.1 em, "f" overhanging its advance by 0.1 em on the right.
LineMeasure FaceLike(int em, std::u16string_view text) {
  LineMeasure m;
  int pen = 0;
  bool inked = false;
  for (char16_t c : text) {
    const bool wide = c >= 0x2E80;
    const int advance = wide ? em : em / 2;
    if (c != u' ') {
      int top = em / 20, bottom = em - em / 20;
      if (std::u16string_view(u"gjpqy").find(c) != std::u16string_view::npos) {
        bottom = em + em / 10;
      }
      const int right = pen + advance + (c == u'f' ? em / 10 : -em / 20);
      if (!inked) m.ink_left = pen + em / 20, m.ink_top = top, m.ink_bottom = bottom;
      m.ink_top = std::min(m.ink_top, top);
      m.ink_bottom = std::max(m.ink_bottom, bottom);
      m.ink_right = std::max(m.ink_right, right);
      inked = true;
    }
    pen += advance;
  }
  m.advance = pen;
  return m;
}

std::u16string U16(const char* utf8) {
  return GbkToUtf16(Utf8ToGbk(utf8));
}

TEST(FitTextTest, ATextIsDrawnAtItsSizeWhereItFitsElseAtTheLargestElseCutAtTheFloor) {
  const struct {
    bool cut;  // not even the floor fits
    const char* what;
    const char* caption;  // UTF-8, \r between lines
    bool wraps;
    int asked, width, height;
    int em;
    std::vector<const char*> lines;
  } kCases[] = {
      // clang-format off
      {false, "fits: the asked size", "内科一诊室", false, 93, 600, 140, 93, {"内科一诊室"}},
      {false, "fits exactly", "上午13号", false, 80, 320, 80, 80, {"上午13号"}},
      {false, "one row too low: the row's height", "上午13号", false, 80, 900, 76, 76, {"上午13号"}},
      {false, "two lines in a low row", "内科一诊室\r李秀英", false, 80, 900, 150, 75, {"内科一诊室", "李秀英"}},
      {false, "too wide: the width", "心血管内科专家诊室", false, 93, 600, 140, 66, {"心血管内科专家诊室"}},
      {false, "a descender must stay inside", "Ping", false, 50, 900, 50, 45, {"Ping"}},
      {false, "an overhang must stay inside", "ff", false, 100, 100, 200, 83, {"ff"}},
      {false, "blank lines after the text need no room", "13 王秀兰\r      请进\r", false, 80, 900, 160, 80, {"13 王秀兰", "      请进"}},
      {false, "the greeting wraps at the asked size", "明远医院明远医院\r祝您健康", true, 40, 200, 200, 40, {"明远医院明", "远医院", "祝您健康"}},
      {false, "the greeting wraps, then fits", "明远医院明远医院\r祝您健康", true, 60, 200, 100, 33, {"明远医院明远", "医院", "祝您健康"}},
      {false, "no text", "", false, 80, 10, 10, 80, {}},
      {false, "smaller than the floor and fits", "号", false, 8, 20, 20, 8, {"号"}},
      // Below the floor: cut, with an ellipsis.
      // 12-pixel characters and a 6-pixel ellipsis: seven and the ellipsis take 90 of 100 pixels.
      {true, "too wide at the floor", "一二三四五六七八九十一二三四五", false, 40, 100, 40, 12, {"一二三四五六七…"}},
      {true, "lines below the box left out, the last kept one ends with …", "甲\r乙\r丙\r丁", false, 40, 100, 30, 12, {"甲", "乙…"}},
      {true, "spaces before the … dropped", "ab cdefghijklmnop", false, 40, 24, 40, 12, {"ab…"}},
      {true, "a box lower than one line keeps the first", "甲\r乙", false, 40, 100, 8, 12, {"甲…"}},
      {true, "the greeting's lines below the box left out", "明远医院明远医院明远医院", true, 40, 26, 24, 12, {"明远", "医…"}},
      {true, "asked below the floor: cut at the asked size", "一二三四", false, 8, 22, 20, 8, {"一二…"}},
      // clang-format on
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const FittedText fitted =
        FitText(Utf8ToGbk(c.caption), c.wraps, c.asked, c.width, c.height, FaceLike);
    EXPECT_EQ(fitted.em, c.em);
    EXPECT_EQ(fitted.cut, c.cut);
    std::vector<std::u16string> want;
    for (const char* line : c.lines) want.push_back(U16(line));
    EXPECT_EQ(fitted.lines, want);
  }
}

// Over many boxes: never larger than asked, every line inside the box at the em chosen, and no
// larger em below the asked one would have fitted.
TEST(FitTextTest, TheEmChosenIsTheLargestThatFits) {
  const char* captions[] = {"阿卜杜热依木·买买提", "主任医师、教授、博士生导师", "Jiang Yong",
                            "13 王秀兰\r      请进\r", "上午13号"};
  auto fits = [](const std::vector<std::u16string>& lines, int em, int width, int height) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      const LineMeasure m = FaceLike(em, lines[i]);
      const int x = (width - m.advance) / 2;
      const int top = int(i) * em;
      if (m.advance > width || x + m.ink_left < 1 || x + m.ink_right > width - 1) return false;
      if (top + em > height || top + m.ink_bottom > height - 1) return false;
    }
    return true;
  };
  for (const char* caption : captions) {
    for (int width : {150, 333, 512, 960}) {
      for (int height : {40, 76, 108, 216}) {
        SCOPED_TRACE(std::string(caption) + " in " + std::to_string(width) + " x " +
                     std::to_string(height));
        const FittedText fitted = FitText(Utf8ToGbk(caption), false, 120, width, height, FaceLike);
        ASSERT_LE(fitted.em, 120);
        if (fitted.cut) continue;
        EXPECT_TRUE(fits(fitted.lines, fitted.em, width, height));
        if (fitted.em < 120) {
          EXPECT_FALSE(fits(fitted.lines, fitted.em + 1, width, height));
        }
      }
    }
  }
}

}  // namespace
}  // namespace triage::ui
