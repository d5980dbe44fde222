// What the status file and the window pictures cost: one status written for ten windows (their
// state taken, the text made, the file replaced), and one window's picture saved. The display
// writes the status at most once a second and a picture at most once a minute per window.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/status_report.h"
#include "base/gbk.h"
#include "bench/bench_site.h"
#include "platform/files.h"
#include "tests/support/scratch.h"
#include "ui/qt/QtBackend.h"

namespace {

using triage::bench::BenchSite;

// Ten windows of two rooms each, refreshed a few times.
BenchSite& TenWindows() {
  static BenchSite& site = []() -> BenchSite& {
    auto* s = new BenchSite(1000, "His_Status");
    for (int k = 0; k < 10; ++k) {
      s->Settings().ZSBH[k] = std::to_string(101 + 2 * k) + "," + std::to_string(102 + 2 * k);
      s->Settings().XSPH[k] = k + 1;
    }
    std::vector<triage::TFrmFZ*> windows;
    for (int k = 1; k <= 10; ++k) windows.push_back(&s->Open(k));
    for (int i = 0; i < 4; ++i) {
      for (auto* window : windows) window->Timer1Timer();
    }
    return *s;
  }();
  return site;
}

void BM_StatusWriteTenWindows(benchmark::State& state) {
  BenchSite& site = TenWindows();
  triage::test::ScratchDir dir;
  triage::StatusOutput output;
  output.file = dir.Path() / "triage-display.prom";
  output.version = "bench";
  output.display = "101,102";
  triage::StatusReport report(output, {}, nullptr);
  for (auto _ : state) report.Write();
  if (site.Boxes() > 0) state.SkipWithError("a refresh failed");
  const auto bytes = std::filesystem::file_size(output.file);
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_StatusWriteTenWindows)->Unit(benchmark::kMicrosecond);

void BM_StatusPictureOneWindow(benchmark::State& state) {
  TenWindows();
  triage::test::ScratchDir dir;
  triage::StatusOutput output;
  output.pictures_folder = triage::Utf8ToGbk(triage::platform::Utf8FromPath(dir.Path()));
  output.save_picture = [](const triage::ui::Window& window, std::string_view gbk_path) {
    triage::ui::SaveWindowSnapshot(window, gbk_path);
  };
  // Every write saves the next window's picture.
  triage::StatusReport report(output, {}, nullptr, std::chrono::seconds(0),
                              std::chrono::seconds(0));
  for (auto _ : state) report.Write();
  if (!std::filesystem::exists(dir.Path() / "window-1.png")) state.SkipWithError("no picture");
}
BENCHMARK(BM_StatusPictureOneWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  triage::ui::App().SetBackend(triage::ui::MakeQtBackend(argc, argv));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
