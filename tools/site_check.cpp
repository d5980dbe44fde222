// triage-tool check-config: the site folder's files as the display and its login read them.

#include "tools/site_check.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>

#include "app/his_JK.h"
#include "base/error.h"
#include "base/gbk.h"
#include "base/ini.h"
#include "base/integer.h"
#include "base/text.h"
#include "db/open_engine.h"
#include "display/display_rules.h"
#include "display/speech_text.h"
#include "login/SysLogin.h"
#include "login/SysLoginCredentials.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/speech.h"
#include "ui/Color.h"

namespace triage::tools {

void Findings::Line(const std::string& utf8) {
  platform::Print(stdout, "%s\n", utf8.c_str());
}
void Findings::Refusal(const std::string& utf8) {
  ++refusals_;
  Line("error: " + utf8);
}
void Findings::Failure(const std::string& utf8) {
  ++failures_;
  Line("error: " + utf8);
}
void Findings::MustFix(const std::string& utf8) {
  ++must_fix_;
  Line("error: " + utf8);
}
void Findings::Warning(const std::string& utf8) {
  ++warnings_;
  Line("warning: " + utf8);
}

namespace {

namespace fs = std::filesystem;

std::string U(std::string_view gbk) {
  return GbkToUtf8(gbk);
}

std::string SitePath(std::string_view folder, std::string_view name) {
  return platform::JoinSettingsPath(folder, name);
}

std::string Shown(std::string_view gbk_path) {
  return platform::Utf8FromPath(platform::NativePath(gbk_path));
}

// The file's text, after a line saying where it is and how it was read; nothing when it is
// missing or cannot be read (a refusal: the display stops at start-up). Its notices follow:
// read as UTF-8 (to be fixed: exit code 1), readable by others (a warning).
std::optional<IniText> ReadSiteFile(Findings& findings, std::string_view folder,
                                    std::string_view name) {
  const std::string path = SitePath(folder, name);
  findings.Line("");
  std::optional<IniText> text;
  try {
    text = platform::ReadSettingsFile(path);
  } catch (const Error& error) {
    findings.Line(std::string(name) + ": " + Shown(path) + " (cannot be read)");
    findings.Refusal(U(error.Message()) + "; the display stops at start-up");
    return std::nullopt;
  }
  if (!text) {
    findings.Line(std::string(name) + ": " + Shown(path) + " (missing)");
    return std::nullopt;
  }
  findings.Line(std::string(name) + ": " + Shown(path) + " (" + IniEncodingName(text->encoding) +
                ")");
  for (const SiteFileNotice& notice : SiteFileNotices(folder)) {
    if (notice.file != name) continue;
    if (notice.kind == SiteFileNotice::Kind::kReadAsUtf8) {
      findings.MustFix(U(notice.text));
    } else {
      findings.Warning(U(notice.text));
    }
  }
  return text;
}

// `text` with the value of every PWD= or PASSWORD= attribute of an ODBC connection string
// replaced by "***". A braced value ({...}, "}}" standing for "}") may hold ';'.
std::string WithoutPasswords(const std::string& text) {
  // The text is copied attribute by attribute, each pass starting at pos. "DSN=his;PWD={x;y};"
  // becomes "DSN=his;PWD=***;", because the braces keep the inner semicolon from ending the value.
  std::string shown;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t equals = text.find('=', pos);
    const std::size_t semicolon = text.find(';', pos);
    // A semicolon before the next '=' means that the '=' belongs to a later attribute, so this
    // piece is copied whole.
    if (equals == std::string::npos || (semicolon != std::string::npos && semicolon < equals)) {
      // An attribute without a value.
      const std::size_t end = semicolon == std::string::npos ? text.size() : semicolon + 1;
      shown += text.substr(pos, end - pos);
      pos = end;
      continue;
    }
    std::size_t end = equals + 1;
    while (end < text.size() && text[end] == ' ') ++end;
    if (end < text.size() && text[end] == '{') {
      for (++end; end < text.size(); ++end) {
        if (text[end] != '}') continue;
        // A doubled brace is a literal one: step over its second half and go on looking for the
        // closing brace.
        if (end + 1 < text.size() && text[end + 1] == '}') {
          ++end;
        } else {
          break;
        }
      }
    }
    // The search starts at the closing brace, past any semicolon inside the value. Where the brace
    // is never closed, the value runs to the end of the text, so a password is hidden to its last
    // byte.
    end = std::min(text.find(';', std::min(end, text.size())), text.size());
    // Blanks and letter case do not matter: " pwd " is recognised as PWD.
    const std::string name = UpperAscii(Trim(text.substr(pos, equals - pos)));
    shown += text.substr(pos, equals + 1 - pos);
    shown +=
        name == "PWD" || name == "PASSWORD" ? "***" : text.substr(equals + 1, end - equals - 1);
    // A final attribute without a semicolon gets none added; pos then passes the end and the loop
    // stops.
    if (end < text.size()) shown += ';';
    pos = end + 1;
  }
  return shown;
}

// The columns a UTF-8 text takes on a terminal: a Chinese character (three or four bytes) two.
std::size_t Columns(std::string_view utf8) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(utf8, i), 1);
    columns += length >= 3 ? 2 : 1;
    i += length;
  }
  return columns;
}

