// triage-tool check-config: the site as the display would find it, key by key and file by
// file; with --connect its login and each window's first refresh; with --values the stored FZ
// values for scripts.

#include <cstdio>
#include <string>

#include "app/his_JK.h"
#include "base/error.h"
#include "base/gbk.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "tools/commands.h"
#include "tools/screen_probe.h"
#include "tools/site_check.h"

namespace triage::tools {

namespace {

const char kUsage[] =
    "usage: triage-tool check-config [--config DIR] [--screen WxH] [--values] [--connect]\n"
    "  --config DIR  the site folder (Login.INI, Deploy.INI, FirstLogin.INI); default: the\n"
    "                program's folder\n"
    "  --screen WxH  the primary screen's size (default: asked of this machine's display, as\n"
    "                the display asks it)\n"
    "  --values      only the stored value of every FZ key, KEY=value a line\n"
    "  --connect     also log in as the display does and run each window's statements once,\n"
    "                writing nothing to the HIS\n"
    "exit codes: 0 the display would start (and, with --connect, every window show its data),\n"
    "1 it would refuse to start or a file must be fixed, 2 bad command line, 3 the HIS not "
    "reached, the login failed\n"
    "or a window would show no data\n";

// The stored FZ values as LoadSettings leaves them, for scripts.
int PrintValues(const Seams& seams) {
  try {
    LoadSettings(seams);
  } catch (const Error& e) {
    platform::Print(stderr, "%s\n", GbkToUtf8(e.Message()).c_str());
    return 1;
  }
  for (const auto& [key, value] : SettingsEntries(Settings)) {
    platform::Print(stdout, "%s=%s\n", key.c_str(), GbkToUtf8(value).c_str());
  }
  platform::Print(stdout, "InstanceName=%s\n", GbkToUtf8(InstanceName).c_str());
  return 0;
}

}  // namespace

int RunCheckConfigCommand(const Args& args) {
  Seams seams;
  bool values = false;
  bool connect = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--config" || arg == "--screen") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (arg == "--config") {
        seams.settings_folder = Utf8ToGbk(value);
      } else if (auto size = platform::ParseScreenSize(value)) {
        seams.screen = [size = *size] { return size; };
      } else {
        platform::Print(stderr, "triage-tool check-config: --screen wants WxH, not '%s'\n",
                        value.c_str());
        return 2;
      }
    } else if (arg == "--values") {
      values = true;
    } else if (arg == "--connect") {
      connect = true;
    } else {
      platform::Write(stderr, kUsage);
      return 2;
    }
  }
  if (values && connect) {
    platform::Write(stderr, kUsage);
    return 2;
  }
  // The one place the tool reads the process's settings folder: the checks get it passed down.
  if (seams.settings_folder.empty()) seams.settings_folder = platform::SettingsFolder();
  // The screen the display would get here, asked the way the display asks it; none invented.
  std::string screen_line;
  if (seams.screen) {
    const platform::ScreenSize given = seams.screen();
    screen_line = "screen: " + std::to_string(given.width) + " x " + std::to_string(given.height) +
                  " (--screen)";
  } else if (const std::optional<platform::ScreenSize> found = PlatformScreen()) {
    seams.screen = [size = *found] { return size; };
    screen_line = "screen: " + std::to_string(found->width) + " x " +
                  std::to_string(found->height) + ", the primary screen the display gets here";
  } else {
    screen_line =
        "screen: unknown here (no display to ask): tile sizes are those of FBLX and FBLY as "
        "written; --screen WxH names the screen";
  }
  if (values) {
    if (!seams.screen) {
      std::fprintf(stderr, "triage-tool check-config: %s\n", screen_line.c_str());
      try {
        seams.screen = [tile = WrittenTile(platform::LoadIniFile(platform::JoinSettingsPath(
                            seams.settings_folder, "Login.INI")))] { return tile; };
      } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", GbkToUtf8(e.Message()).c_str());
        return 1;
      }
    }
    return PrintValues(seams);
  }

  Findings findings;
  findings.Line(screen_line);
  FzSettings settings = CheckSiteFiles(seams, findings);
  if (connect && findings.Refusals() == 0) CheckConnection(seams, settings, findings);
  findings.Line("");
  const std::string errors =
      " (" + std::to_string(findings.Refusals() + findings.Failures() + findings.MustFixes()) +
      " errors above)";
  if (findings.Refusals() > 0) {
    findings.Line("result: the display would refuse to start" + errors);
    return 1;
  }
  if (findings.MustFixes() > 0) {
    findings.Line("result: the display would start, but a file must be fixed first" + errors);
    return 1;
  }
  if (findings.Failures() > 0) {
    findings.Line("result: the display would start but not show every window's data" + errors);
    return 3;
  }
  findings.Line(std::string("result: the display would start") +
                (connect ? " and every open window show its data" : "") +
                (findings.Warnings() > 0
                     ? " (" + std::to_string(findings.Warnings()) + " warnings above)"
                     : ""));
  return 0;
}

}  // namespace triage::tools
