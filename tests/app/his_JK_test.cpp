// Loading the FZ settings of Login.INI (defaults, adjustments, invalid values), and start-up
// run twice in one process.

#include "app/his_JK.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "display/UntFZ.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "tests/support/display_site.h"
#include "tests/support/his_fixture.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"

namespace triage {
namespace {

class LoadSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seams_.settings_folder = Utf8ToGbk(dir_.Path().string());
    seams_.screen = [] { return platform::ScreenSize{1280, 1024}; };
  }
  // Writes Login.INI with section FZ holding `lines` (UTF-8 source, stored as GBK) and loads it.
  void Load(const std::string& lines) {
    dir_.Write("Login.INI", Utf8ToGbk("[FZ]\r\n" + lines));
    LoadSettings(seams_);
  }
  std::map<std::string, std::string> Entries() {
    std::map<std::string, std::string> map;
    for (auto& [k, v] : SettingsEntries(Settings)) map[k] = v;
    return map;
  }
  test::ScratchDir dir_;
  Seams seams_;
};

TEST_F(LoadSettingsTest, WithoutAFileEveryKeyTakesItsDefault) {
  LoadSettings(seams_);
  auto e = Entries();
  EXPECT_EQ(e["ZTYS"], "clWhite");
  EXPECT_EQ(e["BJYS"], "$0099CC00");
  EXPECT_EQ(e["ZSBH1"], "0");
  EXPECT_EQ(e["XSPH1"], "1");
  EXPECT_EQ(e["XSPH2"], "0");
  EXPECT_EQ(e["MODE"], "0");
  EXPECT_EQ(e["FBLAUTO"], "Y");
  EXPECT_EQ(e["FBLX"], "1280");  // FBLAUTO "Y": the screen
  EXPECT_EQ(e["FBLY"], "1024");
  EXPECT_EQ(e["INTERVAL"], "2000");
  EXPECT_EQ(e["MAX"], "4");
  EXPECT_EQ(e["YCSJ"], "3");
  EXPECT_EQ(e["SFPDZT"], "Y");
  EXPECT_EQ(e["SFXSHZ"], "0");
  EXPECT_EQ(e["SFXSZS"], "N");
  EXPECT_EQ(e["MRXS"], GBK("明远医院"));
  EXPECT_EQ(e["JZMC"], "");
  EXPECT_EQ(e["BMPDIR"], ".\\BMP\\");
  EXPECT_EQ(e["SFDXTYX"], "N");
  EXPECT_EQ(InstanceName, GBK("显示系统[0]"));
  EXPECT_EQ(e["XMXS"], "0");
  EXPECT_EQ(e["TSSJ"], "30");
  EXPECT_EQ(e["GQSJ"], "5");
  EXPECT_EQ(e["YYHJ"], "N");
  EXPECT_EQ(e["ZTBL"], "100");
  EXPECT_EQ(e["TZTS"], "");
  EXPECT_EQ(SettingsEntries(Settings).size(),
            2u + 10 + 10 + 2 + 4 + 6 + 2 + 1 + 3 + 5 + 1 + 1 + 2 + 5 + 2);
}

TEST_F(LoadSettingsTest, StoresAndAdjustsValuesAsTheLoaderSteps) {
  struct Case {
    const char* lines;
    const char* key;
    const char* stored;
  } cases[] = {
      {"XSPH6=2\r\n", "XSPH6", "0"},  // MODE "0" closes 5 … 10
      {"MODE=1\r\nXSPH6=2\r\n", "XSPH6", "2"},
      {"MODE=1\r\nXSPH10=-3\r\n", "XSPH10", "0"},
      {"XSPH3=-4\r\n", "XSPH3", "0"},
      {"XSPH4=$10\r\n", "XSPH4", "16"},
      {"MAX=0\r\n", "MAX", "1"},
      {"MAX=2\r\n", "MAX", "3"},
      {"MAX=9\r\n", "MAX", "4"},
      {"MAX=-7\r\n", "MAX", "1"},
      {"MAX=2147483647\r\n", "MAX", "4"},
      {"YCSJ=1\r\n", "YCSJ", "3"},
      {"YCSJ= 5 \r\n", "YCSJ", "5"},
      {"YCSJ=$2\r\n", "YCSJ", "3"},
      {"BMPDIR=D:\\Photos\r\n", "BMPDIR", "D:\\Photos\\"},
      {"BMPDIR=\r\n", "BMPDIR", "\\"},
      {"BMPDIR=D:\\P\\\r\n", "BMPDIR", "D:\\P\\"},
      {"INTERVAL=0\r\n", "INTERVAL", "0"},
      {"INTERVAL=5\r\n", "INTERVAL", "5000"},
      {"INTERVAL=-1\r\n", "INTERVAL", "-1000"},
      {"INTERVAL=9999999\r\n", "INTERVAL", "2147483647"},  // kept in range, not wrapped
      {"FBLAUTO=N\r\nFBLX=640\r\n", "FBLX", "640"},
      {"FBLAUTO=y\r\nFBLX=640\r\n", "FBLX", "640"},  // only "Y" is "Y"
      {"FBLAUTO=N\r\nFBLY=-5\r\n", "FBLY", "-5"},    // no lower bound
      {"FBLAUTO= Y \r\nFBLX=640\r\n", "FBLX", "1280"},
      {"JZMC=\r\n", "JZMC", ""},
      {"SFXSZS=\" YY \"\r\n", "SFXSZS", "YY"},  // trimmed after the quotes go
      {"ZSBH2= 101, 102 \r\n", "ZSBH2", "101, 102"},
      {"ZTYS=CLRED\r\n", "ZTYS", "CLRED"},  // names ignore case; kept as written
      {"BJYS=16711680\r\n", "BJYS", "16711680"},
      {"SIZE4=120\r\n", "SIZE4", "120"},
      {"XMXS= 1 \r\n", "XMXS", "1"},
  };
  for (const Case& c : cases) {
    Load(c.lines);
    EXPECT_EQ(Entries()[c.key], c.stored) << c.lines;
  }
}

