// UntFZ: the display window TFrmFZ.
// Component tree, FormCreate/FormShow layout, Login, the refresh SendLEDS with its queue step,
// and the page rotation of Timer1Timer.

#include "display/UntFZ.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "base/integer.h"
#include "base/text.h"
#include "db/Catalogue.h"
#include "display/display_rules.h"
#include "display/speech_text.h"
#include "platform/files.h"
#include "ui/Inspect.h"

namespace triage {

// ---------------------------------------------------------------------------------------------
// Photo problems

PhotoProblemLog::PhotoProblemLog(std::ostream& out) : out_(&out) {}
PhotoProblemLog::PhotoProblemLog(platform::EventLog& log) : log_(&log) {}

bool PhotoProblemLog::Report(const std::string& gbk_path, const std::string& gbk_reason,
                             int window) {
  if (!reported_.insert(gbk_path).second) return false;
  if (log_) {
    log_->Event(window, "photo " + gbk_path + " not shown: " + gbk_reason);
    return true;
  }
  *out_ << "photo " << GbkToUtf8(gbk_path) << " not shown: " << GbkToUtf8(gbk_reason) << '\n';
  out_->flush();
  return true;
}

void PhotoProblemLog::Shown(const std::string& gbk_path) {
  reported_.erase(gbk_path);
}

PhotoProblemLog& PhotoProblemLog::Default() {
  static PhotoProblemLog log(std::cerr);
  return log;
}

std::string PageStateJson(const PageState& state) {
  std::string json = "{\"CurrentPage\": " + std::to_string(state.CurrentPage) +
                     ", \"PageLimit\": " + std::to_string(state.PageLimit) +
                     ", \"ShownPage\": " + std::to_string(state.ShownPage) +
                     ", \"RecentDoctors\": [";
  for (int i = 0; i < 5; ++i) {
    if (i > 0) json += ", ";
    json += ui::JsonString(state.RecentDoctors[i]);
  }
  return json + "]}";
}

namespace {

// The message of any error a statement site catches; ours carry GBK text.
std::string ErrorText(const std::exception& error) {
  if (auto* own = dynamic_cast<const Error*>(&error)) return own->Message();
  return error.what();
}

// Closes the shared query when a statement step is done with it, also when the step fails:
// rows left unread would keep the embedded HIS file locked for other programs (the queue
// simulator, a HIS client) until the next statement.
class CloseWhenDone {
 public:
  explicit CloseWhenDone(db::Query& query) : query_(query) {}
  ~CloseWhenDone() { query_.Close(); }
  CloseWhenDone(const CloseWhenDone&) = delete;
  CloseWhenDone& operator=(const CloseWhenDone&) = delete;

