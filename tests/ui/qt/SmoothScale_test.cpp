// Photos stretched with smoothing, written straight into the painter's image: the very pixels
// Qt's drawImage paints, for every size, place and clip the fast path takes; the rest is left
// to Qt.

#include "ui/qt/SmoothScale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/qt_app.h"
#include "tests/support/qt_pixels.h"

namespace triage::ui {
namespace {

// A picture whose every pixel differs from its neighbours in every channel, so that any
// difference in position or rounding shows.
QImage Noise(QSize size, QImage::Format format) {
  // The noise is made in RGB32 whatever format is asked for and converted only at the end, so
  // pictures of one size start from the same colours in every format.
  QImage image(size, QImage::Format_RGB32);
  // A fixed seed makes each call with the same size and format return the same picture, so a
  // failing case fails the same way when run again.
  uint32_t state = 12345;
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      // The low 8 bits of the state are dropped because in a generator modulo 2^32 they repeat
      // soonest. Alpha is forced to 255, so a conversion to ARGB32 changes the format and leaves
      // the picture opaque.
      image.setPixel(x, y, 0xff000000u | (state >> 8));
    }
  }
  return image.convertToFormat(format);
}

struct Case {
  const char* what;
  QSize source;
  QImage::Format format;
  // In the painter's coordinates, before the translation: in the last case the box at (10, 10),
  // moved by (17, 9), starts at pixel (27, 19) of the canvas.
  QRect box;
  QSize canvas;
  // Without a value the painter gets no clip at all, which is a different painter state from a
  // clip as large as the canvas.
  std::optional<QRect> clip;
  QPoint translation;
};

// The canvas painted by `paint` with the painter set up as the display's photo paint sets it.
template <typename Paint>
QImage Painted(const Case& c, Paint paint) {
  QImage canvas(c.canvas, QImage::Format_RGB32);
  // A new QImage holds undefined pixels; one known colour makes both canvases start equal, so a
  // pixel painted outside the box or clip shows as a difference.
  canvas.fill(qRgb(10, 200, 30));
  QPainter painter(&canvas);
  // Translated before the clip is set, so the clip moves too: in the last case QRect(0, 20, 100,
  // 100) starts at pixel (17, 29).
  painter.translate(c.translation);
  if (c.clip) painter.setClipRect(*c.clip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  paint(painter);
  return canvas;
}

TEST(SmoothScale, PaintsThePixelsDrawImagePaints) {
  test::StartQt();
  // Boxes are at least as wide as their sources, while heights may shrink: 240x360 into 384x576 is
  // 1.6 both ways, 64x300 into 150x120 grows across and shrinks to 0.4 down. The box at (-30, -40)
  // is cut by the canvas at the left, top and bottom.
  const Case cases[] = {
      {"a photo in a quarter-HD tile's box",
       {240, 360},
       QImage::Format_RGB888,
       {13, 40, 384, 576},
       {420, 560},
       QRect(0, 35, 420, 490),
       {}},
      {"a photo in a full-HD tile's box",
       {240, 360},
       QImage::Format_RGB32,
       {26, 80, 768, 1152},
       {820, 1080},
       QRect(0, 70, 820, 980),
       {}},
      {"the same width: smoothing between rows only",
       {200, 300},
       QImage::Format_RGB32,
       {5, 7, 200, 450},
       {220, 470},
       std::nullopt,
       {}},
      {"taller than the box: shrunk between rows",
       {64, 300},
       QImage::Format_RGB888,
       {3, 4, 150, 120},
       {160, 130},
       std::nullopt,
       {}},
      {"a factor that is no fraction of 2",
       {97, 61},
       QImage::Format_RGB32,
       {11, 9, 301, 173},
       {330, 200},
       QRect(20, 15, 250, 140),
       {}},
      {"one pixel", {1, 1}, QImage::Format_RGB32, {2, 2, 50, 40}, {60, 50}, std::nullopt, {}},
      {"a single row and column",
       {3, 1},
       QImage::Format_RGB888,
       {0, 0, 31, 17},
       {40, 20},
       std::nullopt,
       {}},
      {"wider than a span chunk of Qt's",
       {700, 20},
       QImage::Format_RGB32,
       {0, 0, 4500, 30},
       {4600, 40},
       QRect(1, 0, 4400, 40),
       {}},
      {"partly outside the canvas",
       {50, 80},
       QImage::Format_RGB32,
       {-30, -40, 120, 200},
       {100, 120},
       std::nullopt,
       {}},
      {"under a translated painter",
       {40, 60},
       QImage::Format_RGB888,
       {10, 10, 80, 120},
       {150, 170},
       QRect(0, 20, 100, 100),
       QPoint(17, 9)},
  };
  for (bool vectors : {true, false}) {
    // The setting outlives the call, so it holds for every case of this pass; both ways of
    // computing must match Qt, and hence each other.
    SetSmoothScaleVectors(vectors);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (vectors ? ", with vector instructions" : ", pixel by pixel"));
      const QImage source = Noise(c.source, c.format);
      const QImage qt = Painted(c, [&](QPainter& p) { p.drawImage(c.box, source); });
      bool taken = false;
      const QImage ours =
          Painted(c, [&](QPainter& p) { taken = DrawSmoothScaled(p, c.box, source); });
      // Checked before the pixels: after a refusal the canvas would hold only its fill, and the
      // comparison would report a misleading count.
      ASSERT_TRUE(taken);
      EXPECT_EQ(test::DifferingPixels(qt, ours), 0);
    }
  }
  // Later tests in the same process get the vector instructions back.
  SetSmoothScaleVectors(true);
}

// Each call starts from an accepted kind of setup and changes one thing, so a refusal can be put
// down to that change.
TEST(SmoothScale, LeavesToQtWhatItDoesNotPaintTheSame) {
  test::StartQt();
  const QImage photo = Noise({240, 360}, QImage::Format_RGB32);
  QImage canvas(400, 600, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  // QImage shares its pixels until one copy is written to, so this one stays white even if the
  // canvas gets painted.
  const QImage before = canvas;
  const QRect box(0, 0, 384, 576);
  auto taken = [&](auto setup, const QImage& source, const QRect& where) {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Runs after the hint is set, which lets a case turn smoothing off again.
    setup(painter);
    return DrawSmoothScaled(painter, where, source);
  };
  auto none = [](QPainter&) {};
  // Narrower than the source: Qt shrinks along rows another way.
  EXPECT_FALSE(taken(none, photo, QRect(0, 0, 120, 180)));
  EXPECT_FALSE(taken(none, photo.convertToFormat(QImage::Format_ARGB32), box));
  EXPECT_FALSE(taken([](QPainter& p) { p.setRenderHint(QPainter::SmoothPixmapTransform, false); },
                     photo, box));
  EXPECT_FALSE(taken([](QPainter& p) { p.scale(1.5, 1.5); }, photo, box));
  EXPECT_FALSE(taken([](QPainter& p) { p.setOpacity(0.5); }, photo, box));
  // Two separate rectangles cannot be expressed as one clip rectangle, unlike the clips in the
  // test above.
  EXPECT_FALSE(
      taken([](QPainter& p) { p.setClipRegion(QRegion(0, 0, 10, 10) + QRegion(50, 50, 10, 10)); },
            photo, box));
  EXPECT_FALSE(
      taken([](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Xor); }, photo, box));
  // All the refusals shared this canvas, so one comparison shows that none of them left a pixel
  // behind; Qt can then paint the whole picture itself.
  EXPECT_EQ(canvas, before);
}

}  // namespace
}  // namespace triage::ui
