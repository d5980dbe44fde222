#pragma once
// A photo stretched over its box with smoothing, written straight into the painter's image
// with Qt's own arithmetic: the same pixels as drawImage, without its buffers and threads.

#include <QImage>
#include <QPainter>
#include <QRect>

namespace triage::ui {

// Paints `source` stretched over `box` (the painter's coordinates) as
// painter.drawImage(box, source) with QPainter::SmoothPixmapTransform paints it on Qt's raster
// engine, pixel for pixel, where the source is opaque (Format_RGB32 or Format_RGB888) and is
// stretched along its rows (the box at least as wide as the source; any height), in source-over
// mode onto a RasterTargetOf target. Returns false, having painted nothing, in every other case;
// the caller then leaves it to drawImage.
bool DrawSmoothScaled(QPainter& painter, const QRect& box, const QImage& source);

// Whether DrawSmoothScaled may use the processor's AVX2 instructions where it has them (on by
// default); off, it computes pixel by pixel. For tests of both ways.
void SetSmoothScaleVectors(bool on);

}  // namespace triage::ui