TEST_F(LoadSettingsTest, ReadsGbkTextsExactly) {
  Load("ZSBH1=101,102\r\nMRXS= 明远医院门诊部 \r\nJZMC=请进\r\nHZMC=请稍候\r\nYSCH=医师\r\n");
  EXPECT_EQ(Settings.MRXS, GBK("明远医院门诊部"));
  EXPECT_EQ(Settings.JZMC, GBK("请进"));
  EXPECT_EQ(Settings.HZMC, GBK("请稍候"));
  EXPECT_EQ(Settings.YSCH, GBK("医师"));
  EXPECT_EQ(InstanceName, GBK("显示系统[101,102]"));
}

TEST_F(LoadSettingsTest, AnInvalidIntegerStopsLoadingAndQuotesTheText) {
  struct Case {
    const char* lines;
    const char* message;
  } cases[] = {
      {"INTERVAL=\r\n", "'' is not a valid integer value"},
      {"XSPH2=two\r\n", "'two' is not a valid integer value"},
      {"YCSJ=half\r\n", "'half' is not a valid integer value"},
      {"FBLX=12px\r\nSX=bad\r\n", "'12px' is not a valid integer value"},  // first in order
      {"SIZE6=$\r\n", "'$' is not a valid integer value"},
      {"ZTYS=white\r\nXSPH1=x\r\n", "'white' is not a valid colour value for ZTYS"},
      {"BJYS=$12345678Z\r\n", "'$12345678Z' is not a valid colour value for BJYS"},
      {"XMXS=5\r\n", "'5' is not a valid value for XMXS"},
  };
  for (const Case& c : cases) {
    Load("MRXS=before\r\n");
    try {
      Load(c.lines);
      ADD_FAILURE() << "accepted " << c.lines;
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(Settings.MRXS, "before") << "settings changed by a failed load";
    }
  }
}

