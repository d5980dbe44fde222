// A doctor's photo docked in a full-HD tile's window on Qt's offscreen platform: a 240 x 360
// photo (three bytes a pixel, as the display keeps it) smoothed into its 768 x 1152 box, the
// window 1080 pixels high. Into one window's image again and again, or into ten windows' images
// in turn (80 MB: each is out of the cache again by its turn, as on a display of ten windows);
// against Qt's drawImage painting the same.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstddef>
#include <vector>

#include "ui/qt/SmoothScale.h"

namespace {

int argc = 1;
char program[] = "photo_bench";
char* argv[] = {program, nullptr};

// A photo with detail in every pixel.
QImage Photo() {
  QImage photo(240, 360, QImage::Format_RGB888);
  for (int y = 0; y < photo.height(); ++y) {
    for (int x = 0; x < photo.width(); ++x) {
      photo.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y * 5) % 256, (y * 29) % 256));
    }
  }
  return photo;
}

// Paints the photo a timed iteration; `state.range(0)`: the windows painted in turn; with `qt`,
// drawImage paints it.
void PhotoDocked(benchmark::State& state, bool qt) {
  if (!QApplication::instance()) new QApplication(argc, argv);
  const QImage photo = Photo();
  const QImage rgb32 = photo.convertToFormat(QImage::Format_RGB32);
  std::vector<QImage> windows(static_cast<std::size_t>(state.range(0)));
  for (QImage& window : windows) {
    window = QImage(1920, 1080, QImage::Format_RGB32);
    window.fill(QColor(0, 204, 153));
  }
  const QRect box(26, 80, 768, 1152);
  std::size_t turn = 0;
  for (auto _ : state) {
    QPainter p(&windows[turn++ % windows.size()]);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (qt) {
      p.drawImage(box, rgb32);
    } else if (!triage::ui::DrawSmoothScaled(p, box, photo)) {
      state.SkipWithError("the photo was left to Qt");
      break;
    }
  }
}

void BM_PhotoSmoothed(benchmark::State& state) {
  PhotoDocked(state, false);
}
void BM_PhotoByQt(benchmark::State& state) {
  PhotoDocked(state, true);
}

BENCHMARK(BM_PhotoSmoothed)->Arg(1)->Arg(10)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhotoByQt)->Arg(1)->Arg(10)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
