// his_JK: settings, start-up and the helpers of the display windows.
// LoadSettings follows the steps of the settings file in their order.

#include "app/his_JK.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/error.h"
#include "base/gbk.h"
#include "base/integer.h"
#include "base/text.h"
#include "db/UnitDB.h"
#include "display/UntFZ.h"
#include "display/display_rules.h"
#include "login/SysLogin.h"
#include "login/SysLoginCredentials.h"
#include "platform/access.h"
#include "platform/console.h"
#include "platform/end_signals.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/instance.h"
#include "platform/screen.h"
#include "platform/speech.h"
#include "ui/Application.h"
#include "ui/Color.h"

namespace triage {

FzSettings Settings;
std::string InstanceName;

FzSettings ReadDisplaySettings(const IniFile& ini, const FzKeyErrorHandler& on_error,
                               const Seams& seams) {
  FzSettings s = ReadFzSettings(ini, on_error);
  if (s.FBLAUTO.Get()) {
    // The tile is the screen.
    const platform::ScreenSize screen =
        seams.screen ? seams.screen() : platform::PrimaryScreenSize();
    s.FBLX = screen.width;
    s.FBLY = screen.height;
  }
  CheckTileSize(s, on_error);
  return s;
}

void LoadSettings(const Seams& seams) {
  const std::string folder =
      seams.settings_folder.empty() ? platform::SettingsFolder() : seams.settings_folder;
  Settings = ReadDisplaySettings(
      platform::LoadIniFile(platform::JoinSettingsPath(folder, "Login.INI")),
      [](const SettingKey& key, const Error& error) {
        throw InvalidSetting(error, key.section, key.name);
      },
      seams);
  InstanceName = GBK("显示系统") + "[" + Settings.ZSBH[0] + "]";
}

std::vector<SiteFileNotice> SiteFileNotices(std::string_view folder) {
  std::vector<SiteFileNotice> notices;
  for (const char* name : {"Login.INI", "FirstLogin.INI", "Deploy.INI"}) {
    const std::string path = platform::JoinSettingsPath(folder, name);
    std::optional<IniText> text;
    try {
      text = platform::ReadSettingsFile(path);
    } catch (const Error&) {
      continue;  // the file's reader stops start-up with it
    }
    if (!text) continue;
    if (IsUtf8Encoding(text->encoding)) {
      notices.push_back({SiteFileNotice::Kind::kReadAsUtf8, name,
                         std::string(name) + " is saved as " + IniEncodingName(text->encoding) +
                             ": the display reads it so, but the hospital's other programs "
                             "read it as GBK and show other characters; save it as ANSI (GBK)"});
    }
    if (std::string_view(name) == "Login.INI") continue;
    const std::vector<std::string> readers = platform::OtherReaders(path);
    if (readers.empty()) continue;
    std::string who;
    for (const std::string& reader : readers) who += (who.empty() ? "" : ", ") + reader;
    const std::string shown = platform::Utf8FromPath(platform::NativePath(path));
#ifdef _WIN32
    const std::string fix = ": let only its owner, SYSTEM and the Administrators read " + shown;
#else
    const std::string fix = ": chmod 600 " + shown;
#endif
    notices.push_back({SiteFileNotice::Kind::kReadableByOthers, name,
                       std::string(name) + " can be read by other accounts (" + Utf8ToGbk(who) +
                           ")" + Utf8ToGbk(fix)});
  }
  return notices;
}

void ShowErrorBox(const std::string& gbk_text) {
  ui::App().MessageBox(InstanceName, gbk_text, ui::MessageIcon::kError);
}

void DrawWindowFrame(ui::Window& window, ui::Color color) {
  window.DrawFrame(color);
}

// ---------------------------------------------------------------------------------------------
// One run of the display

DisplayRun::DisplayRun(const Seams& seams)
    : login_{seams.settings_folder.empty() ? platform::SettingsFolder() : seams.settings_folder,
             seams.sleep, seams.deploy},
      context_{Settings, data_.Query, ShowErrorBox, DrawWindowFrame},
      speech_to_(seams.speech_to),
      say_queued_calls_at_end_(seams.say_queued_calls_at_end),
      previous_box_timeout_(ui::App().MessageBoxTimeout()),
      log_(seams.log),
      link_clock_(seams.link_clock ? seams.link_clock : seams.clock.steady),
      link_attempts_wait_(seams.link_attempts_wait) {
  context_.log = log_;
  if (log_) context_.photo_log = &photo_log_.emplace(*log_);
  context_.clock = seams.clock;
  StatusOutput status = seams.status;
  status.display = Settings.ZSBH[0];
  if (status.file.empty()) status.file = StatusFileSetting(login_.settings_folder);
  if (status.Any()) status_.emplace(std::move(status), seams.clock, log_);
  context_.show_refresh_boxes = [](ui::Window& window, const std::vector<std::string>& texts,
                                   ui::Rect band) {
    std::vector<ui::MessageBoxRecord> boxes;
    for (const std::string& text : texts) {
      boxes.push_back({InstanceName, text, ui::MessageIcon::kError});
    }
    ui::App().ShowWindowBoxes(window, std::move(boxes), band);
  };
  context_.after_tick = [this] {
    free_memory_.IfDue(context_.clock.steady());
    font_release_.IfDue(context_.clock.steady());
    WatchLink();
    if (status_) status_->IfDue();
  };
  ui::Application& app = ui::App();
  // Every box of the run, the windows', the login's and start-up's, closes itself after TSSJ
  // seconds: nobody may be there to close it.
  app.SetMessageBoxTimeout(std::chrono::seconds(Settings.TSSJ));
  if (log_) {
    // A box that comes back on every tick is written once a minute with its count.
    app.SetMessageBoxObserver([log = log_](const ui::MessageBoxRecord& box) {
      log->Repeating(log->CurrentWindow(), "box [" + box.caption + "] " + box.text);
    });
    login_.report_stage = [log = log_](std::string_view text) { log->Event(0, text); };
  }
  // The end signals end the loop in order; the program then ends with kExitEnded.
  end_signals_.emplace();
  if (end_signals_->Descriptor() >= 0) {
    app.WatchDescriptor(end_signals_->Descriptor(), [this] {
      if (const std::optional<int> signal = end_signals_->Take()) {
        if (log_) log_->Event(0, "end asked by " + platform::EndSignals::Name(*signal));
        ui::App().Terminate();
      }
    });
  }
  // Nothing can be shown once the screen is gone: the log says so and the process ends with
  // a code of its own, so that a supervisor tells it from invalid settings.
  app.SetOnScreenLost([log = log_] {
    if (log) {
      log->Event(0, "the screen went away (the display server's connection broke)");
      log->Flush();
      log->Event(0, "end: exit code " + std::to_string(kExitScreenLost));
    }
    std::fflush(nullptr);
    std::_Exit(kExitScreenLost);
  });
  // The settings folder, the sleep and the deployment keys go down with the login (login_), and
  // the connections keep the folder.
}

DisplayRun::~DisplayRun() {
  // The windows refer to the context, the query and the settings: they go first.
  ui::App().DestroyWindows();
  // Then the speaker, which may still say what is queued, its last lines in the log.
  speaker_.reset();
  ui::App().SetMessageBoxTimeout(previous_box_timeout_);
  ui::App().SetMessageBoxObserver({});
  ui::App().SetOnScreenLost({});
}

bool DisplayRun::StopAsSecondInstance() {
  marker_.emplace(InstanceName);
  platform::SingleInstance& marker = *marker_;
  if (log_) {
    for (const std::string& refused : marker.RefusedFolders()) log_->Event(0, Utf8ToGbk(refused));
  }
  if (marker.AlreadyRunning() && !Settings.SFDXTYX.Get()) {
    ui::App().MessageBox(GBK("注意"), GBK("应用程序正在运行!"), ui::MessageIcon::kInformation);
    marker.AskRunningInstanceToRaise();
    return true;
  }
  if (marker.RaiseRequestDescriptor() >= 0) {
    ui::App().WatchDescriptor(marker.RaiseRequestDescriptor(), [&marker] {
      if (marker.TakeRaiseRequests() && ui::App().MainWindow()) {
        ui::App().MainWindow()->Activate();
      }
    });
  }
  return false;
}

bool DisplayRun::LogIn() {
  // Whichever way the login ends, nothing needs the installation's keys or the bootstrap
  // account's password any more (the HIS connection keeps its own for reconnecting).
  // Keys the login read from Deploy.INI itself it wipes before it returns.
  struct Wipe {
    LoginEnvironment& login;
    db::Connection& bootstrap;
    ~Wipe() {
      if (login.deploy) WipeDeploy(*login.deploy);
      login.deploy.reset();
      bootstrap.WipeParam("PassWord");
    }
  } wipe{login_, data_.Database1};
  // A link to the HIS that is down is tried again one tick after it went, then at growing
  // spacings: the windows' statements meanwhile fail at once instead of each waiting.
  db::LinkTiming timing;
  timing.first_retry = std::chrono::milliseconds(std::max(Settings.INTERVAL, 1000));
  timing.now = link_clock_;
  timing.attempts_wait = link_attempts_wait_;
  data_.DBHis.SetLinkTiming(std::move(timing));
  const LoginStatus status = SystemLogin(data_.Database1, data_.DBHis, data_.Qry, data_.qryCmd, "Z",
                                         InstanceName, "0", kPlaceholderPassword, login_)
                                 .status;
  if (status_) {
    status_->SetHis(data_.DBHis.Connected() ? &data_.DBHis : nullptr);
    status_->Write();
  }
  // Card "0" checks no user: only a login that did not connect, or found no row for the
  // system, keeps the windows closed.
  return status != LoginStatus::kNotConnected && status != LoginStatus::kNoSystemRow;
}

void DisplayRun::WatchLink() {
  if (!log_ || !data_.DBHis.Connected()) return;
  const db::LinkStatus link = data_.DBHis.Link();
  if (link.up == link_up_) return;
  const auto now = context_.clock.steady();
  if (!link.up) {
    link_lost_at_ = now;
    log_->Event(0, "HIS link lost: " + link.reason);
  } else {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - link_lost_at_);
    log_->Event(0, "HIS link made again after " + std::to_string(seconds.count()) + " s");
  }
  link_up_ = link.up;
}

