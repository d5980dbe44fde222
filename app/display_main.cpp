// triage-display: the program entry. Parses the command line, chooses the user-interface
// backend, loads the settings and runs the start-up of his_JK.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/his_JK.h"
#include "base/error.h"
#include "base/gbk.h"
#include "base/ini.h"
#include "display/FzSettings.h"
#include "display/UntFZ.h"
#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "platform/secrets.h"
#include "ui/Application.h"
#include "ui/Headless.h"
#include "ui/Inspect.h"
// The screen backend: the native one on Windows, Qt elsewhere; a build without either runs
// headless only.
#if defined(TRIAGE_WITH_WIN32)
#include "ui/win32/Win32Backend.h"
#define TRIAGE_SCREEN_BACKEND 1
#elif defined(TRIAGE_WITH_QT)
#include "ui/qt/QtBackend.h"
#define TRIAGE_SCREEN_BACKEND 1
#endif

namespace {

const char kUsage[] =
    "usage: triage-display [--config DIR] [--screen WxH] [--headless] [--ticks N] [--inspect]\n"
    "                      [--snapshot DIR] [--log FILE] [--status FILE]\n"
    "                      [--status-pictures DIR] [--speech-to DIR]\n"
    "  --config DIR    folder of Login.INI, FirstLogin.INI and Deploy.INI (default: beside the\n"
    "                  executable)\n"
    "  --screen WxH    size of the primary screen (headless default 1920x1080)\n"
    "  --headless      no screen: the component tree only\n"
    "  --ticks N       after start-up run N rounds of ticks at once, then end\n"
    "  --inspect       print a JSON line after start-up and after every round of ticks\n"
    "  --snapshot DIR  save a PNG of every window after the last tick (not with --headless)\n"
    "  --log FILE      append the event log to FILE as well as to standard error (made owner-\n"
    "                  only; at 10 MB it becomes FILE.1 and a new FILE is begun)\n"
    "  --status FILE   write the display's health to FILE (Prometheus text format, at most\n"
    "                  once a second, replaced whole) for node_exporter's or windows_exporter's\n"
    "                  textfile collector (default: [MAIN] StatusFile of Login.INI)\n"
    "  --status-pictures DIR  save each window's picture as DIR/window-K.png at most once a\n"
    "                  minute (not with --headless)\n"
    "  --speech-to DIR with YYHJ=Y, write each call as DIR/STAMP.wav and STAMP.txt instead of\n"
    "                  saying it\n"
    "exit codes:\n"
    "  0  ended: the main window closed, SIGTERM, SIGINT or SIGHUP, or a second start that\n"
    "     asked the running display to come forward\n"
    "  1  invalid settings or deployment files (Login.INI, Deploy.INI, FirstLogin.INI), or a\n"
    "     --snapshot picture not saved\n"
    "  2  bad command line (or a --log file that cannot be opened)\n"
    "  3  the HIS could not be reached or the login failed\n"
    "  4  the screen went away (the display server's connection broke)\n";

struct Options {
  std::optional<std::string> config;
  std::optional<triage::platform::ScreenSize> screen;
  bool headless = false;
  std::optional<long> ticks;
  bool inspect = false;
  std::optional<std::string> snapshot;
  std::optional<std::string> log;
  std::optional<std::string> status;
  std::optional<std::string> status_pictures;
  std::optional<std::string> speech_to;
};

// Parses the command line; nothing on a bad one (after saying why on stderr).
std::optional<Options> Parse(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const char* { return i + 1 < args.size() ? args[++i].c_str() : nullptr; };
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--inspect") {
      options.inspect = true;
    } else if (arg == "--config" || arg == "--snapshot" || arg == "--log" || arg == "--speech-to") {
      const char* v = value();
      if (!v || *v == '\0') return std::nullopt;
      (arg == "--config"      ? options.config
       : arg == "--log"       ? options.log
       : arg == "--speech-to" ? options.speech_to
                              : options.snapshot) = v;
    } else if (arg == "--status" || arg == "--status-pictures") {
      const char* v = value();
      if (!v || *v == '\0') return std::nullopt;
      (arg == "--status" ? options.status : options.status_pictures) = v;
    } else if (arg == "--screen") {
      const char* v = value();
      if (!v || !(options.screen = triage::platform::ParseScreenSize(v))) return std::nullopt;
    } else if (arg == "--ticks") {
      const char* v = value();
      char* end = nullptr;
      long n = v ? std::strtol(v, &end, 10) : -1;
      if (!v || *v == '\0' || *end != '\0' || n < 0) return std::nullopt;
      options.ticks = n;
    } else {
      return std::nullopt;
    }
  }
  if ((options.snapshot || options.status_pictures) && options.headless) return std::nullopt;
  return options;
}

