// Text rasterised once, coloured when painted.

#include "ui/qt/TextCache.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPen>
#include <QRawFont>
#include <QRegion>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace triage::ui {
namespace {

// Qt's multiplication of the four 8-bit channels of `x` by `a` / 255 (qdrawhelper's
// BYTE_MUL): a solid fill of colour c over coverage a writes BYTE_MUL(c, a) +
// BYTE_MUL(dest, 255 - a), which is what a source-over blit of BYTE_MUL(c, a) writes.
inline uint32_t ByteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
  t &= 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
  x &= 0xff00ff00;
  return x | t;
}

// Sets the `count` pixels from `out` to `pixel`; most runs a line's mask codes are tens to
// hundreds of pixels long.
inline void FillPixels(uint32_t* out, int count, uint32_t pixel) {
#ifdef __SSE2__
  const __m128i lanes = _mm_set1_epi32(static_cast<int>(pixel));
  auto four = [&](int at) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), lanes); };
  if (count >= 4) {
    // The last four pixels written once more rather than one at a time: the strokes of a
    // line make many short runs, where a pixel-by-pixel tail took a fifth of the writing.
    int x = 0;
    for (; x + 8 <= count; x += 8) {
      four(x);
      four(x + 4);
    }
    if (x + 4 <= count) four(x);
    four(count - 4);
    return;
  }
#endif
  for (int x = 0; x < count; ++x) out[x] = pixel;
}

// Whether any of the `width` pixels of `row` is not zero.
bool AnyInk(const uint32_t* row, int width) {
  int x = 0;
  uint32_t any = 0;
#ifdef __SSE2__
  __m128i lanes = _mm_setzero_si128();
  for (; x + 8 <= width; x += 8) {
    lanes = _mm_or_si128(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
    lanes = _mm_or_si128(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4)));
  }
  any = _mm_movemask_epi8(_mm_cmpeq_epi8(lanes, _mm_setzero_si128())) != 0xffff;
#endif
  for (; x < width; ++x) any |= row[x];
  return any != 0;
}

// The smallest rectangle holding the ink of rows given one by one (top to bottom).
class InkBounds {
 public:
  // Row `y` has ink from column `first` to `last`.
  void Add(int y, int first, int last) {
    if (bottom_ < top_) top_ = y;
    bottom_ = y;
    left_ = std::min(left_, first);
    right_ = std::max(right_, last);
  }
  // Empty when no row had ink.
  QRect Rect() const {
    if (bottom_ < top_) return {};
    return QRect(QPoint(left_, top_), QPoint(right_, bottom_));
  }

 private:
  int top_ = 0, bottom_ = -1;
  int left_ = std::numeric_limits<int>::max(), right_ = std::numeric_limits<int>::min();
};

// The smallest rectangle holding every pixel of some coverage of such a mask; empty when none.
// (Black on transparent, a pixel has coverage where it is not zero.)
QRect InkOf(const QImage& mask) {
  const int width = mask.width();
  InkBounds ink;
  for (int y = 0; y < mask.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
    // Most rows of the area have no ink: told at once by a loop without branches.
    if (!AnyInk(row, width)) continue;
    int first = 0, last = width - 1;
    while (!row[first]) ++first;
    while (!row[last]) --last;
    ink.Add(y, first, last);
  }
  return ink.Rect();
}

// The smallest rectangle within `area` holding every byte of some coverage of `coverage`
// (rows of `stride` bytes); empty when none.
QRect InkOf(const std::vector<uint8_t>& coverage, std::size_t stride, const QRect& area) {
  InkBounds ink;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uint8_t* row = coverage.data() + static_cast<std::size_t>(y) * stride;
    int first = area.left(), last = area.right();
    while (first <= last && !row[first]) ++first;
    if (first > last) continue;
    while (!row[last]) --last;
    ink.Add(y, first, last);
  }
  return ink.Rect();
}

}  // namespace

