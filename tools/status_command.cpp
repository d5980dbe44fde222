// triage-tool status: a display's status file as a short table, and an exit code that says
// whether every window is current.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/status_metrics.h"
#include "base/gbk.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "tools/commands.h"

namespace triage::tools {
namespace {

// Turns the metrics text a running display writes into a table with one row per window, plus an
// exit code a script can test. RunStatusCommand takes the file's age and contents, passes each
// line to ParseSample and folds the samples into a WindowRow per window number, so the samples of
// one window may come in any order. Only after the last line does it print and judge. Staleness
// comes from the file's own samples, while the file's age is measured here, since a display that
// has stopped can no longer report itself stale.
const char kUsage[] =
    "usage: triage-tool status FILE\n"
    "  prints the display's status file FILE (--status, [MAIN] StatusFile) as a table\n"
    "exit codes: 0 every window current, 1 a window is stale, no window is open, the file is\n"
    "  older than a minute or cannot be read, 2 bad command line\n";

// The file older than this: the display that writes it has stopped or hangs.
constexpr std::chrono::seconds kOldFile{60};

struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;  // values unescaped, UTF-8
  double value = 0;
};

// One sample line of the text format; nothing for comments, blank lines and what it cannot
// read.
std::optional<Sample> ParseSample(std::string_view line) {
  // An empty result makes the caller skip the line, so one malformed line does not spoil the rest
  // of the file.
  if (line.empty() || line[0] == '#') return std::nullopt;
  Sample sample;
  std::size_t i = 0;
  while (i < line.size() && line[i] != '{' && line[i] != ' ') ++i;
  sample.name = std::string(line.substr(0, i));
  if (i < line.size() && line[i] == '{') {
    ++i;
    while (i < line.size() && line[i] != '}') {
      // From `window="2",page="x"}` the first pass takes the key `window` and the value `2`, steps
      // over the comma, and the next pass starts at `page`.
      const std::size_t eq = line.find('=', i);
      if (eq == std::string_view::npos || eq + 1 >= line.size() || line[eq + 1] != '"') {
        return std::nullopt;
      }
      const std::string key(line.substr(i, eq - i));
      std::string value;
      std::size_t j = eq + 2;
      // Quoted text is walked character by character, so a `}`, a comma or an escaped quote inside
      // a value does not end the label set.
      for (; j < line.size() && line[j] != '"'; ++j) {
        if (line[j] == '\\' && j + 1 < line.size()) {
          ++j;
          // `\n` becomes a newline; any other escaped character stands for itself, which covers
          // `\\` and `\"`.
          value += line[j] == 'n' ? '\n' : line[j];
        } else {
          value += line[j];
        }
      }
      // The closing quote never came: the line is cut short and is dropped whole.
      if (j >= line.size()) return std::nullopt;
      sample.labels[key] = value;
      i = j + 1;
      if (i < line.size() && line[i] == ',') ++i;
    }
    if (i >= line.size()) return std::nullopt;
    ++i;  // the closing brace
  }
  while (i < line.size() && line[i] == ' ') ++i;
  // strtod needs a terminated string, which a view into the file's text is not. Whatever follows
  // the number is ignored.
  const std::string number(line.substr(i));
  char* end = nullptr;
  sample.value = std::strtod(number.c_str(), &end);
  if (number.empty() || end == number.c_str()) return std::nullopt;
  return sample;
}

// What the samples of one window add up to. The defaults are what the table shows when a sample is
// absent: page "?", last refresh "never", and stale.
struct WindowRow {
  std::string rooms;
  std::string page = "?";
  double last_good = 0;
  bool stale = false;
  bool seen_stale = false;  // the file said whether it is stale
};

// Zero or less means no good refresh yet, and fractions of a second are dropped.
std::string LocalTimeText(double unix_seconds) {
  if (unix_seconds <= 0) return "never";
  const auto when = std::chrono::system_clock::time_point(
      std::chrono::seconds(static_cast<long long>(unix_seconds)));
  const platform::LocalTime t = platform::ToLocalTime(when);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// Rounds down and changes unit late to keep small ages precise: 119 gives "119 s", 120 gives "2
// min", 7199 gives "119 min" and 7200 gives "2 h". A negative age, from clocks that disagree,
// shows as "0 s".
std::string AgeText(double seconds) {
  if (seconds < 0) seconds = 0;
  const long long s = static_cast<long long>(seconds);
  if (s < 120) return std::to_string(s) + " s";
  if (s < 7200) return std::to_string(s / 60) + " min";
  return std::to_string(s / 3600) + " h";
}

}  // namespace

int RunStatusCommand(const Args& args) {
  // A leading '-' is read as an option, so a file with such a name has to be given as "./-name".
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    platform::Write(args.size() == 1 && args[0] == "--help" ? stdout : stderr, kUsage);
    return args.size() == 1 && args[0] == "--help" ? 0 : 2;
  }
  const std::string& shown = args[0];
  const std::string gbk_path = Utf8ToGbk(shown);
  const std::filesystem::path path = platform::NativePath(gbk_path);
  // The age first: a file replaced between the two readings is only younger.
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(path, error);
  const std::optional<std::string> text = platform::ReadWholeFile(gbk_path, 1 << 20);
  if (error || !text) {
    platform::Print(stderr, "triage-tool status: cannot read %s\n", shown.c_str());
    return 1;
  }
  // The file's time is subtracted from its own clock's now, because that clock's epoch need not be
  // the system clock's.
  const double file_age =
      std::chrono::duration<double>(std::filesystem::file_time_type::clock::now() - modified)
          .count();

