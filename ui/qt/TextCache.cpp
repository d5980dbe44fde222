// Text rasterised once, coloured when painted.

#include "ui/qt/TextCache.h"

#include <QFontMetrics>
#include <QPen>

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

const TextCache::Entry& TextCache::Find(const QFont& font, const QString& text) {
  QString key = font.key();
  key += QChar(0);
  key += text;
  if (auto known = index_.find(key); known != index_.end()) {
    entries_.splice(entries_.begin(), entries_, known->second);
    return *known->second;
  }
  // The ink of a line lies within its advance and the font's height, give or take what a
  // glyph reaches beyond its box (italic overhang, accents); an em all round holds it.
  const QFontMetrics metrics(font);
  const int em = std::max(1, font.pixelSize() > 0 ? font.pixelSize() : metrics.height());
  const QRect room(-em, -metrics.ascent() - em, metrics.horizontalAdvance(text) + 2 * em,
                   metrics.height() + 2 * em);
  QImage drawn(room.size(), QImage::Format_Alpha8);
  drawn.fill(0);
  {
    QPainter p(&drawn);
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 255));
    p.drawText(QPoint(-room.left(), -room.top()), text);
  }
  ++fills_;
  const QRect ink = InkOf(drawn);
  Entry entry{key, room.topLeft() + ink.topLeft(), ink.isEmpty() ? QImage() : drawn.copy(ink)};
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
  const int width = mask.width(), height = mask.height();
  scratch_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uchar* coverage = mask.constScanLine(y);
    uint32_t* out = scratch_.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) out[x] = coverage[x] ? ByteMul(colour, coverage[x]) : 0;
  }
  const QImage coloured(reinterpret_cast<const uchar*>(scratch_.data()), width, height,
                        static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32_Premultiplied);
  painter.drawImage(at, coloured);
}

void TextCache::DrawLine(QPainter& painter, QPoint baseline, const QString& text) {
  const QFont& font = painter.font();
  const QPen& pen = painter.pen();
  const QColor colour = pen.color();
  const bool large =
      QFontMetrics(font).height() > kQtCachedGlyphPixels || font.pixelSize() > kQtCachedGlyphPixels;
  if (text.isEmpty()) return;
  if (!large || pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern ||
      colour.alpha() != 255 || painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
      !painter.transform().isIdentity()) {
    painter.drawText(baseline, text);
    return;
  }
  const Entry& entry = Find(font, text);
  if (entry.mask.isNull()) return;  // no ink: spaces
  Composite(painter, baseline + entry.offset, entry.mask, colour.rgba());
}

TextCache& SharedTextCache() {
  // A few MiB: the lines of ten windows' pages at full-HD tile sizes.
  static TextCache cache(4 << 20);
  return cache;
}

}  // namespace triage::ui
