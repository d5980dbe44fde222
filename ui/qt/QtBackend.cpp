// The qt backend: window widgets painting the component tree, Qt timers, modal boxes and
// picture decoding through QImage.

#include "ui/qt/QtBackend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/files.h"
#include "ui/Application.h"
#include "ui/Headless.h"
#include "ui/TextLayout.h"
#include "ui/qt/QtGrab.h"
#include "ui/qt/SmoothScale.h"

extern "C" {
#include <xcb/xcb.h>
}
#include "ui/qt/TextCache.h"

namespace triage::ui {
namespace {

QString ToQString(std::string_view gbk) {
  return QString::fromStdU16String(GbkToUtf16(gbk));
}

QColor ToQColor(Rgb rgb) {
  return QColor(rgb.red, rgb.green, rgb.blue);
}

// A decoded picture. An opaque one of 32-bit pixels (what Qt decodes a BMP or colour JPEG to)
// is kept at three bytes a pixel: the photos stay in memory while they are shown and a while
// after, and are drawn from only when a page with them is docked.
class QtPicture : public Picture {
 public:
  explicit QtPicture(QImage image)
      : packed_(image.format() == QImage::Format_RGB32), image_(std::move(image)) {
    if (packed_) image_.convertTo(QImage::Format_RGB888);
  }
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  bool HasAlpha() const { return image_.hasAlphaChannel(); }
  // Paints the picture stretched over `box` with smoothing, as drawImage paints the pixels as
  // decoded; straight from the kept pixels where it can.
  void Paint(QPainter& painter, const QRect& box) const {
    if (DrawSmoothScaled(painter, box, image_)) return;
    painter.drawImage(box, packed_ ? image_.convertToFormat(QImage::Format_RGB32) : image_);
  }

