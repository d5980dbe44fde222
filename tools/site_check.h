#pragma once
// triage-tool check-config's findings about a site folder: every key of Login.INI's sections
// FZ, MAIN and LOGIN with what the display makes of it, the deployment files, the photo folder
// and the text encoding of the three files; and the connection check of --connect.

#include <string>

#include "app/his_JK.h"
#include "display/FzSettings.h"

namespace triage::tools {

// The lines of a check, printed as they come (UTF-8, one finding a line), and what they add up
// to. Never given a secret.
class Findings {
 public:
  void Line(const std::string& utf8);
  // The display would refuse to start (exit code 1).
  void Refusal(const std::string& utf8);
  // The display would start but not reach the HIS, log in or show a window's data (exit code 3).
  void Failure(const std::string& utf8);
  // The display would start, but the site must change it (exit code 1): a file the hospital's
  // other programs read otherwise.
  void MustFix(const std::string& utf8);
  // Something that works but is likely not what the site wants.
  void Warning(const std::string& utf8);

  int Refusals() const { return refusals_; }
  int Failures() const { return failures_; }
  int MustFixes() const { return must_fix_; }
  int Warnings() const { return warnings_; }

 private:
  int refusals_ = 0;
  int failures_ = 0;
  int must_fix_ = 0;
  int warnings_ = 0;
};

// The tile FBLX x FBLY as `ini` writes them (their defaults where missing or invalid), whatever
// FBLAUTO says: what the check shows where no screen can be asked.
platform::ScreenSize WrittenTile(const IniFile& ini);

// Checks the site of the seams' settings folder (which must be set): Login.INI (every key of FZ,
// MAIN and LOGIN, the text as written or its default and its meaning), Deploy.INI and
// FirstLogin.INI (present, GBK, keys set, credential texts decoding, files readable by their owner
// only), the photo folder. Returns the FZ settings as the display would store them (invalid keys at
// their defaults), FBLX and FBLY taken from the seams' screen when FBLAUTO is "Y". Without a
// screen in the seams the screen is unknown: the sizes are those of the FBLX and FBLY written
// (WrittenTile) and nothing is checked against the screen.
FzSettings CheckSiteFiles(const Seams& seams, Findings& findings);

// Runs the two-stage connect as the display does, writing nothing to the HIS, then each open
// window's statements once (room caption and call texts, room state, doctor on duty, queue),
// reporting each stage and each window. `settings` as CheckSiteFiles returned them; the site is
// the seams' settings folder.
void CheckConnection(const Seams& seams, FzSettings& settings, Findings& findings);

// The seams' screen size, else the primary screen's.
platform::ScreenSize ScreenOf(const Seams& seams);

}  // namespace triage::tools
