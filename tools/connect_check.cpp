// triage-tool check-config --connect: the display's login and each window's first refresh,
// run as the display runs them, writing nothing to the HIS.

#include <string>
#include <vector>

#include "app/his_JK.h"
#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "db/UnitDB.h"
#include "display/UntFZ.h"
#include "login/SysLogin.h"
#include "platform/screen.h"
#include "tools/site_check.h"
#include "ui/Application.h"
#include "ui/Headless.h"

namespace triage::tools {

namespace {

// Settings, HIS texts and error messages are GBK here, while findings are UTF-8, so each such text
// passes through this before it is joined to a finding.
std::string U(std::string_view gbk) {
  return GbkToUtf8(gbk);
}

// The stages of the two-stage connect, one line each; true when the HIS account is connected.
bool ReportLogin(const ConnectTrial& trial, Findings& findings) {
  using Stage = ConnectTrial::Stage;
  // Returns false so that a caller can report and leave in one statement; the reason is appended
  // only when the trial recorded one.
  const auto failed = [&](const std::string& what) {
    findings.Failure(what + (trial.failure.empty() ? "" : ": " + U(trial.failure)));
    return false;
  };
  // The checks rely on Stage values being declared in connect order: "reached < X" means X was not
  // attained. A trial that stopped at kServerClock passes the first two checks, prints the clock
  // and fails at the XT_DBMS00 lookup.
  if (trial.reached < Stage::kBootstrap) {
    return failed("bootstrap account " + U(trial.bootstrap_user) + " not reached");
  }
  findings.Line("bootstrap account " + U(trial.bootstrap_user) + " reached");
  if (trial.reached < Stage::kServerClock) return failed("server clock not read");
  findings.Line("server clock " + U(trial.RQ) + " " + U(trial.SJ));
  if (trial.reached < Stage::kPasswordLookup) return failed("XT_DBMS00 could not be read");
  const StoredPassword& p = trial.password;
  const std::string account = U(UpperAscii(trial.his_user));
  // A missing row is only a warning, because the login still goes on with an empty password;
  // whether that worked is decided by the kHis check below.
  if (!p.row) {
    findings.Warning("XT_DBMS00 has no row in use (SYZT00 '1') for " + account +
                     ": the empty password is tried");
  } else {
    findings.Line(std::string("XT_DBMS00 row of ") + account + " found, " +
                  (p.legacy ? std::string("SJKMM0 read (legacy format") +
                                  (p.current_column ? ", SJKKL0 empty)" : ", no SJKKL0 column)")
                            : "SJKKL0 read (current format)") +
                  (p.empty ? ", decodes to an empty password" : ", decoded"));
  }
  if (trial.reached < Stage::kHis)
    return failed("HIS account " + U(trial.his_user) + " not reached");
  findings.Line("HIS account " + U(trial.his_user) + " reached");
  return true;
}

// One open window: what its creation (room caption, call and wait texts) and one refresh read.
void ReportWindow(TFrmFZ& window, const FzSettings& settings, std::vector<std::string>& boxes,
                  Findings& findings) {
  // Window numbers start at 1 and the settings arrays at 0, so window 3 reads ZSBH[2].
  const int k = window.Number();
  const std::string name = "window " + std::to_string(k);
  findings.Line(name + ", rooms " + U(settings.ZSBH[k - 1]) + ":");
  // Reports and empties the shared box list, returning true when it held nothing. Without the
  // clearing, one window's boxes would be reported again under the next.
  const auto report_boxes = [&] {
    for (std::string text : boxes) {
      // One line per finding: a statement's lines are joined.
      for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
      }
      findings.Failure(name + ": " + U(text));
    }
    const bool none = boxes.empty();
    boxes.clear();
    return none;
  };
  if (!report_boxes()) return;  // the room lookup failed: the display ends
  const std::string room = window.Label1.Caption();
  if (room.empty()) {
    findings.Failure(name + ": no consulting room (BM_CKBM00, FLAG00 '4') of the list");
  } else {
    findings.Line("  room " + U(room));
  }
  // The result is kept rather than tested at once: report_boxes() stands first in the condition
  // below, so the boxes raised by a failed refresh are still reported before returning.
  const bool refreshed = window.SendLEDS(settings.ZSBH[k - 1]);
  if (!report_boxes() || !refreshed) return;
  const RefreshFacts& facts = window.LastRefresh();
  const std::string& state = facts.room_state;
  findings.Line("  room state " + U(state) +
                (state == "0"   ? " (open)"
                 : state == "2" ? " (closed, or no row)"
                                : " (not open)") +
                (!settings.SFPDZT.Get() ? ", not checked (SFPDZT)" : ""));
  if (!facts.doctor) {
    // The room state explains a missing doctor only while SFPDZT is on. State "2" with SFPDZT off
    // therefore gives the "no doctor on duty" line.
    const bool checked_closed = settings.SFPDZT.Get() && state != "0";
    findings.Line(checked_closed ? "  no doctor shown: the room is not open"
                                 : "  no doctor on duty now (SF_YSGHHB)");
    return;
  }
  const DoctorOnDuty& d = *facts.doctor;
  const std::string& photo = window.Image1.PicturePath();
  findings.Line("  doctor on duty " + U(d.ZWXM00) + ", " + U(d.YSLBMC) + ", room " + U(d.CKMC00) +
                ", card " + U(d.XKH000) + (photo.empty() ? ", no photo" : ", photo " + U(photo)));
  findings.Line("  queue: " + std::to_string(facts.queue_rows) + " rows");
}

}  // namespace

