#pragma once
// The record of section FZ of Login.INI that the display windows read: every key under its own
// name, as the settings loader stored and adjusted it, and the one table of those keys (name,
// default, kind, adjustment, unit) from which the loading, the defaults and check-config's print
// come.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "base/ini.h"

namespace triage {

// MODE: how the windows are laid out on the screens.
enum class LayoutMode {
  kQuarters,     // "0": four quarter-screen windows, framed in red
  kTiles,        // "1": one window per tile of a 5 x 2 grid
  kScaledTiles,  // "2": the same, fonts and heights scaled to the tile
  kDesigned,     // any other text: every window keeps its designed size and place
};
LayoutMode ParseLayoutMode(std::string_view text);

// SFXSZS: which texts the queue rows show.
enum class ShowMode {
  kRows,          // anything but "Y" and "YY": one row per patient, period and number
  kRoomHeadline,  // "Y": one row per patient under the room's headline
  kCombined,      // "YY": one page with the call line and the waiting list
};
ShowMode ParseShowMode(std::string_view text);

// The yes of a switch key: exactly "Y" (case and blanks count).
bool IsYes(std::string_view text);

// XMXS: how much of a patient's name the screens show.
enum class NameDisplay {
  kFull,         // "0": the whole name
  kInnerHidden,  // "1": the first and the last character, each one between as "*"
  kFirstOnly,    // "2": the first character, one "*" for each further one
  kHidden,       // "3": no name
};
// The value of an XMXS text. The settings loader accepts only "0" … "3" (IsNameDisplayText);
// any other text shows no name.
NameDisplay ParseNameDisplay(std::string_view text);
bool IsNameDisplayText(std::string_view text);

// A key whose text names one of a few values: holds the text as stored (what check-config
// prints) and the value, parsed whenever the text is set.
template <class Value, Value (*Parse)(std::string_view)>
class Choice {
 public:
  Choice() : Choice(std::string()) {}
  Choice(const char* text) : Choice(std::string(text)) {}  // NOLINT: set like the text
  Choice(std::string text) : text_(std::move(text)), value_(Parse(text_)) {}  // NOLINT
  Choice& operator=(std::string text) {
    text_ = std::move(text);
    value_ = Parse(text_);
    return *this;
  }
  Choice& operator=(const char* text) { return *this = std::string(text); }

  const std::string& Text() const { return text_; }
  Value Get() const { return value_; }
  bool operator==(Value value) const { return value_ == value; }
  bool operator!=(Value value) const { return value_ != value; }

 private:
  std::string text_;
  Value value_;
};
using LayoutChoice = Choice<LayoutMode, ParseLayoutMode>;
using ShowChoice = Choice<ShowMode, ParseShowMode>;
using Switch = Choice<bool, IsYes>;
using NameChoice = Choice<NameDisplay, ParseNameDisplay>;

struct FzSettings {
  // Every key at its default, as a file without the key gives it (FBLX and FBLY not taken from
  // the screen).
  FzSettings();

  std::string ZTYS;                  // text colour
  std::string BJYS;                  // background colour
  std::array<std::string, 10> ZSBH;  // ZSBH1 … ZSBH10: room lists
  std::array<int32_t, 10> XSPH{};    // XSPH1 … XSPH10: screen slots
  LayoutChoice MODE;
  Switch FBLAUTO;  // the tile is the screen
  int32_t FBLX = 0;
  int32_t FBLY = 0;
  int32_t SX = 0;
  int32_t SY = 0;
  std::array<int32_t, 6> SIZE{};  // SIZE1 … SIZE6
  int32_t INTERVAL = 0;           // milliseconds
  int32_t MAX = 0;                // row bound: at most MAX - 1 queue rows
  std::string YCSJ;
  Switch SFPDZT;  // a closed room shows no doctor
  Switch SFXSHZ;  // waiting patients are listed too
  ShowChoice SFXSZS;
  std::string MRXS;
  std::string JZMC;  // filled from the HIS by the first window that finds it empty
  std::string HZMC;
  std::string YSCH;
  std::string BMPDIR;
  Switch SFDXTYX;    // a second display for the same first room list may run
  NameChoice XMXS;   // how much of a patient's name is shown
  int32_t TSSJ = 0;  // seconds after which a message box closes itself; 0: only by hand
  int32_t GQSJ = 0;  // minutes without a good refresh after which a window shows no data; 0: never
  Switch YYHJ;       // new calls are said, and their doctor's queue shown
  std::string YYMB;  // what a call says: {号} {姓名} {诊室} {医生} filled
  int32_t YYCS = 0;  // times each call is said, at least 1
  int32_t YYJG = 0;  // seconds of quiet after each call
  std::string YYTS;  // WAV file played before each call; empty: none
  int32_t ZTBL = 0;  // every font size of the layout in percent, before texts are fitted
  std::string TZTS;  // shown under the greeting while the room state hides the doctor; "": none
};

// How a key's text becomes its stored value.
enum class SettingKind {
  kText,     // as read
  kTrimmed,  // blanks and control bytes around it removed
  kInteger,  // StrToInt of the text; Error quoting a text that is no integer
  kColour,   // as read; Error naming the key for a text that is no colour
};

// One row of the settings table.
struct SettingKey {
  std::string name;
  std::string default_text;  // GBK, as the file would hold it
  SettingKind kind = SettingKind::kText;
  // What the stored integer becomes (kInteger keys; computed on 64 bits); nullptr: as read.
  int32_t (*adjust_integer)(int64_t value) = nullptr;
  // What the stored text becomes (text keys); nullptr: as read. May raise Error.
  std::string (*adjust_text)(std::string text) = nullptr;
  // Whether the display can use the text (trimmed by its kind); nullptr: any text. A text it
  // cannot use raises Error naming the key.
  bool (*accepts)(std::string_view text) = nullptr;
  const char* section = "FZ";
  // What one of the stored integer counts ("s", "ms", "px"), as check-config prints a value;
  // nullptr: a plain number.
  const char* unit = nullptr;

