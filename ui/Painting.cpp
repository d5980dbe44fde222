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
    const Rgb color = Resolve(font.color);
    const FittedText fitted =
        FitText(control.Caption(), control.Kind() == ControlKind::kRichEdit, FontPixelSize(font),
                rect.width, rect.height, [&](int em, std::u16string_view text) {
                  canvas_.SetFont(font, em, color);
                  return canvas_.MeasureLine(text);
                });
    canvas_.SetFont(font, fitted.em, color);
    const int bottom = rect.top + rect.height;
    for (std::size_t i = 0; i < fitted.lines.size(); ++i) {
      const int y = LineTop(rect.top, fitted.em, int(i));
      if (y >= bottom) break;
      const std::u16string& text = fitted.lines[i];
      canvas_.DrawLine(rect.left + (rect.width - canvas_.TextWidth(text)) / 2, y, text);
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

}  // namespace triage::ui