// Blanks after `line` up to column `column`, at least one.
void PadTo(std::string& line, std::size_t column) {
  // Counts columns, not bytes, so that Chinese text lines up. A line of 12 columns padded to 16
  // gets four blanks; one of 20 columns gets max(16, 21) - 20 = 1.
  line.append(std::max<std::size_t>(column, Columns(line) + 1) - Columns(line), ' ');
}

// "  KEY  TEXT  → MEANING": the text as the site wrote it, or its default.
void KeyLine(Findings& findings, const IniFile& ini, std::string_view section,
             const std::string& key, const std::string& default_text, bool secret,
             const std::string& meaning) {
  std::string text;
  // A key that is absent and a key written with no value are shown differently, since only the
  // first takes the default.
  if (!ini.HasKey(section, key)) {
    text = default_text.empty() ? "(default: empty)" : "(default " + U(default_text) + ")";
  } else if (secret) {
    // For a secret key the output tells only whether there is a text.
    text = ini.ReadString(section, key, "").empty() ? "(empty)" : "(set, not shown)";
  } else {
    // A connection string may hold a password: never shown.
    text = U(WithoutPasswords(ini.ReadString(section, key, "")));
    if (text.empty()) text = "(empty)";
  }
  // The key starts at column 2, the text at 16 and the meaning at 36; a longer part pushes the
  // next one to the right.
  std::string line = "  " + key;
  PadTo(line, 16);
  line += text;
  if (!meaning.empty()) {
    PadTo(line, 36);
    line += "→ " + meaning;
  }
  findings.Line(line);
}

// A stored integer in the unit of its row of the settings table.
std::string Quantity(const SettingKey& key, int value) {
  return std::to_string(value) + (key.unit ? " " + std::string(key.unit) : "");
}

// What the display stores for a key that has no description of its own below: a key added to
// the settings table shows here as its stored value, in its unit.
template <class Field>
std::string StoredMeaning(const SettingKey& key, const Field& field) {
  // The branch is chosen at compile time, so Get() and Text() need to exist only on the field
  // types that reach them.
  if constexpr (std::is_same_v<Field, int32_t>) {
    return Quantity(key, field);
  } else if constexpr (std::is_same_v<Field, std::string>) {
    return field.empty() ? "empty" : "\"" + U(field) + "\"";
  } else if constexpr (std::is_same_v<Field, Switch>) {
    return field.Get() ? "on" : "off (only Y switches it on)";
  } else {
    return "\"" + U(field.Text()) + "\"";
  }
}

