// The drawing of a window's component tree onto a backend's canvas.

#include "ui/Painting.h"

#include <algorithm>
#include <cmath>

#include "base/gbk.h"
#include "ui/Application.h"
#include "ui/TextLayout.h"

namespace triage::ui {

Canvas::~Canvas() = default;

namespace {

Rect Offset(const Rect& r, int x, int y) {
  return {r.left + x, r.top + y, r.width, r.height};
}

bool Empty(const Rect& r) {
  return r.width <= 0 || r.height <= 0;
}

bool Contains(const Rect& outer, const Rect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top &&
         inner.left + inner.width <= outer.left + outer.width &&
         inner.top + inner.height <= outer.top + outer.height;
}

// Appends to `out` the parts of `area` that `hole` leaves (at most four rectangles).
void Subtract(const Rect& area, const Rect& hole, std::vector<Rect>& out) {
  const int right = area.left + area.width, bottom = area.top + area.height;
  const int hl = std::max(area.left, hole.left), ht = std::max(area.top, hole.top);
  const int hr = std::min(right, hole.left + hole.width);
  const int hb = std::min(bottom, hole.top + hole.height);
  if (hl >= hr || ht >= hb) {
    out.push_back(area);
    return;
  }
  if (ht > area.top) out.push_back({area.left, area.top, area.width, ht - area.top});
  if (hb < bottom) out.push_back({area.left, hb, area.width, bottom - hb});
  if (hl > area.left) out.push_back({area.left, ht, hl - area.left, hb - ht});
  if (hr < right) out.push_back({hr, ht, right - hr, hb - ht});
}

// Panels, labels and rich-text areas fill every pixel of their rectangle; a picture box does
// not (it is empty, or shows its picture over its parent).
bool Opaque(const Control& control) {
  return control.Visible() && control.Kind() != ControlKind::kImage && control.Width() > 0 &&
         control.Height() > 0;
}

// Whether the opaque controls of `children` (placed relative to (x, y)) cover all of `area`,
// so that filling `area` first would be painted over anyway.
bool CoveredByChildren(const Rect& area, const std::vector<Control*>& children, int x, int y) {
  std::vector<Rect> rest{area}, next;
  for (const Control* child : children) {
    if (!Opaque(*child)) continue;
    const Rect hole = Offset(child->Bounds(), x, y);
    next.clear();
    for (const Rect& piece : rest) Subtract(piece, hole, next);
    rest.swap(next);
    if (rest.empty()) return true;
  }
  return false;
}

// Whether an opaque sibling above `z_order[i]` covers it entirely: a page panel docked to fill
// hides the greeting under it, and painting what is hidden is most of a page change's cost.
bool HiddenByLaterSibling(const std::vector<Control*>& z_order, std::size_t i) {
  const Rect rect = z_order[i]->Bounds();
  for (std::size_t j = i + 1; j < z_order.size(); ++j) {
    if (Opaque(*z_order[j]) && Contains(z_order[j]->Bounds(), rect)) return true;
  }
  return false;
}

bool IsCjk(char16_t c) {
  return c >= 0x2E80 && !(c >= 0xD800 && c <= 0xDFFF) && !(c >= 0xFB00 && c <= 0xFE1F);
}

class TreePainter {
 public:
  TreePainter(const Window& window, Canvas& canvas) : window_(window), canvas_(canvas) {}

  void Paint() {
    window_.Layout();
    const Rect area{0, 0, window_.ClientWidth(), window_.ClientHeight()};
    canvas_.PushClip(area);
    if (!CoveredByChildren(area, window_.ZOrder(), 0, 0)) {
      canvas_.Fill(area, Resolve(window_.GetColor()));
    }
    PaintChildren(window_.ZOrder(), 0, 0);
    if (window_.HasFrame()) PaintFrame(area.width, area.height);
    canvas_.PopClip();
  }

 private:
  Rgb Resolve(Color color) const { return window_.App().ResolveColor(color); }

  void PaintChildren(const std::vector<Control*>& z_order, int x, int y) {
    for (std::size_t i = 0; i < z_order.size(); ++i) {
      if (!HiddenByLaterSibling(z_order, i)) PaintControl(*z_order[i], x, y);
    }
  }

  void PaintControl(const Control& control, int x, int y) {
    if (!control.Visible()) return;
    const Rect rect = Offset(control.Bounds(), x, y);
    if (Empty(rect)) return;
    canvas_.PushClip(rect);
    const bool fill = !CoveredByChildren(rect, control.ZOrder(), rect.left, rect.top);
    switch (control.Kind()) {
      case ControlKind::kPanel:
        if (fill) canvas_.Fill(rect, Resolve(control.GetColor()));
        break;
      case ControlKind::kLabel:
      case ControlKind::kRichEdit:
        if (fill) canvas_.Fill(rect, Resolve(control.GetColor()));
        PaintText(static_cast<const TextControl&>(control), rect);
        break;
      case ControlKind::kImage:
        if (const auto& picture = static_cast<const ui::Image&>(control).GetPicture()) {
          canvas_.DrawPicture(rect, *picture);
        }
        break;
    }
    PaintChildren(control.ZOrder(), rect.left, rect.top);
    canvas_.PopClip();
  }

  void PaintText(const TextControl& control, const Rect& rect) {
    const Font& font = control.GetFont();
    const int em = FontPixelSize(font);
    canvas_.SetFont(font, em, Resolve(font.color));
    const int bottom = rect.top + rect.height;
    int y = rect.top;
    auto line_at = [&](std::u16string_view text) {
      const int width = canvas_.TextWidth(text);
      canvas_.DrawLine(rect.left + (rect.width - width) / 2, y, text);
      y += em;
    };
    const auto measure = [&](std::u16string_view text) { return canvas_.TextWidth(text); };
    for (const std::string& line : CaptionLines(control.Caption())) {
      if (y >= bottom) break;
      const std::u16string text = GbkToUtf16(line);
      if (control.Kind() == ControlKind::kLabel) {
        line_at(text);  // no wrap: the clip cuts what is wider than the label
        continue;
      }
      for (const std::u16string& piece : WrapLine(text, rect.width, measure)) {
        if (y >= bottom) break;
        line_at(piece);
      }
    }
  }

  void PaintFrame(int width, int height) {
    // The 6-pixel pen is centred on the outline, so its inner half shows.
    const int inside = Window::kFramePen / 2;
    const Rgb color = Resolve(window_.FrameColor());
    canvas_.Fill({0, 0, width, inside}, color);
    canvas_.Fill({0, height - inside, width, inside}, color);
    canvas_.Fill({0, 0, inside, height}, color);
    canvas_.Fill({width - inside, 0, inside, height}, color);
  }

  const Window& window_;
  Canvas& canvas_;
};

}  // namespace

void PaintWindow(const Window& window, Canvas& canvas) {
  TreePainter(window, canvas).Paint();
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

}  // namespace triage::ui
