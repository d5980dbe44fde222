#pragma once
// The display window's rules as plain functions of their inputs: the room list, the queue rows
// of the three show modes with their font rule and page limit, the page a tick docks, and the
// period of the day. No database and no component: TFrmFZ feeds them and applies the results.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Catalogue.h"
#include "display/FzSettings.h"

namespace triage {

// A room list (ZSBHk) as the statements use it: built and checked once.
struct RoomList {
  std::string source;  // the list as held in settings
  // The items' numbers, each once, in the order they first appear: one room slot each (slot 1
  // the first), as many as there are. Never empty.
  std::vector<int32_t> numbers;
  std::string text;  // the items trimmed, joined by commas: what statements compare
};

// The trimmed list split at the commas, each item trimmed and converted; any number of items.
// Raises Error for an item that is no integer.
RoomList ParseRoomList(const std::string& zsbh);

// Period of the day of a queue entry's start time ('HH:MI:SS' text, compared bytewise), GBK:
// 上午 05:00 … 12:00, 午间 … 14:30, 下午 … 17:30, else 夜诊.
std::string PeriodName(const std::string& start_time);

// The doctor on duty of one refresh, every field trimmed.
struct DoctorOnDuty {
  std::string YGBH00;  // staff number
  std::string XKH000;  // card number (names the photo)
  std::string ZWXM00;  // name
  std::string YSLBMC;  // title
  std::string CKMC00;  // room name
};

// A patient's name (GBK) as XMXS lets the screens show it. Characters count as GBK characters
// (a double-byte one is one) and are never cut in half; each hidden one becomes one "*". A name
// of one character stays whole in kInnerHidden and kFirstOnly; kHidden gives the empty text.
// `mask` (GBK) stands for each hidden character: "*" on the screens, 某 in what is said.
std::string ShownPatientName(const std::string& name, NameDisplay display,
                             std::string_view mask = "*");

// The most bytes of a name (a patient's BRXM00, a doctor's ZWXM00) the screens lay out: far more
// than any real name, so that a broken or hostile row cannot hold the GUI thread and the memory
// of a layout of megabytes.
constexpr std::size_t kMaxNameBytes = 100;

// `name` (GBK) cut to at most kMaxNameBytes, never in the middle of a character.
std::string BoundedName(std::string name);

// One queue entry as the queue statement gives it, every field trimmed.
struct QueueEntry {
  std::string HZQSSJ;  // start time 'HH:MI:SS'
  std::string HZZT00;  // state: "4" called, "5" consulting, else waiting
  std::string HZXHMC;  // queue number
  std::string BRXM00;  // patient name
};

// What the queue rows use of the settings.
struct QueueRules {
  ShowMode show = ShowMode::kRows;
  bool font_rule = false;                  // layout mode "1": long texts get a smaller font
  std::string call_text;                   // JZMC, trimmed
  std::string wait_text;                   // HZMC, trimmed
  std::string title;                       // YSCH: after the doctor's name in the combined headline
  NameDisplay names = NameDisplay::kFull;  // XMXS: how much of the patients' names shows
  // The rules of `settings` (JZMC and HZMC as they stand when called).
  static QueueRules Of(const FzSettings& settings);
};

// The texts of one row of labels (row 0 … 2: Label4/6/5, Label7/8/9, Label11/12/13) and the
// font sizes the font rule gives them (nothing: the size stays).
struct RowTexts {
  int row = 0;
  std::string headline;
  std::string detail;
  std::string status;
  std::optional<int> headline_font;
  std::optional<int> status_font;
};

// The queue rows of one refresh, entry by entry, so that the rows written before a failed
// read stay as they were written.
class QueueRows {
 public:
  // `prefix`: the doctor's name and "-" when the doctor changed since the last refresh and
  // one had been shown before, else empty (shown before the room in show mode "Y").
  QueueRows(QueueRules rules, const DoctorOnDuty& doctor, std::string prefix);

  // What the first row shows before any entry (show mode "YY" only: the room, the doctor's
  // name and title; no detail, no status).
  std::optional<RowTexts> Start() const;
  // The row the next entry writes and its texts.
  RowTexts Add(const QueueEntry& entry);
  // The page limit after the entries added: "YY" 2 with entries, else 1; the other modes one
  // page per row shown (at most 3) after the doctor page.
  int PageLimit() const;
  int Count() const { return count_; }

 private:
  QueueRules rules_;
  DoctorOnDuty doctor_;
  std::string headline_;
  int count_ = 0;
  std::string call_line_;     // "YY": the latest called or consulting patient
  std::string waiting_list_;  // "YY": the waiting numbers so far
};

// The largest tile side (FBLX, FBLY) a screen can hold, in pixels: a window is as large as the
// tile or a quarter of it, and its picture is allocated whole.
constexpr int32_t kMaxTileSide = 16384;

// Checks the tile of `settings` (FBLX and FBLY as the display uses them): each side above
// kMaxTileSide goes to `on_error` with its settings key and an Error naming the key, the value
// and the bound, and is put back at the key's default when `on_error` returns. FBLX first.
void CheckTileSize(FzSettings& settings, const FzKeyErrorHandler& on_error);

// Where a window of slot `slot` (its XSPHk) goes, in screen pixels.
struct WindowPlace {
  bool sized = false;  // false: the window keeps its designed size
  int width = 0;
  int height = 0;
  bool placed = false;  // false: the window keeps its designed position
  int left = 0;
  int top = 0;
};

// Layout mode "0": a quarter of the tile, slots 1 … 4 top left, top right, bottom left, bottom
// right (the grid origin SX, SY is not used). Modes "1" and "2": the whole tile, slots 1 … 4 in
// the top row, 5 … 8 below them, 9 and 10 in a fifth column, from SX, SY; positions far off the
// grid are kept inside the 32-bit range. Another slot keeps the designed position, another
// mode the designed size and position.
WindowPlace PlaceOfSlot(const FzSettings& settings, int slot);

// What one tick of the rotation does.
struct PageStep {
  int page = 0;          // page to dock: 0 the greeting, 1 the doctor, 2 … 4 queue rows
  bool refresh = false;  // the tick refreshes before docking
};

// The page after `current` with the limit of the last refresh: on past the limit back to the
// doctor page (the first queue page in show mode "YY"), or the greeting when there is nothing
// to show. The greeting and the doctor page refresh, and in show mode "YY" its one queue page.
PageStep ChoosePage(int current, int page_limit, ShowMode show);

}  // namespace triage
