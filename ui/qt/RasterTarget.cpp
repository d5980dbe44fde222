// The image a painter paints on.

#include "ui/qt/RasterTarget.h"

#include <QPaintEngine>
#include <QRectF>
#include <QTransform>

namespace triage::ui {

std::optional<RasterTarget> RasterTargetOf(const QPainter& painter) {
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()) return {};
  if (engine->paintDevice()->devType() != QInternal::Image) return {};
  auto* image = static_cast<QImage*>(engine->paintDevice());
  // A shared image would be copied by the first write, away from the buffer the engine
  // paints into.
  if (!image->isDetached() || image->devicePixelRatio() != 1.0) return {};
  if (image->format() != QImage::Format_RGB32 &&
      image->format() != QImage::Format_ARGB32_Premultiplied) {
    return {};
  }
  if (painter.opacity() != 1.0) return {};
  const QTransform device = painter.combinedTransform();
  if (device.type() > QTransform::TxTranslate) return {};
  const QPoint offset(static_cast<int>(device.dx()), static_cast<int>(device.dy()));
  if (offset.x() != device.dx() || offset.y() != device.dy()) return {};
  QRegion clip(image->rect());
  if (!engine->systemClip().isEmpty()) clip &= engine->systemClip();
  if (painter.hasClipping()) {
    // Qt cuts by a clip of several rectangles or by a path in other ways than by the
    // rectangle around it.
    const QRegion own = painter.clipRegion();
    if (own.rectCount() > 1 || QRectF(own.boundingRect()) != painter.clipBoundingRect()) return {};
    clip &= own.boundingRect().translated(offset);
  }
  return RasterTarget{image, offset, std::move(clip)};
}

}  // namespace triage::ui
