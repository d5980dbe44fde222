// The FZ settings record: its choices, the reading of the settings table and its print.

#include "display/FzSettings.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/error.h"
#include "base/integer.h"
#include "base/text.h"
#include "ui/Color.h"

namespace triage {

LayoutMode ParseLayoutMode(std::string_view text) {
  if (text == "0") return LayoutMode::kQuarters;
  if (text == "1") return LayoutMode::kTiles;
  if (text == "2") return LayoutMode::kScaledTiles;
  return LayoutMode::kDesigned;
}

ShowMode ParseShowMode(std::string_view text) {
  if (text == "Y") return ShowMode::kRoomHeadline;
  if (text == "YY") return ShowMode::kCombined;
  return ShowMode::kRows;
}

bool IsYes(std::string_view text) {
  return text == "Y";
}

NameDisplay ParseNameDisplay(std::string_view text) {
  if (text == "0") return NameDisplay::kFull;
  if (text == "1") return NameDisplay::kInnerHidden;
  if (text == "2") return NameDisplay::kFirstOnly;
  return NameDisplay::kHidden;
}

bool IsNameDisplayText(std::string_view text) {
  return text == "0" || text == "1" || text == "2" || text == "3";
}

namespace fz_adjust {

int32_t NotBelowZero(int64_t value) {
  return static_cast<int32_t>(std::max<int64_t>(value, 0));
}

// Values stored after arithmetic on them stay inside the 32-bit range instead of wrapping
// around to a sign the site never wrote.
int32_t Seconds(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value * 1000, INT32_MIN, INT32_MAX));
}

int32_t RowBound(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value + 1, 1, 4));
}

int32_t AtLeastOne(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 1, INT32_MAX));
}

int32_t Percent(int64_t value) {
  // No size at all is no scale a site means: the default.
  return value <= 0 ? 100 : static_cast<int32_t>(std::min<int64_t>(value, 1000));
}

std::string AtLeastThree(std::string text) {
  return StrToInt(text) < 3 ? "3" : text;
}

std::string FolderPath(std::string text) {
  if (text.empty() || text.back() != '\\') text.push_back('\\');
  return text;
}

}  // namespace fz_adjust

namespace {

// The text of `key` in `ini`, by its kind (integers are converted by the caller).
std::string KeyText(const IniFile* ini, const SettingKey& key) {
  std::string text =
      ini ? ini->ReadString(key.section, key.name, key.default_text) : key.default_text;
  if (key.kind == SettingKind::kTrimmed) text = Trim(text);
  if (key.accepts && !key.accepts(text)) {
    throw Error("'" + text + "' is not a valid value for " + key.name);
  }
  if (key.kind == SettingKind::kColour) {
    // A colour the windows could not draw stops start-up here, naming the key, instead of
    // leaving every window in its designed colours.
    try {
      ui::ParseColor(text);
    } catch (const Error&) {
      throw Error("'" + text + "' is not a valid colour value for " + key.name);
    }
  }
  return key.adjust_text ? key.adjust_text(std::move(text)) : text;
}

// Stores `text`, the key's text by its kind, in `field`: integers converted and adjusted.
template <class Field>
void Store(const SettingKey& key, std::string text, Field& field) {
  if constexpr (std::is_same_v<Field, int32_t>) {
    const int32_t value = StrToInt(text);
    field = key.adjust_integer ? key.adjust_integer(value) : value;
  } else {
    field = std::move(text);
  }
}

// Stores every key of the table from `ini`, or its default when `ini` is nullptr. A key whose
// text is invalid goes to `on_error` (which may raise) and keeps its default, which is valid.
void StoreKeys(FzSettings& settings, const IniFile* ini, const FzKeyErrorHandler& on_error) {
  ForEachFzKey(settings, [&](const SettingKey& key, auto& field) {
    try {
      Store(key, KeyText(ini, key), field);
    } catch (const Error& error) {
      on_error(key, error);
      Store(key, KeyText(nullptr, key), field);
    }
  });
}

}  // namespace

FzSettings::FzSettings() {
  StoreKeys(*this, nullptr, [](const SettingKey&, const Error& error) { throw error; });
}

FzSettings ReadFzSettings(const IniFile& ini) {
  return ReadFzSettings(ini, [](const SettingKey&, const Error& error) { throw error; });
}

FzSettings ReadFzSettings(const IniFile& ini, const FzKeyErrorHandler& on_error) {
  FzSettings s;
  StoreKeys(s, &ini, on_error);
  std::fill(s.XSPH.begin() + WindowsOpenable(s.MODE.Get()), s.XSPH.end(), 0);
  return s;
}

std::vector<std::pair<std::string, std::string>> SettingsEntries(const FzSettings& settings) {
  std::vector<std::pair<std::string, std::string>> entries;
  ForEachFzKey(settings, [&](const SettingKey& key, const auto& field) {
    using Field = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, int32_t>) {
      entries.emplace_back(key.name, std::to_string(field));
    } else if constexpr (std::is_same_v<Field, std::string>) {
      entries.emplace_back(key.name, field);
    } else {
      entries.emplace_back(key.name, field.Text());
    }
  });
  return entries;
}

int WindowsOpenable(LayoutMode mode) {
  return mode == LayoutMode::kQuarters ? 4 : 10;
}

bool UsesGridOrigin(LayoutMode mode) {
  return mode == LayoutMode::kTiles || mode == LayoutMode::kScaledTiles;
}

bool UsesSize(LayoutMode mode, int k) {
  return k == 4 || k == 5 || mode == LayoutMode::kScaledTiles;
}

int SizeOr(const FzSettings& settings, int k, int computed) {
  const int32_t size = settings.SIZE[k - 1];
  return UsesSize(settings.MODE.Get(), k) && size > 0 ? size : computed;
}

int ScaledFontSize(const FzSettings& settings, int points) {
  return static_cast<int>(std::floor(points * (settings.ZTBL / 100.0) + 0.5));
}

int32_t TimerPeriodMs(const FzSettings& settings) {
  return std::max(settings.INTERVAL, 1000);
}

int QueueRowsShown(const FzSettings& settings) {
  return settings.MAX - 1;
}

std::string DefaultCallText() {
  return GBK("请进");
}

std::string DefaultWaitText() {
  return GBK("请稍候");
}

}  // namespace triage
