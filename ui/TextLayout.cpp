// Line boxes of text: one em per line, the face's em box at the top of each line.

#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace triage::ui {

int FontPixelSize(const Font& font) {
  return std::max(1, static_cast<int>(std::lround(font.size * 96.0 / 72.0)));
}

int LineTop(int text_top, int em, int index) {
  return text_top + em * index;
}

int LineBaseline(int line_top, int em, double box_ascent, double box_descent) {
  const double box = box_ascent + box_descent;
  // A face that says nothing useful about its box gets the 黑体 proportions.
  const double ascent = box > 0 ? box_ascent / box : 0.86;
  return line_top + static_cast<int>(std::lround(em * ascent));
}

}  // namespace triage::ui
