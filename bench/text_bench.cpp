// A new line painted through the text cache on Qt's offscreen platform, as a name that comes into
// a queue row: its mask made of the glyphs' kept masks (whole, or cut by a row lower than its
// font), against Qt filling the line's outlines itself (what the cache does for a line it cannot
// compose, and what drawText does without the cache). The glyphs are kept before the timing, as
// on a display that has drawn those characters before; every timed line is one not seen yet.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include "ui/qt/TextCache.h"

namespace {

int argc = 1;
char program[] = "text_bench";
char* argv[] = {program, nullptr};

// The queue's font at 960 x 540 tiles: its rows are 108 pixels high.
QFont QueueFont() {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(133);
  font.setBold(true);
  return font;
}

// Name number `n` (below kNames), three characters: a surname and two given names, each one of
// kChoices.
constexpr long kChoices = 30;
constexpr long kNames = kChoices * kChoices * kChoices;
QString Name(long n) {
  static const QString surnames =
      QString::fromUtf8("赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张孔曹严华金魏");
  static const QString given =
      QString::fromUtf8("秀英兰芳敏静丽强磊军洋勇艳杰娟涛明超霞平刚桂红玉华建国文博宇");
  return QString(surnames[n % kChoices]) + given[(n / kChoices) % kChoices] +
         given[(n / (kChoices * kChoices)) % kChoices];
}

// Paints one new name a timed iteration; `state.range(0)`: 1 cut by its row, 0 whole; with
// `qt`, drawText paints it.
void NewName(benchmark::State& state, bool qt) {
  if (!QApplication::instance()) new QApplication(argc, argv);
  triage::ui::TextCache cache(64 << 20);
  QImage image(1000, 300, QImage::Format_RGB32);
  image.fill(QColor(0, 204, 153));
  QPainter p(&image);
  p.setFont(QueueFont());
  p.setPen(Qt::white);
  if (state.range(0)) p.setClipRect(QRect(0, 60, 1000, 108));
  const QPoint baseline(20, 160);
  // Every glyph the timed names use kept, and the cache's own checks of the font's first lines
  // done, by 30 names first.
  // (Name i * (1 + kChoices + kChoices^2) is character i three times.)
  for (long i = 0; i < kChoices; ++i) {
    cache.DrawLine(p, baseline, Name(i * (1 + kChoices + kChoices * kChoices)));
  }
  const std::size_t composed = cache.Composed();
  long n = 1;  // not one of the names above while n < 1 + kChoices + kChoices^2
  for (auto _ : state) {
    const QString name = Name(n++ % kNames);
    qt ? p.drawText(baseline, name) : cache.DrawLine(p, baseline, name);
  }
  if (!qt && static_cast<long>(cache.Composed() - composed) < n - 1) {
    state.SkipWithError("a name was not made of its glyphs");
  }
}

void BM_NewNameComposed(benchmark::State& state) {
  NewName(state, false);
}
void BM_NewNameFilledByQt(benchmark::State& state) {
  NewName(state, true);
}

BENCHMARK(BM_NewNameComposed)->Arg(0)->Arg(1)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewNameFilledByQt)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
