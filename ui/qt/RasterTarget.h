#pragma once
// The image a painter paints on, for code that writes pixels straight into it with the very
// arithmetic Qt's raster engine would use.

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <optional>

namespace triage::ui {

// Where pixels may be written for `painter`: its image, the offset of the painter's origin in
// that image, and the part of it the painter may paint in (the system clip, a widget's update
// region, and the painter's own clip), in the image's coordinates.
struct RasterTarget {
  QImage* image;
  QPoint offset;
  QRegion clip;
};

// The target of `painter` when it is Qt's raster engine on an unshared image of 32-bit pixels
// (RGB32 or premultiplied ARGB32) at device pixel ratio 1, fully opaque, under a whole-pixel
// translation and at most one rectangular clip of its own; none otherwise (other devices,
// formats and clips round or cut in other ways). The image stays the painter's: valid while the
// painter is active on it.
std::optional<RasterTarget> RasterTargetOf(const QPainter& painter);

}  // namespace triage::ui
