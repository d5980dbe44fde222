// Display windows while their HIS goes wrong under them: the embedded HIS file vanishes, is
// locked by another writer or turns read-only; the ODBC connection is cut; a photo file is
// truncated. The refresh reports what failed with its boxes, the rotation goes on, and the
// first refresh after the fault shows current data without a restart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/gbk.h"
#include "db/engine.h"
#include "display/UntFZ.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/his_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"

namespace triage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::string U(std::string_view gbk) {
  return GbkToUtf8(gbk);
}

// One window on room 101 with doctor 11 on duty and one patient called in, on the qt backend
// (offscreen), so photos are decoded for real.
class FaultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::UseQtBackend(); }

  FaultTest() {
    his_.Account("HIS", "pw").Clock("2024-03-05 09:30:00");
    his_.Rows("BM_CKBM00", "CKBH00|CKMC00|FLAG00|ZT0000\n101|内科一诊室|4|0\n102|内科二诊室|4|0");
    his_.Rows("BM_YGBM00",
              "YGBH00|XKH000|ZWXM00|YSLB00|CZBZ00\n11|731|张三|ZR|1\n12|732|李四|ZR|1");
    his_.Rows("BM_BRXXB0", "BRID00|BRXM00\nP1|赵一");
    his_.Rows("SF_YSGHHB",
              "GHYSBH|GHHZCK|GHMZSJ|GHQSSJ|GHJSSJ|XSPXS0\n11|101|{today}|08:00:00|12:00:00|1");
    his_.Rows("SF_HZBR00",
              "BRID00|GHYS00|JZZS00|HZQSRQ|HZQSSJ|HZZT00|HZLB00|HZXHMC|DLXH00\n"
              "P1|11|101|{today}|09:00:00|4|1|A003|1");
    Connect(test::HisEngine::kEmbedded);
    settings_.ZSBH[0] = "101,102";
    settings_.MRXS = "M";
    settings_.JZMC = "IN";
    settings_.HZMC = "WAIT";
    settings_.FBLAUTO = "N";
    settings_.FBLX = 800;
    settings_.FBLY = 600;
    std::filesystem::create_directories(his_.Dir().Path() / "BMP");
    settings_.BMPDIR = Utf8ToGbk((his_.Dir().Path() / "BMP").string()) + "\\";
  }

  void Connect(test::HisEngine engine) {
    connection_.SetConnected(false);
    his_.Configure(connection_, engine, "HIS", "pw");
    connection_.SetKeepConnection(true);
    // The link's attempts on the stepped clock, one second after a loss, without jitter.
    db::LinkTiming timing;
    timing.now = [this] { return now_; };
    timing.random = [] { return 0.0; };
    connection_.SetLinkTiming(timing);
    connection_.SetConnected(true);
  }

  TFrmFZ& Open() {
    DisplayContext context{settings_, query_,
                           [this](const std::string& text) { boxes_.push_back(U(text)); },
                           [](ui::Window&, ui::Color) {}, &photo_log_};
    TFrmFZ& w = ui::App().CreateForm<TFrmFZ>(1, context);
    w.Show();
    return w;
  }

  // Ticks until a tick has refreshed (pages 0 and 1 refresh); false when none did in five.
  static bool RefreshTick(TFrmFZ& w) {
    for (int i = 0; i < 5; ++i) {
      if (!w.Timer1.Enabled()) return false;  // the rotation stopped
      w.Timer1Timer();
      if (w.Page().CurrentPage <= 1) return true;
    }
    return false;
  }

  // The called patient's name as the queue row shows it.
  static std::string ShownName(TFrmFZ& w) { return U(w.Label6.Caption()); }

  void Rename(const std::string& name) {
    query_.Close();
    his_.Sql("UPDATE BM_BRXXB0 SET BRXM00='" + name + "' WHERE BRID00='P1'");
  }

  std::vector<std::string> TakeBoxes() { return std::exchange(boxes_, {}); }

  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  test::HisFixture his_;
  db::Connection connection_{"His_DB"};
  db::Query query_{"His_DB"};
  FzSettings settings_;
  std::vector<std::string> boxes_;
  std::ostringstream photo_lines_;
  PhotoProblemLog photo_log_{photo_lines_};
};

