// Portraits for the demonstration site, drawn with QPainter on a QImage (no screen needed) and
// saved through Qt's image writers.

#include "tools/demo_photo.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "base/error.h"
#include "base/gbk.h"

namespace triage::tools {
namespace {

// Paints one portrait in memory and then encodes it to a file. The shapes go on back to front
// through a single QPainter, so a later shape covers an earlier one, and the pen and brush set for
// one shape stay in force until they are changed. The seed picks palette colours and whether long
// hair is drawn; all coordinates are fixed, so the same seed gives the same picture.
constexpr int kWidth = 240, kHeight = 360;

// The unsigned remainder lies in 0 to count - 1, so count must be the array's length and not zero.
QColor Pick(const QColor* colors, int count, unsigned seed) {
  return colors[seed % static_cast<unsigned>(count)];
}

}  // namespace

void WritePortrait(const std::string& utf8_path, unsigned seed, PhotoFormat format) {
  static const QColor kBackgrounds[] = {
      {188, 214, 236}, {206, 228, 205}, {236, 222, 196}, {220, 208, 232}, {200, 224, 228}};
  static const QColor kSkins[] = {
      {241, 205, 170}, {228, 186, 150}, {210, 164, 126}, {246, 214, 186}};
  static const QColor kHair[] = {{40, 32, 28}, {70, 52, 40}, {24, 24, 30}, {110, 100, 96}};
  static const QColor kShirts[] = {{70, 110, 170}, {150, 60, 70}, {60, 130, 110}, {90, 90, 100}};

  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, 0, kHeight);
  const QColor background = Pick(kBackgrounds, 5, seed);
  sky.setColorAt(0, background.lighter(115));
  sky.setColorAt(1, background.darker(110));
  // A new QImage holds undefined pixels; this fill covers all of them before anything else is
  // drawn.
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);

  // White coat over the shoulders, the shirt and collar in the opening.
  QPainterPath coat;
  coat.moveTo(10, kHeight);
  coat.cubicTo(14, 270, 50, 246, 120, 240);
  coat.cubicTo(190, 246, 226, 270, 230, kHeight);
  coat.closeSubpath();
  p.setBrush(QColor(248, 248, 250));
  p.drawPath(coat);
  QPainterPath shirt;
  shirt.moveTo(92, 244);
  shirt.lineTo(148, 244);
  shirt.lineTo(120, 330);
  shirt.closeSubpath();
  // Each palette divides the seed differently so that the colours do not change in step: seed 17
  // takes background 2, shirt 5 % 4 = 1, hair 2 and skin 3.
  p.setBrush(Pick(kShirts, 4, seed / 3));
  p.drawPath(shirt);

  // Long hair falls behind the head for every other seed.
  const QColor hair_color = Pick(kHair, 4, seed / 7);
  // Drawn before the neck and head, which cover its middle and leave hair at the sides.
  if (seed % 2 == 1) {
    p.setBrush(hair_color);
    p.drawRoundedRect(QRectF(54, 74, 132, 170), 50, 50);
  }

  // Neck, head, ears.
  const QColor skin = Pick(kSkins, 4, seed / 5);
  p.setBrush(skin.darker(108));
  p.drawRect(102, 196, 36, 52);
  p.setBrush(skin);
  p.drawEllipse(QRectF(64, 70, 112, 140));
  p.drawEllipse(QRectF(54, 128, 20, 32));
  p.drawEllipse(QRectF(166, 128, 20, 32));

  // Hair: a cap over the crown.
  p.setBrush(hair_color);
  QPainterPath hair;
  hair.moveTo(62, 140);
  hair.cubicTo(52, 52, 188, 52, 178, 140);
  hair.cubicTo(170, 100, 120, 92, 96, 102);
  hair.cubicTo(80, 108, 68, 120, 62, 140);
  p.drawPath(hair);

  // Eyes, brows and a smile.
  p.setBrush(QColor(40, 36, 34));
  p.drawEllipse(QRectF(94, 136, 10, 8));
  p.drawEllipse(QRectF(136, 136, 10, 8));
  QPen line(QColor(60, 44, 36), 3, Qt::SolidLine, Qt::RoundCap);
  p.setPen(line);
  p.setBrush(Qt::NoBrush);
  p.drawLine(90, 126, 108, 124);
  p.drawLine(132, 124, 150, 126);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: 200 to
  // 340 degrees is the lower curve.
  p.drawArc(QRectF(102, 158, 36, 22), 200 * 16, 140 * 16);

  // Stethoscope round the neck.
  p.setPen(QPen(QColor(50, 54, 64), 4, Qt::SolidLine, Qt::RoundCap));
  QPainterPath tube;
  tube.moveTo(90, 248);
  tube.cubicTo(84, 300, 120, 316, 124, 292);
  // A second moveTo starts a separate curve in the same path. The brush is still NoBrush here, so
  // neither open curve is filled.
  tube.moveTo(150, 248);
  tube.cubicTo(160, 290, 150, 310, 138, 318);
  p.drawPath(tube);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(160, 164, 172));
  p.drawEllipse(QRectF(128, 312, 18, 18));
  p.end();

  const char* qt_format = format == PhotoFormat::kBmp ? "BMP" : "JPG";
  if (!image.save(QString::fromStdString(utf8_path), qt_format, 90)) {
    throw Error("cannot write the picture " + Utf8ToGbk(utf8_path));
  }
}

}  // namespace triage::tools