  // This row with `unit` set: `SettingKey{"FBLX", "800", kInteger}.In("px")`.
  SettingKey In(const char* unit_name) && {
    unit = unit_name;
    return std::move(*this);
  }
};

namespace fz_adjust {
int32_t NotBelowZero(int64_t value);
int32_t Seconds(int64_t value);   // × 1000, kept inside the 32-bit range
int32_t RowBound(int64_t value);  // + 1, within 1 … 4
int32_t AtLeastOne(int64_t value);
int32_t Percent(int64_t value);              // 1 … 1000; 0 or below: 100
std::string AtLeastThree(std::string text);  // an integer text below 3 becomes "3"
std::string FolderPath(std::string text);    // ends with '\'
}  // namespace fz_adjust

// The settings table: calls `visit(key, field)` for every key of section FZ in the order of the
// file's description (the order errors are found and check-config prints), `field` being the
// member of `settings` that stores it. Adding a key is one row here and a field above;
// check-config then shows it (the text as written, the stored value in the row's unit; words of
// its own are one row of FzMeanings in tools/site_check.cpp, taken from the rule functions
// below) and the site guide's key table (docs/site-guide.md) must list it (a test compares the
// two).
template <class Settings, class Visit>
void ForEachFzKey(Settings& s, Visit&& visit) {
  using K = SettingKind;
  namespace a = fz_adjust;
  auto numbered = [](const char* stem, int k) { return stem + std::to_string(k); };
  visit(SettingKey{"ZTYS", "clWhite", K::kColour}, s.ZTYS);
  visit(SettingKey{"BJYS", "$0099CC00", K::kColour}, s.BJYS);
  for (int k = 1; k <= 10; ++k) visit(SettingKey{numbered("ZSBH", k), "0"}, s.ZSBH[k - 1]);
  for (int k = 1; k <= 10; ++k) {
    visit(SettingKey{numbered("XSPH", k), k == 1 ? "1" : "0", K::kInteger, a::NotBelowZero},
          s.XSPH[k - 1]);
  }
  visit(SettingKey{"MODE", "0"}, s.MODE);
  visit(SettingKey{"FBLAUTO", "Y", K::kTrimmed}, s.FBLAUTO);
  visit(SettingKey{"FBLX", "800", K::kInteger}.In("px"), s.FBLX);
  visit(SettingKey{"FBLY", "600", K::kInteger}.In("px"), s.FBLY);
  visit(SettingKey{"SX", "0", K::kInteger}.In("px"), s.SX);
  visit(SettingKey{"SY", "0", K::kInteger}.In("px"), s.SY);
  for (int k = 1; k <= 6; ++k) {
    visit(SettingKey{numbered("SIZE", k), "0", K::kInteger}.In("px"), s.SIZE[k - 1]);
  }
  visit(SettingKey{"INTERVAL", "2", K::kInteger, a::Seconds}.In("ms"), s.INTERVAL);
  visit(SettingKey{"MAX", "3", K::kInteger, a::RowBound}, s.MAX);
  visit(SettingKey{"YCSJ", "3", K::kTrimmed, nullptr, a::AtLeastThree}, s.YCSJ);
  visit(SettingKey{"SFPDZT", "Y", K::kTrimmed}, s.SFPDZT);
  visit(SettingKey{"SFXSHZ", "0", K::kTrimmed}, s.SFXSHZ);
  visit(SettingKey{"SFXSZS", "N", K::kTrimmed}, s.SFXSZS);
  visit(SettingKey{"MRXS", GBK("明远医院"), K::kTrimmed}, s.MRXS);
  visit(SettingKey{"JZMC", "", K::kTrimmed}, s.JZMC);
  visit(SettingKey{"HZMC", "", K::kTrimmed}, s.HZMC);
  visit(SettingKey{"YSCH", "", K::kTrimmed}, s.YSCH);
  visit(SettingKey{"BMPDIR", ".\\BMP\\", K::kTrimmed, nullptr, a::FolderPath}, s.BMPDIR);
  visit(SettingKey{"SFDXTYX", "N"}, s.SFDXTYX);
  visit(SettingKey{"XMXS", "0", K::kTrimmed, nullptr, nullptr, IsNameDisplayText}, s.XMXS);
  visit(SettingKey{"TSSJ", "30", K::kInteger, a::NotBelowZero}.In("s"), s.TSSJ);
  visit(SettingKey{"GQSJ", "5", K::kInteger, a::NotBelowZero}.In("min"), s.GQSJ);
  visit(SettingKey{"YYHJ", "N", K::kTrimmed}, s.YYHJ);
  visit(SettingKey{"YYMB", GBK("请{号}{姓名}到{诊室}就诊"), K::kTrimmed}, s.YYMB);
  visit(SettingKey{"YYCS", "2", K::kInteger, a::AtLeastOne}, s.YYCS);
  visit(SettingKey{"YYJG", "0", K::kInteger, a::NotBelowZero}.In("s"), s.YYJG);
  visit(SettingKey{"YYTS", "", K::kTrimmed}, s.YYTS);
  visit(SettingKey{"ZTBL", "100", K::kInteger, a::Percent}.In("%"), s.ZTBL);
  visit(SettingKey{"TZTS", "", K::kTrimmed}, s.TZTS);
}

// Reads every key of the table from `ini` (a missing key takes its default), stores it by its
// kind and adjusts it; then the adjustments between keys: layout mode "0" has four quarter
// windows at most (XSPH5 … XSPH10 become 0). FBLX and FBLY are as read: the tile that follows
// the screen is the caller's. Raises Error for the first invalid key in the table's order.
FzSettings ReadFzSettings(const IniFile& ini);

// Called with a key whose text is invalid and the error that text raised.
using FzKeyErrorHandler = std::function<void(const SettingKey& key, const Error& error)>;
// ReadFzSettings that goes on past invalid keys: each goes to `on_error`, in the table's order,
// and keeps its default; `on_error` may raise to stop there. What check-config uses to show
// every invalid key at once.
FzSettings ReadFzSettings(const IniFile& ini, const FzKeyErrorHandler& on_error);

// The stored value of every FZ key, in the settings table's order, as (key, GBK value) pairs;
// integers in decimal, choices as their texts. What `triage-tool check-config` prints.
std::vector<std::pair<std::string, std::string>> SettingsEntries(const FzSettings& settings);

// What stored settings mean to the windows: the one statement of each rule, for the display and
// for check-config's words alike.

// The windows a layout mode may open: four in mode "0" (ReadFzSettings closes XSPH5 … XSPH10),
// else ten.
int WindowsOpenable(LayoutMode mode);
// Whether the grid origin SX, SY places windows: in modes "1" and "2" only.
bool UsesGridOrigin(LayoutMode mode);
// Whether SIZEk (k = 1 … 6) sets a part's height or font size in `mode`: SIZE4 and SIZE5 (the
// heights of the two bands) in every mode, SIZE1, SIZE2, SIZE3 and SIZE6 in mode "2" only.
bool UsesSize(LayoutMode mode, int k);
// The height or font size SIZEk gives in the settings' mode: SIZEk when above 0 and used
// there, else `computed`.
int SizeOr(const FzSettings& settings, int k, int computed);
// A font size of the layout (points) as the windows set it: scaled by ZTBL percent, rounded.
int ScaledFontSize(const FzSettings& settings, int points);
// The window timer's period in milliseconds: INTERVAL, at least one second.
int32_t TimerPeriodMs(const FzSettings& settings);
// The queue rows a page shows at most: MAX - 1, 0 … 3 (the queue statements' bound is MAX).
int QueueRowsShown(const FzSettings& settings);
// The call and wait texts (GBK) when neither JZMC, HZMC nor the HIS gives one.
std::string DefaultCallText();
std::string DefaultWaitText();

}  // namespace triage