std::string ColourMeaning(const std::string& text) {
  const ui::Color colour = ui::ParseColor(text);
  // For a system colour the low byte is an index into the system's colour table, not an amount of
  // red.
  if (ui::IsSystemColor(colour)) {
    return ui::ColorToText(colour) + ", system colour " + std::to_string(colour & 0xFF);
  }
  // Red is the lowest byte and blue the third: 0x00C08040 gives red 64, green 128, blue 192.
  return ui::ColorToText(colour) + " (red " + std::to_string(colour & 0xFF) + ", green " +
         std::to_string((colour >> 8) & 0xFF) + ", blue " + std::to_string((colour >> 16) & 0xFF) +
         ")";
}

// Whether a window is open, and where it goes, as start-up and FormShow decide it.
std::string SlotMeaning(const FzSettings& s, int k, const IniFile& ini,
                        const std::optional<platform::ScreenSize>& screen, Findings& findings) {
  const int slot = s.XSPH[k - 1];
  if (slot <= 0) {
    // The slot as written (valid: the settings were read): above 0 but closed by the layout.
    const std::string key = "XSPH" + std::to_string(k);
    const bool written_open = k > WindowsOpenable(s.MODE.Get()) && ini.HasKey("FZ", key) &&
                              StrToInt(ini.ReadString("FZ", key, "0")) > 0;
    return "window " + std::to_string(k) + (written_open ? " closed in MODE 0" : " closed");
  }
  const WindowPlace place = PlaceOfSlot(s, slot);
  std::string meaning = "window " + std::to_string(k) + " open";
  if (!place.sized) return meaning + ", in its designed size and place (MODE is not 0, 1, 2)";
  meaning += ", " + std::to_string(place.width) + " x " + std::to_string(place.height);
  if (!place.placed) return meaning + " at its designed place (no such slot in this MODE)";
  meaning += " at x " + std::to_string(place.left) + ", y " + std::to_string(place.top);
  if (screen && (place.left >= screen->width || place.top >= screen->height || place.left < 0 ||
                 place.top < 0)) {
    findings.Warning("window " + std::to_string(k) + " lands at x " + std::to_string(place.left) +
                     ", y " + std::to_string(place.top) + ", beyond the " +
                     std::to_string(screen->width) + " x " + std::to_string(screen->height) +
                     " primary screen: MODE 1 and 2 with FBLAUTO=Y want one screen per window "
                     "on a desktop spanning them, or FBLAUTO=N with the tile size in FBLX, FBLY");
  }
  return meaning;
}

// FBLX or FBLY: the tile's size, the screen's when FBLAUTO is Y; where no screen is known, the
// size written.
std::string TileMeaning(const SettingKey& key, const FzSettings& s, int32_t value,
                        const std::optional<platform::ScreenSize>& screen) {
  if (!s.FBLAUTO.Get()) return "tile " + Quantity(key, value);
  return screen ? "tile " + Quantity(key, value) + ", the screen's (FBLAUTO=Y)"
                : "tile " + Quantity(key, value) +
                      " as written; the display takes the screen's (FBLAUTO=Y), unknown here";
}

// SX or SY: the grid origin, where the layout mode places windows by it.
std::string GridMeaning(const SettingKey& key, const FzSettings& s, int32_t value) {
  if (UsesGridOrigin(s.MODE.Get())) return "grid at " + Quantity(key, value);
  return s.MODE == LayoutMode::kQuarters ? "not used in MODE 0" : "not used in this MODE";
}

// JZMC or HZMC: the text set, else where the window takes it from.
std::string HisTextMeaning(const std::string& text, const std::string& fallback) {
  return text.empty() ? "taken from the HIS (XT_XTCS00), else " + U(fallback)
                      : "\"" + U(text) + "\"";
}

// What check-config is told to say of one FZ key: the key, its number k for a numbered key
// (ZSBHk, XSPHk, SIZEk; else 0), the settings as the display stores them, the file and the
// screen, and the findings a meaning may add (a refusal, a warning).
struct MeaningOf {
  const SettingKey& key;
  int k;
  const FzSettings& s;
  const IniFile& ini;
  const std::optional<platform::ScreenSize>& screen;  // nothing: unknown here
  Findings& findings;
};
using FzMeaningRule = std::string (*)(const MeaningOf&);