namespace {

// How many of the `count` bytes from `row` equal `value`, counted up to `limit`.
inline int RunOf(const uint8_t* row, int count, uint8_t value, int limit) {
  count = std::min(count, limit);
  int n = 0;
#ifdef __SSE2__
  // Runs of no and of full coverage are tens to hundreds of pixels long.
  const __m128i lanes = _mm_set1_epi8(static_cast<char>(value));
  for (; n + 16 <= count; n += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + n));
    const unsigned differ =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lanes))) & 0xffffu;
    if (differ) return n + __builtin_ctz(differ);
  }
#endif
  while (n < count && row[n] == value) ++n;
  return n;
}

// Codes coverage row after row of `size` into `rows` and `runs` as a Mask keeps them:
// `row_of(y)` gives row y, its bytes the coverage of its pixels.
template <typename RowOf>
void Code(QSize size, RowOf row_of, std::vector<uint32_t>& rows, std::vector<uint8_t>& runs) {
  rows.reserve(static_cast<std::size_t>(size.height()) + 1);
  const int width = size.width();
  for (int y = 0; y < size.height(); ++y) {
    rows.push_back(static_cast<uint32_t>(runs.size()));
    const uint8_t* const row = row_of(y);
    for (int x = 0; x < width;) {
      const int none = RunOf(row + x, width - x, 0, 255);
      x += none;
      const int full = RunOf(row + x, width - x, 255, 255);
      x += full;
      int partial = 0;
      while (x + partial < width && partial < 255 && row[x + partial] != 0 &&
             row[x + partial] != 255) {
        ++partial;
      }
      // No coverage up to the end of the row needs no segment.
      if (x == width && full == 0) break;
      const std::size_t at = runs.size();
      runs.resize(at + 3 + static_cast<std::size_t>(partial));
      runs[at] = uint8_t(none);
      runs[at + 1] = uint8_t(full);
      runs[at + 2] = uint8_t(partial);
      std::copy(row + x, row + x + partial, runs.begin() + static_cast<std::ptrdiff_t>(at + 3));
      x += partial;
    }
  }
  rows.push_back(static_cast<uint32_t>(runs.size()));
  runs.shrink_to_fit();
}

}  // namespace

TextCache::Mask TextCache::Mask::Of(const QImage& image, const QRect& area) {
  Mask mask;
  mask.size = area.size();
  // The alpha of the pixels (black on transparent, Format_ARGB32_Premultiplied), a row at a time.
  std::vector<uint8_t> alpha(static_cast<std::size_t>(std::max(0, area.width())));
  Code(
      area.size(),
      [&](int y) {
        const auto* pixels =
            reinterpret_cast<const uint32_t*>(image.constScanLine(area.top() + y)) + area.left();
        for (std::size_t x = 0; x < alpha.size(); ++x) alpha[x] = uint8_t(pixels[x] >> 24);
        return alpha.data();
      },
      mask.rows, mask.runs);
  return mask;
}

TextCache::Mask TextCache::Mask::Of(const std::vector<uint8_t>& coverage, std::size_t stride,
                                    const QRect& area) {
  Mask mask;
  mask.size = area.size();
  Code(
      area.size(),
      [&](int y) {
        return coverage.data() + static_cast<std::size_t>(area.top() + y) * stride + area.left();
      },
      mask.rows, mask.runs);
  return mask;
}

void TextCache::Mask::Into(std::vector<uint8_t>& coverage, std::size_t at,
                           std::size_t stride) const {
  for (int y = 0; y < size.height(); ++y) {
    uint8_t* out = coverage.data() + at + static_cast<std::size_t>(y) * stride;
    const uint8_t* segment = runs.data() + rows[y];
    const uint8_t* end = runs.data() + rows[y + 1];
    for (int x = 0; segment < end;) {
      const int none = segment[0], full = segment[1], partial = segment[2];
      x += none;
      std::memset(out + x, 255, static_cast<std::size_t>(full));
      x += full;
      std::memcpy(out + x, segment + 3, static_cast<std::size_t>(partial));
      x += partial;
      segment += 3 + partial;
    }
  }
}