// One --inspect line: the windows of the application and the boxes since the last line.
void PrintInspectLine(long tick) {
  std::string line = "{\"tick\": " + std::to_string(tick) + ", \"windows\": [";
  bool first = true;
  for (const auto& window : triage::ui::App().Windows()) {
    const auto* form = dynamic_cast<const triage::TFrmFZ*>(window.get());
    if (!form) continue;
    if (!first) line += ", ";
    first = false;
    line += triage::ui::WindowJson(*form, form->Number(), triage::PageStateJson(form->Page()));
  }
  // The calls announced since the previous line, window by window.
  line += "], \"announcements\": [";
  bool first_call = true;
  for (const auto& window : triage::ui::App().Windows()) {
    auto* form = dynamic_cast<triage::TFrmFZ*>(window.get());
    if (!form) continue;
    for (const triage::Announcement& call : form->TakeAnnouncements()) {
      if (!first_call) line += ", ";
      first_call = false;
      line += "{\"window\": " + std::to_string(form->Number()) +
              ", \"text\": " + triage::ui::JsonString(call.text) + ", \"time\": " +
              triage::ui::JsonString(triage::platform::EventLog::Timestamp(call.time)) + "}";
    }
  }
  line +=
      "], \"boxes\": " + triage::ui::MessageBoxesJson(triage::ui::App().TakeMessageBoxes()) + "}\n";
  triage::platform::Write(stdout, line);
  std::fflush(stdout);
}

