#pragma once
// his_JK: the program's settings (Settings, InstanceName, LoadSettings) and its start-up
// (RunApplication) with the helpers every display window uses (ShowErrorBox, DrawWindowFrame).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/status_report.h"
#include "db/UnitDB.h"
#include "display/FzSettings.h"
#include "display/UntFZ.h"
#include "login/SysLogin.h"
#include "login/SysLoginCredentials.h"
#include "platform/clock.h"
#include "platform/end_signals.h"
#include "platform/event_log.h"
#include "platform/instance.h"
#include "platform/memory.h"
#include "platform/screen.h"
#include "ui/Color.h"
#include "ui/Components.h"

namespace triage {

// Section FZ of Login.INI as LoadSettings stored it. Read-only after start-up except JZMC and
// HZMC, which the first display window fills from the HIS when they are empty.
extern FzSettings Settings;

// "显示系统[" + ZSBH1 + "]" (GBK): the single-instance name, the caption of every error box and
// the program tag of the HIS connection log.
extern std::string InstanceName;

// What the program takes from outside itself. `main` chooses each and passes it down; an empty
// member leaves the process's own (the executable's folder, the backend's screen, the real
// sleep, Deploy.INI of the settings folder).
struct Seams {
  std::string settings_folder;                   // GBK: Login.INI, FirstLogin.INI, Deploy.INI
  std::function<platform::ScreenSize()> screen;  // the primary screen's size
  std::function<void(int milliseconds)> sleep;   // the login's wait between attempts
  std::optional<DeploySettings> deploy;          // the installation's keys
  platform::EventLog* log = nullptr;             // where the run's events go; nullptr: nowhere
  platform::Clock clock;                         // what the windows read the time from
  // The status file and pictures; an empty file is [MAIN] StatusFile's, when set.
  StatusOutput status;
  // When the HIS link's attempts after a loss are due; empty: `clock`'s steady clock. A run of
  // --ticks rounds makes each round one tick later.
  std::function<std::chrono::steady_clock::time_point()> link_clock;
  // Such a run also waits for each attempt to end (db::LinkTiming::attempts_wait).
  bool link_attempts_wait = false;
  // With YYHJ "Y": the folder the calls are written into as WAV files instead of being said
  // (--speech-to); empty: said by the platform's engine.
  std::filesystem::path speech_to;
  // The calls still queued at the end are said before the run returns (runs of --ticks).
  bool say_queued_calls_at_end = false;
};

// The program's exit codes, for a supervisor that restarts it on failure.
inline constexpr int kExitEnded = 0;            // closed, an end signal, or a second instance
inline constexpr int kExitInvalidSettings = 1;  // settings or deployment files, or a picture
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitHisUnreachable = 3;  // the HIS could not be reached or the login failed
inline constexpr int kExitScreenLost = 4;      // the screen went away

// An invalid value of Login.INI as LoadSettings raises it: the message is the value's own error
// (what the box shows); Where() names the key and the file for the log:
// "[FZ] INTERVAL in Login.INI".
class InvalidSetting : public Error {
 public:
  InvalidSetting(const Error& error, std::string section, std::string key)
      : Error(error.Message()), section_(std::move(section)), key_(std::move(key)) {}
  std::string Where() const { return "[" + section_ + "] " + key_ + " in Login.INI"; }

 private:
  std::string section_;
  std::string key_;
};

// Reads Login.INI from the seams' settings folder into Settings and sets InstanceName. A missing
// or unreadable file is no error: every key takes its default (the settings table,
// display/FzSettings.h); with FBLAUTO "Y" the tile is the seams' screen. Raises Error quoting
// the text of the first invalid integer key (in the order of the keys) or of a YCSJ that is no
// integer, and naming the key and text of a colour (ZTYS, BJYS) that is neither a colour name
// nor a number, as an InvalidSetting; Settings and InstanceName are then left unchanged.
void LoadSettings(const Seams& seams = {});

// What LoadSettings stores for the file `ini`: the FZ keys read and adjusted, FBLX and FBLY the
// seams' screen size when FBLAUTO is "Y". Invalid keys go to `on_error` as ReadFzSettings says
// (LoadSettings raises the first), then a tile no screen can hold (CheckTileSize).
FzSettings ReadDisplaySettings(const IniFile& ini, const FzKeyErrorHandler& on_error,
                               const Seams& seams);

// What the display says at every start about its settings files without stopping (a screen
// must come up), and triage-tool check-config prints among its findings.
struct SiteFileNotice {
  enum class Kind {
    kReadAsUtf8,        // the hospital's other programs read the file as GBK and show other text
    kReadableByOthers,  // a file of keys or credentials others may read
  };
  Kind kind;
  std::string file;  // "Login.INI", "FirstLogin.INI" or "Deploy.INI"
  std::string text;  // GBK, the whole notice; never a value of the file
};

// The notices of Login.INI, FirstLogin.INI and Deploy.INI in the settings folder (GBK), in that
// order: a file read as UTF-8, Deploy.INI or FirstLogin.INI readable by other accounts. A file
// that is missing, or cannot be read (the reader that needs it raises that), gives none.
std::vector<SiteFileNotice> SiteFileNotices(std::string_view folder);

// The one-character password passed to the login component with card "0": it checks no
// password and only digests it into the connection log's note.
inline constexpr char kPlaceholderPassword[] = "*";

// What one run of the display builds, owned by RunApplication: the data module (its connections
// and queries), the single-instance marker and the windows' shared context. The login gets the
// seams' settings folder (the platform layer's when empty, read once here), sleep and deployment
// keys (a copy of the seams', wiped after the login; without them the login reads Deploy.INI
// itself), and the connections keep the folder; nothing of the run sets them process-wide. The
// windows read the time from the seams' clock. When it ends it destroys the application's windows
// (they refer to it).
// With a status file (the seams', else [MAIN] StatusFile) or pictures, it writes the status
// when it is made, after the login, after the windows' first refresh, after ticks (at most once
// a second) and when start-up or the loop ends.
// While it lives every box closes itself after Settings.TSSJ seconds (0: only by hand), every
// box and login stage goes to the seams' log, SIGTERM, SIGINT and SIGHUP end the message loop in
// order, and a lost screen is logged and ends the process with kExitScreenLost.
class DisplayRun {
 public:
  explicit DisplayRun(const Seams& seams);
  ~DisplayRun();
  DisplayRun(const DisplayRun&) = delete;
  DisplayRun& operator=(const DisplayRun&) = delete;

