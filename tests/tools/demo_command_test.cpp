// triage-tool demo simulate over a long run, shortened: its write-ahead log stays small while a
// reader polls the HIS as the display does, and a doctor's next queue order is found through an
// index.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "tests/support/process.h"

namespace triage {
namespace {

namespace fs = std::filesystem;

TEST(DemoSimulate, AnHoursRoundsKeepTheJournalSmallWhileTheHisIsRead) {
  test::DisplaySite site;
  const std::string his = site.HisPath();
  const std::string wal = his + "-wal";

  // A reader as the display is one: short read transactions, one after the other.
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(his.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    sqlite3_busy_timeout(db, 5000);
    while (!done) {
      sqlite3_exec(db, "BEGIN; SELECT count(*) FROM SF_HZBR00; COMMIT", nullptr, nullptr, nullptr);
      ++reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sqlite3_close(db);
  });

  // An hour of rounds at the demonstration's period of five seconds, run quickly.
  constexpr int kRounds = 720;
  test::BackgroundProcess simulator(
      test::TriageToolPath(),
      {"demo", "simulate", site.Folder(), "--every", "0.001", "--rounds", std::to_string(kRounds)});
  std::uintmax_t largest = 0;
  std::optional<int> exit_code;
  while (!(exit_code = simulator.Wait(std::chrono::milliseconds(20)))) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(wal, error);
    if (!error) largest = std::max(largest, size);
  }
  done = true;
  reader.join();
  ASSERT_EQ(*exit_code, 0) << simulator.Err();
  EXPECT_NE(simulator.Out().find("round " + std::to_string(kRounds) + ":"), std::string::npos)
      << simulator.Out();
  EXPECT_GT(reads.load(), 0);
  std::printf("largest write-ahead log over %d rounds: %ju bytes (%ld reads beside it)\n", kRounds,
              largest, reads.load());
  // Left to itself the log grew by some 200 KB a round; kept, it holds a few rounds at most.
  EXPECT_LT(largest, std::uintmax_t{2} << 20);

  // The queue order of a doctor's next patient is read through an index, not by a scan of the
  // whole queue table.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(his.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* plan = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "EXPLAIN QUERY PLAN SELECT coalesce(max(DLXH00), 0) + 1 FROM "
                               "SF_HZBR00 WHERE GHYS00=?",
                               -1, &plan, nullptr),
            SQLITE_OK);
  std::string detail;
  while (sqlite3_step(plan) == SQLITE_ROW) {
    detail += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
    detail += "\n";
  }
  sqlite3_finalize(plan);
  sqlite3_close(db);
  EXPECT_NE(detail.find("USING COVERING INDEX"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("SCAN"), std::string::npos) << detail;
}

}  // namespace
}  // namespace triage