const TextCache::Entry& TextCache::Find(
    const QFont& font, QString key, const std::function<QRect()>& room_of,
    const std::optional<QRect>& clip, bool cut_ok,
    const std::function<void(QPainter&, QPoint)>& draw,
    const std::function<std::optional<std::pair<QPoint, Mask>>()>& compose) {
  if (clip) {
    // Each number as two characters of 16 bits: formatting them as text cost more than all
    // the rest of finding a kept mask.
    key += QStringLiteral("\nclip ");
    for (int n : {clip->left(), clip->top(), clip->width(), clip->height()}) {
      const auto bits = static_cast<uint32_t>(n);
      key += QChar(static_cast<char16_t>(bits >> 16));
      key += QChar(static_cast<char16_t>(bits & 0xffff));
    }
  }
  if (auto known = index_.find(key); known != index_.end()) {
    entries_.splice(entries_.begin(), entries_, known->second);
    known->second->used = now_();
    return *known->second;
  }
  // Full, and the least recently painted mask painted not long ago: the lines on show are more
  // than the budget holds. Evicting would only fill again, round after round, every line of a
  // rotation longer than the cache (least-recently-used order is at its worst on cycles); the
  // kept masks stay, and this text is painted by Qt, as without a cache.
  const Clock::time_point now = now_();
  // (A mask of the average size kept so far stands for the one not filled yet.)
  if (!entries_.empty() && bytes_ + bytes_ / entries_.size() > budget_ &&
      now - entries_.back().used < kStale) {
    return uncached_;
  }
  if (compose) {
    if (std::optional<std::pair<QPoint, Mask>> made = compose()) {
      Entry entry{key, made->first, std::move(made->second), false, now};
      bytes_ += entry.mask.Bytes();
      entries_.push_front(std::move(entry));
      index_[key] = entries_.begin();
      EvictOverBudget(1);
      return entries_.front();
    }
  }
  const QRect unclipped = room_of();
  const QRect room = clip ? unclipped & *clip : unclipped;
  auto render = [&](const QRect& area, bool clipped) {
    // Filled in black on a 32-bit image, not on an 8-bit one: Qt blends a solid colour into
    // 32-bit premultiplied pixels on a fast path of its own (much faster than into Alpha8), and
    // the alpha it writes is the same coverage.
    QImage drawn(area.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(0);
    if (area.isEmpty()) return drawn;
    QPainter p(&drawn);
    // Under the clip the text is painted under: Qt fills an outline that a clip cuts in
    // another way than one inside the clip.
    if (clipped) p.setClipRect(clip->translated(-area.topLeft()));
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 255));
    draw(p, -area.topLeft());
    return drawn;
  };
  if (clip && !cut_ok) {
    // Where the clip cuts into the ink, the kept mask would not be the very pixels: such text
    // is left to drawText.
    const QImage whole = render(unclipped, false);
    ++fills_;
    const QRect ink = InkOf(whole).translated(unclipped.topLeft());
    if (!ink.isEmpty() && !clip->contains(ink)) {
      entries_.push_front(Entry{key, {}, {}, true, now});
      index_[key] = entries_.begin();
      return entries_.front();
    }
  }
  const QImage drawn = render(room, clip.has_value());
  ++fills_;
  const QRect ink = InkOf(drawn);
  Entry entry{key, room.topLeft() + ink.topLeft(), Mask::Of(drawn, ink), false, now};
  bytes_ += entry.mask.Bytes();
  entries_.push_front(std::move(entry));
  index_[key] = entries_.begin();
  // The newest entry stays even when it alone is over the budget: it is being painted.
  EvictOverBudget(1);
  return entries_.front();
}

