// A demonstration site for running the built display from a test.

#include "tests/support/display_site.h"

#include <algorithm>
#include <sstream>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "tests/support/environment.h"

namespace triage::test {

// Builds a demonstration site in a scratch folder with the triage tool, then lets a test change
// its Login.INI and run the display on it. The constructor keeps the generated Login.INI in head_;
// each Set records its key in keys_ and rebuilds the whole file from the two, so repeated changes
// do not pile up in the text. WriteLoginIni touches neither member, so a later Set overwrites
// bytes written with it. RunDisplay starts the program on whatever the folder holds at that
// moment.
DisplaySite::DisplaySite() {
  const std::string folder = dir_.File("site");
  const ProcessResult init = RunProcess(TriageToolPath(), {"demo", "init", folder});
  if (init.exit_code != 0) throw Error("demo init failed: " + init.err);
  head_ = ReadFile(folder + "/Login.INI");
  // Tests run side by side on the same room groups: no instance stops another.
  Set("FZ", "SFDXTYX", "Y");
}

DisplaySite& DisplaySite::Set(const std::string& section, const std::string& key,
                              const std::string& value) {
  auto at = std::find_if(keys_.begin(), keys_.end(), [&](auto& s) { return s.first == section; });
  // insert returns the new element's position, so `at` stays valid even when the vector had to
  // move its storage.
  if (at == keys_.end()) at = keys_.insert(keys_.end(), {section, {}});
  auto& entries = at->second;
  auto entry =
      std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.first == key; });
  if (entry == entries.end()) {
    entries.emplace_back(key, value);
  } else {
    entry->second = value;
  }
  Rewrite();
  return *this;
}

DisplaySite& DisplaySite::TenWindows(int width, int height) {
  Set("FZ", "MODE", "1").Set("FZ", "FBLAUTO", "N").Set("FZ", "INTERVAL", "1");
  Set("FZ", "FBLX", std::to_string(width)).Set("FZ", "FBLY", std::to_string(height));
  for (int k = 1; k <= 10; ++k) {
    // The four groups repeat over the ten windows: k = 5 gives index 4 % 4 = 0, the rooms of
    // window 1 again, and k = 10 gives index 1.
    Set("FZ", "ZSBH" + std::to_string(k), kDemoRoomGroups[(k - 1) % 4]);
    Set("FZ", "XSPH" + std::to_string(k), std::to_string(k));
  }
  return *this;
}

// The demo's Login.INI with the test's keys: a key the test set is dropped where demo init
// wrote it and written at the end of its section (GetPrivateProfileString takes the first).
void DisplaySite::Rewrite() const {
  std::string out;
  std::string section;
  auto flush = [&](const std::string& name) {
    for (const auto& [s, entries] : keys_) {
      if (s != name) continue;
      for (const auto& [k, v] : entries) out += k + "=" + Utf8ToGbk(v) + "\r\n";
    }
  };
  std::vector<std::string> seen;
  for (const std::string& raw : Lines(head_)) {
    const std::string line = Trim(raw);
    if (!line.empty() && line.front() == '[') {
      // A header also ends the section before it, so that section's test keys must go out before
      // the header does.
      flush(section);
      seen.push_back(section);
      // For "[FZ]" the bracket is found at 3 and substr(1, 2) gives "FZ".
      section = line.substr(1, line.find(']') - 1);
      out += line + "\r\n";
      continue;
    }
    const std::string key = Trim(line.substr(0, line.find('=')));
    bool replaced = false;
    for (const auto& [s, entries] : keys_) {
      if (s != section) continue;
      for (const auto& entry : entries) replaced = replaced || entry.first == key;
    }
    if (!replaced) out += raw + "\r\n";
  }
  flush(section);
  seen.push_back(section);
  for (const auto& [s, entries] : keys_) {
    // What remains are sections the demo's file does not have; they go at the end under a header
    // of their own.
    if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
    out += "[" + s + "]\r\n";
    flush(s);
  }
  WriteLoginIni(out);
}

void DisplaySite::WriteLoginIni(const std::string& bytes) const {
  dir_.Write("site/Login.INI", bytes);
}

ProcessResult DisplaySite::RunDisplay(const std::vector<std::string>& args) const {
  std::vector<std::string> all{"--config", dir_.File("site")};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(ProgramPath(BinaryDir() / "app", "triage-display"), all);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace triage::test