 private:
  bool packed_;
  QImage image_;
};

// The em box of the face that draws Chinese text in `font` (the font itself, or the face Qt
// falls back to for Chinese): its typographic ascent and descent (OS/2 sTypoAscender and
// sTypoDescender, which CJK faces set to their ideographic em box), else its ascent and
// descent. Asked once per font: painting comes back to the same few.
struct EmBox {
  double ascent = 0;
  double descent = 0;
};

EmBox ChineseEmBox(const QFont& font) {
  static std::map<QString, EmBox> known;
  const QString key = FontKey(font);
  if (auto found = known.find(key); found != known.end()) return found->second;
  QTextLayout layout(QString::fromUtf8("国"), font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  const QRawFont raw = runs.isEmpty() ? QRawFont::fromFont(font) : runs.front().rawFont();
  EmBox box{raw.ascent(), raw.descent()};
  const QByteArray os2 = raw.fontTable("OS/2");
  if (os2.size() >= 72) {
    auto int16_at = [&](int at) {
      return static_cast<int16_t>(static_cast<uint8_t>(os2[at]) << 8 |
                                  static_cast<uint8_t>(os2[at + 1]));
    };
    const int ascender = int16_at(68);
    const int descender = int16_at(70);
    if (ascender > 0 && descender <= 0) box = {double(ascender), double(-descender)};
  }
  known.emplace(key, box);
  return box;
}

// The Qt font for a designer's font. The font database is asked once per family; painting
// comes back to the same few.
QFont MakeFont(const Font& font) {
  static std::map<std::string, QString> resolved;
  auto known = resolved.find(font.family);
  if (known == resolved.end()) {
    std::string family = ResolveFontFamily(font.family, [](std::string_view utf8) {
      return QFontDatabase::hasFamily(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
    });
    known = resolved.emplace(font.family, QString::fromStdString(family)).first;
  }
  QFont q;
  if (!known->second.isEmpty()) q.setFamily(known->second);
  // Points at 96 dots per inch, as the original screens are set up.
  q.setPixelSize(FontPixelSize(font));
  q.setBold(font.bold);
  return q;
}

// One line of a text as laid out for painting: its text, the start of its baseline relative to
// the top-left corner of the control's rectangle, and its advance.
struct LabelLine {
  QString text;
  QPoint baseline;
  int advance;
};

// A text control's caption as it is painted in an area of `size`: the font at the em FitText
// gives it there, and its lines (the greeting's wrapped), each centred on its own, one em
// apart, up to the first line that starts below the area.
struct LaidOutText {
  QFont font;
  std::vector<LabelLine> lines;
};

// The advance and ink of `text` in `font` (see LineMeasure), its em box placed as painting
// places it.
LineMeasure MeasureQtLine(const QFont& font, std::u16string_view text) {
  const int em = font.pixelSize();
  const EmBox box = ChineseEmBox(font);
  const QFontMetrics metrics(font);
  const QString q = QString::fromStdU16String(std::u16string(text));
  LineMeasure m;
  m.advance = metrics.horizontalAdvance(q);
  const QRect ink = metrics.tightBoundingRect(q);
  if (!ink.isEmpty() && !q.trimmed().isEmpty()) {
    const int baseline = LineBaseline(0, em, box.ascent, box.descent);
    m.ink_left = ink.left();
    m.ink_right = ink.right() + 1;
    m.ink_top = baseline + ink.top();
    m.ink_bottom = baseline + ink.bottom() + 1;
  }
  return m;
}

// Kept per kind, caption, font and size: measuring the lines at every paint cost more than
// blending their kept ink, and the same pages come back again and again. With the text cache
// off, laid out afresh and nothing kept: the reference the kept layouts must equal. The result
// stays valid until the next call.
const LaidOutText& LayOutText(const TextControl& control, QSize size) {
  const QFont asked = MakeFont(control.GetFont());
  const bool wraps = control.Kind() == ControlKind::kRichEdit;
  auto lay_out = [&] {
    LaidOutText laid;
    const FittedText fitted = FitText(control.Caption(), wraps, asked.pixelSize(), size.width(),
                                      size.height(), [&](int em, std::u16string_view text) {
                                        QFont font = asked;
                                        font.setPixelSize(em);
                                        return MeasureQtLine(font, text);
                                      });
    laid.font = asked;
    laid.font.setPixelSize(fitted.em);
    const int em = fitted.em;
    const EmBox box = ChineseEmBox(laid.font);
    const QFontMetrics metrics(laid.font);
    for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
      const int top = LineTop(0, em, int(i));
      if (top > size.height() - 1) break;
      QString text = QString::fromStdU16String(fitted.lines[i]);
      const int advance = metrics.horizontalAdvance(text);
      laid.lines.push_back(
          {std::move(text),
           QPoint((size.width() - advance) / 2, LineBaseline(top, em, box.ascent, box.descent)),
           advance});
    }
    return laid;
  };
  if (!SharedTextCache().Enabled()) {
    static LaidOutText fresh;
    fresh = lay_out();
    return fresh;
  }
  using Key = std::tuple<bool, std::string, QString, int, int>;
  static std::map<Key, LaidOutText> known;
  Key key{wraps, control.Caption(), FontKey(asked), size.width(), size.height()};
  if (auto found = known.find(key); found != known.end()) return found->second;
  // The captions of ten windows' pages are a few hundred; more means captions that come and
  // go (a queue's names), and the layouts kept start afresh rather than grow without end.
  if (known.size() >= 1024) known.clear();
  return known.emplace(std::move(key), lay_out()).first->second;
}

// Where the text of `control`, painted in `rect`, may put ink: every line's box (its advance
// wide and one em high, as laid out for painting) joined with the bounds of its glyphs' ink in
// the faces that draw them, widened by a quarter em on each side against anything those bounds
// miss (antialiasing, hinting, a bold made up from a regular face). Not clipped to `rect`.
QRegion InkFootprint(const TextControl& control, const QRect& rect) {
  const LaidOutText& laid = LayOutText(control, rect.size());
  const int em = laid.font.pixelSize();
  const int margin = std::max(2, (em + 3) / 4);
  const EmBox box = ChineseEmBox(laid.font);
  const QFontMetrics metrics(laid.font);
  QRegion ink;
  for (const LabelLine& line : laid.lines) {
    if (line.text.isEmpty()) continue;
    const QPoint at = rect.topLeft() + line.baseline;
    const QRect advance_box(at.x(), at.y() - LineBaseline(0, em, box.ascent, box.descent),
                            line.advance, em);
    ink += (advance_box | metrics.boundingRect(line.text).translated(at))
               .adjusted(-margin, -margin, margin, margin);
  }
  return ink;
}

// The one line with text of a label's caption laid out in an area of `size` (see LayOutText),
// and the font it is drawn in; null when it has none or more than one. Valid until the next
// layout.
const LabelLine* OnlyLine(const TextControl& control, QSize size, QFont* font) {
  if (control.Kind() != ControlKind::kLabel) return nullptr;
  const LaidOutText& laid = LayOutText(control, size);
  const LabelLine* only = nullptr;
  for (const LabelLine& line : laid.lines) {
    if (line.text.isEmpty()) continue;
    if (only) return nullptr;
    only = &line;
  }
  if (only) *font = laid.font;
  return only;
}

// Where a label of one line painted in `rect` under the painter's clip `clip` puts ink: its kept
// mask's rectangle (the mask made now when not kept yet, as the paint would make it). None for
// other texts, and for a line the text cache leaves to Qt: InkFootprint stands for those.
std::optional<QRect> ExactLineInk(const TextControl& control, const QRect& rect,
                                  const QRect& clip) {
  QFont font;
  const LabelLine* only = OnlyLine(control, rect.size(), &font);
  if (!only) return std::nullopt;
  return SharedTextCache().LineInk(font, rect.topLeft() + only->baseline, only->text, clip);
}

// Panels, labels and rich-text areas fill every pixel of their rectangle, and so does a picture
// box showing a picture without transparency: the picture is stretched over the whole box. An
// empty box, or one whose picture has transparency, shows its parent.
bool Opaque(const Control& control) {
  if (!control.Visible() || control.Width() <= 0 || control.Height() <= 0) return false;
  if (control.Kind() != ControlKind::kImage) return true;
  const auto& picture = static_cast<const ui::Image&>(control).GetPicture();
  return picture && !static_cast<const QtPicture&>(*picture).HasAlpha();
}

QRect RectOf(const Control& control, QPoint origin) {
  Rect b = control.Bounds();
  return QRect(origin.x() + b.left, origin.y() + b.top, b.width, b.height);
}

// The part of `area` that the opaque controls of `children` (placed relative to `origin`) leave
// showing: every pixel of an opaque child is painted over by it (or by what covers it in
// turn), so filling only the rest gives the same picture without painting those pixels twice.
QRegion UncoveredByChildren(const QRect& area, const std::vector<Control*>& children,
                            QPoint origin) {
  QRegion rest(area);
  for (const Control* child : children) {
    if (!Opaque(*child)) continue;
    rest -= RectOf(*child, origin);
    if (rest.isEmpty()) break;
  }
  return rest;
}

// Whether an opaque sibling above `z_order[i]` covers it entirely: a page panel docked to fill
// hides the greeting under it, and painting what is hidden is most of a page change's cost.
bool HiddenByLaterSibling(const std::vector<Control*>& z_order, std::size_t i) {
  const QRect rect = RectOf(*z_order[i], {});
  for (std::size_t j = i + 1; j < z_order.size(); ++j) {
    if (Opaque(*z_order[j]) && RectOf(*z_order[j], {}).contains(rect)) return true;
  }
  return false;
}

// The drawing of one window's tree, shared by the widget's paint and the snapshot. Nothing is
// painted that a later, opaque part paints over completely; the picture is the same.
class Painter {
 public:
  // Paints what lies in `area` (window coordinates); the painter's clip keeps the rest as it
  // was. An empty area paints the whole window.
  Painter(QPainter& painter, const Window& window, const QRegion& area = {})
      : p_(painter), window_(window), area_(area) {}

  void PaintWindow() {
    window_.Layout();
    Rect client = window_.ClientRect();
    const QRect area(0, 0, client.width, client.height);
    Fill(UncoveredByChildren(area, window_.ZOrder(), {}), Resolve(window_.GetColor()));
    PaintChildren(window_.ZOrder(), 0, 0);
    if (window_.HasFrame()) PaintFrame(client.width, client.height);
  }

 private:
  QColor Resolve(Color color) const { return ToQColor(window_.App().ResolveColor(color)); }

  // Fills the part of `region` within the area to paint: a solid fill outside it would be
  // clipped away pixel by pixel.
  void Fill(QRegion region, const QColor& colour) {
    if (!area_.isEmpty()) region &= area_;
    for (const QRect& rect : region) p_.fillRect(rect, colour);
  }

  void PaintControl(const Control& control, int origin_x, int origin_y) {
    Rect b = control.Bounds();
    if (!control.Visible() || b.width <= 0 || b.height <= 0) return;
    QRect rect(origin_x + b.left, origin_y + b.top, b.width, b.height);
    // Children lie within their parent's rectangle (it clips them): nothing of this control
    // shows outside it.
    if (!area_.isEmpty() && !area_.intersects(rect)) return;
    p_.save();
    p_.setClipRect(rect, Qt::IntersectClip);
    switch (control.Kind()) {
      case ControlKind::kPanel:
        Fill(UncoveredByChildren(rect, control.ZOrder(), rect.topLeft()),
             Resolve(control.GetColor()));
        break;
      case ControlKind::kLabel:
      case ControlKind::kRichEdit: {
        const auto& text = static_cast<const TextControl&>(control);
        const QColor colour = Resolve(control.GetColor());
        QRegion fill = UncoveredByChildren(rect, control.ZOrder(), rect.topLeft());
        if (!area_.isEmpty()) fill &= area_;
        const bool written =
            control.Kind() == ControlKind::kLabel && PaintLineOnFill(text, rect, colour, fill);
        Fill(fill, colour);
        if (!written) PaintText(text, rect);
        break;
      }
      case ControlKind::kImage:
        if (const auto& picture = static_cast<const ui::Image&>(control).GetPicture()) {
          // Smoothed to the box straight into the window, and only by a paint that reaches
          // the box: a photo is painted when its page is docked or it changed, not at the
          // page changes that leave it be. A scaled copy kept for the next docking would cost
          // the box's pixels per photo, for every window.
          p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
          static_cast<const QtPicture&>(*picture).Paint(p_, rect);
        }
        break;
    }
    PaintChildren(control.ZOrder(), rect.left(), rect.top());
    p_.restore();
  }

  void PaintChildren(const std::vector<Control*>& z_order, int origin_x, int origin_y) {
    for (std::size_t i = 0; i < z_order.size(); ++i) {
      if (!HiddenByLaterSibling(z_order, i)) PaintControl(*z_order[i], origin_x, origin_y);
    }
  }

  void PaintText(const TextControl& control, const QRect& rect) {
    const LaidOutText& laid = LayOutText(control, rect.size());
    p_.setFont(laid.font);
    p_.setPen(Resolve(control.GetFont().color));
    if (control.Kind() == ControlKind::kRichEdit) {
      // The greeting, laid out and filled once per caption, font and size of the area: the
      // text cache keeps it. The lines are copied: the layout's storage is reused by the next.
      const int em = laid.font.pixelSize();
      const QString caption = ToQString(control.Caption());
      const QString key = QStringLiteral("greeting %1 %2\n").arg(rect.width()).arg(rect.height());
      const std::vector<LabelLine> lines = laid.lines;
      auto draw = [&](QPainter& p, QPoint at) {
        for (const LabelLine& line : lines) p.drawText(at + line.baseline, line.text);
      };
      SharedTextCache().DrawText(p_, rect.topLeft(), key + caption,
                                 QRect(-em, -em, rect.width() + 2 * em, rect.height() + 2 * em),
                                 draw);
      return;
    }
    for (const LabelLine& line : laid.lines) {
      SharedTextCache().DrawLine(p_, rect.topLeft() + line.baseline, line.text);
    }
  }

  // A label of one line painted from its kept mask writes the pixels of the mask's rectangle
  // once, its background included, instead of filling them and blending the line over them.
  // Whether it did; what it painted is then taken out of `fill`.
  bool PaintLineOnFill(const TextControl& control, const QRect& rect, const QColor& colour,
                       QRegion& fill) {
    QFont font;
    const LabelLine* only = OnlyLine(control, rect.size(), &font);
    if (!only) return false;
    p_.setFont(font);
    p_.setPen(Resolve(control.GetFont().color));
    const QRegion written = SharedTextCache().DrawLineOnFill(p_, rect.topLeft() + only->baseline,
                                                             only->text, colour.rgba(), fill);
    if (written.isEmpty()) return false;
    fill -= written;
    return true;
  }

  void PaintFrame(int width, int height) {
    // The 6-pixel pen is centred on the outline, so its inner half shows.
    const int inside = Window::kFramePen / 2;
    QColor color = Resolve(window_.FrameColor());
    p_.fillRect(QRect(0, 0, width, inside), color);
    p_.fillRect(QRect(0, height - inside, width, inside), color);
    p_.fillRect(QRect(0, 0, inside, height), color);
    p_.fillRect(QRect(width - inside, 0, inside, height), color);
  }

  QPainter& p_;
  const Window& window_;
  QRegion area_;
};

// What one control painted last: where, and everything its pixels depend on.
struct PaintedControl {
  QRect rect;  // in the window; empty when the control is not shown
  const Control* parent = nullptr;
  std::size_t z = 0;  // place among its siblings, bottom to top
  Rgb colour;
  std::string caption;
  Font font;
  Rgb text_colour;
  const Picture* picture = nullptr;
  bool operator==(const PaintedControl&) const = default;
};

// What the window as a whole painted last.
struct PaintedWindow {
  QSize size;
  Rgb colour;
  bool frame = false;
  Rgb frame_colour;
  bool operator==(const PaintedWindow&) const = default;
};

// The parts of a window whose pixels may differ from what was painted last. Each picture is
// seen as the painter paints it: fills (the window's, then every shown panel, label and
// rich-text area, a rectangle cut by its parents, in one colour) and, over its own fill, the
// details of a control: the ink of its text (within InkFootprint) or its picture. A pixel
// whose topmost fill has the same colour and that shows the same details, each unchanged and in
// the same order, is painted the same. So damaged are:
//  - where the colour of the topmost fill changed (a page of another colour docked, a label
//    moved over a sibling of another colour);
//  - where a detail shows in one picture only, or changed (its control's caption, font,
//    colours, place, picture);
//  - the rectangles, before and after, of a control that moved among its siblings (raised,
//    lowered, given another parent): what shows above what may have changed within them.
// A page docked over a background of its own colour thus damages the ink of the texts that
// went and came and its photo, not the whole page.
class Damage {
 public:
  // The region to repaint for what changed since the last call (everything the first time).
  QRegion Collect(const Window& window) {
    window.Layout();
    const Rect client = window.ClientRect();
    const Application& app = window.App();
    const QRect whole_rect(0, 0, client.width, client.height);
    PaintedWindow whole{whole_rect.size(), app.ResolveColor(window.GetColor()), window.HasFrame(),
                        app.ResolveColor(window.FrameColor())};
    ops_.clear();
    ops_.push_back({nullptr, whole_rect, Pack(whole.colour), {}});
    for (auto& [control, seen] : seen_) seen.visited = false;
    bool changed = !(whole == window_);
    Walk(window.ZOrder(), nullptr, {}, whole_rect, std::nullopt, true, app, changed);
    for (const auto& [control, seen] : seen_) changed = changed || !seen.visited;
    if (!changed) return {};
    for (auto& [control, seen] : seen_) seen.details_before = std::exchange(seen.details, {});
    Colours colours = Cover(ops_);
    QRegion damage = Differing(colours_, colours);
    for (auto it = seen_.begin(); it != seen_.end();) {
      Seen& seen = it->second;
      // Text or a photo cut by another clip may show other pixels also where it showed
      // before: Qt fills an outline a clip cuts in another way, and smooths a span from where
      // the clip starts it.
      const bool recut = seen.clip != seen.clip_before;
      damage += seen.restyled || recut ? seen.details_before.united(seen.details)
                                       : seen.details_before.xored(seen.details);
      if (seen.moved) damage += QRegion(seen.clip_before).united(seen.clip);
      it = seen.visited ? std::next(it) : seen_.erase(it);
    }
    if (!(whole == window_)) damage = whole_rect;
    window_ = whole;
    colours_ = std::move(colours);
    return damage;
  }

 private:
  // One control as the last picture showed it, and what changed in it since the one before.
  struct Seen {
    PaintedControl state;
    QRect clip;            // the part of its rectangle its parents let show; empty when not shown
    QRegion details;       // what shows of its ink or picture: not under a later fill
    bool visited = false;  // met in this picture
    bool restyled = true;  // its state changed (or it is new)
    bool moved = false;    // it changed parent or place among its siblings
    QRect clip_before;
    QRegion details_before;
    // The footprint of its text about its rectangle's corner, for the caption and font of
    // `state` at `ink_size`: laying text out costs more than all the rest, and a page docked
    // again brings the same. Cleared when the caption or the font changes.
    bool inked = false;
    QSize ink_size;
    QRegion ink;
  };
  // A fill (`seen` null) or the details of a control, in painting order.
  struct Op {
    Seen* seen;
    QRect clip;
    uint32_t colour;
    QRegion details;
  };
  // The parts of the picture whose topmost fill has each colour.
  using Colours = std::vector<std::pair<uint32_t, QRegion>>;

  static uint32_t Pack(Rgb rgb) { return uint32_t(rgb.red) << 16 | rgb.green << 8 | rgb.blue; }

  // Records every control of `z_order` as it is now and its fill and details in ops_, in the
  // order the painter paints them. `changed` becomes true when one differs from what was seen.
  // `painter_clip` is the clip the painter paints the parent's children under (none for the
  // window's): the parents' rectangles, not cut by the window.
  void Walk(const std::vector<Control*>& z_order, const Control* parent, QPoint origin,
            const QRect& parent_clip, const std::optional<QRect>& painter_clip, bool shown,
            const Application& app, bool& changed) {
    for (std::size_t z = 0; z < z_order.size(); ++z) {
      const Control& control = *z_order[z];
      const QRect rect = RectOf(control, origin);
      const QRect own_clip = painter_clip ? painter_clip->intersected(rect) : rect;
      // The painter leaves out a hidden or empty control with everything in it.
      const bool painted = shown && control.Visible() && !rect.isEmpty();
      PaintedControl now{painted ? rect : QRect(),
                         parent,
                         z,
                         app.ResolveColor(control.GetColor()),
                         {},
                         {},
                         {},
                         nullptr};
      const bool text =
          control.Kind() == ControlKind::kLabel || control.Kind() == ControlKind::kRichEdit;
      if (text) {
        const auto& text_control = static_cast<const TextControl&>(control);
        now.caption = text_control.Caption();
        now.font = text_control.GetFont();
        now.text_colour = app.ResolveColor(now.font.color);
      } else if (control.Kind() == ControlKind::kImage) {
        now.picture = static_cast<const ui::Image&>(control).GetPicture().get();
      }
      auto [it, fresh] = seen_.try_emplace(&control);
      Seen& seen = it->second;
      seen.visited = true;
      seen.restyled = fresh || !(seen.state == now);
      seen.moved = !fresh && (seen.state.parent != now.parent || seen.state.z != now.z);
      seen.clip_before = seen.clip;
      seen.clip = painted ? rect.intersected(parent_clip) : QRect();
      if (seen.restyled) {
        if (seen.state.caption != now.caption || !(seen.state.font == now.font)) {
          seen.inked = false;
        }
        seen.state = std::move(now);
      }
      if (seen.restyled || seen.clip != seen.clip_before) changed = true;
      if (!seen.clip.isEmpty()) {
        if (control.Kind() != ControlKind::kImage) {
          ops_.push_back({nullptr, seen.clip, Pack(seen.state.colour), {}});
        }
        const auto* text_control = text ? static_cast<const TextControl*>(&control) : nullptr;
        std::optional<QRect> exact;
        if (text_control && !seen.state.caption.empty()) {
          exact = ExactLineInk(*text_control, rect, own_clip);
        }
        if (exact) {
          ops_.push_back({&seen, {}, 0, QRegion(*exact).intersected(seen.clip)});
        } else if (text && !seen.state.caption.empty()) {
          if (!seen.inked || seen.ink_size != rect.size()) {
            seen.ink = InkFootprint(static_cast<const TextControl&>(control),
                                    QRect(QPoint(0, 0), rect.size()));
            seen.inked = true;
            seen.ink_size = rect.size();
          }
          ops_.push_back(
              {&seen, {}, 0, seen.ink.translated(rect.topLeft()).intersected(seen.clip)});
        } else if (seen.state.picture) {
          ops_.push_back({&seen, {}, 0, QRegion(seen.clip)});
        }
      }
      Walk(control.ZOrder(), &control, rect.topLeft(), seen.clip, own_clip, painted, app, changed);
    }
  }

  // Goes down from the top of the picture: what each fill leaves showing of its colour, and of
  // each control's details what no later fill covers.
  static Colours Cover(const std::vector<Op>& ops) {
    Colours colours;
    QRegion covered;
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
      if (op->seen) {
        op->seen->details = op->details.subtracted(covered);
        continue;
      }
      const QRegion shows = QRegion(op->clip).subtracted(covered);
      covered += op->clip;
      if (shows.isEmpty()) continue;
      auto same = std::find_if(colours.begin(), colours.end(),
                               [&](const auto& entry) { return entry.first == op->colour; });
      if (same == colours.end()) {
        colours.emplace_back(op->colour, shows);
      } else {
        same->second += shows;
      }
    }
    return colours;
  }

  // Where the topmost fill has another colour in one picture than in the other.
  static QRegion Differing(const Colours& before, const Colours& after) {
    auto of = [](const Colours& colours, uint32_t colour) {
      for (const auto& [c, region] : colours) {
        if (c == colour) return region;
      }
      return QRegion();
    };
    QRegion differing;
    for (const auto& [colour, region] : before) differing += region.subtracted(of(after, colour));
    for (const auto& [colour, region] : after) differing += region.subtracted(of(before, colour));
    return differing;
  }

  PaintedWindow window_;
  std::map<const Control*, Seen> seen_;
  Colours colours_;
  std::vector<Op> ops_;
};

class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(Window& window) : window_(window) { setAttribute(Qt::WA_OpaquePaintEvent); }
  Window& Model() const { return window_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    Painter(painter, window_, event->region()).PaintWindow();
  }
  void closeEvent(QCloseEvent* event) override {
    // The model decides: hide, or end the application for the main window.
    event->ignore();
    window_.Close();
  }