void TextCache::EvictOverBudget(std::size_t keep) {
  while (bytes_ > budget_ && entries_.size() > keep) {
    bytes_ -= entries_.back().mask.Bytes();
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
}

void TextCache::SetBudget(std::size_t budget_bytes) {
  budget_ = budget_bytes;
  EvictOverBudget(0);
}

std::size_t TextCache::BudgetFor(long long window_pixels) {
  constexpr long long kLeast = 1 << 20, kMost = 8 << 20;
  return static_cast<std::size_t>(std::clamp(window_pixels * 2 / 5, kLeast, kMost));
}

// A coloured mask is blended with the arithmetic Qt's own fill of the text would use on the
// raster engine's 32-bit images only. (Other devices and formats round the blend in other ways.)
std::optional<RasterTarget> TextCache::TargetOf(const QPainter& painter) const {
  if (!Cacheable(painter)) return {};
  return RasterTargetOf(painter);
}

namespace {

// Blends the pixels [left, right) of a mask's row, coded as `segments`, coloured in the opaque
// `colour`, into `out` (where the row's first pixel would lie at `origin`): what a
// source-over drawImage of the premultiplied pixels BYTE_MUL(colour, coverage) writes, pixel
// for pixel (qt_blend_argb32_on_argb32: dest = s + BYTE_MUL(dest, 255 - alpha of s), a
// pixel of no coverage left as it is, one of full coverage set to the colour).
void BlendRow(uint32_t* out, int origin, const uint8_t* segments, const uint8_t* end, int left,
              int right, QRgb colour) {
  for (int x = 0; segments < end && x < right;) {
    const int none = segments[0], full = segments[1], partial = segments[2];
    const uint8_t* coverage = segments + 3;
    segments += 3 + partial;
    x += none;
    if (const int from = std::max(x, left), stop = std::min(x + full, right); from < stop) {
      FillPixels(out + origin + from, stop - from, colour);
    }
    x += full;
    for (int i = std::max(x, left), stop = std::min(x + partial, right); i < stop; ++i) {
      const uint32_t s = ByteMul(colour, coverage[i - x]);
      uint32_t& dest = out[origin + i];
      dest = s + ByteMul(dest, 255 - qAlpha(s));
    }
    x += partial;
  }
}

// Writes the pixels [left, right) of a mask's row over a background: `blends[a]` for a pixel
// of coverage a (blends[0] the background itself), what filling with the background and then
// blending the row writes.
void WriteRow(uint32_t* out, int origin, const uint8_t* segments, const uint8_t* end, int left,
              int right, const std::array<uint32_t, 256>& blends) {
  int x = 0;
  auto put = [&](int from, int count, uint32_t pixel) {
    if (const int a = std::max(from, left), b = std::min(from + count, right); a < b) {
      FillPixels(out + origin + a, b - a, pixel);
    }
  };
  for (; segments < end && x < right;) {
    const int none = segments[0], full = segments[1], partial = segments[2];
    const uint8_t* coverage = segments + 3;
    segments += 3 + partial;
    put(x, none, blends[0]);
    x += none;
    put(x, full, blends[255]);
    x += full;
    for (int i = std::max(x, left), stop = std::min(x + partial, right); i < stop; ++i) {
      out[origin + i] = blends[coverage[i - x]];
    }
    x += partial;
  }
  // A row's last pixels of no coverage are not coded.
  put(x, right - x, blends[0]);
}

}  // namespace

void TextCache::Composite(const RasterTarget& target, QPoint at, const Mask& mask, QRgb colour) {
  at += target.offset;
  // Only what the clip lets through is touched.
  const QRegion part = target.clip & QRect(at, mask.size);
  uchar* const bits = target.image->bits();
  const qsizetype stride = target.image->bytesPerLine();
  for (const QRect& rect : part) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      const std::size_t row = static_cast<std::size_t>(y - at.y());
      BlendRow(reinterpret_cast<uint32_t*>(bits + y * stride), at.x(),
               mask.runs.data() + mask.rows[row], mask.runs.data() + mask.rows[row + 1],
               rect.left() - at.x(), rect.right() + 1 - at.x(), colour);
    }
  }
  ++blends_;
}

bool TextCache::KeepsFont(const QFont& font) const {
  // A font set in pixels, as the display sets them, is judged without its metrics: asking for
  // them would load its face at every paint, even one served from kept masks.
  return enabled_ &&
         (font.pixelSize() > kQtCachedGlyphPixels ||
          (font.pixelSize() <= 0 && QFontMetrics(font).height() > kQtCachedGlyphPixels));
}

std::optional<QRect> TextCache::LineInk(const QFont& font, QPoint baseline, const QString& text,
                                        const QRect& clip) {
  if (text.isEmpty()) return QRect();
  if (!KeepsFont(font)) return std::nullopt;
  const Entry& entry = FindLine(font, text, clip.translated(-baseline));
  if (entry.direct) return std::nullopt;
  return QRect(baseline + entry.offset, entry.mask.size);
}

