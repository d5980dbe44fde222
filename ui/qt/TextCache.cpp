// Text rasterised once, coloured when painted.

#include "ui/qt/TextCache.h"

#include <QFontMetrics>
#include <QPen>
#include <chrono>
#include <optional>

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

// The smallest rectangle holding every non-zero pixel of an Alpha8 image; empty when none.
QRect InkOf(const QImage& mask) {
  int top = mask.height(), bottom = -1, left = mask.width(), right = -1;
  for (int y = 0; y < mask.height(); ++y) {
    const uchar* row = mask.constScanLine(y);
    int first = -1, last = -1;
    for (int x = 0; x < mask.width(); ++x) {
      if (row[x]) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    top = std::min(top, y);
    bottom = y;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  if (bottom < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

const TextCache::Entry& TextCache::Find(const QFont& font, QString key,
                                        const std::function<QRect()>& room_of,
                                        const std::optional<QRect>& clip, bool cut_ok,
                                        const std::function<void(QPainter&, QPoint)>& draw) {
  if (clip) {
    key += QStringLiteral("\nclip %1 %2 %3 %4")
               .arg(clip->left())
               .arg(clip->top())
               .arg(clip->width())
               .arg(clip->height());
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
  const QRect unclipped = room_of();
  const QRect room = clip ? unclipped & *clip : unclipped;
  auto render = [&](const QRect& area, bool clipped) {
    QImage drawn(area.size(), QImage::Format_Alpha8);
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
  Entry entry{key, room.topLeft() + ink.topLeft(), ink.isEmpty() ? QImage() : drawn.copy(ink),
              false, now};
  bytes_ += static_cast<std::size_t>(entry.mask.sizeInBytes());
  entries_.push_front(std::move(entry));
  index_[key] = entries_.begin();
  // The newest entry stays even when it alone is over the budget: it is being painted.
  while (bytes_ > budget_ && entries_.size() > 1) {
    bytes_ -= static_cast<std::size_t>(entries_.back().mask.sizeInBytes());
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  return entries_.front();
}

void TextCache::Composite(QPainter& painter, QPoint at, const QImage& mask, QRgb colour) {
  // Only what the clip lets through is coloured.
  QRect part(at, mask.size());
  if (painter.hasClipping()) part &= painter.clipBoundingRect().toAlignedRect();
  if (part.isEmpty()) return;
  const int width = part.width(), height = part.height();
  const int dx = part.left() - at.x(), dy = part.top() - at.y();
  scratch_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uchar* coverage = mask.constScanLine(y + dy) + dx;
    uint32_t* out = scratch_.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) out[x] = coverage[x] ? ByteMul(colour, coverage[x]) : 0;
  }
  const QImage coloured(reinterpret_cast<const uchar*>(scratch_.data()), width, height,
                        static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32_Premultiplied);
  painter.drawImage(part.topLeft(), coloured);
}

bool TextCache::Cacheable(const QPainter& painter) const {
  if (!enabled_) return false;
  const QFont& font = painter.font();
  const QPen& pen = painter.pen();
  // A font set in pixels, as the display sets them, is judged without its metrics: asking for
  // them would load its face at every paint, even one served from kept masks.
  const bool large = font.pixelSize() > kQtCachedGlyphPixels ||
                     (font.pixelSize() <= 0 && QFontMetrics(font).height() > kQtCachedGlyphPixels);
  return large && pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern &&
         pen.color().alpha() == 255 &&
         painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
         painter.transform().isIdentity();
}

namespace {

// The key of a mask: the font, the kind of drawing and its parameters, the text.
QString KeyOf(const QFont& font, const QString& kind, const QString& text) {
  QString key = font.key();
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

void TextCache::DrawLine(QPainter& painter, QPoint baseline, const QString& text) {
  if (text.isEmpty()) return;
  if (!Cacheable(painter)) {
    painter.drawText(baseline, text);
    return;
  }
  const QFont& font = painter.font();
  auto room = [&] {
    const QFontMetrics metrics(font);
    const int em = Em(font, metrics);
    return QRect(-em, -metrics.ascent() - em, metrics.horizontalAdvance(text) + 2 * em,
                 metrics.height() + 2 * em);
  };
  const Entry& entry =
      Find(font, KeyOf(font, QStringLiteral("line"), text), room, ClipAbout(painter, baseline),
           true, [&](QPainter& p, QPoint at) { p.drawText(at, text); });
  if (entry.direct) {
    painter.drawText(baseline, text);
    return;
  }
  if (entry.mask.isNull()) return;  // no ink: spaces
  Composite(painter, baseline + entry.offset, entry.mask, painter.pen().color().rgba());
}

void TextCache::DrawInRect(QPainter& painter, const QRect& rect, int flags, const QString& text) {
  if (text.isEmpty()) return;
  if (!Cacheable(painter)) {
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
  if (entry.mask.isNull()) return;
  Composite(painter, rect.topLeft() + entry.offset, entry.mask, painter.pen().color().rgba());
}

void TextCache::DrawText(QPainter& painter, QPoint anchor, const QString& key, const QRect& room,
                         const std::function<void(QPainter&, QPoint)>& draw) {
  if (!Cacheable(painter)) {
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
  if (entry.mask.isNull()) return;
  Composite(painter, anchor + entry.offset, entry.mask, painter.pen().color().rgba());
}

TextCache& SharedTextCache() {
  // A few MiB: the lines of ten windows' pages at full-HD tile sizes.
  static TextCache cache(4 << 20);
  return cache;
}

}  // namespace triage::ui