// The words of each FZ key, by name, a numbered key by its stem ("XSPH" for XSPH1 … XSPH10).
// To describe a key: one row here. Its words come from the stored value and the display's own
// rule functions (FzSettings.h, display_rules.h), so that what the display does is stated once.
// A key of the settings table without a row shows its stored value in its row's unit.
const std::map<std::string_view, FzMeaningRule>& FzMeanings() {
  static const std::map<std::string_view, FzMeaningRule> rows = {
      {"ZTYS", [](const MeaningOf& m) { return "text colour " + ColourMeaning(m.s.ZTYS); }},
      {"BJYS", [](const MeaningOf& m) { return "background colour " + ColourMeaning(m.s.BJYS); }},
      {"ZSBH",
       [](const MeaningOf& m) -> std::string {
         const std::string window = "window " + std::to_string(m.k);
         if (m.s.XSPH[m.k - 1] <= 0) return "(" + window + " closed)";
         try {
           return "rooms " + ParseRoomList(m.s.ZSBH[m.k - 1]).text + " in " + window;
         } catch (const Error& error) {
           m.findings.Refusal(m.key.name + " of open " + window + ": " + U(error.Message()) +
                              "; the window's room lookup fails and the display ends");
           return "invalid room list";
         }
       }},
      {"XSPH",
       [](const MeaningOf& m) { return SlotMeaning(m.s, m.k, m.ini, m.screen, m.findings); }},
      {"MODE",
       [](const MeaningOf& m) -> std::string {
         switch (m.s.MODE.Get()) {
           case LayoutMode::kQuarters:
             return "quarter windows, at most four (slots 1 to 4)";
           case LayoutMode::kTiles:
             return "one window per tile, up to ten (slots 1 to 10)";
           case LayoutMode::kScaledTiles:
             return "one window per tile, fonts scaled to the tile";
           case LayoutMode::kDesigned:
             break;
         }
         return "not 0, 1 or 2: windows keep their designed size";
       }},
      {"FBLAUTO",
       [](const MeaningOf& m) -> std::string {
         return m.s.FBLAUTO.Get() ? "the tile is the primary screen, windows without border"
                                  : "the tile is FBLX x FBLY, windows with a border";
       }},
      {"FBLX", [](const MeaningOf& m) { return TileMeaning(m.key, m.s, m.s.FBLX, m.screen); }},
      {"FBLY", [](const MeaningOf& m) { return TileMeaning(m.key, m.s, m.s.FBLY, m.screen); }},
      {"SX", [](const MeaningOf& m) { return GridMeaning(m.key, m.s, m.s.SX); }},
      {"SY", [](const MeaningOf& m) { return GridMeaning(m.key, m.s, m.s.SY); }},
      {"SIZE",
       [](const MeaningOf& m) -> std::string {
         if (!UsesSize(m.s.MODE.Get(), m.k)) return "used in MODE 2 only";
         const int size = SizeOr(m.s, m.k, 0);
         return size > 0 ? Quantity(m.key, size) : "computed";
       }},
      {"INTERVAL",
       [](const MeaningOf& m) {
         const int32_t ms = TimerPeriodMs(m.s);
         return "every " + std::to_string(ms / 1000) + " s" +
                (ms != m.s.INTERVAL ? " (the shortest period)" : "");
       }},
      {"MAX",
       [](const MeaningOf& m) {
         const int rows = QueueRowsShown(m.s);
         return rows == 0 ? std::string("no queue rows")
                          : "at most " + std::to_string(rows) + " rows";
       }},
      {"YCSJ",
       [](const MeaningOf& m) {
         return std::to_string(StrToInt(m.s.YCSJ)) +
                " half-hours after the end of the schedule the doctor still shows";
       }},
      {"SFPDZT",
       [](const MeaningOf& m) -> std::string {
         return m.s.SFPDZT.Get() ? "a closed room shows no doctor"
                                 : "the room state is not checked";
       }},
      {"SFXSHZ",
       [](const MeaningOf& m) -> std::string {
         return m.s.SFXSHZ.Get() ? "waiting patients are listed too"
                                 : "only called (and consulting) patients are listed";
       }},
      {"SFXSZS",
       [](const MeaningOf& m) -> std::string {
         switch (m.s.SFXSZS.Get()) {
           case ShowMode::kRoomHeadline:
             return "rows under the room's headline";
           case ShowMode::kCombined:
             return "one page: the call line and the waiting list";
           case ShowMode::kRows:
             break;
         }
         return "one row per patient with period and number";
       }},
      {"MRXS", [](const MeaningOf& m) { return "greeting \"" + U(m.s.MRXS) + "\""; }},
      {"JZMC", [](const MeaningOf& m) { return HisTextMeaning(m.s.JZMC, DefaultCallText()); }},
      {"HZMC", [](const MeaningOf& m) { return HisTextMeaning(m.s.HZMC, DefaultWaitText()); }},
      {"YSCH",
       [](const MeaningOf& m) {
         return m.s.YSCH.empty() ? std::string("nothing after the doctor's name")
                                 : "\"" + U(m.s.YSCH) + "\"";
       }},
      {"BMPDIR", [](const MeaningOf& m) { return Shown(m.s.BMPDIR); }},
      {"XMXS",
       [](const MeaningOf& m) -> std::string {
         if (m.s.XMXS == NameDisplay::kHidden) return "no patient names: number and status only";
         // The rule itself on two names, so the print never differs from the screens.
         std::string shown;
         for (const char* example : {"王秀兰", "张三"}) {
           shown += std::string(shown.empty() ? "" : ", ") + example + " as " +
                    U(ShownPatientName(Utf8ToGbk(example), m.s.XMXS.Get()));
         }
         return "patients' names shown " + shown;
       }},
      {"ZTBL",
       [](const MeaningOf& m) -> std::string {
         return "fonts at " + std::to_string(m.s.ZTBL) +
                " % of the layout's sizes, each drawn smaller where it does not fit its box";
       }},
      {"TZTS",
       [](const MeaningOf& m) -> std::string {
         return m.s.TZTS.empty() ? std::string("a closed room shows the greeting only")
                                 : "a closed room shows \"" + U(m.s.TZTS) + "\" under the greeting";
       }},
      {"SFDXTYX",
       [](const MeaningOf& m) -> std::string {
         return m.s.SFDXTYX.Get() ? "a second display for the same ZSBH1 may run"
                                  : "a second start brings the running display forward";
       }},
      {"YYHJ",
       [](const MeaningOf& m) -> std::string {
         if (!m.s.YYHJ.Get()) return "calls are not said";
         // The engine the display would use, asked as the display asks it.
         const std::string missing = platform::MakeSystemSpeechEngine()->Missing();
         if (!missing.empty()) {
           m.findings.Warning("YYHJ is Y but " + missing + ": the display goes on silent");
           return "new calls said, but " + missing + ": silent";
         }
         return "new calls said and their doctor's queue shown";
       }},
      {"YYMB",
       [](const MeaningOf& m) -> std::string {
         // The template on an example call, through the rule the speaker uses.
         const CallFacts example{"08:30:00", "05", Utf8ToGbk("王秀兰"), Utf8ToGbk("内科2诊室"),
                                 Utf8ToGbk("李明")};
         return "a call says \"" + U(SayCall(m.s.YYMB, example, m.s.XMXS.Get()).text) + "\"";
       }},
      {"YYCS",
       [](const MeaningOf& m) { return "each call said " + std::to_string(m.s.YYCS) + " times"; }},
      {"YYJG",
       [](const MeaningOf& m) { return std::to_string(m.s.YYJG) + " s of quiet after each call"; }},
      {"YYTS",
       [](const MeaningOf& m) -> std::string {
         if (m.s.YYTS.empty()) return "no chime before a call";
         if (!platform::FileExists(m.s.YYTS)) {
           m.findings.Warning("the chime YYTS " + Shown(m.s.YYTS) + " does not exist");
         }
         return "chime " + Shown(m.s.YYTS) + " before each call";
       }},
  };
  return rows;
}

