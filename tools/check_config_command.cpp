// triage-tool check-config: the display's effective settings, as the display loads them.

#include <cstdio>
#include <string>

#include "app/his_JK.h"
#include "base/error.h"
#include "base/gbk.h"
#include "platform/screen.h"
#include "tools/commands.h"

namespace triage::tools {

int RunCheckConfigCommand(const Args& args) {
  Seams seams;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--config" || arg == "--screen") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (arg == "--config") {
        seams.settings_folder = Utf8ToGbk(value);
      } else if (auto size = platform::ParseScreenSize(value)) {
        seams.screen = [size = *size] { return size; };
      } else {
        std::fprintf(stderr, "triage-tool check-config: --screen wants WxH, not '%s'\n",
                     value.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: triage-tool check-config [--config DIR] [--screen WxH]\n");
      return 2;
    }
  }
  try {
    LoadSettings(seams);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s\n", GbkToUtf8(e.Message()).c_str());
    return 1;
  }
  for (const auto& [key, value] : SettingsEntries(Settings)) {
    std::printf("%s=%s\n", key.c_str(), GbkToUtf8(value).c_str());
  }
  std::printf("InstanceName=%s\n", GbkToUtf8(InstanceName).c_str());
  return 0;
}

}  // namespace triage::tools
