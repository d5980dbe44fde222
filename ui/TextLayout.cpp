// Line boxes of text: one em per line, the face's em box at the top of each line.

#include "ui/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "base/gbk.h"

namespace triage::ui {
namespace {

bool IsCjk(char16_t c) {
  return c >= 0x2E80 && !(c >= 0xD800 && c <= 0xDFFF) && !(c >= 0xFB00 && c <= 0xFE1F);
}

constexpr char16_t kEllipsis[] = u"\u2026";

bool HasInk(const LineMeasure& m) {
  return m.ink_right > m.ink_left && m.ink_bottom > m.ink_top;
}

// Ink is kept a pixel off the box's edges: a face's ink bounds leave out the edge pixels that
// antialiasing touches.
constexpr int kInkMargin = 1;

// Whether a line measured as `m` lies within `width` when centred: its advance and its ink.
bool WidthFits(const LineMeasure& m, int width) {
  if (m.advance > width) return false;
  if (!HasInk(m)) return true;
  const int x = (width - m.advance) / 2;
  return x + m.ink_left >= kInkMargin && x + m.ink_right <= width - kInkMargin;
}

// Whether `line`, measured as `m` and drawn from `top` (the box's coordinates), lies within a
// box `width` wide and `height` high: its em box, its centred advance and its ink.
bool LineFits(const LineMeasure& m, int top, int em, int width, int height) {
  if (top + em > height) return false;
  if (HasInk(m) && (top + m.ink_top < 0 || top + m.ink_bottom > height - kInkMargin)) {
    return false;
  }
  return WidthFits(m, width);
}

// The lines of `caption` at `em`: its own lines, broken to the width when `wraps`.
std::vector<std::u16string> LinesAt(const std::vector<std::u16string>& caption, bool wraps, int em,
                                    int width, const LineMeasurer& measure) {
  if (!wraps) return caption;
  std::vector<std::u16string> lines;
  const auto advance = [&](std::u16string_view text) { return measure(em, text).advance; };
  for (const std::u16string& line : caption) {
    for (std::u16string& piece : WrapLine(line, width, advance)) lines.push_back(std::move(piece));
  }
  return lines;
}

// Whether every line with text fits at `em`.
bool AllFit(const std::vector<std::u16string>& lines, int em, int width, int height,
            const LineMeasurer& measure) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    if (!LineFits(measure(em, lines[i]), LineTop(0, em, int(i)), em, width, height)) return false;
  }
  return true;
}

// `line` cut to its longest beginning that fits the width with "…" after it (spaces before the
// "…" dropped); "…" alone when none does.
std::u16string Ellipsized(std::u16string_view line, int em, int width,
                          const LineMeasurer& measure) {
  std::u16string best = kEllipsis;
  // The longest beginning is searched by halves: a beginning's width grows with its length.
  std::size_t lo = 0, hi = line.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    std::u16string_view head = line.substr(0, mid);
    while (!head.empty() && head.back() == u' ') head.remove_suffix(1);
    std::u16string candidate = std::u16string(head) + kEllipsis;
    if (WidthFits(measure(em, candidate), width)) {
      best = std::move(candidate);
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

}  // namespace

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

std::vector<std::u16string> WrapLine(std::u16string_view line, int width,
                                     const std::function<int(std::u16string_view)>& measure) {
  std::vector<std::u16string> pieces;
  std::size_t start = 0;
  while (true) {
    while (start < line.size() && start > 0 && line[start] == u' ') ++start;
    std::u16string_view rest = line.substr(start);
    if (rest.empty() || measure(rest) <= width) {
      if (!rest.empty() || pieces.empty()) pieces.emplace_back(rest);
      return pieces;
    }
    // The longest prefix that fits, and the last break place within it.
    std::size_t fits = 1, last_break = 0;
    for (std::size_t n = 1; n <= rest.size(); ++n) {
      if (n > 1 && measure(rest.substr(0, n)) > width) break;
      fits = n;
      if (n < rest.size() &&
          (rest[n - 1] == u' ' || rest[n] == u' ' || IsCjk(rest[n - 1]) || IsCjk(rest[n]))) {
        last_break = n;
      }
    }
    std::size_t cut = last_break > 0 ? last_break : fits;
    std::u16string_view piece = rest.substr(0, cut);
    while (!piece.empty() && piece.back() == u' ') piece.remove_suffix(1);
    pieces.emplace_back(piece);
    start += cut;
  }
}

FittedText FitText(std::string_view gbk_caption, bool wraps, int asked_em, int width, int height,
                   const LineMeasurer& measure) {
  std::vector<std::u16string> caption;
  for (const std::string& line : CaptionLines(gbk_caption)) caption.push_back(GbkToUtf16(line));
  // Blank lines at the end take no room.
  while (!caption.empty() && caption.back().empty()) caption.pop_back();
  asked_em = std::max(1, asked_em);
  FittedText fitted;
  fitted.em = asked_em;
  fitted.lines = LinesAt(caption, wraps, asked_em, width, measure);
  if (AllFit(fitted.lines, asked_em, width, height, measure)) return fitted;

  // The largest em below the asked one that fits, searched by halves: a smaller em never needs
  // more room, all but for a wrap that happens to break worse.
  const int floor_em = std::min(asked_em, kFitFloorPixels);
  int lo = floor_em - 1, hi = asked_em - 1;  // lo: fits (or the floor's sentinel); hi: may fit
  std::vector<std::u16string> best;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    std::vector<std::u16string> lines = LinesAt(caption, wraps, mid, width, measure);
    if (AllFit(lines, mid, width, height, measure)) {
      lo = mid;
      best = std::move(lines);
    } else {
      hi = mid - 1;
    }
  }
  if (lo >= floor_em) {
    fitted.em = lo;
    fitted.lines = std::move(best);
    return fitted;
  }

  // Not even the floor fits: the lines that fit below each other, each cut to the width.
  fitted.em = floor_em;
  fitted.cut = true;
  std::vector<std::u16string> lines = LinesAt(caption, wraps, floor_em, width, measure);
  std::size_t kept = 0;
  while (kept < lines.size() && LineTop(0, floor_em, int(kept)) + floor_em <= height) ++kept;
  kept = std::max<std::size_t>(kept, 1);
  const bool dropped = kept < lines.size();
  lines.resize(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    const bool last = i + 1 == kept;
    if (lines[i].empty() && !(last && dropped)) continue;
    if ((last && dropped) || !WidthFits(measure(floor_em, lines[i]), width)) {
      lines[i] = Ellipsized(lines[i], floor_em, width, measure);
    }
  }
  fitted.lines = std::move(lines);
  return fitted;
}

}  // namespace triage::ui