 private:
  db::Query& query_;
};

// Sets `statement` with one room slot per room of the list and binds the rooms to them.
void PrepareWithRooms(db::Query& query, std::string_view statement, const RoomList& rooms) {
  const db::Substitution slots[] = {{db::kRoomSlots, static_cast<int>(rooms.numbers.size())}};
  db::PrepareStatement(query, statement, slots);
  for (std::size_t i = 0; i < rooms.numbers.size(); ++i) {
    query.SetParam(db::RoomSlotName(static_cast<int>(i) + 1), rooms.numbers[i]);
  }
}

int Round(double x) {
  return static_cast<int>(std::floor(x + 0.5));
}

// A card number names a file in the photo folder and nothing else: no folder separator, drive
// colon or parent step, and no control byte (a NUL would end the path where the file is
// opened, naming another doctor's photo).
bool SafeCardNumber(const std::string& card) {
  const bool control = std::any_of(card.begin(), card.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  return !control && card.find_first_of("\\/:") == std::string::npos &&
         card.find("..") == std::string::npos;
}

constexpr ui::Color kFrameRed = 255;
constexpr ui::Color kStaleBackground = 0x00000080;  // dark red (clMaroon)

// The failed statement as its box shows it: its first lines, each cut to a bound; the log has
// it in full.
std::string StatementForBox(const std::string& statement) {
  constexpr std::size_t kLines = 4;
  constexpr std::size_t kLineBytes = 96;
  const std::vector<std::string> lines = Split(statement, '\n');
  std::string shown;
  bool cut = lines.size() > kLines;
  for (std::size_t i = 0; i < lines.size() && i < kLines; ++i) {
    std::string line = lines[i];
    if (line.size() > kLineBytes) {
      std::size_t end = 0;
      while (end < line.size()) {
        const std::size_t next = end + GbkCharacterLength(line, end);
        if (next > kLineBytes) break;
        end = next;
      }
      line.resize(end);
      cut = true;
    }
    if (i > 0) shown += '\n';
    shown += line;
  }
  if (cut) shown += GBK("……");
  return shown;
}

std::string Minutes(std::chrono::seconds length) {
  const long long s = length.count();
  return s < 60 ? std::to_string(s) + " s"
                : std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Component tree

TFrmFZ::TFrmFZ(ui::Application& app, int number, DisplayContext context)
    : ui::Window(app, "FrmFZ"),
      Panel5(Add<ui::Panel>("Panel5")),
      RichEdit1(Add<ui::RichEdit>("RichEdit1")),
      Panel1(Add<ui::Panel>("Panel1")),
      Panel9(Add<ui::Panel>("Panel9", &Panel1)),
      Image1(Add<ui::Image>("Image1", &Panel9)),
      Panel10(Add<ui::Panel>("Panel10", &Panel1)),
      Panel14(Add<ui::Panel>("Panel14", &Panel10)),
      Panel11(Add<ui::Panel>("Panel11", &Panel10)),
      Label1(Add<ui::Label>("Label1", &Panel11)),
      Panel12(Add<ui::Panel>("Panel12", &Panel10)),
      Label2(Add<ui::Label>("Label2", &Panel12)),
      Panel13(Add<ui::Panel>("Panel13", &Panel10)),
      Label3(Add<ui::Label>("Label3", &Panel13)),
      Panel2(Add<ui::Panel>("Panel2")),
      Panel6(Add<ui::Panel>("Panel6", &Panel2)),
      Label4(Add<ui::Label>("Label4", &Panel6)),
      Panel7(Add<ui::Panel>("Panel7", &Panel2)),
      Label6(Add<ui::Label>("Label6", &Panel7)),
      Panel8(Add<ui::Panel>("Panel8", &Panel2)),
      Label5(Add<ui::Label>("Label5", &Panel8)),
      Panel3(Add<ui::Panel>("Panel3")),
      Panel15(Add<ui::Panel>("Panel15", &Panel3)),
      Label7(Add<ui::Label>("Label7", &Panel15)),
      Panel16(Add<ui::Panel>("Panel16", &Panel3)),
      Label8(Add<ui::Label>("Label8", &Panel16)),
      Panel17(Add<ui::Panel>("Panel17", &Panel3)),
      Label9(Add<ui::Label>("Label9", &Panel17)),
      Panel4(Add<ui::Panel>("Panel4")),
      Panel18(Add<ui::Panel>("Panel18", &Panel4)),
      Label11(Add<ui::Label>("Label11", &Panel18)),
      Panel19(Add<ui::Panel>("Panel19", &Panel4)),
      Label12(Add<ui::Label>("Label12", &Panel19)),
      Panel20(Add<ui::Panel>("Panel20", &Panel4)),
      Label13(Add<ui::Label>("Label13", &Panel20)),
      // Made after the pages, so it lies above them.
      PanelStale(Add<ui::Panel>("PanelStale")),
      LabelStale(Add<ui::Label>("LabelStale", &PanelStale)),
      Timer1(AddTimer("Timer1")),
      number_(number),
      context_(std::move(context)),
      freshness_(std::chrono::seconds(int64_t{context_.settings.GQSJ} * 60),
                 context_.clock.steady()) {
  if (number < 1 || number > 10) throw Error("TFrmFZ: window number " + std::to_string(number));
  DesignWindow();
  DesignPages();
  SetOnShow([this] { FormShow(); });
  SetOnClose([this] { FormClose(); });
  Timer1.SetEnabled(false);
  Timer1.SetOnTimer([this] { Timer1Timer(); });

  app.Dispatch([this] { FormCreate(); });
}

void TFrmFZ::DesignWindow() {
  // Windows 9 and 10 were laid out taller than the others.
  SetCaption(GBK("分诊显示系统"));
  SetBorderStyle(ui::BorderStyle::kSingle);
  if (number_ >= 9) {
    SetClientSize(480, 540);
    SetLeft(250);
    SetTop(132);
  } else {
    SetClientSize(500, 353);
    SetLeft(number_ == 1 ? 295 : 137);
    SetTop(number_ == 1 ? 176 : 106);
  }

  Panel5.SetAlign(ui::Align::kTop);
  Panel5.SetHeight(35);
  RichEdit1.SetAlign(ui::Align::kClient);
  RichEdit1.SetFont({GBK("宋体"), 70, true, ui::kClWindowText});

  // The page panels start hidden (undocked, width 0) at the top of the page area.
  for (ui::Panel* page : {&Panel1, &Panel2, &Panel3, &Panel4}) {
    page->SetBounds({0, 35, 0, ClientHeight() - 35});
  }

  PanelStale.SetAlign(ui::Align::kBottom);
  PanelStale.SetColor(kStaleBackground);
  LabelStale.SetAlign(ui::Align::kClient);
  LabelStale.SetFont({GBK("黑体"), 35, true, ui::kClWhite});
  HideStaleBand();
}

void TFrmFZ::DesignPages() {
  Panel9.SetAlign(ui::Align::kLeft);
  Panel9.SetWidth(200);
  Image1.SetBounds({13, 40, 200, 300});
  Panel10.SetAlign(ui::Align::kClient);
  Panel14.SetAlign(ui::Align::kTop);
  Panel14.SetHeight(25);
  for (ui::Panel* band :
       {&Panel11, &Panel12, &Panel6, &Panel7, &Panel15, &Panel16, &Panel18, &Panel19}) {
    band->SetAlign(ui::Align::kTop);
    band->SetHeight(70);
  }
  for (ui::Panel* rest : {&Panel13, &Panel8, &Panel17, &Panel20}) {
    rest->SetAlign(ui::Align::kClient);
  }
  // The designed font sizes are those of the quarter-screen layout.
  struct Designed {
    ui::Label* label;
    int size;
  };
  for (auto [label, size] : {Designed{&Label1, 35},
                             {&Label2, 45},
                             {&Label3, 35},
                             {&Label4, 60},
                             {&Label5, 60},
                             {&Label6, 55},
                             {&Label7, 60},
                             {&Label8, 55},
                             {&Label9, 60},
                             {&Label11, 60},
                             {&Label12, 55},
                             {&Label13, 60}}) {
    label->SetAlign(ui::Align::kClient);
    label->SetFont({GBK("黑体"), size, true, ui::kClWindowText});
  }
}

void TFrmFZ::ShowError(const std::string& gbk_text) {
  // A refresh's boxes wait for its end: RefreshFailed decides whether this outage shows them.
  if (refreshing_) {
    failure_texts_.push_back(gbk_text);
    return;
  }
  if (context_.show_error_box) {
    context_.show_error_box(gbk_text);
  } else {
    App().MessageBox("", gbk_text, ui::MessageIcon::kError);
  }
}

// ---------------------------------------------------------------------------------------------
// Creation and layout

void TFrmFZ::FormCreate() {
  platform::EventLog::WindowScope scope(context_.log, number_);
  SetBorderStyle(ui::BorderStyle::kSingle);

  // Both colours are read before anything changes, so a text that is no colour leaves the
  // window in its designed colours (the settings loader already refuses such texts).
  const FzSettings& s = context_.settings;
  ui::Color background;
  ui::Color text;
  try {
    background = ui::ParseColor(s.BJYS);
    text = ui::ParseColor(s.ZTYS);
  } catch (const std::exception& error) {
    throw Error("BJYS/ZTYS: " + ErrorText(error));
  }
  SetColor(background);
  for (ui::Panel* page : {&Panel1, &Panel2, &Panel3, &Panel4}) page->SetColor(background);

  SetFontColor(text);
  for (ui::Label* label : {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8,
                           &Label9, &Label11, &Label12, &Label13}) {
    label->SetFontColor(text);
  }
  RichEdit1.SetFontColor(text);

  Timer1.SetEnabled(false);
  if (Login()) {
    Timer1.SetEnabled(true);
  } else {
    ShowError(
        GBK("数据库连接失败！请核对：\r1、login."
            "ini是否正确设置？\r2、网络是否正常？\r\r请确保全部正确，"
            "再重新运行!"));
    App().Terminate();
  }
}

void TFrmFZ::HidePagePanels() {
  for (ui::Panel* page : {&Panel1, &Panel2, &Panel3, &Panel4}) {
    page->SetAlign(ui::Align::kNone);
    page->SetWidth(0);
  }
}

void TFrmFZ::FormShow() {
  platform::EventLog::WindowScope scope(context_.log, number_);
  closed_ = false;
  room_closed_ = false;
  page_ = PageState{};
  HidePagePanels();
  if (Refresh()) Timer1.SetEnabled(true);
  // The calls standing at start are taken as they are, not announced.
  PollCalls();
  ShowGreeting();
  SetPosition(ui::WindowPosition::kDesigned);
  PlaceWindow();
  SetFontsAndHeights();
  // A first refresh that failed showed the band before the fonts were set.
  if (freshness_.Stale()) ShowStaleBand();
}

void TFrmFZ::ShowGreeting() {
  const FzSettings& s = context_.settings;
  std::string greeting = Trim(s.MRXS) + "\r" + GBK("祝您健康");
  if (room_closed_ && !s.TZTS.empty()) {
    greeting += "\r" + s.TZTS;
  }
  RichEdit1.SetCaption(greeting);
}

void TFrmFZ::PlaceWindow() {
  const WindowPlace place = PlaceOfSlot(context_.settings, context_.settings.XSPH[number_ - 1]);
  if (place.sized) {
    SetWidth(place.width);
    SetHeight(place.height);
  }
  if (place.placed) {
    SetLeft(place.left);
    SetTop(place.top);
  }
}

void TFrmFZ::SetFontsAndHeights() {
  const LayoutMode mode = context_.settings.MODE.Get();
  // The scaled layout grows from a 450 x 350 design; the others keep fixed sizes.
  double w = 1.0;
  double h = 1.0;
  if (mode == LayoutMode::kQuarters) {
    SetQuarterFontSizes();
  } else if (mode == LayoutMode::kScaledTiles) {
    w = Width() / 450.0;
    h = Height() / 350.0;
    SetScaledFontSizes(w, h);
  } else {
    SetTileFontSizes();
  }
  // The layout's sizes scaled for the site's screens (ZTBL); the painters then fit each text.
  ui::TextControl* const texts[] = {&RichEdit1, &Label1,  &Label2, &Label3, &Label4,
                                    &Label5,    &Label6,  &Label7, &Label8, &Label9,
                                    &Label11,   &Label12, &Label13};
  for (ui::TextControl* text : texts) {
    text->SetFontSize(ScaledFontSize(context_.settings, text->GetFont().size));
  }
  SetHeights(w, h);
}

void TFrmFZ::SetQuarterFontSizes() {
  Label1.SetFontSize(35);
  Label2.SetFontSize(45);
  Label3.SetFontSize(35);
  for (ui::Label* l : {&Label4, &Label5, &Label7, &Label9, &Label11, &Label13}) l->SetFontSize(60);
  for (ui::Label* l : {&Label6, &Label8, &Label12}) l->SetFontSize(55);
  RichEdit1.SetFontSize(70);
}

void TFrmFZ::SetScaledFontSizes(double w, double h) {
  const FzSettings& s = context_.settings;
  Panel5.SetHeight(SizeOr(s, 1, Round(35 * h)));
  Label1.SetFontSize(Round(35 * w));
  Label2.SetFontSize(Round(45 * w));
  Label3.SetFontSize(Round(35 * w));
  Label4.SetFontSize(SizeOr(s, 2, Round(50 * w)));
  const bool combined = s.SFXSZS == ShowMode::kCombined;
  const int status = SizeOr(s, 3, Round((combined ? 60 : 50) * w));
  Label5.SetFontSize(status);
  Label6.SetFontSize(status);
  for (ui::Label* l : {&Label7, &Label8, &Label9, &Label11, &Label12, &Label13}) {
    l->SetFontSize(Round(50 * w));
  }
  RichEdit1.SetFontSize(SizeOr(s, 6, Round(65 * w)));
}

void TFrmFZ::SetTileFontSizes() {
  Panel5.SetHeight(35);
  Label1.SetFontSize(70);
  Label2.SetFontSize(80);
  Label3.SetFontSize(60);
  for (ui::Label* l :
       {&Label4, &Label5, &Label6, &Label7, &Label8, &Label9, &Label11, &Label12, &Label13}) {
    l->SetFontSize(100);
  }
  RichEdit1.SetFontSize(120);
}

void TFrmFZ::SetHeights(double w, double h) {
  const FzSettings& s = context_.settings;
  const int W = Width();
  const int H = Height();
  const bool combined = s.SFXSZS == ShowMode::kCombined;
  // The photo box is a portrait two fifths of the window wide; its height follows the width.
  Image1.SetBounds({Round(13 * w), Round(40 * h), (2 * W) / 5, (3 * W) / 5});
  Panel9.SetWidth(2 * Image1.Left() + Image1.Width());
  Panel11.SetHeight(H / 5);
  Panel12.SetHeight(H / 5);
  Panel6.SetHeight(SizeOr(s, 4, combined ? H / 4 : H / 5));
  Panel7.SetHeight(SizeOr(s, 5, combined ? H / 4 : H / 5));
  for (ui::Panel* band : {&Panel18, &Panel19, &Panel15, &Panel16}) band->SetHeight(H / 5);
}

// ---------------------------------------------------------------------------------------------
// Room caption and call texts

bool TFrmFZ::Login() {
  FzSettings& s = context_.settings;
  Timer1.SetInterval(TimerPeriodMs(s));
  std::string room_name;
  try {
    rooms_ = ParseRoomList(s.ZSBH[number_ - 1]);
    room_name = Trim(FirstField("FZ_ROOM_NAME", "CKMC00", &*rooms_).value_or(""));
  } catch (const std::exception& error) {
    // Other windows may use the query while the box is open; nothing here touches it after.
    ShowError(GBK("找不到该诊室，请重新设置！") + ErrorText(error));
    return false;
  }
  FillFromHis(s.JZMC, "FZ_CALL_TEXT", "JZMC00", DefaultCallText());
  FillFromHis(s.HZMC, "FZ_WAIT_TEXT", "HZMC00", DefaultWaitText());
  SetCaption(room_name + "(" + std::to_string(number_) + ")");
  Label1.SetCaption(room_name);
  return true;
}

std::optional<std::string> TFrmFZ::FirstField(std::string_view statement, std::string_view field,
                                              const RoomList* rooms) {
  db::Query& query = context_.query;
  CloseWhenDone done(query);
  if (rooms) {
    PrepareWithRooms(query, statement, *rooms);
  } else {
    db::PrepareStatement(query, statement);
  }
  query.Open();
  if (query.Eof()) return std::nullopt;
  return query.FieldAsString(field);
}

void TFrmFZ::FillFromHis(std::string& setting, std::string_view statement, std::string_view field,
                         const std::string& fallback) {
  // Only a setting left empty is taken from the HIS; any failure there falls back to the
  // built-in text without a message.
  if (!Trim(setting).empty()) return;
  try {
    setting = Trim(FirstField(statement, field, nullptr).value_or(fallback));
  } catch (const std::exception&) {
    setting = fallback;
  }
}

// ---------------------------------------------------------------------------------------------
// Refresh: room state and doctor on duty

bool TFrmFZ::SendLEDS(const std::string& zsbh) {
  last_refresh_ = RefreshFacts{};
  std::string state;
  const RoomList* rooms = nullptr;
  try {
    rooms = &Rooms(zsbh);
    state = FirstField("FZ_ROOM_STATE", "ZT0000", rooms).value_or("2");
  } catch (const std::exception& error) {
    ShowError(GBK("无法打开表BM_CKBM00!") + ErrorText(error));
    return false;
  }
  last_refresh_.room_state = state;
  // Without the room check every room counts as open.
  if (!context_.settings.SFPDZT.Get()) state = "0";
  room_closed_ = state != "0";
  ShowGreeting();
  if (room_closed_) {
    page_.PageLimit = 0;
    return true;
  }

  std::optional<DoctorOnDuty> doctor;
  try {
    doctor = FindDoctorOnDuty(*rooms);
  } catch (const std::exception& error) {
    ShowStatementError(GBK("无法获取医生信息，请查看医生排班是否正确!"), error);
    return false;
  }
  page_.PageLimit = doctor ? 1 : 0;
  last_refresh_.doctor = doctor;
  if (!doctor) return true;
  const std::string prefix = ShowDoctor(*doctor);
  return ShowQueue(*doctor, prefix, zsbh);
}

bool TFrmFZ::Refresh() {
  refreshing_ = true;
  failure_counted_ = false;
  failure_texts_.clear();
  failed_statement_.clear();
  // The pages of the last good refresh, which keep turning while the refreshes fail.
  const int good_limit = page_.PageLimit;
  bool ok = false;
  try {
    ok = SendLEDS(context_.settings.ZSBH[number_ - 1]);
  } catch (...) {
    refreshing_ = false;
    if (freshness_.LastSuccess()) page_.PageLimit = good_limit;
    RefreshFailed();
    throw;
  }
  refreshing_ = false;
  if (!ok) {
    if (freshness_.LastSuccess()) page_.PageLimit = good_limit;
    RefreshFailed();
    return false;
  }
  const Freshness::Change change =
      freshness_.Succeeded(context_.clock.steady(), context_.clock.wall());
  if (change.recovered) {
    HideStaleBand();
    App().CloseWindowBoxes(*this);
    expiry_logged_ = false;
    if (context_.log) {
      context_.log->Event(number_, "refresh good again after an outage of " +
                                       Minutes(change.outage) + " (" +
                                       std::to_string(failures_in_outage_) + " failed refreshes)");
    }
  }
  failures_in_outage_ = 0;
  return true;
}

void TFrmFZ::RefreshFailed() {
  // Once per refresh, from its first box on: the status may be read while the box is open.
  if (!failure_counted_) {
    failure_counted_ = true;
    ++refresh_failures_;
  }
  const Freshness::Change change = freshness_.Failed(context_.clock.steady());
  ++failures_in_outage_;
  if (change.first_failure) {
    ShowStaleBand();
    if (context_.log) {
      const auto last = freshness_.LastSuccess();
      context_.log->Event(number_, last ? "refresh failed; the band shows the last good refresh"
                                        : "refresh failed; no good refresh yet");
      if (!failed_statement_.empty()) {
        context_.log->Event(number_, "the failed statement: " + failed_statement_);
      }
    }
    // One box pair per outage, the first failure's.
    ShowRefreshBoxes();
  } else if (context_.log && !failure_texts_.empty()) {
    context_.log->Repeating(
        number_, "another failed refresh (no box in this outage): " + failure_texts_.front());
  }
  failure_texts_.clear();
  failed_statement_.clear();
}

void TFrmFZ::ShowStaleBand() {
  LabelStale.SetCaption(freshness_.BandText());
  // The room name's size; one and a half of its lines high.
  const int size = Label1.GetFont().size;
  LabelStale.SetFontSize(size);
  const int em = std::max(1, Round(size * 96.0 / 72.0));
  PanelStale.SetHeight(em + em / 2);
  PanelStale.SetVisible(true);
}

void TFrmFZ::HideStaleBand() {
  PanelStale.SetVisible(false);
  PanelStale.SetHeight(0);
}

const RoomList& TFrmFZ::Rooms(const std::string& zsbh) {
  // Login built the window's own list; another list (a caller's) is built here once.
  if (!rooms_ || rooms_->source != zsbh) rooms_ = ParseRoomList(zsbh);
  return *rooms_;
}

std::optional<DoctorOnDuty> TFrmFZ::FindDoctorOnDuty(const RoomList& rooms) {
  db::Query& query = context_.query;
  CloseWhenDone done(query);
  db::PrepareStatement(query, "FZ_DOCTOR_ON_DUTY");
  // Doctors not shown recently come first.
  static constexpr const char* kRecent[5] = {"oldygbh", "old2", "old3", "old4", "old5"};
  for (int i = 0; i < 5; ++i) query.SetParam(kRecent[i], StrToInt(page_.RecentDoctors[i]));
  query.SetParam("YCSJ", StrToInt(context_.settings.YCSJ));
  query.SetParam("ZSBH", rooms.text);
  query.Open();
  if (query.Eof()) return std::nullopt;
  auto field = [&](std::string_view name) { return Trim(query.FieldAsString(name)); };
  return DoctorOnDuty{field("YGBH00"), field("XKH000"), BoundedName(field("ZWXM00")),
                      field("YSLBMC"), field("CKMC00")};
}

std::string TFrmFZ::ShowDoctor(const DoctorOnDuty& doctor) {
  std::string prefix;
  if (doctor.YGBH00 != Trim(page_.RecentDoctors[0])) {
    if (page_.RecentDoctors[0] != "-1") prefix = doctor.ZWXM00 + "-";
    Image1.Clear();
    Label1.SetCaption(doctor.CKMC00);
    Label2.SetCaption(doctor.ZWXM00);
    Label3.SetCaption(doctor.YSLBMC);
    LoadPhoto(doctor.XKH000);
  }
  // A number that is no 32-bit integer cannot be bound to the doctor statement's parameters:
  // kept here it would fail every later refresh of the window, even after the HIS row is
  // mended. The queue step reports it as a number it cannot use, once per refresh.
  if (TryStrToInt(doctor.YGBH00)) {
    for (int i = 4; i > 0; --i) page_.RecentDoctors[i] = page_.RecentDoctors[i - 1];
    page_.RecentDoctors[0] = doctor.YGBH00;
  }
  return prefix;
}

void TFrmFZ::ShowStatementError(const std::string& gbk_text, const std::exception& error) {
  // The statement's text is taken now: while the first box is open, other windows may give
  // the shared query another one.
  const std::string statement = context_.query.Text();
  if (refreshing_) failed_statement_ = statement;
  ShowError(gbk_text + ErrorText(error));
  ShowError(statement);
}

void TFrmFZ::ShowRefreshBoxes() {
  if (failure_texts_.empty()) return;
  std::vector<std::string> texts = failure_texts_;
  if (!failed_statement_.empty() && texts.back() == failed_statement_) {
    texts.back() = StatementForBox(failed_statement_);
  }
  const ui::Rect band = PanelStale.ClientBounds();
  if (context_.show_refresh_boxes) {
    context_.show_refresh_boxes(*this, texts, band);
  } else if (context_.show_error_box) {
    for (const std::string& text : texts) context_.show_error_box(text);
  } else {
    std::vector<ui::MessageBoxRecord> boxes;
    for (const std::string& text : texts) boxes.push_back({"", text, ui::MessageIcon::kError});
    App().ShowWindowBoxes(*this, std::move(boxes), band);
  }
}

void TFrmFZ::LoadPhoto(const std::string& card_number) {
  if (!SafeCardNumber(card_number)) return;
  const std::string& folder = context_.settings.BMPDIR;
  std::optional<std::string> path;
  for (const char* extension : {".bmp", ".jpg"}) {
    std::string candidate = folder + card_number + extension;
    if (platform::FileExists(candidate)) {
      path = std::move(candidate);
      break;
    }
  }
  if (!path) return;
  PhotoProblemLog& log = context_.photo_log ? *context_.photo_log : PhotoProblemLog::Default();
  try {
    Image1.LoadFromFile(*path);
    log.Shown(*path);
  } catch (const std::exception& error) {
    // No box on an unattended screen: the doctor page shows without a photo and the refresh
    // goes on.
    Image1.Clear();
    log.Report(*path, ErrorText(error), number_);
  }
}

// ---------------------------------------------------------------------------------------------
// Refresh: queue rows

bool TFrmFZ::ShowQueue(const DoctorOnDuty& doctor, const std::string& prefix,
                       const std::string& zsbh) {
  const FzSettings& s = context_.settings;
  db::Query& query = context_.query;
  QueueRows rows(QueueRules::Of(s), doctor, prefix);
  try {
    const bool combined = s.SFXSZS == ShowMode::kCombined;
    const bool waiting = s.SFXSHZ.Get();
    const char* statement =
        combined ? (waiting ? "FZ_QUEUE_CALLED_WAITING_CONSULTING" : "FZ_QUEUE_CALLED_CONSULTING")
                 : (waiting ? "FZ_QUEUE_CALLED_WAITING" : "FZ_QUEUE_CALLED");
    const db::Substitution bound[] = {{"MAX", s.MAX}};
    CloseWhenDone done(query);
    db::PrepareStatement(query, statement, bound);
    query.SetParam("ygbh00", StrToInt(doctor.YGBH00));
    query.SetParam("zsbh", Rooms(zsbh).text);
    query.Open();
    if (auto start = rows.Start()) ShowRow(*start);
    for (; !query.Eof(); query.Next()) {
      auto field = [&](std::string_view name) { return Trim(query.FieldAsString(name)); };
      const QueueEntry entry{field("HZQSSJ"), field("HZZT00"), field("HZXHMC"),
                             BoundedName(field("BRXM00"))};
      ShowRow(rows.Add(entry));
      ++last_refresh_.queue_rows;
      if (entry.HZZT00 == "4" && last_refresh_.called.empty()) {
        last_refresh_.called = entry.HZXHMC + " " + entry.HZQSSJ;
      }
    }
  } catch (const std::exception& error) {
    ShowStatementError(GBK("无法获取病人候诊信息，请查看设置是否正确!"), error);
    page_.PageLimit = 1;
    return false;
  }
  page_.PageLimit = rows.PageLimit();
  return true;
}

void TFrmFZ::ShowRow(const RowTexts& texts) {
  struct RowLabels {
    ui::Label& headline;
    ui::Label& detail;
    ui::Label& status;
  };
  const RowLabels labels[3] = {
      {Label4, Label6, Label5}, {Label7, Label8, Label9}, {Label11, Label12, Label13}};
  const RowLabels& row = labels[texts.row];
  row.headline.SetCaption(texts.headline);
  row.detail.SetCaption(texts.detail);
  const FzSettings& s = context_.settings;
  if (texts.headline_font) row.headline.SetFontSize(ScaledFontSize(s, *texts.headline_font));
  row.status.SetCaption(texts.status);
  if (texts.status_font) row.status.SetFontSize(ScaledFontSize(s, *texts.status_font));
}

// ---------------------------------------------------------------------------------------------
// Page rotation

void TFrmFZ::Timer1Timer() {
  platform::EventLog::WindowScope scope(context_.log, number_);
  const FzSettings& s = context_.settings;
  Timer1.SetEnabled(false);
  try {
    if (s.FBLAUTO.Get()) SetBorderStyle(ui::BorderStyle::kNone);
    if (s.MODE == LayoutMode::kQuarters) {
      if (context_.draw_window_frame) {
        context_.draw_window_frame(*this, kFrameRed);
      } else {
        DrawFrame(kFrameRed);
      }
    }

    // Data too old to show: the greeting and the band only, until a refresh succeeds.
    const bool expired = freshness_.Expired(context_.clock.steady());
    if (expired && !expiry_logged_) {
      expiry_logged_ = true;
      if (context_.log) {
        context_.log->Event(number_, "no good refresh for " + std::to_string(s.GQSJ) +
                                         " min: doctor and queue pages hidden");
      }
    }
    PageStep step = expired ? PageStep{0, true}
                            : ChoosePage(page_.CurrentPage, page_.PageLimit, s.SFXSZS.Get());
    const std::optional<DoctorOnDuty> calling = std::exchange(calling_, std::nullopt);
    if (calling && !expired) {
      // The voice calls a patient of this doctor: the screen shows whom, on the doctor's first
      // queue page (the doctor page when the queue shows no row); the rotation goes on from
      // there.
      ShowCallingDoctor(*calling);
      step = PageStep{page_.PageLimit >= 2 ? 2 : 1, false};
    }
    const int page = step.page;
    page_.CurrentPage = page;
    const bool change = page != page_.ShownPage;
    if (change) HidePagePanels();
    // A failing window tries again on every tick, so that it recovers on the first tick after
    // its data is back.
    if (step.refresh || freshness_.Stale()) Refresh();
    ui::Panel* const panels[5] = {nullptr, &Panel1, &Panel2, &Panel3, &Panel4};
    ui::Panel* panel = page >= 0 && page <= 4 ? panels[page] : nullptr;
    if (panel && change) panel->SetAlign(ui::Align::kClient);
    page_.ShownPage = page;
    PollCalls();
  } catch (...) {
    // Whatever escapes the tick is shown by the application's error box (Dispatch); the
    // rotation goes on at the next tick.
    if (!closed_) Timer1.SetEnabled(true);
    throw;
  }
  // A window closed while a box of this tick was open stays stopped.
  if (!closed_) Timer1.SetEnabled(true);
  if (context_.after_tick) context_.after_tick();
}

// ---------------------------------------------------------------------------------------------
// New calls

void TFrmFZ::PollCalls() {
  const FzSettings& s = context_.settings;
  if (!context_.calls || !s.YYHJ.Get() || !rooms_) return;
  CallBoard& board = *context_.calls;
  // While the refresh fails the link is down: no second wait for it here. The first good poll
  // after the outage takes what stands then.
  if (freshness_.Stale()) {
    board.Failed(number_);
    return;
  }
  std::vector<CalledEntry> called;
  try {
    db::Query& query = context_.query;
    CloseWhenDone done(query);
    PrepareWithRooms(query, "FZ_CALLS", *rooms_);
    query.Open();
    for (; !query.Eof(); query.Next()) {
      auto field = [&](std::string_view name) { return Trim(query.FieldAsString(name)); };
      CalledEntry entry;
      entry.key =
          field("BRID00") + "|" + field("GHYS00") + "|" + field("JZZS00") + "|" + field("HZXHMC");
      entry.doctor = {field("GHYS00"), field("XKH000"), field("ZWXM00"), field("YSLBMC"),
                      field("CKMC00")};
      entry.facts = {field("HZQSSJ"), field("HZXHMC"), field("BRXM00"), field("CKMC00"),
                     field("ZWXM00")};
      called.push_back(std::move(entry));
    }
  } catch (const std::exception& error) {
    // No box: the screens go on as they are; the calls found meanwhile are not announced.
    board.Failed(number_);
    if (context_.log) context_.log->Repeating(number_, "new calls not read: " + ErrorText(error));
    return;
  }
  for (const CalledEntry& entry : board.Polled(number_, called)) {
    const SpokenCall said = SayCall(s.YYMB, entry.facts, s.XMXS.Get());
    if (context_.speaker) context_.speaker->Enqueue(number_, said.reading, said.text);
    announcements_.push_back({said.text, context_.clock.wall()});
    ++announcements_made_;
    if (context_.log) context_.log->Event(number_, "announcement: " + said.text);
    calling_ = entry.doctor;
  }
  if (context_.speaker) context_.speaker->FlushLog();
}

void TFrmFZ::ShowCallingDoctor(const DoctorOnDuty& doctor) {
  last_refresh_ = RefreshFacts{};
  last_refresh_.doctor = doctor;
  const std::string prefix = ShowDoctor(doctor);
  ShowQueue(doctor, prefix, context_.settings.ZSBH[number_ - 1]);
}

void TFrmFZ::FormClose() {
  Timer1.SetEnabled(false);
  closed_ = true;
  App().CloseWindowBoxes(*this);
}

}  // namespace triage
