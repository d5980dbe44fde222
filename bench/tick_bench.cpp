// One full tick of a display window (Timer1Timer) on Qt's offscreen platform, the repaint
// included: for a tick that turns the page and for a tick that changes nothing. Counters: the
// repaint requests the model made (ui::Window::RepaintRequests) and the paint events the
// widget received, per tick. A tick that changes nothing should paint nothing.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_site.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtGrab.h"

namespace {

using triage::bench::BenchSite;

// Counts the paint events of one widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  long paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Runs ticks of `window` and reports their times (Qt's pending paint done inside each).
void MeasureTicks(benchmark::State& state, BenchSite& site, triage::TFrmFZ& window) {
  PaintCounter counter(triage::ui::WidgetOf(window));
  for (int i = 0; i < 8; ++i) {  // past the first pages and the first paints
    window.Timer1Timer();
    QApplication::processEvents();
  }
  const uint64_t requests_before = window.RepaintRequests();
  const long paints_before = counter.paints;
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    window.Timer1Timer();
    QApplication::processEvents();  // delivers the update request: the paint happens here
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
