#pragma once
// A whole site for running the built triage-display from a test: the demonstration site of
// `triage-tool demo init` (an embedded HIS with rooms, doctors, photos, today's schedules and
// queues; Login.INI, FirstLogin.INI, Deploy.INI) in a scratch folder, with helpers to change
// its settings and to run the display and the queue simulator on it.

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace triage::test {

// The demo site's four room groups.
inline const char* const kDemoRoomGroups[] = {"101,102,103", "201,202", "301,302,303", "401,402"};

class DisplaySite {
 public:
  // Writes the demonstration site, with SFDXTYX "Y" so that sites of tests running at the
  // same time do not count as second instances of each other; Error when triage-tool cannot.
  DisplaySite();

  const ScratchDir& Dir() const { return dir_; }
  std::string HisPath() const { return dir_.File("site/HIS.db"); }
  std::string Folder() const { return dir_.File("site"); }

  // Sets `key` of `section` in Login.INI to `value` (UTF-8 given, GBK written), replacing the
  // key where it is; the file is rewritten at once.
  DisplaySite& Set(const std::string& section, const std::string& key, const std::string& value);
  // Ten windows of the full tile size (MODE "1", FBLAUTO "N", FBLX x FBLY), window k on slot k
  // with room group (k - 1) % 4, INTERVAL 1.
  DisplaySite& TenWindows(int width = 960, int height = 540);
  // Replaces Login.INI by `bytes` as they are.
  void WriteLoginIni(const std::string& bytes) const;

  // Runs triage-display --config DIR with `args` (e.g. --headless --ticks 3 --inspect).
  ProcessResult RunDisplay(const std::vector<std::string>& args) const;

 private:
  void Rewrite() const;

  ScratchDir dir_;
  std::string head_;  // Login.INI as written by demo init, as GBK bytes
  // Keys set by the test, by section, in order of setting.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> keys_;
};

// The lines of `text`, without line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace triage::test
