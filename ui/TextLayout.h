#pragma once
// How lines of text are laid out, as the faces the screens were designed with (黑体 and 宋体)
// lay them out, whatever face stands in for them: every line is one em (the font's size in
// pixels) high, without leading, lines follow one em apart, and the face's em box sits in the
// line with its top at the line's top, so Chinese text has its ink inside the line. The band
// heights and font sizes of the display were chosen for those faces; a stand-in face with a
// taller line would push the second line out of its band. Painting backends use these rules;
// the model itself has no text metrics.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Components.h"

namespace triage::ui {

// The font's em in pixels: its size in points at 96 dots per inch, rounded, at least 1.
int FontPixelSize(const Font& font);

// The top of line `index` (0 for the first) of a text that starts at `text_top`, with lines
// of `em` pixels.
int LineTop(int text_top, int em, int index);

// The baseline of a line that starts at `line_top` and is `em` pixels high, for a face whose
// em box reaches `box_ascent` above and `box_descent` below its baseline (in any one unit,
// both at least 0): the box scaled to one em with its top at the line's top. A face that gives
// no box (both 0) is laid out with 黑体's proportions, 0.86 em above the baseline.
int LineBaseline(int line_top, int em, double box_ascent, double box_descent);

// Breaks `line` into pieces no wider than `width` by `measure`: after a space, or between two
// characters of which one is Chinese (or other CJK); a piece with no such place that fits is cut
// where it stops fitting (at least one character per piece). Spaces at a break are dropped.
std::vector<std::u16string> WrapLine(std::u16string_view line, int width,
                                     const std::function<int(std::u16string_view)>& measure);

// One line of text as a face draws it at some em: its advance from the pen's start, and the
// box of its ink relative to the line's em box (x from the pen's start, y from the em box's
// top; right and bottom one past the last ink pixel). No ink: ink_right <= ink_left.
struct LineMeasure {
  int advance = 0;
  int ink_left = 0;
  int ink_top = 0;
  int ink_right = 0;
  int ink_bottom = 0;
};

// Measures `line` (UTF-16) in the text's font at an em of `em` pixels.
using LineMeasurer = std::function<LineMeasure(int em, std::u16string_view line)>;

// The em below which a text is not made smaller to fit, in pixels: it is cut instead.
inline constexpr int kFitFloorPixels = 12;

// How a text is drawn in its box: at `em` pixels, these lines, one em apart from the box's top,
// each centred on its own.
struct FittedText {
  int em = 1;
  std::vector<std::u16string> lines;
  bool cut = false;  // it did not fit even at the floor: lines dropped or ended with "…"
};

// The size and lines a caption (GBK, "\r" starts a line) is drawn at in a box of `width` x
// `height` pixels, asked at `asked_em`. The text fits at an em when every line with text lies
// within the box: its em box (one em per line, from the top), its advance (centred as the
// painters centre it, (width - advance) / 2 from the left) and its ink (descenders and
// overhangs included), which keeps a pixel off the box's edges. It is drawn at `asked_em` when it
// fits there; else at the largest em below it at which it fits; when none down to the floor
// (kFitFloorPixels, or `asked_em` when smaller) does, at the floor, with the lines below the box
// left out and a line that is still too wide, or the last one kept when lines were left out, cut
// and ended with "…". With `wraps` (the greeting) each caption line is first broken to the width at
// the em being tried (WrapLine); a label's lines are never broken. Blank lines after the last line
// with text need no room.
FittedText FitText(std::string_view gbk_caption, bool wraps, int asked_em, int width, int height,
                   const LineMeasurer& measure);

}  // namespace triage::ui
