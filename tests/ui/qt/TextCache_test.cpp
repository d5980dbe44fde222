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
#include <QRegion>
#include <QScreen>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "tests/support/qt_app.h"
#include "tests/support/qt_pixels.h"

namespace triage::ui {
namespace {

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

class TextCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartQt();
    if (!QFontDatabase::hasFamily("Noto Sans CJK SC")) GTEST_SKIP() << "no CJK font installed";
  }
};

TEST_F(TextCacheTest, ALinePaintedFromItsCoverageIsTheLineDrawTextPaints) {
  const std::vector<QFont> fonts = {
      Font("Noto Sans CJK SC", 80, true),
      Font("Noto Sans CJK SC", 107, true),
      Font("Noto Sans CJK SC", 133, false),
      Font("Noto Serif CJK SC", 213, true),
      // Small: left to Qt's own glyph images. Last, because Qt's first use of glyph images of
      // a face shifts how it fills that face's large outlines from then on (by a fraction of
      // a pixel at the edges), masks kept from before included; the display draws no text
      // that small.
      Font("Noto Sans CJK SC", 40, true),
  };
  const std::vector<QString> texts = {QString::fromUtf8("请进诊室"), QString::fromUtf8("上午13号"),
                                      QString::fromUtf8("王秀兰 请稍候"),
                                      QString::fromUtf8("A012 (x)"), QString::fromUtf8("   ")};
  const std::vector<QColor> colours = {Qt::white, QColor(255, 255, 0), QColor(0, 0, 0),
                                       QColor(18, 200, 77)};
  // None, a rectangle, a region of two rectangles (left to drawText).
  const std::vector<QRegion> clips = {QRegion(), QRegion(150, 30, 300, 120),
                                      QRegion(150, 30, 300, 60) + QRegion(60, 130, 200, 100)};
  TextCache cache(64 << 20);
  for (const QFont& font : fonts) {
    // Blended straight into the image (32-bit formats), or drawn through the painter.
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                  QImage::Format_ARGB32, QImage::Format_RGB888}) {
      const QImage background = Background(QSize(1000, 300), format);
      for (const QString& text : texts) {
        for (const QColor& colour : colours) {
          for (const QRegion& clip : clips) {
            // At a baseline, and in rectangles: one line at the top, a wrapped paragraph.
            for (int how = 0; how < 3; ++how) {
              const QRect rect = how == 1 ? QRect(37, 20, 900, 250) : QRect(37, 20, 180, 260);
              const int flags = how == 1 ? Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine
                                         : Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
              QImage direct = background, cached = background;
              for (auto [image, use_cache] : {std::pair{&direct, false}, {&cached, true}}) {
                QPainter p(image);
                if (clip.rectCount() == 1) p.setClipRect(clip.boundingRect());
                if (clip.rectCount() > 1) p.setClipRegion(clip);
                p.setFont(font);
                p.setPen(colour);
                const QPoint baseline(37, 20 + font.pixelSize());
                if (how == 0) {
                  use_cache ? cache.DrawLine(p, baseline, text) : p.drawText(baseline, text);
                } else if (use_cache) {
                  cache.DrawInRect(p, rect, flags, text);
                } else {
                  p.drawText(rect, flags, text);
                }
              }
              ASSERT_TRUE(direct == cached)
                  << test::DifferingPixels(direct, cached)
                  << " pixels differ: " << font.key().toStdString() << " " << text.toStdString()
                  << " " << colour.name().toStdString() << " clip " << clip.rectCount()
                  << " format " << format << " way " << how;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(cache.Blends(), 0u);
  // Lines made of their glyphs' masks: each large font keeps 8 lines (4 with ink, unclipped
  // and cut by the rectangle), every one made of its glyphs; the first 3 of each kind were
  // also checked against the line filled whole, and the comparisons above saw all of them.
  EXPECT_EQ(cache.Composed(), 4u * 8);
  // Masks are kept per font, text and way of drawing, whatever the colour and clip: painting
  // every line again fills none anew.
  const std::size_t fills = cache.Fills();
  EXPECT_GE(fills, 4 * (texts.size() - 1));  // at least the lines with ink in the large fonts
  QImage again(1000, 300, QImage::Format_RGB32);
  QPainter p(&again);
  for (const QFont& font : fonts) {
    p.setFont(font);
    for (const QString& text : texts) cache.DrawLine(p, QPoint(37, 20 + font.pixelSize()), text);
  }
  EXPECT_EQ(cache.Fills(), fills);
}

TEST_F(TextCacheTest, ALineItsClipCutsIsThePartQtPaintsUnderThatClip) {
  // Queue rows lower than their font cut their lines; a line made of its glyphs is the whole
  // line cut to the clip. Beyond the first lines of each font, which the cache checks itself,
  // nothing but this comparison sees them: clips cutting at every few pixels from each side.
  const std::vector<QFont> fonts = {Font("Noto Sans CJK SC", 133, true),
                                    Font("Noto Sans CJK SC", 107, false)};
  const std::vector<QString> texts = {QString::fromUtf8("王宇航"), QString::fromUtf8("夜诊05号"),
                                      QString::fromUtf8("Zhao 赵淑芬")};
  std::vector<QRect> clips;
  for (int cut = 3; cut < 130; cut += 11) {
    clips.push_back(QRect(0, 20 + cut, 1000, 300));            // from the top
    clips.push_back(QRect(0, 0, 1000, 20 + cut));              // from the bottom
    clips.push_back(QRect(37 + 3 * cut, 0, 1000, 300));        // from the left
    clips.push_back(QRect(0, 0, 37 + 3 * cut, 300));           // from the right
    clips.push_back(QRect(37 + cut, 20 + cut / 2, 240, 108));  // a row's box
  }
  TextCache cache(64 << 20);
  const QImage background = Background(QSize(1000, 300), QImage::Format_RGB32);
  for (const QFont& font : fonts) {
    for (const QString& text : texts) {
      for (const QRect& clip : clips) {
        QImage direct = background, cached = background;
        for (auto [image, use_cache] : {std::pair{&direct, false}, {&cached, true}}) {
          QPainter p(image);
          p.setClipRect(clip);
          p.setFont(font);
          p.setPen(QColor(255, 255, 0));
          const QPoint baseline(37, 20 + font.pixelSize());
          use_cache ? cache.DrawLine(p, baseline, text) : p.drawText(baseline, text);
        }
        ASSERT_TRUE(direct == cached)
            << test::DifferingPixels(direct, cached) << " pixels differ: " << text.toStdString()
            << " at " << font.pixelSize() << " px, clip " << clip.x() << "," << clip.y() << " "
            << clip.width() << "x" << clip.height();
      }
    }
  }
  // Made of glyphs, not filled whole, all but the lines the clips leave no ink of.
  EXPECT_GT(cache.Composed(), fonts.size() * texts.size() * clips.size() * 3 / 4);
}

TEST_F(TextCacheTest, ALineWrittenWithItsBackgroundIsTheFillAndTheLineQtPaints) {
  const QFont font = Font("Noto Sans CJK SC", 107, true);
  const std::vector<QString> texts = {QString::fromUtf8("下午55号"), QString::fromUtf8("钱秀兰"),
                                      QString::fromUtf8("Jiang gypsy")};
  const std::vector<std::pair<QColor, QColor>> inks_on = {{Qt::white, QColor(0, 200, 150)},
                                                          {QColor(255, 255, 0), QColor(20, 20, 20)},
                                                          {QColor(0, 0, 0), QColor(255, 255, 255)}};
  // The label's rectangle filled whole, or a damaged part of it; clipped by the label, or by a
  // parent that cuts the line.
  const QRect label(30, 20, 900, 170);
  struct Where {
    const char* what;
    QRegion fill;
    QRect clip;
    bool written;  // painted from the mask with its background
  };
  const std::vector<Where> wheres = {
      {"the whole label", QRegion(label), label, true},
      {"a parent cutting the line", QRegion(label), QRect(30, 20, 900, 110), true},
      {"a damaged part holding the line", QRegion(label) - QRegion(850, 20, 80, 170), label, true},
      {"a damaged part through the line", QRegion(200, 20, 300, 170), label, false},
  };
  TextCache cache(64 << 20);
  for (const QString& text : texts) {
    for (const auto& [ink, on] : inks_on) {
      for (const Where& where : wheres) {
        const QImage background = Background(QSize(1000, 300), QImage::Format_RGB32);
        QImage qt = background, ours = background;
        const QPoint baseline(37, 20 + font.pixelSize());
        {
          QPainter p(&qt);
          p.setClipRect(where.clip);
          for (const QRect& r : where.fill) p.fillRect(r, on);
          p.setFont(font);
          p.setPen(ink);
          p.drawText(baseline, text);
        }
        {
          QPainter p(&ours);
          p.setClipRect(where.clip);
          p.setFont(font);
          p.setPen(ink);
          const QRegion written = cache.DrawLineOnFill(p, baseline, text, on.rgba(), where.fill);
          EXPECT_EQ(!written.isEmpty(), where.written) << where.what;
          EXPECT_TRUE(written.subtracted(where.fill).isEmpty()) << where.what;
          for (const QRect& r : where.fill.subtracted(written)) p.fillRect(r, on);
          if (written.isEmpty()) cache.DrawLine(p, baseline, text);
        }
        ASSERT_TRUE(qt == ours) << test::DifferingPixels(qt, ours)
                                << " pixels differ: " << text.toStdString() << " "
                                << ink.name().toStdString() << " on " << on.name().toStdString()
                                << ", " << where.what;
      }
    }
  }
}

TEST_F(TextCacheTest, ALaidOutParagraphPaintedFromItsCoverageIsTheOneQtPaints) {
  const QFont font = Font("Noto Serif CJK SC", 93, true);
  const QString text = QString::fromUtf8("明远医院门诊部欢迎您 祝您健康");
  const QRect area(20, 15, 560, 420);
  auto draw = [&](QPainter& p, QPoint at) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0.37;  // lines placed at fractions of a pixel, as a layout places them
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(area.width());
      line.setPosition(QPointF((area.width() - line.naturalTextWidth()) / 2, y));
      y += font.pixelSize();
    }
    layout.endLayout();
    layout.draw(&p, at);
  };
  TextCache cache(16 << 20);
  std::size_t fills_first_colour = 0;
  for (int round = 0; round < 2; ++round) {
    const QColor colour = round == 0 ? QColor(Qt::white) : QColor(0, 0, 128);
    if (round == 1) fills_first_colour = cache.Fills();
    for (QRect clip : {QRect(), area, QRect(100, 100, 300, 120)}) {
      QImage direct = Background(QSize(600, 450), QImage::Format_RGB32), cached = direct;
      for (auto [image, use_cache] : {std::pair{&direct, false}, {&cached, true}}) {
        QPainter p(image);
        if (!clip.isNull()) p.setClipRect(clip);
        p.setFont(font);
        p.setPen(colour);
        if (use_cache) {
          cache.DrawText(p, area.topLeft(), text + " 560", QRect(-93, -93, 560 + 186, 420 + 186),
                         draw);
        } else {
          draw(p, area.topLeft());
        }
      }
      ASSERT_TRUE(direct == cached)
          << test::DifferingPixels(direct, cached) << " pixels differ, clip " << clip.x() << ","
          << clip.y() << " " << clip.width() << "x" << clip.height() << " "
          << colour.name().toStdString();
    }
  }
  // The masks of the first colour serve the second (a clip that cuts the text leaves it to Qt).
  EXPECT_GT(fills_first_colour, 0u);
  EXPECT_EQ(cache.Fills(), fills_first_colour);
}

// A window painting a varied background, then (when asked) lines of text, through the cache
// or by Qt, under a clip rectangle of its own when it has one.
class TextWidget : public QWidget {
 public:
  TextWidget() { setAttribute(Qt::WA_OpaquePaintEvent); }
  TextCache* cache = nullptr;  // null: drawText
  bool text = false;
  QFont font;
  QColor colour;
  QRect clip;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, background_);
    if (!text) return;
    if (!clip.isNull()) p.setClipRect(clip);
    p.setFont(font);
    p.setPen(colour);
    const QString lines[] = {QString::fromUtf8("请进 A012"), QString::fromUtf8("王秀兰 请稍候")};
    for (int i = 0; i < 2; ++i) {
      const QPoint baseline(13 + 40 * i, 20 + (i + 1) * font.pixelSize());
      cache ? cache->DrawLine(p, baseline, lines[i]) : p.drawText(baseline, lines[i]);
    }
    const QRect rect(400, 10, 300, 320);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    cache ? cache->DrawInRect(p, rect, flags, lines[1]) : p.drawText(rect, flags, lines[1]);
  }

 private:
  QImage background_ = Background(QSize(720, 400), QImage::Format_RGB32);
};