// What the display makes of an FZ key, in words (its row of FzMeanings); empty for a key
// without a row.
std::string FzMeaning(const SettingKey& key, const FzSettings& s, const IniFile& ini,
                      const std::optional<platform::ScreenSize>& screen, Findings& findings) {
  const std::map<std::string_view, FzMeaningRule>& rows = FzMeanings();
  std::string_view stem = key.name;
  int k = 0;
  auto row = rows.find(stem);
  if (row == rows.end()) {
    // A numbered key: its stem, then its number.
    const std::size_t digits = stem.find_last_not_of("0123456789") + 1;
    if (digits == 0 || digits == stem.size()) return {};
    k = std::stoi(std::string(stem.substr(digits)));
    row = rows.find(stem.substr(0, digits));
    if (row == rows.end()) return {};
  }
  return row->second(MeaningOf{key, k, s, ini, screen, findings});
}

void CheckFz(Findings& findings, const IniFile& ini, FzSettings& s,
             const std::optional<platform::ScreenSize>& screen) {
  findings.Line("[FZ]");
  ForEachFzKey(s, [&](const SettingKey& key, const auto& field) {
    std::string meaning;
    try {
      meaning = FzMeaning(key, s, ini, screen, findings);
      if (meaning.empty()) meaning = StoredMeaning(key, field);
    } catch (const Error& error) {
      meaning = "invalid: " + U(error.Message());
    }
    KeyLine(findings, ini, "FZ", key.name, key.default_text, false, meaning);
  });
  const bool any_open = std::any_of(s.XSPH.begin(), s.XSPH.end(), [](int v) { return v > 0; });
  if (!any_open) findings.Warning("no window is open: every XSPH is 0");
}

