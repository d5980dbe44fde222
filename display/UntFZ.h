#pragma once
// UntFZ: the display window TFrmFZ, one class for all ten windows: layout and geometry, room
// caption and call texts, the refresh of the doctor on duty and the queue rows, page rotation.

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"
#include "display/Freshness.h"
#include "display/FzSettings.h"
#include "display/call_board.h"
#include "display/display_rules.h"
#include "display/speaker.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "ui/Application.h"
#include "ui/Color.h"
#include "ui/Components.h"

namespace triage {

// Photo files that exist but cannot be shown are reported once per file (path as given) until
// the file is shown again: to the display's event log (with its time and the window) or to a
// stream, the standard error stream unless told otherwise. An unattended screen shows no box for
// them.
class PhotoProblemLog {
 public:
  explicit PhotoProblemLog(std::ostream& out);
  // Reports as events of `log`, which must outlive this object.
  explicit PhotoProblemLog(platform::EventLog& log);
  // Writes one line naming `gbk_path` and `gbk_reason` for window `window` the first time the
  // path is reported, or the first time after Shown(path); other reports write nothing.
  // Returns whether it wrote.
  bool Report(const std::string& gbk_path, const std::string& gbk_reason, int window = 0);
  // The file at `gbk_path` was shown: its next problem is reported again.
  void Shown(const std::string& gbk_path);

  // The process-wide log on std::cerr.
  static PhotoProblemLog& Default();

 private:
  std::ostream* out_ = nullptr;
  platform::EventLog* log_ = nullptr;
  std::set<std::string> reported_;
};

// What a display window gets from the program above it. The referenced objects must outlive
// every window made with the context; the window keeps a copy of the struct itself.
struct DisplayContext {
  // The process-wide FZ settings record. Read-only to the window except JZMC and HZMC, which
  // Login fills when they are empty.
  FzSettings& settings;
  // The shared query of the data module (TfrmDB::Query), bound to the HIS connection. Every
  // statement of every window runs through it; no window relies on it keeping its text,
  // parameters or rows across a message box.
  db::Query& query;
  // ShowErrorBox: a modal error box captioned InstanceName, returning when it is closed. For the
  // boxes of start-up (FormCreate); empty: Application::MessageBox.
  std::function<void(const std::string& gbk_text)> show_error_box;
  // DrawWindowFrame: the 6-pixel frame over the window (Window::DrawFrame).
  std::function<void(ui::Window& window, ui::Color color)> draw_window_frame;
  // Where undecodable photos are reported; nullptr: PhotoProblemLog::Default(). The display run
  // gives one on its event log.
  PhotoProblemLog* photo_log = nullptr;
  // Where the window writes its first failed refresh and its first success afterwards (with
  // the outage's length), and whose current window it sets while its handlers run; nullptr:
  // nowhere.
  platform::EventLog* log = nullptr;
  // What the window reads the time from: the band's time of the last good refresh (wall) and
  // how long its refreshes have failed (steady).
  platform::Clock clock = {};
  // Called at the end of every tick of every window, after its refresh; empty: nothing. The
  // display run gives the allocator's free memory back there.
  std::function<void()> after_tick = nullptr;
  // New calls, with YYHJ "Y": the process's board of called entries, which every window polls
  // once a tick, and the speaker that says them (nullptr: found and shown, not said). Without
  // a board the window polls no calls.
  CallBoard* calls = nullptr;
  Speaker* speaker = nullptr;
  // The boxes of a failed refresh, shown one after the other without holding the tick
  // (Application::ShowWindowBoxes), replacing those the window shows; `keep_clear` is the band
  // in the window's client coordinates. Empty: show_error_box for each text when that is set
  // (for callers that only collect them), else Application::ShowWindowBoxes without a caption.
  std::function<void(ui::Window& window, const std::vector<std::string>& gbk_texts,
                     ui::Rect keep_clear)>
      show_refresh_boxes = nullptr;
};

// One call a window announced: what was said (GBK) and when it was found.
struct Announcement {
  std::string text;
  std::chrono::system_clock::time_point time;
};

// The rotation state of one window; never shared between windows.
struct PageState {
  int CurrentPage = 0;  // page chosen by the last tick, 0 … 4
  int PageLimit = 0;    // highest page the rotation may reach; 0: greeting only
  int ShownPage = 0;    // page whose panel fills the window; 0: none, the greeting shows
  std::string RecentDoctors[5] = {"-1", "-1", "-1", "-1", "-1"};  // newest first
};

// What the last refresh of a window read, for reports of it (check-config --connect).
struct RefreshFacts {
  std::string room_state;              // ZT0000 of the rooms ("2" without a row); empty before
                                       // it was read
  std::optional<DoctorOnDuty> doctor;  // the doctor on duty, when one was looked up and found
  int queue_rows = 0;                  // the rows the queue statement gave
  std::string called;                  // queue number and time of the first called row read
                                       // (empty: none), telling one call from the next
};

// The "page" object of the --inspect line: {"CurrentPage": 0, "PageLimit": 0, "ShownPage": 0,
// "RecentDoctors": ["-1", …]} (texts as UTF-8).
std::string PageStateJson(const PageState& state);

// Display window k (1 … 10), bound to the room list ZSBHk and the screen slot XSPHk.
//
// Made by Application::CreateForm<TFrmFZ>(k, context). The constructor builds the component
// tree with its designer names, wires the events (Show → FormShow, Close → FormClose, Timer1 →
// Timer1Timer) and then runs FormCreate through Application::Dispatch, so an error escaping
// it is shown in the application's error box and the window still exists. When Login fails,
// FormCreate shows its box and asks the application to end (Application::Terminate).
// Showing the window (Window::Show) runs FormShow: reset, first refresh, greeting and layout.
//
// While the window's last refresh failed, the band PanelStale across the bottom says so with
// the time of the last good refresh, and every tick refreshes, whatever its page; the last good
// pages keep turning with their texts (PageLimit stays that of the last good refresh, when
// there was one) until
// GQSJ minutes without a good refresh, after which the window shows only the greeting and the
// band. The first good refresh hides the band; the rotation then goes on from where the window
// is. While data is fresh the band is hidden and of height 0, so it changes no other
// component's place.
//
// Boxes of a failed refresh never hold the tick: the first failure of an outage shows its box
// pair (the message with the error's text, then the failed statement cut to a few lines) as
// boxes that hold nothing (show_refresh_boxes), placed clear of the band; the later failures
// of the same outage only go to the event log, counted there, and the failed statement goes to
// the log in full. The first good refresh closes the window's boxes, and so does FormClose.
//
// All texts are GBK. Everything runs on the GUI thread.
class TFrmFZ : public ui::Window {
 public:
  // `number` must be 1 … 10; Error otherwise.
  TFrmFZ(ui::Application& app, int number, DisplayContext context);

