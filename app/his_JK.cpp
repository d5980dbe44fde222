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
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/screen.h"
#include "ui/Application.h"
#include "ui/Color.h"

namespace triage {

FzSettings Settings;
std::string InstanceName;

FzSettings ReadDisplaySettings(const IniFile& ini, const FzKeyErrorHandler& on_error) {
  FzSettings s = ReadFzSettings(ini, on_error);
  if (s.FBLAUTO.Get()) {
    const platform::ScreenSize screen = platform::PrimaryScreenSize();
    s.FBLX = screen.width;
    s.FBLY = screen.height;
  }
  return s;
}

void LoadSettings() {
  Settings = ReadDisplaySettings(
      platform::LoadIniFile(platform::JoinSettingsPath(platform::SettingsFolder(), "Login.INI")),
      [](const SettingKey&, const Error& error) { throw error; });
  InstanceName = GBK("显示系统") + "[" + Settings.ZSBH[0] + "]";
}

void ShowErrorBox(const std::string& gbk_text) {
  ui::App().MessageBox(InstanceName, gbk_text, ui::MessageIcon::kError);
}

void DrawWindowFrame(ui::Window& window, ui::Color color) {
  window.DrawFrame(color);
}

namespace {

// Held until the process ends: its existence is the marker of this instance.
platform::SingleInstance* instance_marker = nullptr;

// Creates the marker; true when this is a second instance that must stop.
bool StopAsSecondInstance() {
  static platform::SingleInstance marker(InstanceName);
  instance_marker = &marker;
  if (marker.AlreadyRunning() && !Settings.SFDXTYX.Get()) {
    ui::App().MessageBox(GBK("注意"), GBK("应用程序正在运行!"), ui::MessageIcon::kInformation);
    marker.AskRunningInstanceToRaise();
    return true;
  }
  if (marker.RaiseRequestDescriptor() >= 0) {
    ui::App().WatchDescriptor(marker.RaiseRequestDescriptor(), [] {
      if (instance_marker->TakeRaiseRequests() && ui::App().MainWindow()) {
        ui::App().MainWindow()->Activate();
      }
    });
  }
  return false;
}

}  // namespace

void RunApplication(const std::function<void()>& message_loop) {
  try {
    db::TfrmDB& data = db::CreateDataModule();
    if (StopAsSecondInstance()) return;

    // Card "0" checks no user: only a login that did not connect, or found no row for the
    // system, keeps the windows closed.
    const LoginStatus status = SystemLogin(data.Database1, data.DBHis, data.Qry, data.qryCmd, "Z",
                                           InstanceName, "0", kPlaceholderPassword)
                                   .status;
    const bool logged_in =
        status != LoginStatus::kNotConnected && status != LoginStatus::kNoSystemRow;
    if (logged_in) {
      // The windows keep a copy of the context; what it refers to lives for the process.
      static DisplayContext context{Settings, data.Query, ShowErrorBox, DrawWindowFrame};
      for (int k = 1; k <= 10; ++k) {
        if (Settings.XSPH[k - 1] <= 0) continue;
        TFrmFZ& window = ui::App().CreateForm<TFrmFZ>(k, context);
        window.Show();
      }
    }
  } catch (const std::exception& e) {
    // Start-up that fails outside the handled paths ends without a box on the screen; the
    // reason still goes to the standard error stream for whoever starts the program by hand.
    const auto* own = dynamic_cast<const Error*>(&e);
    std::fprintf(stderr, "triage-display: start-up ended: %s\n",
                 own ? GbkToUtf8(own->Message()).c_str() : e.what());
    ui::App().Terminate();
    return;
  }
  if (message_loop) {
    message_loop();
  } else {
    ui::App().Run();
  }
}

}  // namespace triage
