// One refresh (SendLEDS) of a display window against an embedded HIS whose queue table holds
// 10^3 … 10^6 past days' entries beside a year of schedules: median and 99th percentile per
// size. The statements reach today's rows through indexes, so the figures should not grow
// with the history; `plan_scans` counts the display statements whose query plan reads a whole
// table of the history (SF_HZBR00, SF_YSGHHB) instead of searching an index.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_site.h"
#include "db/Catalogue.h"

namespace {

using triage::bench::BenchSite;

// The display statements whose plan scans SF_HZBR00 or SF_YSGHHB on `site`'s file.
int PlanScans(BenchSite& site) {
  int scans = 0;
  for (const auto& statement : triage::db::DisplayStatements()) {
    // Three rooms, as the bench site's groups have: a plan is judged with its slots filled.
    const triage::db::Substitution fill[] = {{"MAX", 4}, {triage::db::kRoomSlots, 3}};
    std::string sql = "EXPLAIN QUERY PLAN ";
    for (const std::string& line :
         triage::db::StatementLines(statement.name, triage::db::Dialect::kSqlite, fill)) {
      sql += triage::GbkToUtf8(line) + "\n";
    }
    for (const std::string& row : site.His().Select(sql)) {
      if (row.find("SCAN SF_HZBR00") != std::string::npos ||
          row.find("SCAN SF_YSGHHB") != std::string::npos ||
          row.find("SCAN c") != std::string::npos) {
        ++scans;
        break;
      }
    }
  }
  return scans;
}

void BM_SendLEDS(benchmark::State& state) {
  const int64_t history = state.range(0);
  // One site per size, kept for the run (building the largest takes seconds).
  static auto& sites = *new std::map<int64_t, std::unique_ptr<BenchSite>>;
  auto& site = sites[history];
  if (!site) site = std::make_unique<BenchSite>(history, "His_" + std::to_string(history));
  static auto& windows = *new std::map<int64_t, triage::TFrmFZ*>;
  triage::TFrmFZ*& window = windows[history];
  if (!window) window = &site->Open();
  const std::string zsbh = site->Settings().ZSBH[0];

  for (int i = 0; i < 50; ++i) window->SendLEDS(zsbh);  // warm the page cache
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  bool all_current = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    all_current &= window->SendLEDS(zsbh);
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  if (!all_current || site->Boxes() > 0 || window->Page().PageLimit < 2) {
    state.SkipWithError("the refresh failed or found no queue");
    return;
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["history_rows"] = static_cast<double>(history);
  state.counters["plan_scans"] = PlanScans(*site);
}
BENCHMARK(BM_SendLEDS)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