#ifdef TRIAGE_SCREEN_BACKEND
// Saves a PNG of every visible window into `folder`, made when it is missing. False after
// saying on stderr which picture could not be saved; the others are saved all the same.
bool SaveSnapshots(const std::string& folder) {
  std::error_code ignored;  // a folder that cannot be made fails at the first picture
  std::filesystem::create_directories(triage::platform::PathFromUtf8(folder), ignored);
  bool saved = true;
  for (const auto& window : triage::ui::App().Windows()) {
    const auto* form = dynamic_cast<const triage::TFrmFZ*>(window.get());
    if (!form || !form->Visible()) continue;
    std::string path = folder + "/window-" + std::to_string(form->Number()) + ".png";
    try {
      triage::ui::SaveWindowSnapshot(*form, triage::Utf8ToGbk(path));
      triage::platform::Print(stdout, "snapshot %s\n", path.c_str());
    } catch (const triage::Error& e) {
      triage::platform::Print(stderr, "triage-display: %s\n",
                              triage::GbkToUtf8(e.Message()).c_str());
      saved = false;
    }
  }
  return saved;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace triage;
  // Before anything is read: no core file and no other process of the user may see a secret.
  platform::ProtectProcessMemory();

  platform::UseBinaryConsoleOutput();
  const std::vector<std::string> args = platform::Utf8Arguments(argc, argv);
  std::optional<Options> options = Parse(args);
  if (args.size() == 1 && args[0] == "--help") {
    triage::platform::Write(stdout, kUsage);
    return kExitEnded;
  }
  if (!options) {
    triage::platform::Write(stderr, kUsage);
    return kExitBadCommandLine;
  }
  // The system's clocks (Seams' default), which the log stamps its lines with too.
  Seams seams;
  std::optional<platform::EventLog> log;
  try {
    platform::EventLog::Options log_options;
    if (options->log) log_options.file = platform::PathFromUtf8(*options->log);
    log_options.now = seams.clock.wall;
    log.emplace(std::move(log_options));
  } catch (const Error& e) {
    triage::platform::Print(stderr, "triage-display: %s\n", GbkToUtf8(e.Message()).c_str());
    return kExitBadCommandLine;
  }
  seams.log = &*log;
  // The one place the process's settings folder is read: the run gets it passed down.
  seams.settings_folder =
      options->config ? Utf8ToGbk(*options->config) : platform::SettingsFolder();
  if (options->screen) seams.screen = [size = *options->screen] { return size; };
  seams.status.version = TRIAGE_DISPLAY_VERSION;
  if (options->status) seams.status.file = platform::PathFromUtf8(*options->status);
#ifdef TRIAGE_SCREEN_BACKEND
  if (options->status_pictures) {
    seams.status.pictures_folder = Utf8ToGbk(*options->status_pictures);
    seams.status.save_picture = [](const ui::Window& window, std::string_view gbk_path) {
      ui::SaveWindowSnapshot(window, gbk_path);
    };
  }
#endif
  if (options->speech_to) seams.speech_to = platform::PathFromUtf8(*options->speech_to);
  seams.say_queued_calls_at_end = options->ticks.has_value();
  log->Event(0, std::string("start: triage-display ") + TRIAGE_DISPLAY_VERSION +
                    ", settings folder " + seams.settings_folder);

  ui::Application& app = ui::App();
  if (options->headless) {
    app.SetBackend(
        ui::MakeHeadlessBackend(options->screen.value_or(platform::ScreenSize{1920, 1080})));
  } else {
#if defined(TRIAGE_WITH_WIN32)
    app.SetBackend(ui::MakeWin32Backend());
#elif defined(TRIAGE_WITH_QT)
    try {
      app.SetBackend(ui::MakeQtBackend(argc, argv));
    } catch (const Error& e) {
      // Nothing can be shown: the code of a screen that went away, not Qt's abort.
      log->Event(0, "no screen: " + e.Message());
      log->Event(0, "end: exit code " + std::to_string(kExitScreenLost));
      return kExitScreenLost;
    }
#else
    triage::platform::Write(
        stderr, "triage-display: this build has no screen backend; run it with --headless\n");
    return 2;
#endif
  }
  // A run that ends by itself answers its boxes at once instead of waiting for a person; only
  // --inspect wants them kept.
  app.SetAnswerMessageBoxesAtOnce(options->ticks.has_value());
  app.SetRecordMessageBoxes(options->inspect);

  // The box of settings that cannot be read closes itself too, after TSSJ's default: the
  // settings that might say otherwise are what failed.
  app.SetMessageBoxTimeout(std::chrono::seconds(ReadFzSettings(IniFile()).TSSJ));
  try {
    LoadSettings(seams);
  } catch (const Error& e) {
    const auto* invalid = dynamic_cast<const InvalidSetting*>(&e);
    log->Event(0, "invalid settings: " + (invalid ? invalid->Where() + ": " : std::string()) +
                      e.Message());
    app.ShowException(e);
    if (options->inspect) PrintInspectLine(0);
    log->Event(0, "end: exit code " + std::to_string(kExitInvalidSettings));
    return kExitInvalidSettings;
  }

  bool loop_ran = false;
  bool snapshots_saved = true;
  std::function<void()> loop;
  long rounds = 0;
  if (options->ticks) {
    // The rounds come at once, without the timers' wait; for the HIS link's attempts after a
    // loss each round is one tick later, as it would be on the screen.
    const std::chrono::milliseconds tick(std::max(Settings.INTERVAL, 1000));
    seams.link_clock = [start = std::chrono::steady_clock::now(), tick, &rounds] {
      return start + rounds * tick;
    };
    seams.link_attempts_wait = true;
    loop = [&] {
      loop_ran = true;
      if (options->inspect) PrintInspectLine(0);
      for (long tick = 1; tick <= *options->ticks && !app.Terminated(); ++tick) {
        ++rounds;
        app.FireTimerRound();
        if (options->inspect) PrintInspectLine(tick);
      }
#ifdef TRIAGE_SCREEN_BACKEND
      // Without a screen backend every run is headless, which --snapshot is not.
      if (options->snapshot) snapshots_saved = SaveSnapshots(*options->snapshot);
#endif
    };
  } else if (options->inspect) {
    loop = [&] {
      loop_ran = true;
      PrintInspectLine(0);
      app.Run();
    };
  }
  // A second instance, or a start-up that ended early, still shows what it said.
  const int code = RunApplication(seams, loop, [&] {
    if (options->inspect && !loop_ran) PrintInspectLine(0);
  });
  const int exit_code = code == kExitEnded && !snapshots_saved ? kExitInvalidSettings : code;
  if (exit_code != code) log->Event(0, "a picture was not saved");
  log->Event(0, "end: exit code " + std::to_string(exit_code));
  return exit_code;
}