void CheckLoginKeys(Findings& findings, std::string_view folder, const IniFile& ini) {
  std::string_view section;
  for (const LoginIniKey& key : LoginIniKeys()) {
    if (key.section != section) {
      section = key.section;
      findings.Line("[" + std::string(section) + "]");
    }
    const std::string name(key.name);
    const std::string text = ini.ReadString(key.section, key.name, key.default_text);
    std::string meaning;
    try {
      // Every integer key of the table, those described below included, is checked as the
      // login converts it.
      const int integer = key.integer ? StrToInt(text) : 0;
      if (name == "SERVERNAME") {
        const std::string server = Trim(text);
        if (const auto file = db::EmbeddedHisPath(server, std::string(folder))) {
          meaning = "embedded HIS file " + Shown(*file);
          if (!platform::FileExists(*file)) {
            findings.Warning("the embedded HIS file " + Shown(*file) + " does not exist");
          }
        } else if (server.find('=') != std::string::npos) {
          meaning = "ODBC connection string " + U(WithoutPasswords(server));
        } else {
          meaning = "ODBC data source \"" + U(server) + "\"";
        }
      } else if (name == "USERNAME") {
        meaning = "HIS account " + U(text);
      } else if (name == "LoginCount") {
        meaning = std::to_string(LoginAttempts(text)) + " attempts in each login stage";
      } else if (name == "LoginInterval") {
        meaning = std::to_string(LoginWaitMs(text) / 1000) + " s between first-stage attempts";
      } else if (name == "LoginTimeout" || name == "QueryTimeout") {
        const int seconds = TimeoutSeconds(text);
        meaning = seconds == 0 ? std::string("no time limit")
                               : "at most " + std::to_string(seconds) + " s for each " +
                                     (name == "LoginTimeout" ? "connect" : "statement");
      } else if (name == "StatusFile") {
        meaning =
            Trim(text).empty() ? std::string("no status file") : "status file " + U(Trim(text));
      } else if (name == "AUTOLOGIN") {
        meaning = Trim(text) == "Y" ? "automatic login asked (the display logs in without a user)"
                                    : "no automatic login";
      } else if (name == "AUTOUSER") {
        meaning = Trim(text).empty() ? "no card for the automatic login"
                                     : "card " + U(Trim(text)) + " of the automatic login";
      } else if (name == "AUTOPASS") {
        meaning = "never shown";
        if (!Trim(text).empty()) {
          findings.Warning(
              "AUTOPASS holds a password in the clear; the display does not need it: leave it "
              "empty");
        }
      } else if (key.integer) {
        // A key added to the table: its value in its unit.
        meaning = std::to_string(integer) + (key.unit ? " " + std::string(key.unit) : "");
      } else if (!key.secret) {
        meaning = Trim(text).empty() ? "empty" : "\"" + U(Trim(text)) + "\"";
      }
    } catch (const Error& error) {
      findings.Refusal(name + ": " + U(error.Message()) + "; the login stops before connecting");
      meaning = "invalid";
    }
    KeyLine(findings, ini, key.section, name, key.default_text, key.secret, meaning);
  }
}