  std::map<int, WindowRow> windows;
  std::optional<double> his_up;
  std::string version;
  std::size_t begin = 0;
  while (begin < text->size()) {
    std::size_t end = text->find('\n', begin);
    // A last line without a newline is still read.
    if (end == std::string::npos) end = text->size();
    std::optional<Sample> sample = ParseSample(std::string_view(*text).substr(begin, end - begin));
    begin = end + 1;
    if (!sample) continue;
    if (sample->name == metric::kHisUp) his_up = sample->value;
    if (sample->name == metric::kBuildInfo) version = sample->labels["version"];
    const auto window = sample->labels.find("window");
    if (window == sample->labels.end()) continue;
    // The first sample naming a window creates its row; the map's order then sorts the table by
    // window number.
    WindowRow& row = windows[std::atoi(window->second.c_str())];
    // The last sample naming the window decides, so one without a rooms label leaves the column
    // empty.
    row.rooms = sample->labels["rooms"];
    if (sample->name == metric::kLastGood) row.last_good = sample->value;
    if (sample->name == metric::kStale) {
      row.stale = sample->value != 0;
      row.seen_stale = true;
    }
    // The page is in the label, not the value: the sample with a nonzero value names the page
    // being shown, and those at 0 are passed over.
    if (sample->name == metric::kPage && sample->value != 0) row.page = sample->labels["page"];
  }
  // The version doubles as the file's signature: without a build sample carrying one, other text
  // would pass as a display with no windows.
  if (version.empty()) {
    platform::Print(stderr, "triage-tool status: %s is no status file of the display\n",
                    shown.c_str());
    return 1;
  }

  const bool old = file_age > kOldFile.count();
  platform::Print(stdout, "%s: triage-display %s, written %s ago%s; HIS %s\n", shown.c_str(),
                  version.c_str(), AgeText(file_age).c_str(),
                  old ? " (OLD: the display has stopped or hangs)" : "",
                  his_up && *his_up != 0 ? "up" : "down");
  platform::Print(stdout, "%-6s  %-16s  %-8s  %-19s  %8s  %s\n", "window", "rooms", "page",
                  "last good refresh", "age", "stale");
  // Last-good times are Unix seconds, so this age needs the system clock, unlike the file's age
  // above.
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  bool any_stale = false;
  for (const auto& [number, row] : windows) {
    // A window the file does not say is current counts as stale.
    const bool stale = row.stale || !row.seen_stale;
    any_stale = any_stale || stale;
    platform::Print(stdout, "%-6d  %-16s  %-8s  %-19s  %8s  %s\n", number, row.rooms.c_str(),
                    row.page.c_str(), LocalTimeText(row.last_good).c_str(),
                    row.last_good > 0 ? AgeText(now - row.last_good).c_str() : "-",
                    stale ? "STALE" : "no");
  }
  // No window: the wall shows nothing (the login failed, or start-up has not got there).
  if (windows.empty()) platform::Print(stdout, "no window open\n");
  // The HIS being down does not change the exit code by itself; it counts only through windows
  // that go stale.
  return old || any_stale || windows.empty() ? 1 : 0;
}

}  // namespace triage::tools
