#pragma once
// Text rasterised once: the coverage of each line kept at one byte a pixel, shared by every
// window, and coloured when it is painted.

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/qt/RasterTarget.h"

namespace triage::ui {

// Qt's raster engine keeps glyph images only up to 64 pixels and fills the outline of every
// larger glyph at each paint; the display's fonts are larger, and the same few lines (请进,
// 请稍候, digits and 号) come back on every page of every window. This cache fills a line's
// outlines once, into a coverage mask the size of the line's ink, and blends the mask in the
// pen's colour straight into the image the painter paints on, with the very arithmetic Qt
// uses for a solid fill, so the picture is the same as drawText's. Least recently painted
// masks go once the budget is passed. One per process, used from the GUI thread only.
class TextCache {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` tells the time (the steady clock unless a test sets its own).
  explicit TextCache(std::size_t budget_bytes, std::function<Clock::time_point()> now = Clock::now)
      : budget_(budget_bytes), now_(std::move(now)) {}

  // Paints `text` with `painter`'s font and pen as painter.drawText(baseline, text) does.
  // Text in fonts Qt keeps glyph images for, or in a pen that is not an opaque solid colour,
  // under a clip that is not one rectangle of whole pixels, or painted other than by Qt's
  // raster engine on a 32-bit image at a whole-pixel offset (a widget's backing store, a
  // QImage or QPixmap), is left to drawText itself.
  void DrawLine(QPainter& painter, QPoint baseline, const QString& text);
  // Paints `text` as filling `fill` (the painter's coordinates) in the opaque `background`
  // and then DrawLine(painter, baseline, text) would, but writes each pixel of the line's kept
  // mask once: the background where the line has no ink. Returns the part of `fill` it painted
  // (the mask's rectangle within the painter's clip), which the caller then leaves out of its
  // fill; empty, having painted nothing, when the line is not painted from a kept mask or its
  // visible part is not all within `fill`.
  QRegion DrawLineOnFill(QPainter& painter, QPoint baseline, const QString& text, QRgb background,
                         const QRegion& fill);
  // Where DrawLine(painter, baseline, text) puts ink, for a painter in `font` whose clip is
  // `clip` (the painter's coordinates): the rectangle of the line's kept mask, made now when it
  // is not kept yet; empty for a line without ink. None when DrawLine would leave the line to
  // drawText (small fonts, the cache off or full): the caller then reckons with the ink
  // anywhere drawText may put it.
  std::optional<QRect> LineInk(const QFont& font, QPoint baseline, const QString& text,
                               const QRect& clip);
  // Paints `text` as painter.drawText(rect, flags, text) does, under the same conditions.
  void DrawInRect(QPainter& painter, const QRect& rect, int flags, const QString& text);
  // Paints what `draw(painter, anchor)` paints in the painter's font and pen, where `draw`
  // paints text only, depends on nothing but `key` and the font, and keeps its ink within
  // `room` (relative to `anchor`): a laid-out paragraph, say.
  void DrawText(QPainter& painter, QPoint anchor, const QString& key, const QRect& room,
                const std::function<void(QPainter&, QPoint)>& draw);

  // Makes `budget_bytes` the budget; masks beyond it go at once, least recently painted first.
  void SetBudget(std::size_t budget_bytes);
  // The budget for windows of `window_pixels` pixels in all: 0.4 bytes a pixel of window,
  // about three times what the lines shown at once take, and from 1 to 8 MiB. It follows the
  // windows because a fixed budget large enough for full-HD windows would be many times what
  // quarter-HD windows show.
  static std::size_t BudgetFor(long long window_pixels);
  // Off, every text is painted by Qt itself and nothing is kept or looked up: the reference
  // picture the cached one must equal. On by default.
  void SetEnabled(bool on) { enabled_ = on; }
  bool Enabled() const { return enabled_; }

  // Bytes of coverage kept and masks kept; fills done so far (a line painted from its kept
  // mask is not filled again).
  std::size_t Bytes() const { return bytes_; }
  std::size_t Count() const { return entries_.size(); }
  std::size_t Fills() const { return fills_; }
  // Texts painted from kept masks.
  std::size_t Blends() const { return blends_; }
  // Lines whose masks were made of their glyphs' kept masks, not filled whole.
  std::size_t Composed() const { return composed_lines_; }

  // Glyphs at most this many pixels high are kept as images by Qt itself.
  static constexpr int kQtCachedGlyphPixels = 64;

 private:
  // Coverage of a line's ink, run-length coded row by row: a line is mostly runs of no and of
  // full coverage, with a pixel or two of partial coverage along the edges of its strokes.
  // Each row is a list of segments: a byte counting pixels of no coverage, a byte counting
  // pixels of full coverage, a byte n counting pixels of partial coverage and their n bytes.
  struct Mask {
    QSize size;
    std::vector<uint32_t> rows;  // where each row's segments start in `runs`, and the end
    std::vector<uint8_t> runs;
    // Codes the coverage of `image` within `area`: the alpha of its pixels
    // (Format_ARGB32_Premultiplied).
    static Mask Of(const QImage& image, const QRect& area);
    // Codes the bytes of `coverage` (rows of `stride` bytes) within `area`.
    static Mask Of(const std::vector<uint8_t>& coverage, std::size_t stride, const QRect& area);
    // Adds its coverage to `coverage` (rows of `stride` bytes) with its top-left corner at
    // byte `at`: for masks that share no pixel.
    void Into(std::vector<uint8_t>& coverage, std::size_t at, std::size_t stride) const;
    std::size_t Bytes() const { return rows.capacity() * sizeof(uint32_t) + runs.capacity(); }
  };
  struct Entry {
    QString key;
    QPoint offset;           // of the mask's top-left corner from the baseline's start
    Mask mask;               // empty when the text has no ink
    bool direct;             // cut by its clip, or not kept: painted by Qt each time
    Clock::time_point used;  // last painted
  };
  // Whether the painter's state lets a kept mask stand for drawText.
  bool Cacheable(const QPainter& painter) const;
  // The target of a painter that lets a kept mask stand for drawText, or none.
  std::optional<RasterTarget> TargetOf(const QPainter& painter) const;
  // The mask of what `draw` paints with the painter's font about an anchor (given to it in the
  // mask's coordinates), within `room` and under `clip` (both relative to the anchor), kept
  // under `key` and the clip. Unless `cut_ok`, ink that the clip cuts makes an entry marked
  // direct instead.
  // `room_of` gives the room; it is asked only when the mask is not kept yet.
  // `compose`, when given, may make the mask instead of `draw` (its offset from the anchor).
  const Entry& Find(const QFont& font, QString key, const std::function<QRect()>& room_of,
                    const std::optional<QRect>& clip, bool cut_ok,
                    const std::function<void(QPainter&, QPoint)>& draw,
                    const std::function<std::optional<std::pair<QPoint, Mask>>()>& compose = {});
  // Drops the least recently painted masks while the kept ones pass the budget, keeping at
  // least the `keep` most recent.
  void EvictOverBudget(std::size_t keep);
  // Blends `mask` at `at` (the painter's coordinates) in `colour`, as Qt blends the solid fill
  // of the text.
  void Composite(const RasterTarget& target, QPoint at, const Mask& mask, QRgb colour);

  // The kept mask of the line `text` in `font` under `clip` (relative to the baseline's
  // start; see Find).
  const Entry& FindLine(const QFont& font, const QString& text, const std::optional<QRect>& clip);
  // Whether text in `font` is kept as masks at all (Qt keeps small glyphs itself).
  bool KeepsFont(const QFont& font) const;
  // The mask of the line `text` in `font` made of the kept masks of its glyphs, where Qt would
  // fill the very same pixels: no two glyphs share a pixel, and what `clip` (relative to the
  // baseline's start) cuts off is left out. Its offset is from the baseline's start.
  std::optional<std::pair<QPoint, Mask>> ComposeLine(const QFont& font, const QString& text,
                                                     const std::optional<QRect>& clip);
  // What Composite writes for each coverage over `background` (BYTE_MUL(colour, a) +
  // BYTE_MUL(background, 255 - a)), for the last pair asked.
  const std::array<uint32_t, 256>& BlendsOver(QRgb colour, QRgb background);

  // A mask not painted for this long may make room for another line. Longer than a page
  // rotation at short intervals, where lines come back within seconds; a rotation slower
  // than this fills its lines again at most once a turn.
  static constexpr std::chrono::seconds kStale{20};

  std::size_t budget_;
  std::function<Clock::time_point()> now_;
  bool enabled_ = true;
  std::size_t bytes_ = 0;
  std::size_t fills_ = 0;
  std::size_t blends_ = 0;
  std::size_t composed_lines_ = 0;
  std::list<Entry> entries_;  // most recently painted first
  std::unordered_map<QString, std::list<Entry>::iterator> index_;
  const Entry uncached_{{}, {}, {}, true, {}};  // what Find gives for text it does not keep
  // Lines made of glyphs so far per font, each checked against the line filled whole while
  // few; fonts where one differed (-1) have their lines filled whole.
  std::unordered_map<QString, int> composed_;
  static constexpr int kChecked = 3;
  // BlendsOver, for over_colour_ over over_background_ (once over_known_).
  bool over_known_ = false;
  QRgb over_colour_ = 0, over_background_ = 0;
  std::array<uint32_t, 256> over_{};
};

// font.key(), remembered for the fonts met so far (a shared copy): QFont::key formats every
// property of the font at each call, and the display asks for the keys of the same few fonts
// at every paint. GUI thread only.
QString FontKey(const QFont& font);

// The process's cache, a few MiB (BudgetFor the windows the backend shows).
TextCache& SharedTextCache();

}  // namespace triage::ui
