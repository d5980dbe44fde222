// The samples of a status file, and promtool run on it.

#include "tests/support/status_text.h"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/background_process.h"

namespace triage::test {

// Turns the text of a status file into a sorted map from "name{labels}" to value, which the
// lookups then search by exact key, by metric name or by window label. A separate function runs
// promtool on such a text and reports its complaint.
StatusSamples::StatusSamples(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(begin, end - begin));
    begin = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // The value follows the last space (label values here hold none).
    const std::size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    // A key that occurs twice keeps its last value, and text that is no number reads as 0.
    samples_[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
  }
}

std::optional<double> StatusSamples::Get(const std::string& key) const {
  const auto at = samples_.find(key);
  if (at == samples_.end()) return std::nullopt;
  return at->second;
}

// The closing quote is part of the search, so window 1 does not match window="10". A sample
// without labels is never found.
std::optional<double> StatusSamples::Window(std::string_view name, int k,
                                            std::string_view extra) const {
  const std::string prefix = std::string(name) + "{";
  const std::string window = "window=\"" + std::to_string(k) + "\"";
  for (const auto& [key, value] : samples_) {
    if (key.rfind(prefix, 0) != 0) continue;
    if (key.find(window) == std::string::npos) continue;
    if (!extra.empty() && key.find(extra) == std::string::npos) continue;
    return value;
  }
  return std::nullopt;
}

// First means first in the map's sorted order, not in the file. Requiring "{" after the name keeps
// longer metric names that begin alike out.
std::optional<double> StatusSamples::First(std::string_view name) const {
  for (const auto& [key, value] : samples_) {
    if (key == name || key.rfind(std::string(name) + "{", 0) == 0) return value;
  }
  return std::nullopt;
}

int StatusSamples::Count(std::string_view name) const {
  int n = 0;
  for (const auto& [key, value] : samples_) {
    if (key == name || key.rfind(std::string(name) + "{", 0) == 0) ++n;
  }
  return n;
}

// A promtool that cannot be run also yields a non-empty text, so a test expecting an empty result
// fails instead of passing unchecked.
std::string PromtoolComplaint(std::string_view text) {
  try {
    BackgroundProcess promtool("promtool", {"check", "metrics"}, {}, text);
    const int code = promtool.WaitForExit();
    if (code == 0) return {};
    return "promtool exit code " + std::to_string(code) + ": " + promtool.Out() + promtool.Err();
  } catch (const std::runtime_error& e) {
    return std::string("promtool could not run (scripts/deps installs it): ") + e.what();
  }
}

}  // namespace triage::test