TEST_F(FaultTest, AVanishedHisFileIsReportedAndTheReturnedFileIsReadAgain) {
  TFrmFZ& w = Open();
  ASSERT_EQ(ShownName(w), "赵一");
  const std::string path = his_.Path();
  const std::string away = path + ".away";

  // Moved away: a HIS that is not where the settings say is no HIS.
  std::filesystem::rename(path, away);
  ASSERT_TRUE(RefreshTick(w));
  EXPECT_THAT(TakeBoxes(), ElementsAre(StartsWith("无法打开表BM_CKBM00!")));
  for (int tick = 0; tick < 3; ++tick) {
    ASSERT_TRUE(w.Timer1.Enabled()) << "the rotation goes on";
    const std::uint64_t failures = w.RefreshFailures();
    w.Timer1Timer();
    EXPECT_EQ(w.RefreshFailures(), failures + 1) << "a failing window tries again on every tick";
    EXPECT_THAT(TakeBoxes(), IsEmpty()) << "one box per outage";
  }

  // Back, with a change made meanwhile: the first refresh once the link is tried again shows
  // it.
  std::filesystem::rename(away, path);
  Rename("钱二");
  now_ += std::chrono::seconds(10);
  ASSERT_TRUE(RefreshTick(w));
  EXPECT_THAT(TakeBoxes(), IsEmpty());
  EXPECT_EQ(ShownName(w), "钱二");

  // Replaced by another file (a restore): the new file's rows, not the old file's.
  std::filesystem::copy_file(path, away);
  std::filesystem::remove(path);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(away.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE BM_BRXXB0 SET BRXM00='孙三'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::filesystem::rename(away, path);
  ASSERT_TRUE(RefreshTick(w));
  EXPECT_THAT(TakeBoxes(), IsEmpty());
  EXPECT_EQ(ShownName(w), "孙三");
}

TEST_F(FaultTest, AFileLockedByAnotherWriterIsReportedUntilTheWriterEnds) {
  TFrmFZ& w = Open();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(his_.Path().c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE; UPDATE BM_BRXXB0 SET BRXM00='周四'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(RefreshTick(w));
  const auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], StartsWith("无法打开表BM_CKBM00!"));
  EXPECT_THAT(boxes[0], HasSubstr("locked by another program"));
  EXPECT_EQ(ShownName(w), "赵一") << "the pages keep what they had";
  EXPECT_TRUE(w.Timer1.Enabled());

  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  now_ += std::chrono::seconds(1);
  ASSERT_TRUE(RefreshTick(w));
  EXPECT_THAT(TakeBoxes(), IsEmpty());
  EXPECT_EQ(ShownName(w), "周四");
}

// The display only reads: a file that turns read-only (and its folder with it) is read as
// before, and changes made once it is writable again show at the next refresh.
TEST_F(FaultTest, AFileTurnedReadOnlyIsStillRead) {
  TFrmFZ& w = Open();
  const auto folder = his_.Dir().Path();
  chmod(his_.Path().c_str(), 0444);
  chmod(folder.c_str(), 0555);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RefreshTick(w));
  EXPECT_THAT(TakeBoxes(), IsEmpty());
  EXPECT_EQ(ShownName(w), "赵一");
  chmod(folder.c_str(), 0755);
  chmod(his_.Path().c_str(), 0644);
  Rename("吴五");
  ASSERT_TRUE(RefreshTick(w));
  EXPECT_THAT(TakeBoxes(), IsEmpty());
  EXPECT_EQ(ShownName(w), "吴五");
}

TEST_F(FaultTest, ACutOdbcConnectionIsReconnectedByTheNextRefresh) {
  Connect(test::HisEngine::kOdbc);
  TFrmFZ& w = Open();
  ASSERT_EQ(ShownName(w), "赵一");
  for (int cut = 0; cut < 3; ++cut) {
    db::EngineTestAccess::DropLink(*connection_.Session());
    Rename("郑" + std::to_string(cut));
    ASSERT_TRUE(RefreshTick(w));
    EXPECT_THAT(TakeBoxes(), IsEmpty()) << cut;
    EXPECT_EQ(ShownName(w), "郑" + std::to_string(cut));
  }
}

// Doctors 11 and 12 take turns, so the photo is loaded again and again.
TEST_F(FaultTest, ATruncatedPhotoShowsNoPhotoIsReportedOnceAndTheRotationGoesOn) {
  his_.Rows("SF_YSGHHB",
            "GHYSBH|GHHZCK|GHMZSJ|GHQSSJ|GHJSSJ|XSPXS0\n12|102|{today}|08:00:00|12:00:00|1");
  const std::string jpeg = test::ReadFile(test::TestDataDir() / "display" / "doctor.jpg");
  ASSERT_GT(jpeg.size(), 100u);
  const auto photos = his_.Dir().Path() / "BMP";
  std::filesystem::path whole = photos / "732.jpg", cut = photos / "731.jpg";
  {
    std::ofstream(whole, std::ios::binary) << jpeg;
    std::ofstream(cut, std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
  }
  TFrmFZ& w = Open();
  std::vector<std::string> doctors;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(RefreshTick(w));
    doctors.push_back(w.Page().RecentDoctors[0]);
    if (doctors.back() == "11") {
      EXPECT_EQ(w.Image1.GetPicture(), nullptr) << "no half photo";
    } else {
      EXPECT_NE(w.Image1.GetPicture(), nullptr) << "the whole photo shows";
    }
  }
  EXPECT_THAT(doctors, ::testing::Contains("11"));
  EXPECT_THAT(doctors, ::testing::Contains("12"));
  EXPECT_THAT(TakeBoxes(), IsEmpty());
  const std::string lines = photo_lines_.str();
  EXPECT_THAT(lines, HasSubstr("731.jpg"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

}  // namespace
}  // namespace triage