// Deploy.INI: present, its keys set (never shown), its orders valid.
void CheckDeploy(Findings& findings, std::string_view folder) {
  const std::optional<IniText> text = ReadSiteFile(findings, folder, "Deploy.INI");
  if (!text) {
    findings.Refusal(
        "Deploy.INI is missing or unreadable: without CredentialKey no credential "
        "text decodes");
    return;
  }
  const IniFile ini(text->gbk);
  const DeploySettings defaults;
  for (const DeployKey& key : DeployKeys()) {
    const std::string name(key.name);
    // Only the legacy orders have a built-in value, which is no secret.
    const std::string& default_text = defaults.*key.field;
    const bool set = !ini.ReadString("DEPLOY", name, "").empty();
    KeyLine(findings, ini, "DEPLOY", name, default_text, true,
            set || !default_text.empty() ? "" : "not set");
  }
  if (ini.ReadString("DEPLOY", "CredentialKey", "").empty()) {
    findings.Refusal("Deploy.INI: CredentialKey is not set; no credential text decodes");
  }
  if (ini.ReadString("DEPLOY", "LegacyCredentialKey", "").empty()) {
    findings.Line(
        "note: without LegacyCredentialKey, legacy texts (XT_DBMS00.SJKMM0) do not "
        "decode; needed only where they are stored");
  }
  try {
    DeploySettings checked = LoadDeploy(folder);
    WipeDeploy(checked);
  } catch (const Error& error) {
    findings.Refusal(U(error.Message()));
  }
}

// Whether a decoded text looks like one: a secret that holds control bytes or is no GBK text
// came from another key than the one that wrote it.
bool PlausibleText(const std::string& text) {
  // The unsigned type matters: as signed char, the high bytes of GBK characters would be negative
  // and pass for control bytes.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  // Bytes that form no GBK text do not survive the conversion to UTF-8 and back unchanged.
  return Utf8ToGbk(GbkToUtf8(text)) == text;
}

// FirstLogin.INI: its credential texts decode under Deploy.INI's key (nothing shown of them),
// or the deployment's defaults stand in.
void CheckFirstLogin(Findings& findings, std::string_view folder) {
  const std::optional<IniText> text = ReadSiteFile(findings, folder, "FirstLogin.INI");
  const IniFile ini(text ? text->gbk : std::string());
  IniFile deploy_ini;
  try {
    deploy_ini = platform::LoadIniFile(SitePath(folder, "Deploy.INI"));
  } catch (const Error&) {
    // Refused above, with Deploy.INI's own lines.
  }
  for (const auto& [key, plain] :
       {std::pair{"FirstName", "DefaultFirstName"}, std::pair{"FirstPass", "DefaultFirstPass"}}) {
    const std::string what = std::string(key) == "FirstName" ? "user name" : "password";
    if (!ini.HasKey("MAIN", key)) {
      const bool set = !deploy_ini.ReadString("DEPLOY", plain, "").empty();
      KeyLine(findings, ini, "MAIN", key, "", true,
              std::string("from Deploy.INI's ") + plain + (set ? "" : ", which is not set"));
      if (!set) {
        findings.Failure(std::string("no bootstrap ") + what + ": FirstLogin.INI has no " + key +
                         " and Deploy.INI no " + plain);
      }
      continue;
    }
    std::string meaning;
    try {
      std::string salt;
      std::string secret;
      DeploySettings keys = LoadDeploy(folder);
      DecodeCredential(ini.ReadString("MAIN", key, ""), salt, secret, keys);
      WipeDeploy(keys);
      if (secret.empty()) {
        findings.Failure(std::string(key) + " decodes to an empty " + what +
                         ": write it with triage-tool credential encode");
        meaning = "decodes to nothing";
      } else if (!PlausibleText(secret)) {
        findings.Warning(std::string(key) +
                         " decodes to control bytes: was it written under "
                         "this Deploy.INI's CredentialKey?");
        meaning = "decodes, to unreadable text";
      } else {
        meaning = "decodes";
      }
    } catch (const Error& error) {
      findings.Refusal(std::string(key) + ": " + U(error.Message()));
      meaning = "does not decode";
    }
    KeyLine(findings, ini, "MAIN", key, "", true, meaning);
  }
}