void DisplayRun::WriteStatus() {
  if (status_) status_->Write();
}

void DisplayRun::ShowWindows() {
  if (Settings.YYHJ.Get() && !speaker_) {
    SpeakerOptions options;
    options.times = Settings.YYCS;
    options.gap = std::chrono::milliseconds(int64_t{Settings.YYJG} * 1000);
    if (!Settings.YYTS.empty()) options.chime = platform::NativePath(Settings.YYTS);
    speaker_ =
        std::make_unique<Speaker>(speech_to_.empty() ? platform::MakeSystemSpeechEngine()
                                                     : platform::MakeSpeechFileEngine(speech_to_),
                                  std::move(options), log_);
    if (say_queued_calls_at_end_) speaker_->DrainAtEnd();
    calls_.emplace();
    context_.calls = &*calls_;
    context_.speaker = speaker_.get();
  }
  for (int k = 1; k <= 10; ++k) {
    if (Settings.XSPH[k - 1] <= 0) continue;
    TFrmFZ& window = ui::App().CreateForm<TFrmFZ>(k, context_);
    // Before its first refresh, whose boxes follow.
    if (log_) log_->Event(k, "window opened: rooms " + Settings.ZSBH[k - 1]);
    window.Show();
  }
  // Where a later start raises the window itself (Windows), it raises this one.
  if (marker_ && ui::App().MainWindow()) {
    marker_->PublishMainWindow(ui::App().MainWindow()->NativeHandle());
  }
  // The windows' first refresh ran as they were shown.
  WriteStatus();
}