bool TextCache::Cacheable(const QPainter& painter) const {
  const QFont& font = painter.font();
  const QPen& pen = painter.pen();
  const bool large = KeepsFont(font);
  return large && pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern &&
         pen.color().alpha() == 255 &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
         painter.transform().isIdentity();
}

namespace {

// The key of a mask: the font, the kind of drawing and its parameters, the text.
QString KeyOf(const QFont& font, const QString& kind, const QString& text) {
  QString key = FontKey(font);
  key += QChar(0);
  key += kind;
  key += QChar(0);
  key += text;
  return key;
}

// An em of `font` in pixels, the margin around a line's box that holds all of its ink (italic
// overhang, accents reaching beyond the box).
int Em(const QFont& font, const QFontMetrics& metrics) {
  return std::max(1, font.pixelSize() > 0 ? font.pixelSize() : metrics.height());
}

// The painter's clip relative to `anchor`, when it has one.
std::optional<QRect> ClipAbout(const QPainter& painter, QPoint anchor) {
  if (!painter.hasClipping()) return std::nullopt;
  return painter.clipBoundingRect().toAlignedRect().translated(-anchor);
}

}  // namespace

const TextCache::Entry& TextCache::FindLine(const QFont& font, const QString& text,
                                            const std::optional<QRect>& clip) {
  auto room = [&] {
    const QFontMetrics metrics(font);
    const int em = Em(font, metrics);
    return QRect(-em, -metrics.ascent() - em, metrics.horizontalAdvance(text) + 2 * em,
                 metrics.height() + 2 * em);
  };
  return Find(
      font, KeyOf(font, QStringLiteral("line"), text), room, clip, true,
      [&](QPainter& p, QPoint at) { p.drawText(at, text); },
      [&] { return ComposeLine(font, text, clip); });
}