TEST_F(TextCacheTest, TextBlendedIntoAWindowsBackingStoreIsThePictureQtPaints) {
  TextCache cache(16 << 20);
  TextWidget widget;
  widget.setWindowFlag(Qt::FramelessWindowHint);
  widget.setGeometry(0, 0, 720, 400);
  widget.show();
  for (int i = 0; i < 100 && !(widget.windowHandle() && widget.windowHandle()->isExposed()); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_TRUE(widget.windowHandle()->isExposed());
  // The window system's copy of the window: its backing store, where paint events paint.
  auto shown = [&] { return widget.screen()->grabWindow(widget.winId()).toImage(); };
  // An update of several rectangles: the text is painted only where they lie (the rest keeps
  // the background of the full paint before).
  const QRegion update = QRegion(0, 30, 720, 50) + QRegion(100, 100, 200, 140) +
                         QRegion(450, 60, 100, 300) + QRegion(5, 300, 700, 3);
  struct Case {
    int pixels;
    bool bold;
    QColor colour;
    QRect clip;
  };
  const std::vector<Case> cases = {
      {80, true, Qt::white, {}},
      {107, false, QColor(18, 200, 77), {}},
      {93, true, QColor(0, 0, 128), QRect(60, 40, 500, 200)},
      {133, true, QColor(255, 255, 0), QRect(0, 0, 720, 200)},
  };
  for (const Case& c : cases) {
    widget.font = Font("Noto Sans CJK SC", c.pixels, c.bold);
    widget.colour = c.colour;
    widget.clip = c.clip;
    QImage pictures[2];
    for (int use_cache = 0; use_cache < 2; ++use_cache) {
      widget.text = false;
      widget.repaint();
      const QImage before = shown();
      widget.text = true;
      widget.cache = use_cache ? &cache : nullptr;
      const std::size_t blends = cache.Blends();
      widget.repaint(update);
      pictures[use_cache] = shown();
      ASSERT_FALSE(pictures[use_cache] == before) << "no text painted";
      if (use_cache) {
        EXPECT_GT(cache.Blends(), blends) << "not blended into the backing store";
      }
    }
    EXPECT_TRUE(pictures[0] == pictures[1])
        << test::DifferingPixels(pictures[0], pictures[1]) << " pixels differ at " << c.pixels
        << " px in " << c.colour.name().toStdString();
    // The text is cut by the update: the full paint differs.
    widget.repaint();
    EXPECT_FALSE(shown() == pictures[0]);
  }
}

TEST_F(TextCacheTest, KeptMasksAreSharedAndStayWithinTheBudget) {
  const QFont font = Font("Noto Sans CJK SC", 133, true);
  QImage image(800, 200, QImage::Format_RGB32);
  TextCache::Clock::time_point now{};
  TextCache cache(256 << 10, [&] { return now; });
  auto paint = [&](const QString& text, bool use_cache = true) {
    image.fill(Qt::black);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::white);
    use_cache ? cache.DrawLine(p, QPoint(0, 150), text) : p.drawText(QPoint(0, 150), text);
    p.end();
    return image.copy();
  };
  paint(QString::fromUtf8("请进"));
  const std::size_t one = cache.Bytes(), first_fills = cache.Fills();
  EXPECT_GT(one, 0u);
  // The line and its two glyphs, at most a byte a pixel of ink (about two ems by one, and an
  // em by one each).
  EXPECT_LT(one, 4u * 133 * 140);
  EXPECT_GT(first_fills, 0u);
  paint(QString::fromUtf8("请进"));
  EXPECT_EQ(cache.Fills(), first_fills);
  EXPECT_EQ(cache.Bytes(), one);

  // More lines than the budget holds, all painted within 20 s: the first ones stay, the
  // rest are painted by Qt (the same pixels) and not kept, so that a rotation longer than the
  // cache does not fill every line again at every turn.
  auto number = [](int n) { return QString::number(1000 + n) + QString::fromUtf8("号"); };
  for (int n = 0; n < 100; ++n) {
    now += std::chrono::milliseconds(100);
    paint(number(n));
  }
  EXPECT_LE(cache.Bytes(), 256u << 10);
  EXPECT_GT(cache.Count(), 3u);
  EXPECT_LT(cache.Count(), 100u);
  const std::size_t fills = cache.Fills(), count = cache.Count();
  EXPECT_TRUE(paint(number(99)) == paint(number(99), false));
  EXPECT_TRUE(paint(number(1)) == paint(number(1), false));
  paint(QString::fromUtf8("请进"));
  EXPECT_EQ(cache.Fills(), fills);
  EXPECT_EQ(cache.Count(), count);

  // 20 s later the least recently painted masks make room: the new line is kept.
  now += std::chrono::seconds(21);
  paint(number(99));
  EXPECT_EQ(cache.Fills(), fills + 1);
  paint(number(99));
  EXPECT_EQ(cache.Fills(), fills + 1);
  EXPECT_LE(cache.Bytes(), 256u << 10);

  // A smaller budget lets the least recently painted go at once; what stays paints the same.
  cache.SetBudget(64 << 10);
  EXPECT_LE(cache.Bytes(), 64u << 10);
  EXPECT_GT(cache.Count(), 0u);
  EXPECT_TRUE(paint(number(99)) == paint(number(99), false));
}

TEST(TextCacheBudget, FollowsThePixelsOfTheWindowsShown) {
  struct Case {
    long long pixels;
    std::size_t budget;
  } const cases[] = {
      {0, 1 << 20},                   // nothing shown yet: the least
      {10LL * 960 * 540, 2073600},    // ten quarter-HD windows: three times their lines
      {10LL * 1920 * 1080, 8294400},  // ten full-HD windows
      {20LL * 1920 * 1080, 8 << 20},  // the most
      {1LL * 1920 * 1080, 1 << 20},   // one window
      {4LL * 1920 * 1080, 3317760},
  };
  for (const Case& c : cases) EXPECT_EQ(TextCache::BudgetFor(c.pixels), c.budget) << c.pixels;
}

}  // namespace
}  // namespace triage::ui
