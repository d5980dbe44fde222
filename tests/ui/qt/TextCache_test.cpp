// The text cache on Qt's offscreen platform: lines painted from kept coverage are the very
// pixels drawText paints, in any colour, over any background and clip; masks are shared and
// kept within their budget.

#include "ui/qt/TextCache.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

namespace triage::ui {
namespace {

int argc = 1;
char program[] = "TextCache_test";
char* argv[] = {program, nullptr};

void Qt() {
  if (!QApplication::instance()) new QApplication(argc, argv);
}

QFont Font(const char* family, int pixels, bool bold) {
  QFont font{QString::fromUtf8(family)};
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// A background with a different colour in every pixel, so that any difference in blending
// shows.
QImage Background(QSize size, QImage::Format format) {
  QImage image(size, format);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    }
  }
  return image;
}

// The number of pixels that differ.
int Differences(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  }
  return count;
}

class TextCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Qt();
    if (!QFontDatabase::hasFamily("Noto Sans CJK SC")) GTEST_SKIP() << "no CJK font installed";
  }
};

TEST_F(TextCacheTest, ALinePaintedFromItsCoverageIsTheLineDrawTextPaints) {
  const std::vector<QFont> fonts = {
      Font("Noto Sans CJK SC", 80, true),   Font("Noto Sans CJK SC", 107, true),
      Font("Noto Sans CJK SC", 133, false), Font("Noto Serif CJK SC", 213, true),
      Font("Noto Sans CJK SC", 40, true),  // small: Qt's own glyph images
  };
  const std::vector<QString> texts = {QString::fromUtf8("请进诊室"), QString::fromUtf8("上午13号"),
                                      QString::fromUtf8("王秀兰 请稍候"),
                                      QString::fromUtf8("A012 (x)"), QString::fromUtf8("   ")};
  const std::vector<QColor> colours = {Qt::white, QColor(255, 255, 0), QColor(0, 0, 0),
                                       QColor(18, 200, 77)};
  const std::vector<QRect> clips = {QRect(), QRect(150, 30, 300, 120)};
  TextCache cache(64 << 20);
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    const QImage background = Background(QSize(1000, 300), format);
    for (const QFont& font : fonts) {
      for (const QString& text : texts) {
        for (const QColor& colour : colours) {
          for (const QRect& clip : clips) {
            QImage direct = background, cached = background;
            for (auto [image, use_cache] : {std::pair{&direct, false}, {&cached, true}}) {
              QPainter p(image);
              if (!clip.isNull()) p.setClipRect(clip);
              p.setFont(font);
              p.setPen(colour);
              const QPoint baseline(37, 20 + font.pixelSize());
              if (use_cache) {
                cache.DrawLine(p, baseline, text);
              } else {
                p.drawText(baseline, text);
              }
            }
            ASSERT_EQ(Differences(direct, cached), 0)
                << font.key().toStdString() << " " << text.toStdString() << " "
                << colour.name().toStdString() << " format " << format;
          }
        }
      }
    }
  }
  // Masks are kept per font and text, whatever the colour and clip: the large fonts' lines
  // were filled once each (the small font is left to Qt).
  EXPECT_EQ(cache.Fills(), 4 * texts.size());
}

TEST_F(TextCacheTest, KeptMasksAreSharedAndStayWithinTheBudget) {
  const QFont font = Font("Noto Sans CJK SC", 133, true);
  QImage image(800, 200, QImage::Format_RGB32);
  TextCache cache(256 << 10);
  auto paint = [&](const QString& text) {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::white);
    cache.DrawLine(p, QPoint(0, 150), text);
  };
  paint(QString::fromUtf8("请进"));
  const std::size_t one = cache.Bytes();
  EXPECT_GT(one, 0u);
  EXPECT_LT(one, 2u * 133 * 140);  // one byte a pixel of ink, about two ems by one
  paint(QString::fromUtf8("请进"));
  EXPECT_EQ(cache.Fills(), 1u);
  EXPECT_EQ(cache.Bytes(), one);

  for (int n = 0; n < 100; ++n) paint(QString::number(1000 + n) + QString::fromUtf8("号"));
  EXPECT_LE(cache.Bytes(), 256u << 10);
  EXPECT_GT(cache.Count(), 3u);
  // The least recently painted went first: the first line is filled again, the last is not.
  const std::size_t fills = cache.Fills();
  paint(QString::number(1099) + QString::fromUtf8("号"));
  EXPECT_EQ(cache.Fills(), fills);
  paint(QString::fromUtf8("请进"));
  EXPECT_EQ(cache.Fills(), fills + 1);
}

}  // namespace
}  // namespace triage::ui