  // Makes the instance marker; true (after the box "应用程序正在运行!" captioned "注意" and a
  // request to the running instance to raise its window) when another instance runs for the
  // same first room list and SFDXTYX is not "Y".
  bool StopAsSecondInstance();
  // SystemLogin with system code "Z", caption InstanceName and card "0"; false when it did not
  // connect or found no row for the system. The installation's keys and the bootstrap password
  // are wiped when it returns.
  bool LogIn();
  // Creates and shows display window k for every XSPHk above 0, k = 1 … 10. With YYHJ "Y"
  // it first starts the speaker (the seams' folder's, else the platform's engine).
  void ShowWindows();
  // Writes the status file (and a picture when one is due) now, when the run has one.
  void WriteStatus();
  // Logs the HIS link's loss (with its reason) and its return (with the time between), as the
  // ticks find them.
  void WatchLink();

 private:
  LoginEnvironment login_;  // the seams' settings folder, sleep and keys, for the login
  db::TfrmDB data_;
  std::optional<platform::SingleInstance> marker_;
  DisplayContext context_;
  // With YYHJ "Y": the windows' board of called entries and the process's speaker.
  std::optional<CallBoard> calls_;
  std::unique_ptr<Speaker> speaker_;
  std::filesystem::path speech_to_;
  bool say_queued_calls_at_end_ = false;
  std::chrono::milliseconds previous_box_timeout_;
  platform::EventLog* log_;
  std::optional<PhotoProblemLog> photo_log_;  // on log_, when there is one
  // The status file and pictures: after every tick, at most once a second.
  std::optional<StatusReport> status_;
  bool link_up_ = true;  // the HIS link as the last tick found it
  std::chrono::steady_clock::time_point link_lost_at_{};
  std::function<std::chrono::steady_clock::time_point()> link_clock_;
  bool link_attempts_wait_;
  std::optional<platform::EndSignals> end_signals_;
  // After the windows' ticks, once a minute at most: what start-up and the refreshes freed goes
  // back to the system rather than staying with the process until its end.
  platform::PeriodicRelease free_memory_{std::chrono::minutes(1), platform::GiveFreeHeapBack};
  // After the windows' ticks, once a second at most: the font pages the last paints read. The
  // text cache keeps the lines, so most of them are not read again. Not at every paint: a
  // release reads the process's map list now and then, and releasing more often than the ticks
  // keeps hardly less memory for far more CPU.
  platform::FontPageRelease font_pages_;
  platform::PeriodicRelease font_release_{std::chrono::seconds(1),
                                          [this] { font_pages_.Release(); }};
};

// Start-up after LoadSettings, as one DisplayRun: refuses a second instance (and returns without
// any connection), logs in, shows the windows and runs `message_loop` (ui::App().Run() when
// empty). An error raised while checking the instance, logging in or showing a window ends
// start-up without a box (its text goes to the log): the application is asked to end and the
// function returns. `ended_early`, when given, runs before a start-up that ended without its
// loop returns, while the windows it made still exist. Needs ui::App() with its backend chosen.
// May run again in the same process once it has returned.
// Returns the exit code: kExitEnded after the loop or for a second instance,
// kExitHisUnreachable when the login failed,
// kExitInvalidSettings when start-up raised an error (an invalid Login.INI value, Deploy.INI or
// FirstLogin.INI). The reason is the run's last line in the seams' log (the caller writes the
// end with its exit code after it).
int RunApplication(const Seams& seams = {}, const std::function<void()>& message_loop = {},
                   const std::function<void()>& ended_early = {});

// A modal error box owned by the application: caption InstanceName, error icon, one OK
// button. Returns when it is closed.
void ShowErrorBox(const std::string& gbk_text);

// The 6-pixel frame of `color` over the window's outline (ui::Window::DrawFrame): half the pen
// falls inside the window and shows, until the window draws it again.
void DrawWindowFrame(ui::Window& window, ui::Color color);

}  // namespace triage