 private:
  Window& window_;
};

// The text cache's budget follows the pixels of the windows shown: the lines on show grow with
// the windows' size.
class ShownPixels {
 public:
  // `pixels` of window `view` (0 when hidden or gone).
  void Set(const void* view, long long pixels) {
    if (pixels > 0) {
      pixels_[view] = pixels;
    } else {
      pixels_.erase(view);
    }
    long long all = 0;
    for (const auto& [shown, count] : pixels_) all += count;
    SharedTextCache().SetBudget(TextCache::BudgetFor(all));
  }

 private:
  std::map<const void*, long long> pixels_;
};

ShownPixels& Shown() {
  static ShownPixels shown;
  return shown;
}

class QtWindowView : public WindowView {
 public:
  explicit QtWindowView(Window& window) : window_(window), widget_(window) {
    // A screen plugged in or moved may bring a window that lay outside every screen into view.
    auto watch = [this](QScreen* screen) {
      QObject::connect(screen, &QScreen::geometryChanged, &widget_, [this] { RecheckScreens(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, &widget_, [this, watch](QScreen* s) {
      watch(s);
      RecheckScreens();
    });
    ApplyFlags();
    GeometryChanged();
    CaptionChanged();
  }
  ~QtWindowView() override {
    widget_.hide();
    Shown().Set(this, 0);
  }

  void Invalidate() override {
    // The damage is taken once the handler that changed the window has returned: a tick
    // makes many changes, and comparing the window with what was painted once is cheaper than
    // at each change. Changes made before the paint add up all the same.
    if (flush_pending_) return;
    flush_pending_ = true;
    QMetaObject::invokeMethod(
        &widget_, [this] { Flush(); }, Qt::QueuedConnection);
  }

  void Flush() {
    flush_pending_ = false;
    const QRegion changed = damage_.Collect(window_);
    if (changed.isEmpty()) return;
    if (!OnAScreen()) {
      // Nothing is painted where nobody sees it; the whole window once it is on a screen.
      unseen_ = true;
      return;
    }
    widget_.update(changed);
  }

  // Called when the window moved or the screens changed.
  void RecheckScreens() {
    if (unseen_ && OnAScreen()) {
      unseen_ = false;
      widget_.update();
    }
  }

  void GeometryChanged() override {
    if (border_ != window_.GetBorderStyle()) ApplyFlags();
    Rect outer = window_.Bounds();
    Rect client = window_.ClientRect();
    CountShownPixels();
    // The widget is the client area. Without a border it is the outer rectangle itself; with
    // one, Qt places a top-level widget by its frame's corner.
    bool placed = window_.Position() == WindowPosition::kDesigned;
    if (border_ == BorderStyle::kNone && placed) {
      widget_.setGeometry(outer.left, outer.top, client.width, client.height);
      RecheckScreens();
      return;
    }
    widget_.resize(client.width, client.height);
    if (placed) widget_.move(outer.left, outer.top);
    RecheckScreens();
  }

  void CaptionChanged() override { widget_.setWindowTitle(ToQString(window_.Caption())); }

  void VisibilityChanged() override {
    widget_.setVisible(window_.Visible());
    CountShownPixels();
  }

  void Activate() override {
    if (widget_.isMinimized()) {
      widget_.showNormal();
    } else {
      widget_.raise();
    }
    widget_.activateWindow();
  }

  QWidget& Widget() { return widget_; }

 private:
  void CountShownPixels() {
    const Rect client = window_.ClientRect();
    Shown().Set(this, window_.Visible() ? 1LL * client.width * client.height : 0);
  }
  void ApplyFlags() {
    border_ = window_.GetBorderStyle();
    Qt::WindowFlags flags = Qt::Window;
    if (border_ == BorderStyle::kNone) {
      flags |= Qt::FramelessWindowHint;
    } else {
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    }
    // setWindowFlags hides a shown widget; show it again where it was.
    bool shown = widget_.isVisible();
    widget_.setWindowFlags(flags);
    if (shown) widget_.show();
  }

  // Whether any part of the window lies on a screen.
  bool OnAScreen() const {
    const QRect where(widget_.mapToGlobal(QPoint(0, 0)), widget_.size());
    for (const QScreen* screen : QGuiApplication::screens()) {
      if (screen->geometry().intersects(where)) return true;
    }
    return false;
  }

  Window& window_;
  WindowWidget widget_;
  BorderStyle border_ = BorderStyle::kSingle;
  Damage damage_;
  bool unseen_ = false;  // changed while on no screen
  bool flush_pending_ = false;
};

class QtTimerView : public TimerView {
 public:
  explicit QtTimerView(Timer& timer) : timer_(timer) {
    QObject::connect(&qtimer_, &QTimer::timeout, [this] { timer_.Fire(); });
  }
  void Changed() override {
    if (!timer_.Enabled()) {
      qtimer_.stop();
      return;
    }
    // Enabling or changing the interval starts a full interval afresh.
    qtimer_.start(std::max(1, timer_.Interval()));
  }

 private:
  Timer& timer_;
  QTimer qtimer_;
};

// Qt reports a broken screen connection as a warning ("The X11 connection broke …", "The
// Wayland connection broke …") and then ends the process with exit(1); the handler sees the
// warning first.
std::function<void()> screen_lost;
QtMessageHandler earlier_handler = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (earlier_handler) {
    earlier_handler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
  if (type == QtWarningMsg && message.contains(QLatin1String("connection broke")) && screen_lost) {
    std::function<void()> once = std::move(screen_lost);
    screen_lost = nullptr;
    once();
  }
}

// Qt ends the process when its platform plugin cannot start, as the xcb plugin does without an
// X server. When Qt is to use xcb alone (QT_QPA_PLATFORM unset or "xcb", and no Wayland session
// it might prefer), the X server is asked first, as the plugin would ask it; raises Error saying
// why when it cannot be reached. Other platforms (offscreen, a fallback list) are Qt's to start.
// The connection made for the question is returned, to be closed only once Qt has its own: an X
// server whose last client leaves resets and is deaf meanwhile, and Qt's connect must not meet
// that reset. Null when nothing was asked.
std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> CheckXServerReachable() {
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> kept(nullptr, xcb_disconnect);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string name = platform ? platform : "";
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (name.empty() ? (wayland && *wayland) : name != "xcb") return kept;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) throw Error("no X server: DISPLAY is not set");
  int screen = 0;
  kept.reset(xcb_connect(nullptr, &screen));
  const int error = xcb_connection_has_error(kept.get());
  if (error != 0) {
    throw Error("no X server: cannot connect to display " + std::string(display) + " (xcb error " +
                std::to_string(error) + ")");
  }
  return kept;
}

class QtBackend : public Backend {
 public:
  QtBackend(int& argc, char** argv) {
    if (QApplication::instance()) return;
    const auto asked = CheckXServerReachable();
    owned_ = std::make_unique<QApplication>(argc, argv);
  }
  ~QtBackend() override { screen_lost = nullptr; }
  std::string_view Name() const override { return "qt"; }

  std::unique_ptr<WindowView> CreateWindowView(Window& window) override {
    return std::make_unique<QtWindowView>(window);
  }
  std::unique_ptr<TimerView> CreateTimerView(Timer& timer) override {
    return std::make_unique<QtTimerView>(timer);
  }

  void SetScreenLostHandler(std::function<void()> on_lost) override {
    static const bool installed = [] {
      earlier_handler = qInstallMessageHandler(OnQtMessage);
      return true;
    }();
    (void)installed;
    screen_lost = std::move(on_lost);
  }

  void WatchDescriptor(int fd, std::function<void()> on_readable) override {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, std::move(on_readable));
    notifiers_.push_back(std::move(notifier));
  }

  void RunLoop() override {
    if (quit_) return;
    QApplication::exec();
  }
  void Quit() override {
    quit_ = true;
    // exit, not quit: Qt 6's quit only posts a request, and timers would go on ticking until
    // it is handled. exit also ends the loop of an open modal box, as the end request of the
    // original platform does.
    QApplication::exit(0);
  }

  static QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
      case MessageIcon::kError:
        return QMessageBox::Critical;
      case MessageIcon::kWarning:
        return QMessageBox::Warning;
      case MessageIcon::kInformation:
        return QMessageBox::Information;
      case MessageIcon::kNone:
        break;
    }
    return QMessageBox::NoIcon;
  }

