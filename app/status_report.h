#pragma once
// The status file and the window pictures of a running display: what its windows show, taken
// from them at most once a second and written whole (platform/atomic_file.h) for the
// monitoring that reads them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/status_metrics.h"
#include "db/Database.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "ui/Components.h"

namespace triage {

class TFrmFZ;

// Where the status goes. An empty file and an empty folder: nowhere.
struct StatusOutput {
  std::filesystem::path file;   // the status file (Prometheus text)
  std::string pictures_folder;  // GBK: window-k.png of every window, made when missing
  // Saves the window's picture as a PNG at a GBK path (the backend's snapshot code); Error when
  // it cannot. Needed for pictures; empty: no pictures.
  std::function<void(const ui::Window& window, std::string_view gbk_path)> save_picture;
  std::string version;  // the program's version, for the build info
  std::string display;  // GBK: what tells this display from others of the PC (ZSBH1)
  bool Any() const { return !file.empty() || (!pictures_folder.empty() && save_picture); }
};

// Takes the status of the application's display windows (ui::App().Windows()) and writes it.
// The file is written by Write and by IfDue at most once a `period`; each window's picture at
// most once a `picture_period`, one window per write so that a round never waits for ten
// pictures. Failures to write go to the log once per outage (and the first write after one);
// they never stop the display. Not thread-safe: the GUI thread only.
class StatusReport {
 public:
  StatusReport(StatusOutput output, platform::Clock clock, platform::EventLog* log,
               std::chrono::steady_clock::duration period = std::chrono::seconds(1),
               std::chrono::steady_clock::duration picture_period = std::chrono::minutes(1));

  // The HIS connection, once the login has connected it (nullptr before the login and after
  // one that failed): the link's state and reconnects come from it.
  void SetHis(const db::Connection* his) { his_ = his; }

  // After a tick: writes when `period` has passed since the last write. Costs a clock reading
  // otherwise.
  void IfDue();
  // Writes now (start-up, the login's end, the end of the run).
  void Write();

  // What the file says now.
  StatusModel Take();

 private:
  struct Seen {
    std::string called;                // the last call's key
    std::optional<WindowStatus> good;  // the window as its last good refresh left it
    std::optional<std::chrono::steady_clock::time_point> picture;  // when it was last saved
  };
  void WritePicture();
  void Report(bool& failing, std::string_view what, const std::optional<std::string>& error);

  StatusOutput output_;
  platform::Clock clock_;
  platform::EventLog* log_;
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::duration picture_period_;
  std::chrono::system_clock::time_point start_;
  std::optional<std::chrono::steady_clock::time_point> last_write_;
  const db::Connection* his_ = nullptr;
  std::map<int, Seen> seen_;  // by window number
  bool file_failing_ = false;
  bool pictures_failing_ = false;
};

// The status file named by `[MAIN] StatusFile` of Login.INI in `settings_folder` (GBK), a
// relative path taken from that folder; empty when the key is missing or empty.
std::filesystem::path StatusFileSetting(const std::string& settings_folder);

}  // namespace triage
