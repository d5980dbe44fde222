// his_JK: settings, start-up and the helpers of the display windows.
// LoadSettings follows the steps of the settings file in their order.

#include "app/his_JK.h"

#include <algorithm>

#include "base/gbk.h"
#include "base/integer.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/screen.h"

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
  s.ZTYS = fz.Text("ZTYS", "clWhite");
  s.BJYS = fz.Text("BJYS", "$0099CC00");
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

}  // namespace triage