int RunApplication(const Seams& seams, const std::function<void()>& message_loop,
                   const std::function<void()>& ended_early) {
  platform::EventLog* const log = seams.log;
  DisplayRun* current = nullptr;
  const auto end = [&](int code, std::string_view why) {
    // The last state stays in the file, which then grows old: the monitoring's sign of an end.
    if (current) current->WriteStatus();
    if (log) {
      // The held-back counts come before the reason, and the caller's last line follows.
      log->Flush();
      log->Event(0, why);
    }
    return code;
  };
  DisplayRun run(seams);
  if (log) {
    for (const SiteFileNotice& notice : SiteFileNotices(
             seams.settings_folder.empty() ? platform::SettingsFolder() : seams.settings_folder)) {
      log->Event(0, "warning: " + notice.text);
    }
  }
  try {
    // A second instance leaves the running one's status file alone.
    if (run.StopAsSecondInstance()) {
      if (ended_early) ended_early();
      return end(kExitEnded, "a second instance asked the running one to come forward");
    }
    current = &run;
    // Before the login, which may take a while: the file then says that the HIS is not there.
    run.WriteStatus();
    if (!run.LogIn()) {
      ui::App().Terminate();
      if (ended_early) ended_early();
      return end(kExitHisUnreachable, "the HIS could not be reached or the login failed");
    }
    run.ShowWindows();
  } catch (const std::exception& e) {
    // Start-up that fails outside the handled paths ends without a box on the screen; the
    // reason still goes to the standard error stream for whoever starts the program by hand.
    const auto* own = dynamic_cast<const Error*>(&e);
    const std::string reason = own ? own->Message() : std::string(e.what());
    if (log) {
      log->Event(0, "start-up ended: " + reason);
    } else {
      platform::Print(stderr, "triage-display: start-up ended: %s\n", GbkToUtf8(reason).c_str());
    }
    ui::App().Terminate();
    if (ended_early) ended_early();
    return end(kExitInvalidSettings, "start-up raised an error");
  }
  // A login that failed has asked the application to end: the loop returns at once.
  if (message_loop) {
    message_loop();
  } else {
    ui::App().Run();
  }
  return end(kExitEnded, "the message loop ended");
}

}  // namespace triage