// The photos the display finds in BMPDIR: CARD.bmp, else CARD.jpg.
void CheckPhotos(Findings& findings, const FzSettings& s) {
  findings.Line("");
  const fs::path folder = platform::NativePath(s.BMPDIR);
  std::string where = "photos: BMPDIR " + U(s.BMPDIR) + " → " + platform::Utf8FromPath(folder);
  if (folder.is_relative()) {
    where += " (relative to the display's current folder, here " +
             platform::Utf8FromPath(fs::current_path()) + ")";
  }
  findings.Line(where);
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    findings.Warning("the photo folder " + platform::Utf8FromPath(folder) +
                     " does not exist: no photos shown");
    return;
  }
  int bmp = 0, jpg = 0, other_case = 0;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string extension = entry.path().extension().string();
    if (extension == ".bmp") {
      ++bmp;
    } else if (extension == ".jpg") {
      ++jpg;
    } else if (extension == ".BMP" || extension == ".JPG" || extension == ".Bmp" ||
               extension == ".Jpg") {
      ++other_case;
    }
  }
  findings.Line("  " + std::to_string(bmp + jpg) + " photos (" + std::to_string(bmp) + " .bmp, " +
                std::to_string(jpg) + " .jpg)");
  if (other_case > 0) {
    findings.Warning(std::to_string(other_case) +
                     " files end in upper-case .BMP or .JPG, which the display does not look for "
                     "on Linux: rename them to .bmp or .jpg");
  }
}

}  // namespace

platform::ScreenSize WrittenTile(const IniFile& ini) {
  const FzSettings written = ReadFzSettings(ini, [](const SettingKey&, const Error&) {});
  return {written.FBLX, written.FBLY};
}

platform::ScreenSize ScreenOf(const Seams& seams) {
  // A screen function set in the seams replaces the real screen, so a layout can be checked for
  // another size than this machine's.
  return seams.screen ? seams.screen() : platform::PrimaryScreenSize();
}

FzSettings CheckSiteFiles(const Seams& seams, Findings& findings) {
  const std::string& folder = seams.settings_folder;
  findings.Line("settings folder: " + Shown(folder));
  const std::optional<IniText> text = ReadSiteFile(findings, folder, "Login.INI");
  if (!text && findings.Refusals() == 0) {
    findings.Line("  no Login.INI: every key takes its default");
  }
  const IniFile ini(text ? text->gbk : std::string());

  // Without a screen to ask, the sizes shown are those of the FBLX and FBLY written.
  const std::optional<platform::ScreenSize> screen =
      seams.screen ? std::optional(seams.screen()) : std::nullopt;
  Seams reading = seams;
  if (!screen) reading.screen = [&ini] { return WrittenTile(ini); };
  FzSettings settings = ReadDisplaySettings(
      ini,
      [&](const SettingKey& key, const Error& error) {
        findings.Refusal(key.name + ": " + U(error.Message()) + "; the display stops at start-up");
      },
      reading);
  CheckLoginKeys(findings, folder, ini);
  CheckFz(findings, ini, settings, screen);
  CheckDeploy(findings, folder);
  CheckFirstLogin(findings, folder);
  CheckPhotos(findings, settings);
  return settings;
}

}  // namespace triage::tools
