// The display windows' status taken and written: the status file at most once a second, the
// pictures at most once a minute each.

#include "app/status_report.h"

#include <system_error>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "display/UntFZ.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "ui/Application.h"

namespace triage {

// Samples the display windows and writes the result as a metrics file and as PNG pictures. IfDue
// limits how often Write runs; Write calls Take for a model, saves its text and then lets
// WritePicture save at most one picture. What must outlast a single round is kept per window
// number in seen_: the last good refresh, the last call's key and the time of the last picture.
// The start time is read from the member clock_, which therefore has to be declared before start_.
StatusReport::StatusReport(StatusOutput output, platform::Clock clock, platform::EventLog* log,
                           std::chrono::steady_clock::duration period,
                           std::chrono::steady_clock::duration picture_period)
    : output_(std::move(output)),
      clock_(std::move(clock)),
      log_(log),
      period_(period),
      picture_period_(picture_period),
      start_(clock_.wall()) {}

void StatusReport::IfDue() {
  // The steady clock keeps the interval right when the wall clock is set. With a period of 1 s and
  // a write at 10.0, a call at 10.4 returns and one at 11.0 writes; the first call ever writes at
  // once.
  if (last_write_ && clock_.steady() - *last_write_ < period_) return;
  Write();
}

// Not a pure read: it updates seen_, and a call first noticed here gets this status's time as its
// last_call.
StatusModel StatusReport::Take() {
  StatusModel model;
  model.version = output_.version;
  model.display = output_.display;
  model.start = start_;
  model.written = clock_.wall();
  for (const auto& window : ui::App().Windows()) {
    // Windows of another type are passed over and do not appear in the model.
    const auto* form = dynamic_cast<const TFrmFZ*>(window.get());
    if (!form) continue;
    Seen& seen = seen_[form->Number()];
    const Freshness& freshness = form->DataFreshness();
    WindowStatus status;
    if (!freshness.Stale() && freshness.LastSuccess()) {
      // What the last good refresh put on the pages; a failing window keeps showing it.
      const RefreshFacts& facts = form->LastRefresh();
      WindowStatus good;
      if (facts.doctor) {
        try {
          good.doctor_number = std::stoll(Trim(facts.doctor->YGBH00));
        } catch (const std::exception&) {
          good.doctor_number.reset();  // a staff number that is no number is not shown
        }
      }
      good.rows_shown = facts.queue_rows;
      // `good` is built afresh each time, so the earlier call time has to be carried over or it
      // would be lost at the next status.
      good.last_call = seen.good ? seen.good->last_call : std::nullopt;
      // Only a changed, non-empty key counts as a new call. An empty one leaves seen.called alone,
      // so A, empty, A is one call, while A, B, A is three.
      if (!facts.called.empty() && facts.called != seen.called) {
        seen.called = facts.called;
        good.last_call = model.written;
      }
      seen.good = good;
    }
    // The remembered facts must be copied first, because the assignments below overwrite the
    // fields that are read live even while refreshes fail. Before the first good refresh the
    // defaults stay: no doctor, no rows, no call.
    if (seen.good) status = *seen.good;
    status.window = form->Number();
    status.rooms = form->RoomsText();
    status.last_good_refresh = freshness.LastSuccess();
    status.refresh_failures = form->RefreshFailures();
    status.announcements = form->AnnouncementsMade();
    status.stale = freshness.Stale();
    const int page = form->Page().ShownPage;
    // Page 0 and negative numbers count as the greeting, 1 as the doctor page, 2 and above as the
    // queue.
    status.page = page <= 0   ? ShownPageKind::kGreeting
                  : page == 1 ? ShownPageKind::kDoctor
                              : ShownPageKind::kQueue;
    model.windows.push_back(std::move(status));
  }
  // Without a connected link the model keeps its defaults, link down and 0 reconnects.
  if (his_ && his_->Connected()) {
    const db::LinkStatus link = his_->Link();
    model.his_up = link.up;
    model.his_reconnects = link.reconnects;
  }
  model.resident_bytes = platform::ResidentMemoryBytes();
  return model;
}

// Logs only changes of state: the results fail, fail, good, good give one "not written" and one
// "written again". The caller owns `failing`, so the file and the pictures have separate outages;
// it is kept up to date even without a log.
void StatusReport::Report(bool& failing, std::string_view what,
                          const std::optional<std::string>& error) {
  if (!log_) {
    failing = error.has_value();
    return;
  }
  if (error && !failing) log_->Event(0, std::string(what) + " not written: " + *error);
  if (!error && failing) log_->Event(0, std::string(what) + " written again");
  failing = error.has_value();
}

void StatusReport::Write() {
  // Set before the attempt, so a failed write also waits a full period before IfDue tries again.
  last_write_ = clock_.steady();
  const StatusModel model = Take();
  if (!output_.file.empty()) {
    std::optional<std::string> error;
    const std::string text = PrometheusText(model);
    try {
      platform::WriteFileAtomically(output_.file, text);
    } catch (const Error& e) {
      error = e.Message();
    }
    std::error_code ignored;
    if (error && !output_.file.parent_path().empty() &&
        !std::filesystem::exists(output_.file.parent_path(), ignored)) {
      // A folder not made yet (a fresh installation): made once, then written.
      try {
        // The error code is ignored because a folder that could not be made shows up as an Error
        // from the second write, whose message then replaces the first.
        std::filesystem::create_directories(output_.file.parent_path(), ignored);
        platform::WriteFileAtomically(output_.file, text);
        error.reset();
      } catch (const Error& e) {
        error = e.Message();
      }
    }
    Report(file_failing_, "status file", error);
  }
  if (!output_.pictures_folder.empty() && output_.save_picture) WritePicture();
}

void StatusReport::WritePicture() {
  // The window whose picture is oldest, when it is due.
  const TFrmFZ* due = nullptr;
  std::optional<std::chrono::steady_clock::time_point> oldest;
  const auto now = clock_.steady();
  for (const auto& window : ui::App().Windows()) {
    const auto* form = dynamic_cast<const TFrmFZ*>(window.get());
    if (!form || !form->Visible()) continue;
    const auto& last = seen_[form->Number()].picture;
    if (last && now - *last < picture_period_) continue;
    // A window never pictured has no `last` and beats any that has one; among several such windows
    // the first wins. With last pictures 90 s, 70 s and 120 s ago and a period of 60 s, the third
    // is chosen.
    if (!due || (last && oldest && *last < *oldest) || (!last && oldest)) {
      due = form;
      oldest = last;
    }
  }
  if (!due) return;
  // Noted before saving, so a window whose picture fails waits its period too and does not hold up
  // the others.
  seen_[due->Number()].picture = now;
  const std::string& folder = output_.pictures_folder;
  const std::string name = "window-" + std::to_string(due->Number()) + ".png";
  const std::string path = platform::JoinSettingsPath(folder, name);
  // Saved under a temporary name first, so that the final name is only replaced once the picture
  // is complete.
  const std::string temporary = path + ".tmp";
  std::optional<std::string> error;
  try {
    std::error_code ignored;  // a folder that cannot be made fails at the picture
    std::filesystem::create_directories(platform::NativePath(folder), ignored);
    output_.save_picture(*due, temporary);
    platform::ReplaceFileWith(platform::NativePath(temporary), platform::NativePath(path));
  } catch (const Error& e) {
    error = e.Message();
  }
  Report(pictures_failing_, "window picture " + name, error);
}

std::filesystem::path StatusFileSetting(const std::string& settings_folder) {
  const IniFile ini =
      platform::LoadIniFile(platform::JoinSettingsPath(settings_folder, "Login.INI"));
  const std::string value = Trim(ini.ReadString("MAIN", "StatusFile", ""));
  if (value.empty()) return {};
  const std::filesystem::path path = platform::NativePath(value);
  if (path.is_absolute()) return path;
  // Joins the GBK `value`, not the converted `path`, so the conversion to a native path happens
  // once, on the whole.
  return platform::NativePath(platform::JoinSettingsPath(settings_folder, value));
}

}  // namespace triage
