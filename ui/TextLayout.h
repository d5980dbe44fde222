#pragma once
// How lines of text are laid out, as the faces the screens were designed with (黑体 and 宋体)
// lay them out, whatever face stands in for them: every line is one em (the font's size in
// pixels) high, without leading, lines follow one em apart, and the face's em box sits in the
// line with its top at the line's top, so Chinese text has its ink inside the line. The band
// heights and font sizes of the display were chosen for those faces; a stand-in face with a
// taller line would push the second line out of its band. Painting backends use these rules;
// the model itself has no text metrics.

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

}  // namespace triage::ui