  int Number() const { return number_; }
  // The window's room list as the settings hold it (ZSBHk).
  const std::string& RoomsText() const { return context_.settings.ZSBH[number_ - 1]; }
  const PageState& Page() const { return page_; }
  const Freshness& DataFreshness() const { return freshness_; }
  // What the last SendLEDS read, as far as it got.
  const RefreshFacts& LastRefresh() const { return last_refresh_; }
  // Refreshes that failed since the window was made.
  std::uint64_t RefreshFailures() const { return refresh_failures_; }
  // The calls announced since the last call (for --inspect), and all of them since start.
  std::vector<Announcement> TakeAnnouncements() { return std::exchange(announcements_, {}); }
  std::uint64_t AnnouncementsMade() const { return announcements_made_; }

  // Events. FormCreate runs from the constructor; the others run from the ui layer's events
  // and may be called directly by tests.
  void FormCreate();
  void FormShow();
  void FormClose();
  void Timer1Timer();

  // The window's preparation: timer interval, room caption, call and wait texts. False when
  // the room lookup failed (its box has been shown).
  bool Login();
  // The refresh: room state, doctor on duty, queue rows; sets PageLimit. False when one of its
  // statements failed (reported by its boxes). `zsbh` is the room list as held in settings.
  bool SendLEDS(const std::string& zsbh);

