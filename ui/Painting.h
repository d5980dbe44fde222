#pragma once
// The drawing of a window's component tree onto a backend's canvas: the painting order, what an
// opaque part above hides, the window frame, and where every line of text goes. A backend
// supplies the canvas (fills, clipping, one line of text, a stretched picture).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Color.h"
#include "ui/Components.h"
#include "ui/TextLayout.h"

namespace triage::ui {

// What a backend draws with. Coordinates are pixels of the window's drawable area (its client
// area), origin at the top-left corner.
class Canvas {
 public:
  virtual ~Canvas();
  virtual void Fill(const Rect& area, Rgb color) = 0;
  // Narrows all drawing to `area` within the current clip, until the matching PopClip.
  virtual void PushClip(const Rect& area) = 0;
  virtual void PopClip() = 0;
  // The font of the text calls that follow: `font` at an em of `em_pixels`, drawn in `color`.
  virtual void SetFont(const Font& font, int em_pixels, Rgb color) = 0;
  // The advance width of `text` (UTF-16) in the current font.
  virtual int TextWidth(std::u16string_view text) = 0;
  // The advance and ink of `text` drawn by DrawLine in the current font (see LineMeasure).
  virtual LineMeasure MeasureLine(std::u16string_view text) = 0;
  // Draws one line in the current font with its em box's top-left corner at (x, y): the ink of
  // Chinese text lies within rows y … y + em - 1, whatever face stands in for the family.
  virtual void DrawLine(int x, int y, std::u16string_view text) = 0;
  // `picture` stretched to `area`. The picture was made by the same backend.
  virtual void DrawPicture(const Rect& area, const Picture& picture) = 0;
};

// Paints `window`'s drawable area (ClientWidth × ClientHeight): the window colour, the controls
// bottom to top, and the frame over everything. Every text is drawn as FitText fits it in its
// control (the rich-text area's lines wrapped, a label's not): lines one em high and one em
// apart, centred horizontally, the first at the control's top edge. Nothing is drawn that an opaque
// part above covers completely: a panel, label or rich-text area hides what lies under it, a
// picture box does not.
void PaintWindow(const Window& window, Canvas& canvas);

}  // namespace triage::ui
