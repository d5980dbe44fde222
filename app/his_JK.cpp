// his_JK: settings, start-up and the helpers of the display windows.
// LoadSettings follows the steps of the settings file in their order.

#include "app/his_JK.h"

#include <algorithm>
#include <cstdio>

#include "base/error.h"
#include "base/gbk.h"
#include "base/integer.h"
#include "base/text.h"
#include "db/UnitDB.h"
#include "display/UntFZ.h"
#include "login/SysLogin.h"
#include "login/SysLoginCredentials.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/screen.h"
#include "platform/sleep.h"
#include "ui/Application.h"
#include "ui/Color.h"

namespace triage {

FzSettings Settings;
std::string InstanceName;

FzSettings ReadDisplaySettings(const IniFile& ini, const FzKeyErrorHandler& on_error,
                               const Seams& seams) {
  FzSettings s = ReadFzSettings(ini, on_error);
  if (s.FBLAUTO.Get()) {
    // The tile is the screen.
    const platform::ScreenSize screen =
        seams.screen ? seams.screen() : platform::PrimaryScreenSize();
    s.FBLX = screen.width;
    s.FBLY = screen.height;
  }
  return s;
}

void LoadSettings(const Seams& seams) {
  const std::string folder =
      seams.settings_folder.empty() ? platform::SettingsFolder() : seams.settings_folder;
  Settings = ReadDisplaySettings(
      platform::LoadIniFile(platform::JoinSettingsPath(folder, "Login.INI")),
      [](const SettingKey&, const Error& error) { throw error; }, seams);
  InstanceName = GBK("显示系统") + "[" + Settings.ZSBH[0] + "]";
}

void ShowErrorBox(const std::string& gbk_text) {
  ui::App().MessageBox(InstanceName, gbk_text, ui::MessageIcon::kError);
}

void DrawWindowFrame(ui::Window& window, ui::Color color) {
  window.DrawFrame(color);
}

// ---------------------------------------------------------------------------------------------
// One run of the display

DisplayRun::DisplayRun(const Seams& seams)
    : context_{Settings, data_.Query, ShowErrorBox, DrawWindowFrame} {
  // The layers below read the settings folder, the sleep and the deployment keys where they
  // need them; the run's seams are theirs while it lasts.
  if (!seams.settings_folder.empty()) {
    previous_folder_ = platform::SettingsFolder();
    platform::SetSettingsFolder(seams.settings_folder);
  }
  if (seams.sleep) {
    platform::SetSleepFunction(seams.sleep);
    restore_sleep_ = true;
  }
  if (seams.deploy) {
    SetDeploy(*seams.deploy);
    reload_deploy_ = true;
  }
}

DisplayRun::~DisplayRun() {
  // The windows refer to the context, the query and the settings: they go first.
  ui::App().DestroyWindows();
  if (reload_deploy_) ReloadDeploy();
  if (restore_sleep_) platform::SetSleepFunction({});
  if (previous_folder_) platform::SetSettingsFolder(*previous_folder_);
}

bool DisplayRun::StopAsSecondInstance() {
  marker_.emplace(InstanceName);
  platform::SingleInstance& marker = *marker_;
  if (marker.AlreadyRunning() && !Settings.SFDXTYX.Get()) {
    ui::App().MessageBox(GBK("注意"), GBK("应用程序正在运行!"), ui::MessageIcon::kInformation);
    marker.AskRunningInstanceToRaise();
    return true;
  }
  if (marker.RaiseRequestDescriptor() >= 0) {
    ui::App().WatchDescriptor(marker.RaiseRequestDescriptor(), [&marker] {
      if (marker.TakeRaiseRequests() && ui::App().MainWindow()) {
        ui::App().MainWindow()->Activate();
      }
    });
  }
  return false;
}

bool DisplayRun::LogIn() {
  const LoginStatus status = SystemLogin(data_.Database1, data_.DBHis, data_.Qry, data_.qryCmd, "Z",
                                         InstanceName, "0", kPlaceholderPassword)
                                 .status;
  // Card "0" checks no user: only a login that did not connect, or found no row for the
  // system, keeps the windows closed.
  return status != LoginStatus::kNotConnected && status != LoginStatus::kNoSystemRow;
}

void DisplayRun::ShowWindows() {
  for (int k = 1; k <= 10; ++k) {
    if (Settings.XSPH[k - 1] <= 0) continue;
    TFrmFZ& window = ui::App().CreateForm<TFrmFZ>(k, context_);
    window.Show();
  }
  // Where a later start raises the window itself (Windows), it raises this one.
  if (marker_ && ui::App().MainWindow()) {
    marker_->PublishMainWindow(ui::App().MainWindow()->NativeHandle());
  }
}

bool RunApplication(const Seams& seams, const std::function<void()>& message_loop,
                    const std::function<void()>& ended_early) {
  DisplayRun run(seams);
  bool logged_in = false;
  try {
    if (run.StopAsSecondInstance()) {
      if (ended_early) ended_early();
      return true;
    }
    logged_in = run.LogIn();
    if (logged_in) run.ShowWindows();
  } catch (const std::exception& e) {
    // Start-up that fails outside the handled paths ends without a box on the screen; the
    // reason still goes to the standard error stream for whoever starts the program by hand.
    const auto* own = dynamic_cast<const Error*>(&e);
    std::fprintf(stderr, "triage-display: start-up ended: %s\n",
                 own ? GbkToUtf8(own->Message()).c_str() : e.what());
    ui::App().Terminate();
    if (ended_early) ended_early();
    return logged_in;
  }
  // A login that failed has asked the application to end: the loop returns at once.
  if (message_loop) {
    message_loop();
  } else {
    ui::App().Run();
  }
  return logged_in;
}

}  // namespace triage