  static QString BoxBody(std::string_view text) {
    QString body;
    std::vector<std::string> lines = CaptionLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) body += QChar('\n');
      body += ToQString(lines[i]);
    }
    return body;
  }

  BoxEnd ShowMessageBox(std::string_view caption, std::string_view text, MessageIcon icon,
                        std::chrono::milliseconds close_after) override {
    QMessageBox box(IconOf(icon), ToQString(caption), BoxBody(text), QMessageBox::Ok);
    // A timer of this box presses OK when the time is up; it goes with the box, so a box
    // closed earlier by hand leaves nothing behind.
    bool by_itself = false;
    QTimer expiry;
    if (close_after.count() > 0) {
      expiry.setSingleShot(true);
      // Qt's default coarse timers may fire up to 5 % early; a box is never to go sooner.
      expiry.setTimerType(Qt::PreciseTimer);
      QObject::connect(&expiry, &QTimer::timeout, &box, [&] {
        by_itself = true;
        box.button(QMessageBox::Ok)->click();
      });
      constexpr std::chrono::milliseconds kLongest{std::numeric_limits<int>::max()};
      expiry.start(std::min(close_after, kLongest));
    }
    box.exec();
    return by_itself ? BoxEnd::kByItself : BoxEnd::kClosed;
  }

  void OpenWindowBox(Window& owner, const MessageBoxRecord& record, Rect keep_clear,
                     std::function<void()> ended) override {
    CloseWindowBox(owner);
    auto* box = new QMessageBox(IconOf(record.icon), ToQString(record.caption),
                                BoxBody(record.text), QMessageBox::Ok);
    box->setWindowModality(Qt::NonModal);
    const Window* key = &owner;
    window_boxes_[key] = box;
    // Only a box that ended by itself or by hand tells the application; one replaced or closed
    // by CloseWindowBox is out of the map by then.
    QObject::connect(box, &QDialog::finished, box, [this, key, box, ended = std::move(ended)] {
      box->deleteLater();
      const auto shown = window_boxes_.find(key);
      if (shown == window_boxes_.end() || shown->second != box) return;
      window_boxes_.erase(shown);
      // From the loop, once the box's own handling is done.
      QTimer::singleShot(0, qApp, ended);
    });
    if (record.close_after.count() > 0) {
      auto* expiry = new QTimer(box);
      expiry->setSingleShot(true);
      // Qt's default coarse timers may fire up to 5 % early; a box is never to go sooner.
      expiry->setTimerType(Qt::PreciseTimer);
      QObject::connect(expiry, &QTimer::timeout, box,
                       [box] { box->button(QMessageBox::Ok)->click(); });
      constexpr std::chrono::milliseconds kLongest{std::numeric_limits<int>::max()};
      expiry->start(std::min(record.close_after, kLongest));
    }
    box->show();
    PlaceBox(*box, owner, keep_clear);
  }

  void CloseWindowBox(const Window& owner) override {
    const auto shown = window_boxes_.find(&owner);
    if (shown == window_boxes_.end()) return;
    QPointer<QMessageBox> box = shown->second;
    window_boxes_.erase(shown);
    if (box) box->close();
  }

  // Centred over the owner's part above `keep_clear`; a box too tall for it stands on the top
  // edge of `keep_clear`, so that what that part shows stays in sight. Inside the screen.
  static void PlaceBox(QMessageBox& box, const Window& owner, Rect keep_clear) {
    QWidget* widget = WidgetOf(owner);
    if (!widget) return;
    const QRect client(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QSize size = box.frameGeometry().size();
    int bottom = client.bottom() + 1;
    if (keep_clear.width > 0 && keep_clear.height > 0) {
      bottom = std::min(bottom, client.top() + keep_clear.top);
    }
    const int room = bottom - client.top();
    int y =
        size.height() <= room ? client.top() + (room - size.height()) / 2 : bottom - size.height();
    int x = client.left() + (client.width() - size.width()) / 2;
    if (QScreen* screen = widget->screen()) {
      const QRect area = screen->availableGeometry();
      x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
      y = std::max(y, area.top());
    }
    box.move(x, y);
  }

  std::shared_ptr<const Picture> DecodePicture(std::string_view bytes) override {
    // The same structural check as the headless backend first, so both agree on what is a
    // picture; then Qt's decoder.
    ProbePicture(bytes);
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size())) ||
        image.isNull()) {
      throw Error("the picture cannot be decoded");
    }
    return std::make_shared<QtPicture>(std::move(image));
  }

  Rgb SystemRgb(int index) const override {
    static const std::map<int, QPalette::ColorRole> roles = {
        {5, QPalette::Base},         {8, QPalette::Text},
        {13, QPalette::Highlight},   {14, QPalette::HighlightedText},
        {15, QPalette::Button},      {18, QPalette::ButtonText},
        {23, QPalette::ToolTipText}, {24, QPalette::ToolTipBase},
    };
    auto role = roles.find(index);
    if (role == roles.end()) return DefaultSystemRgb(index);
    QColor color = QApplication::palette().color(QPalette::Active, role->second);
    return {static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
            static_cast<uint8_t>(color.blue())};
  }

  std::optional<int> DrawnTextEm(const TextControl& control) const override {
    control.OwnerWindow().Layout();
    const Rect b = control.Bounds();
    return LayOutText(control, QSize(b.width, b.height)).font.pixelSize();
  }

  platform::ScreenSize PrimaryScreen() const override {
    return QtPrimaryScreen().value_or(platform::ScreenSize{1920, 1080});
  }

 private:
  std::unique_ptr<QApplication> owned_;
  // After owned_, so they go before the application object.
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  std::map<const Window*, QPointer<QMessageBox>> window_boxes_;
  bool quit_ = false;
};

}  // namespace

std::optional<platform::ScreenSize> QtPrimaryScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QSize size = screen->geometry().size();
  if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
  return platform::ScreenSize{size.width(), size.height()};
}

std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv) {
  return std::make_unique<QtBackend>(argc, argv);
}

PaintCacheUse PaintCaches() {
  const TextCache& text = SharedTextCache();
  return {text.Bytes(), text.Count()};
}

void SetTextCacheEnabled(bool on) {
  SharedTextCache().SetEnabled(on);
}

QWidget* WidgetOf(const Window& window) {
  auto* view = dynamic_cast<QtWindowView*>(window.View());
  return view ? &view->Widget() : nullptr;
}

QImage GrabWindow(const Window& window) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return {};
  return widget->grab().toImage();
}

void SaveWindowSnapshot(const Window& window, std::string_view gbk_path) {
  QImage image = GrabWindow(window);
  if (image.isNull()) throw Error("the window is not on the qt backend");
  QString path = QString::fromStdString(platform::NativePath(gbk_path).string());
  if (!image.save(path, "PNG")) throw Error(GBK("无法保存窗口图片 ") + std::string(gbk_path));
}

}  // namespace triage::ui
