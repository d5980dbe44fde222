#pragma once
// The hospital the display benchmarks run against: an embedded HIS with 40 consulting rooms,
// 80 doctors, a year of duty schedules, a few hundred queue entries today and any number of
// past days' queue entries, and one display window on it.

#include <cstdint>
#include <memory>
#include <string>

#include "base/gbk.h"
#include "db/Database.h"
#include "display/UntFZ.h"
#include "tests/support/his_fixture.h"
#include "ui/Application.h"

namespace triage::bench {

// The server clock of every benchmark: a Tuesday morning, when the morning doctors are on duty.
inline constexpr char kBenchClock[] = "2024-03-05 09:30:00";
inline constexpr int kRooms = 40;            // rooms 101 … 140
inline constexpr int kDoctors = 2 * kRooms;  // 1 … 40 mornings, 41 … 80 afternoons
inline constexpr int kTodayEntries = 400;    // queue entries of today
inline constexpr int kScheduleDays = 365;    // days of schedules, today the last

// Fills the fixture's HIS: rooms, staff, patients, schedules of kScheduleDays days (morning
// doctor r - 100 and afternoon doctor r - 60 in room r), kTodayEntries queue entries today and
// `history` entries spread over the past year.
inline void FillHospital(test::HisFixture& his, int64_t history) {
  his.Account("HIS", "bench").Clock(kBenchClock);
  const std::string rooms = std::to_string(kRooms);
  const std::string doctors = std::to_string(kDoctors);
  his.Sql(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      rooms +
      ")"
      " INSERT INTO BM_CKBM00 SELECT 100 + i, 'Room ' || i, '4', '0' FROM n;"
      "INSERT INTO BM_YSLB00 VALUES ('ZR', 'Chief physician'), ('ZZ', 'Attending physician');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      doctors +
      ")"
      " INSERT INTO BM_YGBM00 (YGBH00, XKH000, ZWXM00, YSLB00, CZBZ00)"
      " SELECT i, 7000 + i, 'Doctor ' || i, CASE i % 2 WHEN 0 THEN 'ZR' ELSE 'ZZ' END, '1' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
      " INSERT INTO BM_BRXXB0 SELECT 'P' || i, 'Patient ' || i FROM n;"
      // A year of schedules, ending today.
      "WITH RECURSIVE d(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM d WHERE k < " +
      std::to_string(kScheduleDays - 1) +
      "), r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < " + rooms +
      ")"
      " INSERT INTO SF_YSGHHB (GHYSBH, GHMZSJ, GHQSSJ, GHJSSJ, GHHZCK, XSPXS0)"
      " SELECT i + s * " +
      rooms +
      ", strftime('%Y%m%d', '2024-03-05', printf('-%d days', k)),"
      " CASE s WHEN 0 THEN '08:00:00' ELSE '13:30:00' END,"
      " CASE s WHEN 0 THEN '12:00:00' ELSE '17:30:00' END, 100 + i, '1'"
      " FROM d, r, (SELECT 0 s UNION ALL SELECT 1);"
      // Today's queues: a few entries per doctor, every state.
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kTodayEntries - 1) +
      ")"
      " INSERT INTO SF_HZBR00 SELECT 'P' || (1 + i % 2000), 1 + i % " +
      doctors + ", 101 + i % " + rooms +
      ", '20240305', printf('%02d:%02d:00', 8 + i % 9, i % 60),"
      " substr('04710', 1 + i % 5, 1), '1', printf('A%03d', i / " +
      doctors +
      " + 1), i FROM n;"
      "COMMIT;");
  if (history <= 0) return;
  // Past days' queues, over the year before today.
  his.Sql(
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(history - 1) +
      ")"
      " INSERT INTO SF_HZBR00 SELECT 'P' || (1 + i % 2000), 1 + i % " +
      doctors + ", 101 + i % " + rooms +
      ", strftime('%Y%m%d', '2024-03-05', printf('-%d days', 1 + i % 365)),"
      " printf('%02d:%02d:00', 8 + i % 9, i % 60), substr('04710', 1 + i % 5, 1), '1',"
      " printf('A%03d', i % 100 + 1), i FROM n;"
      "COMMIT;");
}

// A display window on a filled HIS, on the application's current backend: room list
// "101,102" (two doctors on duty this morning, taking turns), waiting patients listed, full
// tile size.
class BenchSite {
 public:
  explicit BenchSite(int64_t history, const std::string& database_name = "His_DB")
      : connection_(database_name), query_(database_name) {
    FillHospital(his_, history);
    his_.Configure(connection_, test::HisEngine::kEmbedded, "HIS", "bench");
    connection_.SetKeepConnection(true);
    connection_.SetConnected(true);
    settings_.ZSBH[0] = "101,102";
    settings_.MODE = "1";
    settings_.FBLAUTO = "N";
    settings_.FBLX = 960;
    settings_.FBLY = 540;
    settings_.SFXSHZ = "Y";
    settings_.MRXS = GBK("明远医院");
    settings_.BMPDIR = Utf8ToGbk(his_.Dir().File("BMP")) + "\\";
  }

  FzSettings& Settings() { return settings_; }
  test::HisFixture& His() { return his_; }

  // Makes window `number` (1 … 10) and shows it (its first refresh runs).
  TFrmFZ& Open(int number = 1) {
    DisplayContext context{settings_, query_, [this](const std::string&) { ++boxes_; },
                           [](ui::Window&, ui::Color) {}, nullptr};
    TFrmFZ& window = ui::App().CreateForm<TFrmFZ>(number, context);
    window.Show();
    return window;
  }

  // Error boxes shown so far: a benchmark whose refresh fails measures nothing.
  int Boxes() const { return boxes_; }

 private:
  test::HisFixture his_;
  db::Connection connection_;
  db::Query query_;
  FzSettings settings_;
  int boxes_ = 0;
};

}  // namespace triage::bench