std::optional<std::pair<QPoint, TextCache::Mask>> TextCache::ComposeLine(
    const QFont& font, const QString& text, const std::optional<QRect>& clip) {
  const QString font_key = FontKey(font);
  if (composed_[font_key] < 0) return std::nullopt;
  QTextLayout layout(text, font);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return std::nullopt;
  struct Placed {
    QRect rect;  // relative to the baseline's start
    Mask mask;
  };
  std::vector<Placed> placed;
  QRect ink;
  const int em = std::max(1, font.pixelSize());
  // Room enough for any glyph of the face about its origin, for a glyph that tells no bounds.
  const QRect any_glyph(-em, -2 * em, 4 * em, 4 * em);
  const int margin = std::max(2, em / 8);
  for (const QGlyphRun& run : line.glyphRuns()) {
    const QRawFont raw = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      // Where Qt puts the glyph about the baseline's start: a whole-pixel part, and the
      // fraction the glyph is filled at.
      const QPointF at = positions[i] - QPointF(0, line.ascent());
      const QPoint whole(static_cast<int>(std::floor(at.x())),
                         static_cast<int>(std::floor(at.y())));
      const QPointF fraction = at - QPointF(whole);
      const QString key = font_key + QStringLiteral("\nglyph %1 %2 %3 %4 %5")
                                         .arg(raw.familyName(), raw.styleName())
                                         .arg(glyphs[i])
                                         .arg(fraction.x())
                                         .arg(fraction.y());
      // The glyph's bounds and a margin; ink reaching the room's edge may have been cut, and
      // the line is then filled whole.
      const QRectF bounds = raw.boundingRect(glyphs[i]).translated(fraction);
      const QRect room = bounds.isEmpty()
                             ? any_glyph
                             : bounds.toAlignedRect().adjusted(-margin, -margin, margin, margin);
      const Entry& glyph = Find(
          font, key, [&] { return room; }, std::nullopt, true,
          [&](QPainter& p, QPoint origin) {
            QGlyphRun one;
            one.setRawFont(raw);
            one.setGlyphIndexes({glyphs[i]});
            one.setPositions({QPointF(0, 0)});
            p.drawGlyphRun(QPointF(origin) + fraction, one);
          });
      if (glyph.direct) return std::nullopt;
      if (glyph.mask.size.isEmpty()) continue;
      if (!room.adjusted(1, 1, -1, -1).contains(QRect(glyph.offset, glyph.mask.size))) {
        return std::nullopt;
      }
      const QRect rect(whole + glyph.offset, glyph.mask.size);
      // Qt fills the glyphs of a line as one outline: where two share a pixel, its coverage is
      // not what either gives.
      for (const Placed& other : placed) {
        if (other.rect.intersects(rect)) return std::nullopt;
      }
      placed.push_back({rect, glyph.mask});
      ink |= rect;
    }
  }
  // A line its clip cuts (a queue row lower than its font, say) is kept as the part of the
  // whole line within the clip, if Qt fills the outline cut so; checked apart from the lines
  // the clip leaves whole.
  const bool cut = clip && !clip->contains(ink);
  const QString regime = cut ? font_key + QStringLiteral("\ncut") : font_key;
  if (cut && composed_[regime] < 0) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(ink.width());
  std::vector<uint8_t> coverage(stride * static_cast<std::size_t>(std::max(0, ink.height())), 0);
  for (const Placed& glyph : placed) {
    glyph.mask.Into(coverage,
                    static_cast<std::size_t>(glyph.rect.top() - ink.top()) * stride +
                        static_cast<std::size_t>(glyph.rect.left() - ink.left()),
                    stride);
  }
  // The shown ink, relative to the line's ink.
  const QRect shown = cut ? InkOf(coverage, stride, (ink & *clip).translated(-ink.topLeft()))
                          : QRect(QPoint(0, 0), ink.size());
  // Wholly outside its clip: rare, and left to the line filled whole.
  if (shown.isEmpty()) return std::nullopt;
  std::pair<QPoint, Mask> made{ink.topLeft() + shown.topLeft(), Mask::Of(coverage, stride, shown)};
  // (Found again: the glyphs' masks may have moved the map.)
  int& composed = composed_[regime];
  if (composed < kChecked) {
    // The first lines of a font are filled whole too, and must be the same.
    const QRect area = ink.adjusted(-em, -em, em, em);
    QImage drawn(area.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(0);
    {
      QPainter p(&drawn);
      if (clip) p.setClipRect(clip->translated(-area.topLeft()));
      p.setFont(font);
      p.setPen(QColor(0, 0, 0, 255));
      p.drawText(-area.topLeft(), text);
    }
    ++fills_;
    const QRect drawn_ink = InkOf(drawn);
    const Mask filled = Mask::Of(drawn, drawn_ink);
    if (drawn_ink.translated(area.topLeft()) != QRect(made.first, made.second.size) ||
        filled.rows != made.second.rows || filled.runs != made.second.runs) {
      composed = -1;
      return std::nullopt;
    }
    ++composed;
  }
  ++composed_lines_;
  return made;
}

void TextCache::DrawLine(QPainter& painter, QPoint baseline, const QString& text) {
  if (text.isEmpty()) return;
  const std::optional<RasterTarget> target = TargetOf(painter);
  if (!target) {
    painter.drawText(baseline, text);
    return;
  }
  const Entry& entry = FindLine(painter.font(), text, ClipAbout(painter, baseline));
  if (entry.direct) {
    painter.drawText(baseline, text);
    return;
  }
  if (entry.mask.size.isEmpty()) return;  // no ink: spaces
  Composite(*target, baseline + entry.offset, entry.mask, painter.pen().color().rgba());
}

const std::array<uint32_t, 256>& TextCache::BlendsOver(QRgb colour, QRgb background) {
  if (!over_known_ || colour != over_colour_ || background != over_background_) {
    over_known_ = true;
    over_colour_ = colour;
    over_background_ = background;
    for (uint32_t a = 0; a < 256; ++a) {
      const uint32_t s = ByteMul(colour, a);
      over_[a] = s + ByteMul(background, 255 - qAlpha(s));
    }
  }
  return over_;
}