// Start-up keeps what it builds in its run: a second run in the same process starts afresh and
// reads nothing the first one left behind (the sanitizer build checks the memory). The run's
// settings folder, sleep and deployment keys are passed down, never set process-wide: the
// process's folder (the executable's) holds no site, so a layer reading it would not reach the
// HIS; and the site's Deploy.INI then holds other keys, so a layer taking the keys from anywhere
// but the run would not decode the bootstrap account. Each run wipes its own copy of the keys,
// never the caller's.
TEST(RunApplicationTest, RunsTwiceInOneProcess) {
  test::DisplaySite site;
  site.TenWindows();
  // Relative: the connections find the embedded HIS from the folder they were given.
  site.Set("MAIN", "SERVERNAME", "sqlite:HIS.db");
  site.Set("MAIN", "LoginCount", "3");
  ui::Application& app = ui::App();
  app.SetAnswerMessageBoxesAtOnce(true);
  app.TakeMessageBoxes();

  Seams seams;
  seams.settings_folder = Utf8ToGbk(site.Folder());
  seams.screen = [] { return platform::ScreenSize{1280, 1024}; };
  std::vector<int> waits;
  seams.sleep = [&waits](int ms) { waits.push_back(ms); };
  seams.deploy = LoadDeploy(seams.settings_folder);
  const DeploySettings given = *seams.deploy;
  site.Dir().Write("site/Deploy.INI", "[DEPLOY]\r\nCredentialKey=Other-Key-0014\r\n");
  LoadSettings(seams);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::string> captions;
    int doctor_pages = 0;
    bool loop_ran = false;
    const int code = RunApplication(seams, [&] {
      loop_ran = true;
      for (int round = 0; round < 4; ++round) app.FireTimerRound();
      for (const auto& window : app.Windows()) {
        const auto* form = dynamic_cast<const TFrmFZ*>(window.get());
        ASSERT_NE(form, nullptr);
        captions.push_back(GbkToUtf8(form->Caption()));
        if (form->Page().PageLimit > 0) ++doctor_pages;
      }
    });
    EXPECT_EQ(code, kExitEnded);
    EXPECT_TRUE(loop_ran);
    ASSERT_EQ(captions.size(), 10u);
    EXPECT_NE(captions[0].find("(1)"), std::string::npos) << captions[0];
    EXPECT_NE(captions[9].find("(10)"), std::string::npos) << captions[9];
    EXPECT_GT(doctor_pages, 0);
    EXPECT_TRUE(app.TakeMessageBoxes().empty());
    // The run's windows went with it.
    EXPECT_TRUE(app.Windows().empty());
    EXPECT_FALSE(app.Terminated());
  }
  EXPECT_TRUE(waits.empty());  // the embedded HIS connects at the first attempt
  for (const DeployKey& key : DeployKeys()) {
    EXPECT_EQ((*seams.deploy).*key.field, given.*key.field) << key.name;
  }
}

// The windows read the time from the run's clock, never the system's: the band of a failed
// refresh names the wall time of the last good one, and GQSJ is counted on the steady clock. The
// wall clock stands hours away from the system's, and the steady one moves only when stepped.
TEST(RunApplicationTest, TheWindowsReadTheTimeFromTheRunsClock) {
  using namespace std::chrono;
  test::DisplaySite site;
  site.Set("FZ", "GQSJ", "2");
  ui::Application& app = ui::App();
  app.SetAnswerMessageBoxesAtOnce(true);
  app.TakeMessageBoxes();

  const system_clock::time_point good = system_clock::now() + hours(3) + minutes(17);
  system_clock::time_point wall = good;
  steady_clock::time_point steady = steady_clock::now() + hours(1000);
  Seams seams;
  seams.settings_folder = Utf8ToGbk(site.Folder());
  seams.screen = [] { return platform::ScreenSize{1280, 1024}; };
  seams.clock.wall = [&wall] { return wall; };
  seams.clock.steady = [&steady] { return steady; };
  LoadSettings(seams);

  const platform::LocalTime local = platform::ToLocalTime(good);
  char hh_mm[8];
  std::snprintf(hh_mm, sizeof hh_mm, "%02d:%02d", local.hour, local.minute);
  bool loop_ran = false;
  const int code = RunApplication(seams, [&] {
    loop_ran = true;
    ASSERT_FALSE(app.Windows().empty());
    const auto* form = dynamic_cast<const TFrmFZ*>(app.Windows().front().get());
    ASSERT_NE(form, nullptr);
    app.FireTimerRound();
    ASSERT_FALSE(form->PanelStale.Visible());

    // The rooms go away: every refresh from now on fails, while both clocks move on a little.
    test::RunSqlOnFile(site.HisPath(), "ALTER TABLE BM_CKBM00 RENAME TO BM_CKBM00_away;");
    wall += minutes(9);
    steady += seconds(30);
    bool shown_a_page = false;
    for (int round = 0; round < 6; ++round) {
      app.FireTimerRound();
      shown_a_page = shown_a_page || form->Page().ShownPage != 0;
    }
    EXPECT_TRUE(form->PanelStale.Visible());
    EXPECT_EQ(GbkToUtf8(form->LabelStale.Caption()),
              std::string("信息更新中断  最后更新 ") + hh_mm);
    EXPECT_TRUE(shown_a_page) << "the data went before GQSJ minutes on the run's steady clock";

    // GQSJ minutes after the last good refresh, on the steady clock: the greeting only.
    steady += minutes(2);
    for (int round = 0; round < 4; ++round) {
      app.FireTimerRound();
      EXPECT_EQ(form->Page().ShownPage, 0) << "round " << round;
    }

    test::RunSqlOnFile(site.HisPath(), "ALTER TABLE BM_CKBM00_away RENAME TO BM_CKBM00;");
    app.FireTimerRound();
    EXPECT_FALSE(form->PanelStale.Visible());
  });
  EXPECT_EQ(code, kExitEnded);
  EXPECT_TRUE(loop_ran);
  app.TakeMessageBoxes();
}

}  // namespace
}  // namespace triage
