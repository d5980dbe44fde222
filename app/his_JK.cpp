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

namespace {

// Integer values the settings store after arithmetic on them (INTERVAL × 1000, MAX + 1) are
// kept inside the 32-bit range instead of wrapping around to a sign the site never wrote.
int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

class FzReader {
 public:
  explicit FzReader(const IniFile& ini) : ini_(ini) {}
  std::string Text(const char* key, std::string_view default_value) const {
    return ini_.ReadString("FZ", key, default_value);
  }
  std::string Trimmed(const char* key, std::string_view default_value) const {
    return Trim(Text(key, default_value));
  }
  int32_t Integer(const char* key, std::string_view default_value) const {
    return StrToInt(Text(key, default_value));
  }
  // A colour text is kept as read, but one that the windows could not draw stops start-up
  // here, naming the key, instead of leaving every window in its designed colours.
  std::string Colour(const char* key, std::string_view default_value) const {
    std::string text = Text(key, default_value);
    try {
      ui::ParseColor(text);
    } catch (const Error&) {
      throw Error("'" + text + "' is not a valid colour value for " + key);
    }
    return text;
  }

 private:
  const IniFile& ini_;
};

std::string Numbered(const char* stem, int k) {
  return stem + std::to_string(k);
}

}  // namespace

void LoadSettings() {
  // Step 1: the file beside the executable (or in the folder --config names).
  IniFile ini =
      platform::LoadIniFile(platform::JoinSettingsPath(platform::SettingsFolder(), "Login.INI"));
  FzReader fz(ini);
  FzSettings s;

  // Step 2: every key in the table's order, so the first invalid one is the one reported.
  s.ZTYS = fz.Colour("ZTYS", "clWhite");
  s.BJYS = fz.Colour("BJYS", "$0099CC00");
  for (int k = 1; k <= 10; ++k) s.ZSBH[k - 1] = fz.Text(Numbered("ZSBH", k).c_str(), "0");
  for (int k = 1; k <= 10; ++k)
    s.XSPH[k - 1] = fz.Integer(Numbered("XSPH", k).c_str(), k == 1 ? "1" : "0");
  s.MODE = fz.Text("MODE", "0");
  s.FBLAUTO = fz.Trimmed("FBLAUTO", "Y");
  s.FBLX = fz.Integer("FBLX", "800");
  s.FBLY = fz.Integer("FBLY", "600");
  s.SX = fz.Integer("SX", "0");
  s.SY = fz.Integer("SY", "0");
  for (int k = 1; k <= 6; ++k) s.SIZE[k - 1] = fz.Integer(Numbered("SIZE", k).c_str(), "0");
  s.INTERVAL = Clamp32(int64_t{fz.Integer("INTERVAL", "2")} * 1000);
  s.MAX = Clamp32(int64_t{fz.Integer("MAX", "3")} + 1);
  s.YCSJ = fz.Trimmed("YCSJ", "3");
  s.SFPDZT = fz.Trimmed("SFPDZT", "Y");
  s.SFXSHZ = fz.Trimmed("SFXSHZ", "0");
  s.SFXSZS = fz.Trimmed("SFXSZS", "N");
  s.MRXS = fz.Trimmed("MRXS", GBK("明远医院"));
  s.JZMC = fz.Trimmed("JZMC", "");
  s.HZMC = fz.Trimmed("HZMC", "");
  s.YSCH = fz.Trimmed("YSCH", "");
  s.BMPDIR = fz.Trimmed("BMPDIR", ".\\BMP\\");
  if (s.BMPDIR.empty() || s.BMPDIR.back() != '\\') s.BMPDIR.push_back('\\');
  s.SFDXTYX = fz.Text("SFDXTYX", "N");

  // Step 3: layout mode "0" has four quarter windows at most.
  if (s.MODE == "0") std::fill(s.XSPH.begin() + 4, s.XSPH.end(), 0);
  // Step 4.
  for (int32_t& slot : s.XSPH) slot = std::max(slot, 0);
  // Step 5: the row bound stays within 1 … 4.
  s.MAX = std::clamp(s.MAX, 1, 4);
  // Step 6.
  if (StrToInt(s.YCSJ) < 3) s.YCSJ = "3";
  // Step 8: the tile is the screen.
  if (s.FBLAUTO == "Y") {
    platform::ScreenSize screen = platform::PrimaryScreenSize();
    s.FBLX = screen.width;
    s.FBLY = screen.height;
  }

  Settings = std::move(s);
  // Step 9.
  InstanceName = GBK("显示系统") + "[" + Settings.ZSBH[0] + "]";
}

std::vector<std::pair<std::string, std::string>> SettingsEntries(const FzSettings& s) {
  std::vector<std::pair<std::string, std::string>> entries;
  auto text = [&](std::string key, const std::string& value) {
    entries.emplace_back(std::move(key), value);
  };
  auto number = [&](std::string key, int32_t value) {
    text(std::move(key), std::to_string(value));
  };
  text("ZTYS", s.ZTYS);
  text("BJYS", s.BJYS);
  for (int k = 1; k <= 10; ++k) text(Numbered("ZSBH", k), s.ZSBH[k - 1]);
  for (int k = 1; k <= 10; ++k) number(Numbered("XSPH", k), s.XSPH[k - 1]);
  text("MODE", s.MODE);
  text("FBLAUTO", s.FBLAUTO);
  number("FBLX", s.FBLX);
  number("FBLY", s.FBLY);
  number("SX", s.SX);
  number("SY", s.SY);
  for (int k = 1; k <= 6; ++k) number(Numbered("SIZE", k), s.SIZE[k - 1]);
  number("INTERVAL", s.INTERVAL);
  number("MAX", s.MAX);
  text("YCSJ", s.YCSJ);
  text("SFPDZT", s.SFPDZT);
  text("SFXSHZ", s.SFXSHZ);
  text("SFXSZS", s.SFXSZS);
  text("MRXS", s.MRXS);
  text("JZMC", s.JZMC);
  text("HZMC", s.HZMC);
  text("YSCH", s.YSCH);
  text("BMPDIR", s.BMPDIR);
  text("SFDXTYX", s.SFDXTYX);
  return entries;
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
  if (marker.AlreadyRunning() && Settings.SFDXTYX != "Y") {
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

    bool logged_in = false;
    logged_in = SystemLogin(data.Database1, data.DBHis, data.Qry, data.qryCmd, "Z", InstanceName,
                            "0", kPlaceholderPassword) != -2;
    if (logged_in) {
      // The windows keep a copy of the context; what it refers to lives for the process.
      static DisplayContext context{Settings, data.Query, ShowErrorBox, DrawWindowFrame};
      for (int k = 1; k <= 10; ++k) {
        if (Settings.XSPH[k - 1] <= 0) continue;
        TFrmFZ& window = ui::App().CreateForm<TFrmFZ>(k, context);
        window.Show();
      }
      // Where a later start raises the window itself (Windows), it raises this one.
      if (ui::App().MainWindow()) {
        instance_marker->PublishMainWindow(ui::App().MainWindow()->NativeHandle());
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