QRegion TextCache::DrawLineOnFill(QPainter& painter, QPoint baseline, const QString& text,
                                  QRgb background, const QRegion& fill) {
  if (text.isEmpty() || qAlpha(background) != 255) return {};
  const std::optional<RasterTarget> target = TargetOf(painter);
  if (!target) return {};
  const Entry& entry = FindLine(painter.font(), text, ClipAbout(painter, baseline));
  if (entry.direct || entry.mask.size.isEmpty()) return {};
  const QPoint at = baseline + entry.offset + target->offset;
  const QRegion part = target->clip & QRect(at, entry.mask.size);
  // Every pixel written must be one the caller would have filled.
  if (!part.subtracted(fill.translated(target->offset)).isEmpty()) return {};
  const std::array<uint32_t, 256>& blends = BlendsOver(painter.pen().color().rgba(), background);
  uchar* const bits = target->image->bits();
  const qsizetype stride = target->image->bytesPerLine();
  const Mask& mask = entry.mask;
  for (const QRect& rect : part) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      const std::size_t row = static_cast<std::size_t>(y - at.y());
      WriteRow(reinterpret_cast<uint32_t*>(bits + y * stride), at.x(),
               mask.runs.data() + mask.rows[row], mask.runs.data() + mask.rows[row + 1],
               rect.left() - at.x(), rect.right() + 1 - at.x(), blends);
    }
  }
  ++blends_;
  return part.translated(-target->offset);
}

void TextCache::DrawInRect(QPainter& painter, const QRect& rect, int flags, const QString& text) {
  if (text.isEmpty()) return;
  const std::optional<RasterTarget> target = TargetOf(painter);
  if (!target) {
    painter.drawText(rect, flags, text);
    return;
  }
  const QFont& font = painter.font();
  const QFontMetrics metrics(font);
  const int em = Em(font, metrics);
  const QRect box(QPoint(0, 0), rect.size());
  const QString kind =
      QStringLiteral("rect %1 %2 %3").arg(rect.width()).arg(rect.height()).arg(flags);
  // Text that does not fit is clipped to the rectangle by drawText itself, and a line Qt
  // clips that way is not placed on the pixel grid the same way at every position: left to
  // drawText.
  if (!QRectF(box).contains(QFontMetricsF(font).boundingRect(QRectF(box), flags, text))) {
    painter.drawText(rect, flags, text);
    return;
  }
  const Entry& entry = Find(
      font, KeyOf(font, kind, text), [&] { return box.adjusted(-em, -em, em, em); },
      ClipAbout(painter, rect.topLeft()), true,
      [&](QPainter& p, QPoint at) { p.drawText(box.translated(at), flags, text); });
  if (entry.direct) {
    painter.drawText(rect, flags, text);
    return;
  }
  if (entry.mask.size.isEmpty()) return;
  Composite(*target, rect.topLeft() + entry.offset, entry.mask, painter.pen().color().rgba());
}

void TextCache::DrawText(QPainter& painter, QPoint anchor, const QString& key, const QRect& room,
                         const std::function<void(QPainter&, QPoint)>& draw) {
  const std::optional<RasterTarget> target = TargetOf(painter);
  if (!target) {
    draw(painter, anchor);
    return;
  }
  const QFont& font = painter.font();
  // A layout places its lines at fractions of a pixel from the anchor; drawn at the very
  // anchor and moved into the mask by a whole-pixel translation, its positions are the same
  // sums as on the screen.
  const Entry& entry = Find(
      font, KeyOf(font, QStringLiteral("text"), key), [&] { return room; },
      ClipAbout(painter, anchor), false,
      [&](QPainter& p, QPoint at) {
        p.translate(at - anchor);
        draw(p, anchor);
      });
  if (entry.direct) {
    draw(painter, anchor);
    return;
  }
  if (entry.mask.size.isEmpty()) return;
  Composite(*target, anchor + entry.offset, entry.mask, painter.pen().color().rgba());
}

QString FontKey(const QFont& font) {
  static std::vector<std::pair<QFont, QString>> known;
  for (const auto& [seen, key] : known) {
    if (seen == font) return key;
  }
  // The display's fonts are a dozen; more means fonts that come and go.
  if (known.size() >= 64) known.clear();
  known.emplace_back(font, font.key());
  return known.back().second;
}

TextCache& SharedTextCache() {
  // Until the backend sizes it for its windows: ten windows of 960 x 540.
  static TextCache cache(TextCache::BudgetFor(10LL * 960 * 540));
  return cache;
}

}  // namespace triage::ui