// Runs the login trial, then the user login, then one refresh per configured window, adding to the
// findings as it goes. Each login step needs the one before it, so a failure there returns early,
// before any window exists that would have to be destroyed.
void CheckConnection(const Seams& seams, FzSettings& settings, Findings& findings) {
  findings.Line("");
  findings.Line("connect (nothing is written to the HIS):");
  ui::Application& app = ui::App();
  // Set before any form is created, so the windows are built on the headless backend with the
  // screen taken from the seams.
  app.SetBackend(ui::MakeHeadlessBackend(ScreenOf(seams)));
  // Nobody is there to press a button; the boxes are recorded instead and collected after the
  // window loop.
  app.SetAnswerMessageBoxesAtOnce(true);
  db::TfrmDB data;
  const LoginEnvironment environment{seams.settings_folder, seams.sleep, seams.deploy};

  ConnectTrial trial;
  // Two kinds of failure are kept apart: an Error thrown here is reported as a refusal, while a
  // connect stage that was not reached comes back in the trial for ReportLogin.
  try {
    trial = ConnectWithoutRegistering(data.Database1, data.DBHis, data.Qry, environment);
  } catch (const Error& error) {
    findings.Refusal("the login stops before connecting: " + U(error.Message()));
    return;
  }
  if (!ReportLogin(trial, findings)) return;

  // Card "0" checks no user and writes nothing back; without a row for the system the display
  // ends here.
  LoginResult login;
  try {
    login = CheckUserLogin(data.qryCmd, "Z", "0", kPlaceholderPassword,
                           GBK("显示系统[") + settings.ZSBH[0] + "]", environment);
  } catch (const Error& error) {
    findings.Failure("the login mode (XT_YYXT00) could not be read: " + U(error.Message()));
    return;
  }
  if (login.status == LoginStatus::kNoSystemRow) {
    findings.Failure("XT_YYXT00 has no row for system Z: the display ends after the login");
    return;
  }
  findings.Line("login mode of system Z read (XT_YYXT00)");

  // Declared before the context, whose callback holds a reference to it and appends whenever a
  // window reports a text.
  std::vector<std::string> boxes;
  DisplayContext context{settings, data.Query,
                         [&boxes](const std::string& text) { boxes.push_back(text); },
                         [](ui::Window&, ui::Color) {}};
  // Slots whose XSPH is zero or negative are not opened, but numbering is kept: with only slots 1
  // and 3 in use, the findings name windows 1 and 3.
  for (int k = 1; k <= 10; ++k) {
    if (settings.XSPH[k - 1] <= 0) continue;
    // Creating the form can already add to boxes, which is why ReportWindow looks at them before
    // its first refresh.
    ReportWindow(app.CreateForm<TFrmFZ>(k, context), settings, boxes, findings);
  }
  // These boxes went through the application rather than the context's callback, so they are
  // reported by caption, without a window number.
  for (const ui::MessageBoxRecord& box : app.TakeMessageBoxes()) {
    findings.Failure("box \"" + U(box.caption) + "\": " + U(box.text));
  }
  // The windows refer to the data module and the context: they go first.
  app.DestroyWindows();
}

}  // namespace triage::tools
