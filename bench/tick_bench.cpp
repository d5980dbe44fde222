// One full tick of a display window (Timer1Timer) on Qt's offscreen platform, the repaint
// included: for a tick that turns the page and for a tick that changes nothing, and a round of
// ticks of ten windows turning pages. Counters: the repaint requests the model made
// (ui::Window::RepaintRequests) and the paint events the widget received, per tick; for the ten
// windows the pixels repainted and what the backend's paint caches keep. A tick that changes
// nothing should paint nothing. The offscreen screen must hold the ten windows' tiles
// (bench/run gives it one of 4800 x 1080).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_site.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtGrab.h"

namespace {

using triage::bench::BenchSite;

// Counts the paint events of widgets and the pixels they repaint.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  long paints = 0;
  double pixels = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) {
        pixels += double(r.width()) * r.height();
      }
    }
    return false;
  }
};

// Lets the windows take the damage of the tick just run (once its handler has returned) and
// paint it.
void DeliverPaints() {
  QApplication::processEvents();
  QApplication::processEvents();
}

// Runs ticks of `window` and reports their times (Qt's pending paint done inside each).
void MeasureTicks(benchmark::State& state, BenchSite& site, triage::TFrmFZ& window) {
  PaintCounter counter(triage::ui::WidgetOf(window));
  for (int i = 0; i < 8; ++i) {  // past the first pages and the first paints
    window.Timer1Timer();
    DeliverPaints();
  }
  const uint64_t requests_before = window.RepaintRequests();
  const long paints_before = counter.paints;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    window.Timer1Timer();
    DeliverPaints();  // the paint happens here
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  if (site.Boxes() > 0) {
    state.SkipWithError("a refresh failed");
    return;
  }
  std::sort(micros.begin(), micros.end());
  const double n = static_cast<double>(micros.size());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["repaints_per_tick"] =
      static_cast<double>(window.RepaintRequests() - requests_before) / n;
  state.counters["paints_per_tick"] = static_cast<double>(counter.paints - paints_before) / n;
}

// Two doctors with queues take turns in rooms 101 and 102: every tick shows another page.
void BM_TickPageChange(benchmark::State& state) {
  static BenchSite& site = *new BenchSite(1000, "His_PageChange");
  static triage::TFrmFZ& window = site.Open();
  MeasureTicks(state, site, window);
  if (window.Page().PageLimit < 2) state.SkipWithError("no queue pages");
}
BENCHMARK(BM_TickPageChange)->Iterations(400)->Unit(benchmark::kMicrosecond);

// One doctor on duty without a queue: page 1 on every tick, each refreshing, nothing new.
void BM_TickNoChange(benchmark::State& state) {
  static BenchSite& site = []() -> BenchSite& {
    auto* s = new BenchSite(1000, "His_NoChange");
    s->Settings().ZSBH[0] = "140";
    s->His().Sql("DELETE FROM SF_HZBR00 WHERE JZZS00 = 140");
    return *s;
  }();
  static triage::TFrmFZ& window = site.Open();
  MeasureTicks(state, site, window);
  if (window.Page().PageLimit != 1) state.SkipWithError("expected the doctor page only");
}
BENCHMARK(BM_TickNoChange)->Iterations(400)->Unit(benchmark::kMicrosecond);

// Ten windows of two rooms each, every one turning a page at every tick: one iteration is a
// round of ten ticks with their paints.
void BM_TenWindowsRound(benchmark::State& state) {
  static BenchSite& site = []() -> BenchSite& {
    auto* s = new BenchSite(1000, "His_TenWindows");
    for (int k = 0; k < 10; ++k) {
      s->Settings().ZSBH[k] = std::to_string(101 + 2 * k) + "," + std::to_string(102 + 2 * k);
      s->Settings().XSPH[k] = k + 1;
    }
    return *s;
  }();
  static std::vector<triage::TFrmFZ*> windows = [] {
    std::vector<triage::TFrmFZ*> opened;
    for (int k = 1; k <= 10; ++k) opened.push_back(&site.Open(k));
    return opened;
  }();
  std::vector<std::unique_ptr<PaintCounter>> counters;
  for (auto* window : windows) {
    counters.push_back(std::make_unique<PaintCounter>(triage::ui::WidgetOf(*window)));
  }
  auto round = [&] {
    for (auto* window : windows) window->Timer1Timer();
    DeliverPaints();
  };
  for (int i = 0; i < 8; ++i) round();
  double pixels_before = 0;
  for (auto& c : counters) pixels_before += c->pixels;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    round();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (site.Boxes() > 0) {
    state.SkipWithError("a refresh failed");
    return;
  }
  double pixels = 0;
  for (auto& c : counters) pixels += c->pixels;
  std::sort(micros.begin(), micros.end());
  const auto caches = triage::ui::PaintCaches();
  const triage::ui::Rect client = windows.front()->ClientRect();
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["repainted_share"] =
      (pixels - pixels_before) / double(micros.size()) / (10.0 * client.width * client.height);
  state.counters["text_cache_kib"] = double(caches.text_bytes) / 1024;
  state.counters["text_lines"] = double(caches.text_lines);
}
BENCHMARK(BM_TenWindowsRound)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  triage::ui::App().SetBackend(triage::ui::MakeQtBackend(argc, argv));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