  // Components, by their designer names.
  ui::Panel& Panel5;
  ui::RichEdit& RichEdit1;
  ui::Panel& Panel1;
  ui::Panel& Panel9;
  ui::Image& Image1;
  ui::Panel& Panel10;
  ui::Panel& Panel14;
  ui::Panel& Panel11;
  ui::Label& Label1;
  ui::Panel& Panel12;
  ui::Label& Label2;
  ui::Panel& Panel13;
  ui::Label& Label3;
  ui::Panel& Panel2;
  ui::Panel& Panel6;
  ui::Label& Label4;
  ui::Panel& Panel7;
  ui::Label& Label6;
  ui::Panel& Panel8;
  ui::Label& Label5;
  ui::Panel& Panel3;
  ui::Panel& Panel15;
  ui::Label& Label7;
  ui::Panel& Panel16;
  ui::Label& Label8;
  ui::Panel& Panel17;
  ui::Label& Label9;
  ui::Panel& Panel4;
  ui::Panel& Panel18;
  ui::Label& Label11;
  ui::Panel& Panel19;
  ui::Label& Label12;
  ui::Panel& Panel20;
  ui::Label& Label13;
  // The band of a failed refresh: white bold text on dark red, at the room name's size.
  ui::Panel& PanelStale;
  ui::Label& LabelStale;
  ui::Timer& Timer1;

 private:
  void DesignWindow();
  void DesignPages();
  void HidePagePanels();
  void PlaceWindow();
  void SetFontsAndHeights();
  // The greeting: MRXS, 祝您健康 and, while the last good refresh found the rooms closed or
  // suspended, TZTS when set.
  void ShowGreeting();
  void SetQuarterFontSizes();
  void SetScaledFontSizes(double w, double h);
  void SetTileFontSizes();
  void SetHeights(double w, double h);
  void LoadPhoto(const std::string& card_number);
  // The refresh's steps.
  const RoomList& Rooms(const std::string& zsbh);
  std::optional<DoctorOnDuty> FindDoctorOnDuty(const RoomList& rooms);
  std::string ShowDoctor(const DoctorOnDuty& doctor);  // returns the queue's name prefix
  bool ShowQueue(const DoctorOnDuty& doctor, const std::string& prefix, const std::string& zsbh);
  void ShowRow(const RowTexts& texts);
  // Runs `statement` (rooms bound when given) and returns `field` of its first row.
  std::optional<std::string> FirstField(std::string_view statement, std::string_view field,
                                        const RoomList* rooms);
  void FillFromHis(std::string& setting, std::string_view statement, std::string_view field,
                   const std::string& fallback);
  void ShowStatementError(const std::string& gbk_text, const std::exception& error);
  // A box of start-up, or during a refresh one of its failure texts (shown by RefreshFailed).
  void ShowError(const std::string& gbk_text);
  void ShowRefreshBoxes();
  // SendLEDS of the window's room list, its outcome kept in freshness_.
  bool Refresh();
  void RefreshFailed();
  void ShowStaleBand();
  void HideStaleBand();
  // New calls: the call statement of the window's rooms, what is new announced; the calling
  // doctor's queue at the next tick.
  void PollCalls();
  void ShowCallingDoctor(const DoctorOnDuty& doctor);

  int number_;
  DisplayContext context_;
  PageState page_;
  RefreshFacts last_refresh_;
  std::optional<RoomList> rooms_;  // the room list, built and checked by Login
  bool closed_ = false;            // FormClose ran and no FormShow since
  bool room_closed_ = false;       // the last refresh found the rooms closed or suspended
  Freshness freshness_;
  bool refreshing_ = false;     // a Refresh runs (its boxes wait in failure_texts_)
  bool expiry_logged_ = false;  // the hiding of this outage's pages was logged
  std::uint64_t refresh_failures_ = 0;
  bool failure_counted_ = false;         // this refresh's failure is in refresh_failures_
  std::optional<DoctorOnDuty> calling_;  // the doctor of the last new call, shown next tick
  std::vector<Announcement> announcements_;
  std::uint64_t announcements_made_ = 0;
  std::vector<std::string> failure_texts_;  // the boxes of the refresh that runs, in order
  std::string failed_statement_;            // its failed statement in full, when one failed
  long failures_in_outage_ = 0;             // failed refreshes since the last good one
};

}  // namespace triage
