// The display window TFrmFZ against a small embedded HIS on the headless backend: layout,
// room caption and call texts, doctor on duty, queue rows, page rotation and every failure.

#include "display/UntFZ.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "db/Catalogue.h"
#include "tests/support/his_fixture.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"
#ifdef TRIAGE_WITH_QT
#include "tests/support/qt_app.h"
#include "ui/qt/QtBackend.h"
#include "ui/qt/QtGrab.h"
#endif

namespace triage {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Captions, settings and boxes hold GBK bytes while the literals of this source are UTF-8. Tests
// decode with U before comparing, and encode with G before writing a setting.
std::string U(std::string_view gbk) {
  return GbkToUtf8(gbk);
}
std::string G(std::string_view utf8) {
  return Utf8ToGbk(utf8);
}

// A 2 x 2 picture of one colour as a 24-bit BMP file.
std::string TinyBmp(uint8_t red = 0x40, uint8_t green = 0x40, uint8_t blue = 0x40) {
  // A BMP row is filled up to a multiple of four bytes: 2 pixels take 6 bytes and become 8, so the
  // pixel data is 16 bytes and the whole file 70.
  const uint32_t row = 8;  // 2 pixels of 3 bytes, padded to 4
  const uint32_t data = 2 * row;
  std::string bmp;
  auto u16 = [&](uint16_t v) { bmp.append({char(v & 0xFF), char(v >> 8)}); };
  // Both helpers write the low byte first: u32 sends its low half through u16 and then its high
  // half. The order of the calls below is the order of the fields in the file.
  auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)), u16(uint16_t(v >> 16)); };
  bmp += "BM";
  // 54 is the 14 bytes of the file header and the 40 of the info header. It is added to the pixel
  // bytes for the file size, and given alone two fields later as the place where the pixels start.
  u32(54 + data);
  u32(0);
  u32(54);
  u32(40);  // BITMAPINFOHEADER
  u32(2);
  u32(2);
  u16(1);
  u16(24);
  u32(0);
  u32(data);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int y = 0; y < 2; ++y) {
    // Pixels are stored blue, green, red. The two zeros at the end are the padding that brings the
    // 6 bytes of a row to 8.
    bmp += {char(blue), char(green), char(red), char(blue), char(green), char(red), 0, 0};
  }
  return bmp;
}

// A small real JPEG picture of the test data.
std::string ReadTestJpeg() {
  // An empty result is reported here, at its cause, and not later as a photo that did not load.
  std::string bytes = test::ReadFile(test::TestDataDir() / "display" / "doctor.jpg");
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// One embedded HIS, the shared query on it, an application on the headless backend and the
// settings record, for windows made by the test. The HIS holds two consulting rooms and a
// dispensary, three doctors and four patients; schedules and queue entries come from the test.
// The server clock is 2024-03-05 09:30:00.
class DisplayTest : public ::testing::Test {
 protected:
  // Fills the HIS first, then connects, then sets the record, so a window made by a test finds
  // everything in place. There is no schedule and no queue yet: a window opened now shows the
  // greeting.
  DisplayTest() {
    his_.Account("HIS", "pw").Clock("2024-03-05 09:30:00");
    his_.Rows("BM_CKBM00", R"(
      CKBH00 | CKMC00     | FLAG00 | ZT0000
      101    | 内科一诊室 | 4      | 0
      102    | 内科二诊室 | 4      | 0
      103    | 药房       | 1      | 0
    )");
    his_.Rows("BM_YSLB00", R"(
      YSLB00 | YSLBMC
      ZR     | 主任医师
      ZZ     | 主治医师
    )");
    // Doctor 13 has the kind XX, for which the table above has no row. That gives a test a doctor
    // who is found but has no title.
    his_.Rows("BM_YGBM00", R"(
      YGBH00 | XKH000 | ZWXM00 | YSLB00 | CZBZ00
      11     | 731    | 张三   | ZR     | 1
      12     | 732    | 李四   | ZZ     | 1
      13     | 733    | 王五   | XX     | 1
    )");
    his_.Rows("BM_BRXXB0", R"(
      BRID00 | BRXM00
      P1     | 赵一
      P2     | 钱二
      P3     | 孙三
      P4     | 周四
    )");
    his_.Configure(connection_, test::HisEngine::kEmbedded, "HIS", "pw");
    connection_.SetKeepConnection(true);  // as DBHis of the data module
    connection_.SetConnected(true);

    // A greeting and a screen of 1024 x 768. With the default quarter layout, window 1 is then 512
    // x 384, the size that many numbers in the tests below rest on.
    settings_.MRXS = G("明远医院");
    settings_.FBLX = 1024;
    settings_.FBLY = 768;
    photos_ = scratch_.Path() / "BMP";
    std::filesystem::create_directories(photos_);
    // The trailing backslash is there because the settings reader stores the folder with one, and
    // because tests expect the path of a photo to be exactly BMPDIR followed by the file name.
    settings_.BMPDIR = Utf8ToGbk(photos_.string()) + "\\";
  }

  DisplayContext Context() {
    // The window works on the fixture's own settings and query: tests change settings_ after
    // opening a window and see the effect at the next refresh, and they read the call texts back
    // from settings_ after the window has filled them in.
    return DisplayContext{settings_, query_,
                          [this](const std::string& text) {
                            boxes_.push_back(U(text));
                            // Runs while the box counts as open, after its text has been recorded.
                            // Tests use it to look at the timer, to close the window, to change
                            // the query or to throw out of the box.
                            if (on_box_) on_box_();
                          },
                          [this](ui::Window&, ui::Color color) { frames_.push_back(color); },
                          &photo_log_};
  }

  // Makes window k and shows it (FormCreate, then FormShow).
  TFrmFZ& Open(int k = 1) {
    // Creating the window logs in and sets the layout; showing it runs the first refresh.
    // Afterwards PageLimit is known, but no page is docked until the first tick.
    TFrmFZ& w = app_.CreateForm<TFrmFZ>(k, Context());
    w.Show();
    return w;
  }

  // Connects the shared query's connection through `engine` instead.
  void Reconnect(test::HisEngine engine) {
    // Disconnects before the new parameters are set, so the next connect uses them. The account
    // and the HIS stay the same; only the way to it changes.
    connection_.SetConnected(false);
    his_.Configure(connection_, engine, "HIS", "pw");
    connection_.SetConnected(true);
  }

  // Changes the HIS (UTF-8 SQL) as another program would.
  void Change(const std::string& sql) {
    // Closes the shared query first, so that no open result of the window's connection is in the
    // way of a write to the same SQLite file, such as a DROP TABLE.
    query_.Close();
    his_.Sql(sql);
  }

  // Adds one schedule row. The default hours, 08:00 to 12:00, hold the fixture's clock of 09:30,
  // so a plain Duty(11, 101) puts the doctor on duty now. Rows add up until a test deletes them.
  void Duty(int doctor, int room, const char* start = "08:00:00", const char* end = "12:00:00",
            const char* date = "{today}", const char* shown = "1") {
    his_.Rows("SF_YSGHHB", "GHYSBH|GHHZCK|GHMZSJ|GHQSSJ|GHJSSJ|XSPXS0\n" + std::to_string(doctor) +
                               "|" + std::to_string(room) + "|" + date + "|" + start + "|" + end +
                               "|" + shown);
  }

  // Adds one queue row. In `state` the tests use 4 for a called patient, 0 for a waiting one and 1
  // for one in consultation. `order` decides the place among waiting patients, and `kind` how the
  // number is shown: 1 drops the leading letter, 2 shows it as stored.
  void Queue(const std::string& patient, int doctor, int room, const char* state,
             const std::string& number, const char* start, int order, const char* kind = "1",
             const char* date = "{today}") {
    his_.Rows("SF_HZBR00", "BRID00|GHYS00|JZZS00|HZQSRQ|HZQSSJ|HZZT00|HZLB00|HZXHMC|DLXH00\n" +
                               patient + "|" + std::to_string(doctor) + "|" + std::to_string(room) +
                               "|" + date + "|" + start + "|" + state + "|" + kind + "|" + number +
                               "|" + std::to_string(order));
  }

  // `name` is relative to the photo folder the settings point at. It is the card number with its
  // extension: doctor 11 has card 731, so his photo is 731.bmp or 731.jpg.
  void WritePhoto(const std::string& name, const std::string& bytes) {
    scratch_.Write("BMP/" + name, bytes);
  }

  // The error boxes shown since the last call, as UTF-8.
  std::vector<std::string> TakeBoxes() { return std::exchange(boxes_, {}); }

  // One tick of Timer1 (it must be enabled); the page it chose.
  static int Tick(TFrmFZ& w) {
    // Fire reports false for a disabled timer, so a tick that left the timer off fails the next
    // call here. The page is chosen before the tick's refresh, so a change in the HIS is seen
    // first in PageLimit and a tick later in the page.
    EXPECT_TRUE(w.Timer1.Fire());
    return w.Page().CurrentPage;
  }

  // The page whose panel fills the window (0: none), checking that the others are hidden.
  static int DockedPage(TFrmFZ& w) {
    // A page is on screen when its panel is docked over the client area, and hidden when its width
    // is 0. Both are checked, so two pages at once or a leftover strip of an old page fail in any
    // test that asks.
    int docked = 0;
    ui::Panel* pages[] = {&w.Panel1, &w.Panel2, &w.Panel3, &w.Panel4};
    for (int i = 0; i < 4; ++i) {
      if (pages[i]->GetAlign() == ui::Align::kClient) {
        EXPECT_EQ(docked, 0) << "two page panels docked";
        docked = i + 1;
      } else {
        EXPECT_EQ(pages[i]->Width(), 0) << pages[i]->Name();
      }
    }
    return docked;
  }

  // Headline, detail and status of queue row r (1 … 3), UTF-8.
  static std::array<std::string, 3> Row(TFrmFZ& w, int r) {
    // The first row is the odd one: its detail is Label6 and its status Label5, while the other
    // two rows run in number order. There is no Label10, so the third row starts at Label11.
    ui::Label* labels[3][3] = {{&w.Label4, &w.Label6, &w.Label5},
                               {&w.Label7, &w.Label8, &w.Label9},
                               {&w.Label11, &w.Label12, &w.Label13}};
    return {U(labels[r - 1][0]->Caption()), U(labels[r - 1][1]->Caption()),
            U(labels[r - 1][2]->Caption())};
  }

  // The fixture's doctors by number, the room each has in tests that give him one (11 in 101,
  // 12 in 102) and his patient there (P1, P2).
  static std::string DoctorName(const std::string& number) {
    // Looks the number up in a map made for the call. A number that is not in it gives an empty
    // name, which then fails the comparison in the test.
    return std::map<std::string, std::string>{
        {"11", "张三"}, {"12", "李四"}, {"13", "王五"}}[number];
  }
  static std::string RoomOf(const std::string& number) {
    return number == "11" ? "内科一诊室" : "内科二诊室";
  }
  static std::string PatientOf(const std::string& number) {
    return number == "11" ? "赵一" : "钱二";
  }

  // The statement as the embedded HIS gets it (GBK).
  static std::string Joined(std::string_view name, std::span<const db::Substitution> bound = {}) {
    // Puts a line break between the lines and none after the last, so the result can be compared
    // directly with the query's text and with the box that shows a failed statement.
    std::string text;
    for (const std::string& line : db::StatementLines(name, db::Dialect::kSqlite, bound)) {
      if (!text.empty()) text += "\n";
      text += line;
    }
    return text;
  }

  // Declared before the connection and the query. Members are destroyed in reverse order, so the
  // query goes first, then the connection, and the HIS they use goes after both.
  test::HisFixture his_;
  db::Connection connection_{"His_DB"};
  // Finds its connection by the name, so both members must carry the same one.
  db::Query query_{"His_DB"};
  FzSettings settings_;
  test::ScratchDir scratch_;
  std::filesystem::path photos_;
  std::vector<std::string> boxes_;
  std::function<void()> on_box_;
  std::vector<ui::Color> frames_;
  // Stands before the log that writes to it, since the log is constructed with this stream and
  // must be destroyed before it.
  std::ostringstream photo_stream_;
  PhotoProblemLog photo_log_{photo_stream_};
  ui::Application app_;  // last: its windows go first
};

// ---------------------------------------------------------------------------------------------
// Component tree and layout

TEST_F(DisplayTest, ComponentTreeKeepsItsDesignerNamesParentsAndDocking) {
  TFrmFZ& w = Open();
  struct Node {
    const char* name;
    const char* parent;  // "" for the window
    ui::Align align;
  };
  const Node tree[] = {
      {"Panel5", "", ui::Align::kTop},           {"RichEdit1", "", ui::Align::kClient},
      {"Panel1", "", ui::Align::kNone},          {"Panel9", "Panel1", ui::Align::kLeft},
      {"Image1", "Panel9", ui::Align::kNone},    {"Panel10", "Panel1", ui::Align::kClient},
      {"Panel14", "Panel10", ui::Align::kTop},   {"Panel11", "Panel10", ui::Align::kTop},
      {"Label1", "Panel11", ui::Align::kClient}, {"Panel12", "Panel10", ui::Align::kTop},
      {"Label2", "Panel12", ui::Align::kClient}, {"Panel13", "Panel10", ui::Align::kClient},
      {"Label3", "Panel13", ui::Align::kClient}, {"Panel2", "", ui::Align::kNone},
      {"Panel6", "Panel2", ui::Align::kTop},     {"Label4", "Panel6", ui::Align::kClient},
      {"Panel7", "Panel2", ui::Align::kTop},     {"Label6", "Panel7", ui::Align::kClient},
      {"Panel8", "Panel2", ui::Align::kClient},  {"Label5", "Panel8", ui::Align::kClient},
      {"Panel3", "", ui::Align::kNone},          {"Panel15", "Panel3", ui::Align::kTop},
      {"Label7", "Panel15", ui::Align::kClient}, {"Panel16", "Panel3", ui::Align::kTop},
      {"Label8", "Panel16", ui::Align::kClient}, {"Panel17", "Panel3", ui::Align::kClient},
      {"Label9", "Panel17", ui::Align::kClient}, {"Panel4", "", ui::Align::kNone},
      {"Panel18", "Panel4", ui::Align::kTop},    {"Label11", "Panel18", ui::Align::kClient},
      {"Panel19", "Panel4", ui::Align::kTop},    {"Label12", "Panel19", ui::Align::kClient},
      {"Panel20", "Panel4", ui::Align::kClient}, {"Label13", "Panel20", ui::Align::kClient},
      {"PanelStale", "", ui::Align::kBottom},    {"LabelStale", "PanelStale", ui::Align::kClient},
  };
  // The count is compared as well as each name, so a control added to the window without a line in
  // the table fails, not just one that is missing or has moved.
  ASSERT_EQ(w.Controls().size(), std::size(tree));
  for (const Node& node : tree) {
    SCOPED_TRACE(node.name);
    ui::Control* control = w.FindControl(node.name);
    ASSERT_NE(control, nullptr);
    // A control placed directly on the window has no parent control, which the table writes as an
    // empty name.
    EXPECT_EQ(control->Parent() ? control->Parent()->Name() : "", node.parent);
    EXPECT_EQ(control->GetAlign(), node.align);
  }
  EXPECT_EQ(w.FindControl("Label10"), nullptr);
  EXPECT_NE(w.FindTimer("Timer1"), nullptr);
  // Hidden page panels take no width, so the greeting shows below the header band.
  for (ui::Panel* page : {&w.Panel1, &w.Panel2, &w.Panel3, &w.Panel4}) EXPECT_EQ(page->Width(), 0);
  // 35 is the height of the header band Panel5, the one part docked above the greeting while no
  // page is shown.
  EXPECT_EQ(w.RichEdit1.Top(), 35);
  EXPECT_EQ(w.RichEdit1.Width(), w.ClientWidth());
  // The band of stale data is hidden and takes nothing while the data is fresh.
  EXPECT_FALSE(w.PanelStale.Visible());
  // Height is checked besides visibility, because the band is docked at the bottom: any height
  // left to it would be taken from the greeting.
  EXPECT_EQ(w.PanelStale.Height(), 0);
  EXPECT_EQ(w.RichEdit1.Height(), w.ClientHeight() - 35);
  EXPECT_EQ(w.ZOrder().back(), &w.PanelStale) << "the band lies above every page";
}

TEST_F(DisplayTest, FormCreateSetsBorderColoursAndFontsOfEveryPart) {
  settings_.BJYS = "$00336699";
  settings_.ZTYS = "clYellow";
  TFrmFZ& w = Open();
  EXPECT_EQ(w.GetBorderStyle(), ui::BorderStyle::kSingle);
  // The text is hexadecimal after the dollar sign and arrives as the same number. The font colour
  // below is given by name instead, so both ways of writing a colour are covered.
  EXPECT_EQ(w.GetColor(), 0x336699);
  EXPECT_EQ(w.GetFont().color, ui::kClYellow);
  for (ui::Panel* page : {&w.Panel1, &w.Panel2, &w.Panel3, &w.Panel4}) {
    EXPECT_FALSE(page->ParentColor());
    EXPECT_EQ(page->GetColor(), 0x336699);
  }
  // Every other surface takes its parent's colour, so all of the window is the background;
  // the band of stale data has its own white on dark red.
  EXPECT_EQ(w.PanelStale.GetColor(), 0x000080);
  // The colour number holds red in its lowest byte, so 0x000080 is a dark red and not a dark blue.
  EXPECT_EQ(w.LabelStale.GetColor(), 0x000080);
  EXPECT_EQ(w.LabelStale.GetFont().color, ui::kClWhite);
  EXPECT_TRUE(w.LabelStale.GetFont().bold);
  for (const auto& control : w.Controls()) {
    SCOPED_TRACE(control->Name());
    // These two keep their own colours whatever the settings say. They were checked above and
    // would fail the comparison with the background.
    if (control.get() == &w.PanelStale || control.get() == &w.LabelStale) continue;
    if (control->Kind() != ui::ControlKind::kImage) {
      EXPECT_EQ(control->GetColor(), 0x336699);
    }
    // Panels and the image are no text controls and are passed over. Among the texts the greeting
    // alone has another typeface than the labels.
    if (auto* text = dynamic_cast<ui::TextControl*>(control.get())) {
      EXPECT_EQ(text->GetFont().color, ui::kClYellow);
      EXPECT_TRUE(text->GetFont().bold);
      EXPECT_EQ(U(text->GetFont().family), text == &w.RichEdit1 ? "宋体" : "黑体");
    }
  }
  EXPECT_EQ(U(w.RichEdit1.Caption()), "明远医院\r祝您健康");
}

TEST_F(DisplayTest, AColourTextThatIsNoColourIsReportedAndLeavesTheDesignedColours) {
  settings_.BJYS = "teal-ish";
  TFrmFZ& w = app_.CreateForm<TFrmFZ>(1, Context());
  // The error leaves the creation of the window and is shown by the application, so it is looked
  // for in the application's boxes and not in those the context records.
  auto app_boxes = app_.TakeMessageBoxes();
  ASSERT_EQ(app_boxes.size(), 1u);
  EXPECT_THAT(app_boxes[0].text, HasSubstr("teal-ish"));
  EXPECT_EQ(w.GetColor(), ui::kClBtnFace);
  // Creation ended before the part that starts the timer, so a window with a wrong colour does not
  // begin to refresh.
  EXPECT_FALSE(w.Timer1.Enabled());
}

struct PlacementCase {
  const char* mode;
  int window;
  int slot;
  int fblx, fbly, sx, sy;
  // The outer rectangle, border included. In quarter mode its size is half of FBLX and FBLY, in
  // modes 1 and 2 the whole of them, and in other modes the designed size of that window.
  ui::Rect outer;
};

TEST_F(DisplayTest, PlacementBySlotAndMode) {
  // In the tile modes slots 1 to 3 run along the top row, 5 and 6 stand in the row below, and 9
  // and 10 form the fifth column. Slot 9 starts at 4 x 1920 = 7680, slot 10 is under it at y 1080,
  // and slot 3 with 100 and 50 lands on 2 x 1920 + 100 = 3940 and 50.
  const PlacementCase cases[] = {
      {"0", 1, 1, 1024, 768, 0, 0, {0, 0, 512, 384}},
      {"0", 2, 2, 1024, 768, 0, 0, {512, 0, 512, 384}},
      {"0", 3, 3, 1024, 768, 0, 0, {0, 384, 512, 384}},
      {"0", 4, 4, 1024, 768, 0, 0, {512, 384, 512, 384}},
      {"0", 1, 1, 1025, 769, 40, 40, {0, 0, 512, 384}},    // div drops the remainder; SX unused
      {"0", 1, 5, 1024, 768, 0, 0, {295, 176, 512, 384}},  // out of range: designed place
      {"0", 2, 7, 1024, 768, 0, 0, {137, 106, 512, 384}},
      {"1", 9, 9, 1920, 1080, 0, 0, {7680, 0, 1920, 1080}},
      {"1", 10, 10, 1920, 1080, 0, 0, {7680, 1080, 1920, 1080}},
      {"1", 5, 5, 1920, 1080, 0, 0, {0, 1080, 1920, 1080}},
      {"1", 3, 3, 1920, 1080, 100, 50, {3940, 50, 1920, 1080}},
      {"2", 6, 6, 900, 700, 10, 20, {910, 720, 900, 700}},
      {"1", 1, 11, 1920, 1080, 0, 0, {295, 176, 1920, 1080}},
      {"1", 2, 11, 1920, 1080, 0, 0, {137, 106, 1920, 1080}},
      {"2", 9, 12, 900, 700, 0, 0, {250, 132, 900, 700}},
      {"3", 1, 1, 1920, 1080, 0, 0, {295, 176, 506, 378}},  // designed size and place
      {"3", 9, 9, 1920, 1080, 0, 0, {250, 132, 486, 565}},
      {"01", 5, 5, 1920, 1080, 0, 0, {137, 106, 506, 378}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(std::string("MODE ") + c.mode + " window " + std::to_string(c.window) + " slot " +
                 std::to_string(c.slot));
    settings_.MODE = c.mode;
    settings_.FBLX = c.fblx;
    settings_.FBLY = c.fbly;
    settings_.SX = c.sx;
    settings_.SY = c.sy;
    // The slot belongs to the window's own entry, counted from 0. A slot outside the range of the
    // mode is no error: the window keeps its designed place, takes the size of the mode and shows
    // no box.
    settings_.XSPH[c.window - 1] = c.slot;
    TFrmFZ& w = Open(c.window);
    EXPECT_EQ(w.Bounds(), c.outer);
    EXPECT_EQ(w.Position(), ui::WindowPosition::kDesigned);
    EXPECT_TRUE(TakeBoxes().empty());
  }
}

struct FontCase {
  const char* name;
  const char* mode;
  int fblx, fbly;
  // SIZE1 to SIZE6 in order; 0 leaves the computed size. In the case with every size set, 33 is
  // the header height, 44 the font of Label4, 55 that of Label5 and Label6, 66 and 77 the heights
  // of Panel6 and Panel7, and 88 the greeting's font.
  std::array<int, 6> size;
  const char* sfxszs;
  int panel5;
  // Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label11, Label12,
  // Label13, RichEdit1
  std::array<int, 13> fonts;
  // The photo is two fifths of the window's width wide and three fifths of that width high, both
  // rounded down: a width of 512 gives 204 and 307, and 900 gives 360 and 540.
  ui::Rect image;
  // The photo column is the photo with its left margin on both sides: 204 + 2 x 13 = 230. A band
  // is a fifth of the window's height, 384 giving 76. In combined mode panel6 and panel7 are a
  // quarter of it, 96, unless SIZE4 and SIZE5 set them.
  int panel9, name_band, panel6, panel7, row_band;
};

TEST_F(DisplayTest, FontSizesPanelHeightsAndPhotoBoxByMode) {
  const std::array<int, 6> none{0, 0, 0, 0, 0, 0};
  const std::array<int, 6> fixed{33, 44, 55, 66, 77, 88};
  const FontCase cases[] = {
      {"quarters",
       "0",
       1024,
       768,
       none,
       "N",
       35,
       {35, 45, 35, 60, 60, 55, 60, 55, 60, 60, 55, 60, 70},
       {13, 40, 204, 307},
       230,
       76,
       76,
       76,
       76},
      {"quarters, SIZE4 and SIZE5 only",
       "0",
       1024,
       768,
       fixed,
       "YY",
       35,
       {35, 45, 35, 60, 60, 55, 60, 55, 60, 60, 55, 60, 70},
       {13, 40, 204, 307},
       230,
       76,
       66,
       77,
       76},
      {"quarters, combined rows",
       "0",
       1024,
       768,
       none,
       "YY",
       35,
       {35, 45, 35, 60, 60, 55, 60, 55, 60, 60, 55, 60, 70},
       {13, 40, 204, 307},
       230,
       76,
       96,
       96,
       76},
      {"scaled 900x700",
       "2",
       900,
       700,
       none,
       "N",
       70,
       {70, 90, 70, 100, 100, 100, 100, 100, 100, 100, 100, 100, 130},
       {26, 80, 360, 540},
       412,
       140,
       140,
       140,
       140},
      {"scaled 900x700, negative sizes",
       "2",
       900,
       700,
       {-1, -2, -3, -4, -5, -6},
       "N",
       70,
       {70, 90, 70, 100, 100, 100, 100, 100, 100, 100, 100, 100, 130},
       {26, 80, 360, 540},
       412,
       140,
       140,
       140,
       140},
      {"scaled 900x700, combined",
       "2",
       900,
       700,
       none,
       "YY",
       70,
       {70, 90, 70, 100, 120, 120, 100, 100, 100, 100, 100, 100, 130},
       {26, 80, 360, 540},
       412,
       140,
       175,
       175,
       140},
      {"scaled 900x700, every SIZE",
       "2",
       900,
       700,
       fixed,
       "YY",
       33,
       {70, 90, 70, 44, 55, 55, 100, 100, 100, 100, 100, 100, 88},
       {26, 80, 360, 540},
       412,
       140,
       66,
       77,
       140},
      {"scaled 1280x1024",
       "2",
       1280,
       1024,
       none,
       "N",
       102,
       {100, 128, 100, 142, 142, 142, 142, 142, 142, 142, 142, 142, 185},
       {37, 117, 512, 768},
       586,
       204,
       204,
       204,
       204},
      {"full tiles",
       "1",
       1920,
       1080,
       none,
       "N",
       35,
       {70, 80, 60, 100, 100, 100, 100, 100, 100, 100, 100, 100, 120},
       {13, 40, 768, 1152},
       794,
       216,
       216,
       216,
       216},
      {"full tiles, SIZE4 and SIZE5 only",
       "1",
       1920,
       1080,
       fixed,
       "N",
       35,
       {70, 80, 60, 100, 100, 100, 100, 100, 100, 100, 100, 100, 120},
       {13, 40, 768, 1152},
       794,
       216,
       66,
       77,
       216},
      {"other mode: designed 506x378",
       "3",
       1920,
       1080,
       none,
       "N",
       35,
       {70, 80, 60, 100, 100, 100, 100, 100, 100, 100, 100, 100, 120},
       {13, 40, 202, 303},
       228,
       75,
       75,
       75,
       75},
  };
  // The scaled mode can be checked between its cases: 1280 x 1024 gives the fonts of 900 x 700
  // times 1280 / 900, rounded, so 130 becomes 185, and the header times 1024 / 700, so 70 becomes
  // 102.
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.MODE = c.mode;
    settings_.FBLX = c.fblx;
    settings_.FBLY = c.fbly;
    settings_.SIZE = c.size;
    settings_.SFXSZS = c.sfxszs;
    TFrmFZ& w = Open();
    EXPECT_EQ(w.Panel5.Height(), c.panel5);
    // The order must be that of the font lists in the cases, since the two are matched by position
    // alone.
    const ui::TextControl* texts[] = {&w.Label1,  &w.Label2,  &w.Label3,   &w.Label4, &w.Label5,
                                      &w.Label6,  &w.Label7,  &w.Label8,   &w.Label9, &w.Label11,
                                      &w.Label12, &w.Label13, &w.RichEdit1};
    std::array<int, 13> fonts{};
    for (std::size_t i = 0; i < fonts.size(); ++i) fonts[i] = texts[i]->GetFont().size;
    EXPECT_EQ(fonts, c.fonts);
    EXPECT_EQ(w.Image1.Bounds(), c.image);
    EXPECT_EQ(w.Panel9.Width(), c.panel9);
    EXPECT_EQ(w.Panel11.Height(), c.name_band);
    EXPECT_EQ(w.Panel12.Height(), c.name_band);
    EXPECT_EQ(w.Panel6.Height(), c.panel6);
    EXPECT_EQ(w.Panel7.Height(), c.panel7);
    // The bands of the second and third queue rows do not follow SIZE4, SIZE5 or the combined
    // mode, so they have a value of their own in each case.
    for (ui::Panel* band : {&w.Panel15, &w.Panel16, &w.Panel18, &w.Panel19}) {
      EXPECT_EQ(band->Height(), c.row_band);
    }
  }
}

// ZTBL scales every font size the layout gives, SIZE2, SIZE3 and SIZE6 included, and nothing
// else: heights, the header and the photo box stay.
TEST_F(DisplayTest, TheFontScaleMultipliesEveryFontSizeOfTheLayout) {
  const struct {
    const char* name;
    const char* mode;
    int fblx, fbly;
    // Sizes set by hand are scaled too, with halves rounded up: at 50 % SIZE2 of 41 gives 21,
    // SIZE3 of 33 gives 17 and SIZE6 of 120 gives 60.
    std::array<int, 6> size;
    int ztbl;
    // Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9, Label11, Label12,
    // Label13, RichEdit1
    std::array<int, 13> fonts;
  } kCases[] = {
      {"quarters at 100 %",
       "0",
       1024,
       768,
       {},
       100,
       {35, 45, 35, 60, 60, 55, 60, 55, 60, 60, 55, 60, 70}},
      {"quarters at 200 %",
       "0",
       3840,
       2160,
       {},
       200,
       {70, 90, 70, 120, 120, 110, 120, 110, 120, 120, 110, 120, 140}},
      {"tiles at 150 %",
       "1",
       1920,
       1080,
       {},
       150,
       {105, 120, 90, 150, 150, 150, 150, 150, 150, 150, 150, 150, 180}},
      {"scaled 900x700 at 150 %",
       "2",
       900,
       700,
       {},
       150,
       {105, 135, 105, 150, 150, 150, 150, 150, 150, 150, 150, 150, 195}},
      {"scaled with SIZE2, SIZE3, SIZE6 at 50 %",
       "2",
       900,
       700,
       {0, 41, 33, 0, 0, 120},
       50,
       {35, 45, 35, 21, 17, 17, 50, 50, 50, 50, 50, 50, 60}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    settings_.MODE = c.mode;
    settings_.FBLX = c.fblx;
    settings_.FBLY = c.fbly;
    settings_.SIZE = c.size;
    // A window at 100 % with the same settings is the measure for the second one. The scale has to
    // be set back here because the case before left its own in the shared record.
    settings_.ZTBL = 100;
    const TFrmFZ& plain = Open();
    // Kept as values from the unscaled window. The scaled one must have the same header and photo
    // box, which shows that the scale reaches the fonts and nothing else.
    const int header = plain.Panel5.Height();
    const ui::Rect photo = plain.Image1.Bounds();
    settings_.ZTBL = c.ztbl;
    TFrmFZ& w = Open();
    const ui::TextControl* texts[] = {&w.Label1,  &w.Label2,  &w.Label3,   &w.Label4, &w.Label5,
                                      &w.Label6,  &w.Label7,  &w.Label8,   &w.Label9, &w.Label11,
                                      &w.Label12, &w.Label13, &w.RichEdit1};
    std::array<int, 13> fonts{};
    for (std::size_t i = 0; i < fonts.size(); ++i) fonts[i] = texts[i]->GetFont().size;
    EXPECT_EQ(fonts, c.fonts);
    EXPECT_EQ(w.Panel5.Height(), header);
    EXPECT_EQ(w.Image1.Bounds(), photo);
  }
}

TEST_F(DisplayTest, DoctorPageDocksBelowTheHeaderWithPhotoColumnAndTextBands) {
  // Without automatic borders the window keeps its single border on a tick. Widths and heights are
  // therefore taken from the client area below and not from the 512 x 384 of the outer bounds.
  settings_.FBLAUTO = "N";
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  TFrmFZ& w = Open();
  Tick(w);  // page 1
  ASSERT_EQ(w.Panel1.GetAlign(), ui::Align::kClient);
  const int cw = w.ClientWidth();
  const int ch = w.ClientHeight();
  // The tops add up from the header: 35 for the page, 25 more of Panel14 to 60, then two bands of
  // 76 to 136 and 212, and the last label takes what is left. The photo column of 230 pushes the
  // texts to the right.
  EXPECT_EQ(w.Panel1.ClientBounds(), (ui::Rect{0, 35, cw, ch - 35}));
  EXPECT_EQ(w.Panel9.ClientBounds(), (ui::Rect{0, 35, 230, ch - 35}));
  EXPECT_EQ(w.Panel14.ClientBounds(), (ui::Rect{230, 35, cw - 230, 25}));
  EXPECT_EQ(w.Label1.ClientBounds(), (ui::Rect{230, 60, cw - 230, 76}));
  EXPECT_EQ(w.Label2.ClientBounds(), (ui::Rect{230, 136, cw - 230, 76}));
  EXPECT_EQ(w.Label3.ClientBounds(), (ui::Rect{230, 212, cw - 230, ch - 212}));
}

// ---------------------------------------------------------------------------------------------
// Room caption and call texts

struct CaptionCase {
  const char* name;
  int window;
  // The room list as a site writes it, blanks included. 0 stands for no room, and a list without a
  // consulting room ends in the same empty name.
  const char* zsbh;
  // A text already in the settings wins over the one in the HIS, which is then not asked for.
  const char* jzmc_setting;
  const char* parameters;  // rows of XT_XTCS00, "" for none
  const char* title;
  const char* label1;
  const char* jzmc;
  const char* hzmc;
};

// Traces how a window gets its name. In the list 103, 102 room 103 is a dispensary and is passed
// over, so the window is called after 102. The number in brackets is the window's and stays even
// when no room name is found.
TEST_F(DisplayTest, LoginSetsTitleRoomNameAndCallTexts) {
  const CaptionCase cases[] = {
      {"room list 0", 1, "0", "", "", "(1)", "", "请进", "请稍候"},
      {"one room", 3, "101", "", "", "内科一诊室(3)", "内科一诊室", "请进", "请稍候"},
      {"blanks around commas", 1, " 103 , 102 ", "", "", "内科二诊室(1)", "内科二诊室", "请进",
       "请稍候"},
      {"no consulting room", 1, "103", "", "", "(1)", "", "请进", "请稍候"},
      {"window 10", 10, "102", "", "", "内科二诊室(10)", "内科二诊室", "请进", "请稍候"},
      {"call text from the settings", 1, "0", "请就诊", "NAME00|VALUE0\nFZ_JZMC00|别的", "(1)", "",
       "请就诊", "请稍候"},
      {"texts from the HIS", 1, "0", "", "NAME00|VALUE0\nFZ_JZMC00|  请到  \nFZ_HZMC00|稍候", "(1)",
       "", "请到", "稍候"},
      {"blank value in the HIS", 1, "0", "", "NAME00|VALUE0\nFZ_JZMC00|''\nFZ_HZMC00|''", "(1)", "",
       "", ""},
  };
  for (const CaptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Change("DELETE FROM XT_XTCS00");
    if (*c.parameters) his_.Rows("XT_XTCS00", c.parameters);
    settings_.ZSBH[c.window - 1] = G(c.zsbh);
    settings_.JZMC = G(c.jzmc_setting);
    // Login writes the texts it finds into the shared settings. Without emptying both here, the
    // texts of one case would count as set by the site in the next, and the HIS would not be
    // asked.
    settings_.HZMC.clear();
    // The window is created but not shown: title, room name and call texts come from its creation,
    // before any refresh.
    TFrmFZ& w = app_.CreateForm<TFrmFZ>(c.window, Context());
    EXPECT_EQ(U(w.Caption()), c.title);
    EXPECT_EQ(U(w.Label1.Caption()), c.label1);
    EXPECT_EQ(U(settings_.JZMC), c.jzmc);
    EXPECT_EQ(U(settings_.HZMC), c.hzmc);
    EXPECT_TRUE(w.Timer1.Enabled());
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_FALSE(app_.Terminated());
  }
}

TEST_F(DisplayTest, AnEmptyCallTextFromTheHisIsAskedForAgainByTheNextWindow) {
  his_.Rows("XT_XTCS00", "NAME00|VALUE0\nFZ_JZMC00|''");
  app_.CreateForm<TFrmFZ>(1, Context());
  // An empty value found in the HIS is kept as it is and not replaced by the built-in text. As
  // empty is also the mark of a text not yet known, the next window asks again.
  EXPECT_EQ(settings_.JZMC, "");
  Change("UPDATE XT_XTCS00 SET VALUE0='请到' WHERE NAME00='FZ_JZMC00'");
  app_.CreateForm<TFrmFZ>(2, Context());
  EXPECT_EQ(U(settings_.JZMC), "请到");
  // Filled now: later windows run no statement for it.
  Change("UPDATE XT_XTCS00 SET VALUE0='又变了' WHERE NAME00='FZ_JZMC00'");
  app_.CreateForm<TFrmFZ>(3, Context());
  EXPECT_EQ(U(settings_.JZMC), "请到");
}

TEST_F(DisplayTest, FailingCallAndWaitTextStatementsFallBackSilently) {
  // With the table gone both statements fail. The built-in texts take their place without a box,
  // as a window can work without its own call texts but not without its rooms.
  Change("DROP TABLE XT_XTCS00");
  TFrmFZ& w = app_.CreateForm<TFrmFZ>(1, Context());
  EXPECT_EQ(U(settings_.JZMC), "请进");
  EXPECT_EQ(U(settings_.HZMC), "请稍候");
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_TRUE(w.Timer1.Enabled());
}

TEST_F(DisplayTest, TimerIntervalHasAOneSecondFloor) {
  const std::pair<int, int> cases[] = {{0, 1000}, {999, 1000}, {1000, 1000}, {5000, 5000}};
  for (auto [setting, interval] : cases) {
    // The record already holds milliseconds, so these are not the seconds of the settings file:
    // 999 is raised to 1000, and 1000 passes unchanged.
    settings_.INTERVAL = setting;
    EXPECT_EQ(app_.CreateForm<TFrmFZ>(1, Context()).Timer1.Interval(), interval) << setting;
  }
}

TEST_F(DisplayTest, EveryTickEndsWithTheContextsHookAfterItsRefresh) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  DisplayContext context = Context();
  std::vector<int> pages;  // the page chosen when the hook ran
  // The hook has to be in the context before the window exists, so it reaches the window through
  // this pointer, which is set when CreateForm returns. Nothing may tick before that.
  TFrmFZ* window = nullptr;
  context.after_tick = [&] { pages.push_back(window->Page().CurrentPage); };
  window = &app_.CreateForm<TFrmFZ>(1, context);
  window->Show();
  EXPECT_TRUE(pages.empty());  // the first refresh of FormShow is no tick
  const int first = Tick(*window);
  const int second = Tick(*window);
  // The pages seen by the hook equal those the ticks returned, so the hook runs once a tick and
  // after the page has been chosen.
  EXPECT_EQ(pages, (std::vector<int>{first, second}));
}

// ---------------------------------------------------------------------------------------------
// Doctor on duty

struct RoomStateCase {
  const char* name;
  const char* state101;  // NULL: no row for the room
  const char* state102;
  const char* sfpdzt;
  // Whether a doctor is looked for. The cases give the rule: rooms in state 2 are passed over, and
  // the first one left must be in state 0. So 2 and 0 is open, 1 and 0 is closed, and no row at
  // all is closed too.
  bool open;
};

TEST_F(DisplayTest, RoomStateDecidesWhetherADoctorIsLookedFor) {
  const RoomStateCase cases[] = {
      {"all rooms out of use", "2", "2", "Y", false},
      {"first room returned not in service", "1", "0", "Y", false},
      {"first in service after one out of use", "2", "0", "Y", true},
      {"no room rows", nullptr, nullptr, "Y", false},
      {"state ignored", "2", "2", "N", true},
      {"lower-case y is not Y", "2", "2", "y", true},
  };
  settings_.ZSBH[0] = "101,102";
  Duty(11, 101);
  for (const RoomStateCase& c : cases) {
    // Each state is run with and without a notice text, so that a notice in an open room and an
    // empty line in a closed one would both show up.
    for (const char* tzts : {"", "暂停接诊"}) {
      SCOPED_TRACE(std::string(c.name) + ", TZTS \"" + tzts + "\"");
      settings_.TZTS = Utf8ToGbk(tzts);
      Change("DELETE FROM BM_CKBM00");
      std::string rows = "CKBH00|CKMC00|FLAG00|ZT0000\n";
      if (c.state101) rows += std::string("101|内科一诊室|4|") + c.state101 + "\n";
      if (c.state102) rows += std::string("102|内科二诊室|4|") + c.state102 + "\n";
      his_.Rows("BM_CKBM00", rows);
      settings_.SFPDZT = c.sfpdzt;
      TFrmFZ& w = Open();
      EXPECT_EQ(w.Page().PageLimit, c.open ? 1 : 0);
      // -1 marks an unused place. The first place holds the doctor shown last, so a closed room
      // leaves it as it was when the window was made.
      EXPECT_EQ(w.Page().RecentDoctors[0], c.open ? "11" : "-1");
      EXPECT_EQ(U(w.Label2.Caption()), c.open ? "张三" : "");
      EXPECT_TRUE(w.Timer1.Enabled());  // the first refresh succeeded either way
      EXPECT_TRUE(TakeBoxes().empty());
      // A closed room's notice under the greeting, when the site wrote one.
      const std::string notice = !c.open && *tzts ? std::string("\r") + tzts : "";
      EXPECT_EQ(U(w.RichEdit1.Caption()), U(settings_.MRXS) + "\r祝您健康" + notice);
    }
  }
}

TEST_F(DisplayTest, TheClosedRoomsNoticeComesAndGoesWithTheRoomState) {
  settings_.TZTS = GBK("暂停接诊");
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Change("UPDATE BM_CKBM00 SET ZT0000='1' WHERE CKBH00=101");
  TFrmFZ& w = Open();
  const std::string greeting = U(settings_.MRXS) + "\r祝您健康";
  EXPECT_EQ(U(w.RichEdit1.Caption()), greeting + "\r暂停接诊");
  // Open again: the next refresh takes the notice away and finds the doctor.
  Change("UPDATE BM_CKBM00 SET ZT0000='0' WHERE CKBH00=101");
  // Calls the timer's handler directly and stops as soon as the change is noticed, with three
  // ticks as the limit. The test asks that the notice goes with the refresh that finds the doctor,
  // not at which tick that happens.
  for (int tick = 0; tick < 3 && w.Page().PageLimit == 0; ++tick) w.Timer1Timer();
  EXPECT_EQ(w.Page().PageLimit, 1);
  EXPECT_EQ(U(w.RichEdit1.Caption()), greeting);
  Change("UPDATE BM_CKBM00 SET ZT0000='2' WHERE CKBH00=101");
  for (int tick = 0; tick < 3 && w.Page().PageLimit != 0; ++tick) w.Timer1Timer();
  EXPECT_EQ(w.Page().PageLimit, 0);
  EXPECT_EQ(U(w.RichEdit1.Caption()), greeting + "\r暂停接诊");
}

TEST_F(DisplayTest, DoctorPageShowsRoomOfTheScheduleNameAndTitle) {
  settings_.ZSBH[0] = "101,102";
  Duty(12, 102);
  TFrmFZ& w = Open();
  // Two sources for a room name: the title was set once from the first consulting room of the
  // list, while Label1 takes the room of the schedule row, here the second in the list.
  EXPECT_EQ(U(w.Caption()), "内科一诊室(1)");  // the title keeps the room of Login
  EXPECT_EQ(U(w.Label1.Caption()), "内科二诊室");
  EXPECT_EQ(U(w.Label2.Caption()), "李四");
  EXPECT_EQ(U(w.Label3.Caption()), "主治医师");
  EXPECT_EQ(w.Page().PageLimit, 1);

  // A doctor kind without a row in BM_YSLB00 leaves the title empty.
  Change("DELETE FROM SF_YSGHHB");
  Duty(13, 101);
  // SendLEDS is one refresh without a turn of the page, so captions and PageLimit can be checked
  // without counting ticks. True means that every step went through.
  EXPECT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  EXPECT_EQ(U(w.Label2.Caption()), "王五");
  EXPECT_EQ(U(w.Label3.Caption()), "");
}

TEST_F(DisplayTest, DoctorsOnDutyTakeTurns) {
  for (int doctors : {2, 3}) {
    SCOPED_TRACE(doctors);
    Change("DELETE FROM SF_YSGHHB");
    for (int i = 0; i < doctors; ++i) Duty(11 + i, 101);
    settings_.ZSBH[0] = "101";
    TFrmFZ& w = Open();
    std::vector<std::string> seen{w.Page().RecentDoctors[0]};
    // The window's own refresh counts as the first, so this many more make two full rounds: with
    // three doctors, 1 + 5 = 6 entries.
    for (int i = 0; i < 2 * doctors - 1; ++i) {
      ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
      seen.push_back(w.Page().RecentDoctors[0]);
    }
    // Each doctor once per round, in the same order every round.
    std::set<std::string> first_round(seen.begin(), seen.begin() + doctors);
    EXPECT_EQ(first_round.size(), static_cast<std::size_t>(doctors));
    // Which doctor comes first is left open. Only the repeat matters: entry i and the entry one
    // round later must be the same doctor.
    for (int i = 0; i < doctors; ++i) EXPECT_EQ(seen[i], seen[i + doctors]);
    EXPECT_EQ(U(w.Label2.Caption()), DoctorName(seen.back()));
  }
}

TEST_F(DisplayTest, TheSameDoctorAgainKeepsThePageAsItIs) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  WritePhoto("731.bmp", TinyBmp());
  TFrmFZ& w = Open();
  ASSERT_EQ(U(w.Label2.Caption()), "张三");
  const std::string photo = w.Image1.PicturePath();
  EXPECT_FALSE(photo.empty());
  // Texts written by the first refresh are not written again, even when the HIS changed.
  w.Label2.SetCaption("marker");
  Change("UPDATE BM_YGBM00 SET ZWXM00='张三丰' WHERE YGBH00=11");
  // With the refresh of Open these are five, one for each place of RecentDoctors. The last check
  // can therefore ask for 11 in every place, which shows that a doctor who stays is still entered
  // each time.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  // The marker written over the name is still there, so the refreshes did not set the doctor's
  // texts again. A changed name in the HIS shows once another doctor has been on the page.
  EXPECT_EQ(w.Label2.Caption(), "marker");
  EXPECT_EQ(w.Image1.PicturePath(), photo);
  EXPECT_THAT(w.Page().RecentDoctors, ::testing::Each(std::string("11")));
}

TEST_F(DisplayTest, ScheduleWindowAndFilters) {
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    const char* date;
    const char* shown;  // XSPXS0
    // YCSJ counts half hours after the end of a schedule, the last minute included: with 3, an end
    // at 08:00 is still good at 09:30 and one at 07:59 is not. With 5 the limit is an end at
    // 07:00. Before the start it is less than an hour: 10:29:59 is found, 10:30:00 is not.
    const char* ycsj;
    const char* zsbh;
    bool found;
  };
  // The server clock is 09:30:00.
  const Case cases[] = {
      {"within the hours", "08:00:00", "12:00:00", "{today}", "1", "3", "101", true},
      {"ended 80 minutes ago", "06:00:00", "08:10:00", "{today}", "1", "3", "101", true},
      {"ended 90 minutes ago", "06:00:00", "08:00:00", "{today}", "1", "3", "101", true},
      {"ended 91 minutes ago", "06:00:00", "07:59:00", "{today}", "1", "3", "101", false},
      {"five half hours of grace", "06:00:00", "07:00:00", "{today}", "1", "5", "101", true},
      {"beyond five half hours", "06:00:00", "06:59:59", "{today}", "1", "5", "101", false},
      {"starts in 50 minutes", "10:20:00", "12:00:00", "{today}", "1", "3", "101", true},
      {"starts in 59:59", "10:29:59", "12:00:00", "{today}", "1", "3", "101", true},
      {"starts in an hour", "10:30:00", "12:00:00", "{today}", "1", "3", "101", false},
      {"not shown", "08:00:00", "12:00:00", "{today}", "0", "3", "101", false},
      {"shown when NULL", "08:00:00", "12:00:00", "{today}", "NULL", "3", "101", true},
      {"another day", "08:00:00", "12:00:00", "20240304", "1", "3", "101", false},
      {"another room", "08:00:00", "12:00:00", "{today}", "1", "3", "102", false},
      {"blank after the comma", "08:00:00", "12:00:00", "{today}", "1", "3", "102, 101", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves one schedule row for each case, so whether a doctor is found depends on that row
    // alone.
    Change("DELETE FROM SF_YSGHHB");
    Duty(11, 101, c.start, c.end, c.date, c.shown);
    settings_.YCSJ = c.ycsj;
    settings_.ZSBH[0] = c.zsbh;
    TFrmFZ& w = Open();
    EXPECT_EQ(w.Page().RecentDoctors[0], c.found ? "11" : "-1");
    EXPECT_EQ(w.Page().PageLimit, c.found ? 1 : 0);
    EXPECT_TRUE(TakeBoxes().empty());
  }
}

TEST_F(DisplayTest, EveryRoomOfAListWithBlanksCounts) {
  // Doctor and queue in the second room of "101, 102".
  settings_.ZSBH[0] = "101, 102";
  Duty(12, 102);
  Queue("P1", 12, 102, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  EXPECT_EQ(U(w.Label2.Caption()), "李四");
  // The stored A012 loses its letter and one leading zero and becomes 12, and a start of 08:30
  // falls into the morning.
  EXPECT_EQ(U(w.Label4.Caption()), "上午12号");
  EXPECT_EQ(w.Page().PageLimit, 2);
}

TEST_F(DisplayTest, PhotoBmpBeforeJpgAndNoneAfterADoctorWhoHadOne) {
  struct Case {
    const char* name;
    bool bmp, jpg;
    const char* expected;  // file name, "" for no photo
  };
  // BMP is tried before JPG. The last case writes neither file, and as the folder was removed at
  // the start of the round it also stands for a photo folder that does not exist.
  const Case cases[] = {
      {"both", true, true, "731.bmp"},
      {"only jpg", false, true, "731.jpg"},
      {"only bmp", true, false, "731.bmp"},
      {"neither", false, false, ""},
  };
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(photos_);
    if (c.bmp) WritePhoto("731.bmp", TinyBmp());
    if (c.jpg) WritePhoto("731.jpg", ReadTestJpeg());
    TFrmFZ& w = Open();
    EXPECT_EQ(w.Image1.PicturePath(), *c.expected ? settings_.BMPDIR + c.expected : "");
    // The picture is asked for besides its path, since a path alone would not tell whether the
    // file was decoded.
    EXPECT_EQ(w.Image1.GetPicture() != nullptr, *c.expected != 0);
  }

  // Doctor 12 has no photo: the photo of doctor 11 goes when the page changes to him.
  Duty(12, 101);
  WritePhoto("731.bmp", TinyBmp());
  TFrmFZ& w = Open();
  // Either doctor may be first, so the refresh is done twice below. In one of the two steps the
  // photo has to go and in the other it has to come back, whichever doctor started.
  const std::string first = w.Page().RecentDoctors[0];
  ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  ASSERT_NE(w.Page().RecentDoctors[0], first);
  EXPECT_EQ(w.Image1.PicturePath(),
            w.Page().RecentDoctors[0] == "11" ? settings_.BMPDIR + "731.bmp" : "");
  ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  EXPECT_EQ(w.Image1.PicturePath(),
            w.Page().RecentDoctors[0] == "11" ? settings_.BMPDIR + "731.bmp" : "");
}

TEST_F(DisplayTest, CardNumbersThatLeaveThePhotoFolderLoadNoPhoto) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  // Each of these files exists where the card number would lead.
  scratch_.Write("evil.bmp", TinyBmp());
  scratch_.Write("BMP/sub/x.bmp", TinyBmp());
#ifndef _WIN32
  scratch_.Write("BMP/C:x.bmp", TinyBmp());  // no file name holds a colon on Windows
#endif
  // This file lies inside the photo folder, yet its card number is refused as well: two dots in a
  // row are enough, wherever they stand.
  scratch_.Write("BMP/a..b.bmp", TinyBmp());
  for (const char* card : {"../evil", "..\\evil", "sub/x", "sub\\x", "C:x", "a..b"}) {
    SCOPED_TRACE(card);
    Change("UPDATE BM_YGBM00 SET XKH000='" + std::string(card) + "' WHERE YGBH00=11");
    TFrmFZ& w = Open();
    // The name shows that the doctor was found and the page filled. A refused card number costs
    // the photo and nothing else.
    EXPECT_EQ(U(w.Label2.Caption()), "张三");
    EXPECT_EQ(w.Image1.PicturePath(), "");
  }
  // A plain card number in the same folder loads.
  Change("UPDATE BM_YGBM00 SET XKH000='ab' WHERE YGBH00=11");
  WritePhoto("ab.bmp", TinyBmp());
  EXPECT_EQ(Open().Image1.PicturePath(), settings_.BMPDIR + "ab.bmp");
}

TEST_F(DisplayTest, CardNumbersWithControlBytesLoadNoPhoto) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  // Another doctor's photo, and files whose names hold the control bytes themselves.
  WritePhoto("D1002.jpg", ReadTestJpeg());
  WritePhoto("D1\t002.bmp", TinyBmp());
  // The literal is split because a hexadecimal escape takes all hex digits that follow it: written
  // in one piece, the zeros and the 2 of the name would be read as part of the escape.
  WritePhoto(
      "D1\x1f"
      "002.bmp",
      TinyBmp());
  struct Case {
    const char* name;
    const char* card;  // SQLite expression
  };
  // In the first case the bytes before the NUL are the name of an existing photo. Code that ended
  // the text at the NUL would show the picture of another doctor.
  for (const Case& c : {Case{"embedded NUL", "'D1002.jpg' || char(0) || 'Z'"},
                        Case{"tab", "'D1' || char(9) || '002'"},
                        Case{"unit separator", "'D1' || char(31) || '002'"}}) {
    SCOPED_TRACE(c.name);
    Change(std::string("UPDATE BM_YGBM00 SET XKH000=") + c.card + " WHERE YGBH00=11");
    TFrmFZ& w = Open();
    EXPECT_EQ(U(w.Label2.Caption()), "张三");
    EXPECT_EQ(w.Image1.PicturePath(), "");
    EXPECT_EQ(w.Image1.GetPicture(), nullptr);
  }
  // A refused card number is not a broken photo: no file is opened, so there is nothing to tell in
  // the log.
  EXPECT_EQ(photo_stream_.str(), "");
  // The other doctor's card still names his photo.
  Change("UPDATE BM_YGBM00 SET XKH000='D1002' WHERE YGBH00=11");
  EXPECT_EQ(Open().Image1.PicturePath(), settings_.BMPDIR + "D1002.jpg");
}

TEST_F(DisplayTest, AnUndecodablePhotoIsReportedOnceAndTheRefreshGoesOn) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Duty(12, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  Queue("P2", 12, 101, "4", "A013", "08:30:00", 2);
  WritePhoto("731.bmp", "BM this is no picture");
  // Takes ten bytes of the literal: it starts as a JPEG does and then holds no picture, so the
  // file is found and the decoding fails.
  WritePhoto("732.jpg", std::string("\xFF\xD8\xFF\xE0 broken", 10));
  TFrmFZ& w = Open();
  // Each round refreshes at least once, and the two doctors take turns, so both broken files are
  // met again and again.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
    EXPECT_EQ(w.Image1.GetPicture(), nullptr);
    EXPECT_EQ(w.Page().PageLimit, 2);  // the queue step ran
    Tick(w);                           // and the timer goes on
    EXPECT_TRUE(w.Timer1.Enabled());
  }
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_TRUE(app_.TakeMessageBoxes().empty());
  const std::string log = photo_stream_.str();
  // Two lines, one for each file, however many refreshes there were. No box is shown for either,
  // since a box would hold up the window until somebody closed it.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_THAT(log, HasSubstr("731.bmp"));
  EXPECT_THAT(log, HasSubstr("732.jpg"));
}

TEST_F(DisplayTest, PhotoProblemsGoToTheEventLogWithTimeAndWindowOnceUntilThePhotoShows) {
  // Two doctors in turn: each refresh loads the other one's photo.
  settings_.ZSBH[1] = "101";
  Duty(11, 101);
  Duty(12, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  Queue("P2", 12, 101, "4", "A013", "08:30:00", 2);
  WritePhoto("731.bmp", "BM this is no picture");
  WritePhoto("732.bmp", TinyBmp());
  const std::filesystem::path file = scratch_.Path() / "events.log";
  platform::EventLog::Options options;
  options.file = file;
  options.console = nullptr;
  platform::EventLog events(options);
  PhotoProblemLog problems(events);
  DisplayContext context = Context();
  context.photo_log = &problems;
  TFrmFZ& w = app_.CreateForm<TFrmFZ>(2, context);
  w.Show();
  const auto lines = [&] {
    // The log has to be flushed before its file is read back, so that the lines told so far are
    // counted.
    events.Flush();
    std::vector<std::string> all;
    std::istringstream in(test::ReadFile(file));
    for (std::string one; std::getline(in, one);) all.push_back(one);
    return all;
  };
  const auto refresh = [&](int times) {
    // The assertion ends this function and not the test, but it marks the test as failed all the
    // same.
    for (int i = 0; i < times; ++i) ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[1]));
  };
  const std::regex line(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d \[window 2\] photo .*731\.bmp not shown: .+)");
  // Broken: told once however often it is met.
  refresh(6);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(lines()[0], line)) << lines()[0];
  // Mended, it shows and nothing is told.
  WritePhoto("731.bmp", TinyBmp() + std::string(4, '\0'));
  bool shown = false;
  // With two doctors in turn, one of any two refreshes in a row shows card 731, so two are enough
  // to see the mended photo.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[1]));
    shown = shown || (w.Image1.PicturePath().find("731") != std::string::npos &&
                      w.Image1.GetPicture() != nullptr);
  }
  EXPECT_TRUE(shown);
  EXPECT_EQ(lines().size(), 1u);
  // Broken again: a new problem, told again, once.
  WritePhoto("731.bmp", "BM still no picture at all");
  refresh(6);
  // One line more than before. Showing the photo ended the first problem, so the second one is
  // told although file and window are the same.
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_TRUE(std::regex_match(lines()[1], line)) << lines()[1];
  EXPECT_EQ(photo_stream_.str(), "") << "nothing on the stream when there is an event log";
}

// ---------------------------------------------------------------------------------------------
// Queue rows

TEST_F(DisplayTest, OrdinaryModeOneCalledPatient) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  // Not today, another doctor, another room, another state: none of them count.
  Queue("P2", 11, 101, "4", "A013", "08:30:00", 2, "1", "20240304");
  // Each of the four rows around here differs from the called one in one respect: date, doctor,
  // room or state. A filter lost from the statement would bring in exactly one of them.
  Queue("P3", 12, 101, "4", "A014", "08:30:00", 3);
  Queue("P4", 11, 102, "4", "A015", "08:30:00", 4);
  Queue("P4", 11, 101, "0", "A016", "08:30:00", 5);
  TFrmFZ& w = Open();
  EXPECT_EQ(U(w.Label4.Caption()), "上午12号");
  EXPECT_EQ(U(w.Label6.Caption()), "赵一");
  EXPECT_EQ(U(w.Label5.Caption()), "请进");
  // PageLimit is the doctor page and one page for each queue row shown, so 2 means one row. Many
  // tests below read the number of rows from it.
  EXPECT_EQ(w.Page().PageLimit, 2);
}

// Names of a megabyte (a broken row) reach the labels cut to the bound, on a character: one
// ASCII byte and then double-byte characters up to it.
TEST_F(DisplayTest, NamesOfAMegabyteAreCutBeforeTheyAreLaidOut) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  // The SQL makes a text of 500000 letters and replaces each by a character of two GBK bytes,
  // which with the first letter comes to 1000001 bytes.
  Change(
      "UPDATE BM_YGBM00 SET ZWXM00='A' || replace(printf('%.*c', 500000, 'x'), 'x', '张') "
      "WHERE YGBH00=11");
  Change(
      "UPDATE BM_BRXXB0 SET BRXM00='B' || replace(printf('%.*c', 500000, 'x'), 'x', '赵') "
      "WHERE BRID00='P1'");
  TFrmFZ& w = Open();
  const auto repeated = [](const char* character, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += character;
    return text;
  };
  // The counts below rest on this bound. One ASCII byte and 49 characters of two bytes make 99; a
  // fiftieth would end at 101, and cutting at exactly 100 would split it.
  ASSERT_EQ(kMaxNameBytes, 100u);
  EXPECT_EQ(U(w.Label2.Caption()), "A" + repeated("张", 49));
  EXPECT_EQ(U(w.Label6.Caption()), "B" + repeated("赵", 49));
  EXPECT_EQ(U(w.Label5.Caption()), "请进");
}

TEST_F(DisplayTest, RoomHeadlineModeCarriesTheDoctorPrefixAfterAChange) {
  settings_.ZSBH[0] = "101,102";
  settings_.SFXSZS = "Y";
  Duty(11, 101);
  Duty(12, 102);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  Queue("P2", 12, 102, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  // The first doctor after the window is shown has no prefix.
  const std::string first = w.Page().RecentDoctors[0];
  // With nobody shown before there is no change of doctor to announce, so the headline is the room
  // alone.
  EXPECT_EQ(U(w.Label4.Caption()), RoomOf(first));
  ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  const std::string second = w.Page().RecentDoctors[0];
  ASSERT_NE(second, first);
  EXPECT_EQ(U(w.Label4.Caption()), DoctorName(second) + "-" + RoomOf(second));
  EXPECT_EQ(U(w.Label6.Caption()), "12号 " + PatientOf(second));
  EXPECT_EQ(U(w.Label5.Caption()), "请进");

  // The same doctor again: no prefix.
  Change("DELETE FROM SF_YSGHHB WHERE GHYSBH=" + first);
  // With the first doctor's schedule gone the second is found again. The prefix belongs to a
  // change of doctor, so the room stands alone once more.
  ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  EXPECT_EQ(U(w.Label4.Caption()), RoomOf(second));
}

TEST_F(DisplayTest, CombinedModeFourEntries) {
  settings_.ZSBH[0] = "101";
  settings_.SFXSZS = "YY";
  settings_.SFXSHZ = "Y";
  settings_.MAX = 4;  // MAX 3
  // The suffix is set to show that it stays away here: with queue rows the doctor's name stands
  // alone, and without rows it carries the suffix, as the next test shows.
  settings_.YSCH = G("医师");
  settings_.HZMC = G("请稍候");
  Duty(11, 101);
  Queue("P1", 11, 101, "1", "A011", "08:00:00", 1);
  Queue("P2", 11, 101, "4", "A012", "08:10:00", 2);
  Queue("P3", 11, 101, "0", "A013", "08:20:00", 3);
  Queue("P4", 11, 101, "0", "A014", "08:30:00", 4);
  TFrmFZ& w = Open();
  EXPECT_EQ(U(w.Label4.Caption()), "内科一诊室\r张三");
  // Three rows are read: 11 in consultation, 12 called and 13 waiting. A called row takes the line
  // from the one in consultation, so 11 does not appear, and 14 is beyond the bound.
  EXPECT_EQ(U(w.Label6.Caption()), "12 钱二\r      请进\r");
  EXPECT_EQ(U(w.Label5.Caption()), "13 \r    请稍候");
  EXPECT_EQ(w.Page().PageLimit, 2);
  // Rows of the combined mode never reach the second and third pages.
  EXPECT_EQ(w.Label7.Caption(), "");

  // In consultation shows when no called row follows it.
  Change("DELETE FROM SF_HZBR00 WHERE HZXHMC='A012'");
  ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  // Without the called row the three places go to 11, 13 and 14: the consultation shows in the
  // upper line and both waiting numbers below.
  EXPECT_EQ(U(w.Label6.Caption()), "11 就诊中\r");
  EXPECT_EQ(U(w.Label5.Caption()), "13 14 \r    请稍候");
}

TEST_F(DisplayTest, CombinedModeWithoutRows) {
  settings_.ZSBH[0] = "101";
  settings_.SFXSZS = "YY";
  settings_.YSCH = G("医师");
  Duty(11, 101);
  TFrmFZ& w = Open();
  // No row to show, so the limit is 1 and the two lower labels are empty. The headline is still
  // filled, because page 2 can be on screen when the last row goes.
  EXPECT_EQ(U(w.Label4.Caption()), "内科一诊室\r张三医师");
  EXPECT_EQ(w.Label6.Caption(), "");
  EXPECT_EQ(w.Label5.Caption(), "");
  EXPECT_EQ(w.Page().PageLimit, 1);
}

// ---- patient names as XMXS says

// Patients 王秀兰 (called, A012), 欧阳娜娜 and 李 (waiting, A013 and A014) of doctor 11 in 101.
class PatientNameTest : public DisplayTest {
 protected:
  // Runs after the constructor of DisplayTest, so the connection is up and the four patients are
  // there. The three new ones differ in the length of their names: three, four and one character.
  PatientNameTest() {
    settings_.ZSBH[0] = "101";
    settings_.SFXSHZ = "Y";
    his_.Rows("BM_BRXXB0", "BRID00|BRXM00\nP5|欧阳娜娜\nP6|王秀兰\nP7|李");
    Duty(11, 101);
    Queue("P6", 11, 101, "4", "A012", "08:30:00", 1);
    Queue("P5", 11, 101, "0", "A013", "08:40:00", 2);
    Queue("P7", 11, 101, "0", "A014", "08:50:00", 3);
  }
  // Every caption of the window's labels, UTF-8, one after the other.
  static std::string AllCaptions(TFrmFZ& w) {
    std::string all;
    for (ui::Label* l : {&w.Label1, &w.Label2, &w.Label3, &w.Label4, &w.Label5, &w.Label6,
                         &w.Label7, &w.Label8, &w.Label9, &w.Label11, &w.Label12, &w.Label13}) {
      // The bar after each caption keeps the end of one and the start of the next from forming a
      // text that is on no label.
      all += U(l->Caption()) + "|";
    }
    return all;
  }
  // No hidden character of the three names is anywhere on the window.
  static void ExpectNoneOf(TFrmFZ& w, const std::vector<std::string>& hidden) {
    const std::string all = AllCaptions(w);
    for (const std::string& h : hidden) EXPECT_THAT(all, ::testing::Not(HasSubstr(h))) << h;
  }
};

struct NameCase {
  const char* xmxs;
  std::array<const char*, 3> names;  // 王秀兰, 欧阳娜娜, 李 as shown
  // For 1 the third entry is the doubled character and not the single one, because the last
  // character of that name does show.
  std::vector<std::string> hidden;   // characters that must not show
};
// 1 keeps the first and last character, 2 the first, 3 none, with a star for each hidden one. A
// name of one character shows whole under 1 and 2, as it is its own first character.
const NameCase kNameCases[] = {
    {"0", {"王秀兰", "欧阳娜娜", "李"}, {}},
    {"1", {"王*兰", "欧**娜", "李"}, {"秀", "阳", "娜娜"}},
    {"2", {"王**", "欧***", "李"}, {"秀", "兰", "阳", "娜"}},
    {"3", {"", "", ""}, {"王", "秀", "兰", "欧", "阳", "娜", "李"}},
};

TEST_F(PatientNameTest, RowModesShowTheNameOfEachRowAsXmxsSays) {
  for (const char* show : {"N", "Y"}) {
    settings_.SFXSZS = show;
    // Row `no` showing `name`: in "N" the period and number head the name; in "Y" the room
    // heads the number and the name, the number alone when no name shows.
    auto row = [&](const std::string& no, const std::string& name, const char* status) {
      // Builds the expected row for either mode, so one table of names serves both. With an empty
      // name the second mode must also drop the blank after the number.
      if (std::string(show) == "N")
        return std::array<std::string, 3>{"上午" + no + "号", name, status};
      return std::array<std::string, 3>{"内科一诊室", name.empty() ? no + "号" : no + "号 " + name,
                                        status};
    };
    for (const NameCase& c : kNameCases) {
      SCOPED_TRACE(std::string(show) + " " + c.xmxs);
      settings_.XMXS = c.xmxs;
      // A new window for each case, so no caption can be left over from a case that showed more of
      // the name.
      TFrmFZ& w = Open();
      EXPECT_EQ(Row(w, 1), row("12", c.names[0], "请进"));
      EXPECT_EQ(Row(w, 2), row("13", c.names[1], "请稍候"));
      EXPECT_EQ(Row(w, 3), row("14", c.names[2], "请稍候"));
      EXPECT_EQ(w.Page().PageLimit, 4);
      // Looks through every label and not just the three rows, so a hidden part of a name cannot
      // turn up in another place either.
      ExpectNoneOf(w, c.hidden);
    }
  }
}

TEST_F(PatientNameTest, CombinedModeShowsTheCalledNameAsXmxsSays) {
  settings_.SFXSZS = "YY";
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.xmxs);
    settings_.XMXS = c.xmxs;
    TFrmFZ& w = Open();
    // Without a name the number stands alone, with no blank after it.
    const std::string called = *c.names[0] ? std::string("12 ") + c.names[0] : "12";
    EXPECT_EQ(U(w.Label4.Caption()), "内科一诊室\r张三");
    EXPECT_EQ(U(w.Label6.Caption()), called + "\r      请进\r");
    EXPECT_EQ(U(w.Label5.Caption()), "13 14 \r    请稍候");
    ExpectNoneOf(w, c.hidden);
  }
  // A two-character name called in.
  Change("UPDATE SF_HZBR00 SET BRID00='P1' WHERE HZXHMC='A012'");
  settings_.XMXS = "1";
  // A name of two characters has no inner part. The last one is hidden then, since showing both
  // ends would show the whole name.
  EXPECT_EQ(U(Open().Label6.Caption()), "12 赵*\r      请进\r");
}

TEST_F(DisplayTest, OrdinaryModeRowsInOrderWithWaitingPatients) {
  settings_.ZSBH[0] = "101";
  settings_.SFXSHZ = "Y";
  Duty(11, 101);
  Queue("P1", 11, 101, "0", "A020", "13:00:00", 5);
  Queue("P2", 11, 101, "0", "A013", "15:00:00", 3);
  Queue("P3", 11, 101, "4", "A030", "18:00:00", 9);
  Queue("P4", 11, 101, "1", "A011", "08:00:00", 1);  // in consultation: not listed here
  TFrmFZ& w = Open();
  // The called patient comes first although his order of 9 is the highest. The waiting ones follow
  // by order, 3 before 5, and not by their times of 15:00 and 13:00.
  EXPECT_EQ(Row(w, 1), (std::array<std::string, 3>{"夜诊30号", "孙三", "请进"}));
  EXPECT_EQ(Row(w, 2), (std::array<std::string, 3>{"下午13号", "钱二", "请稍候"}));
  EXPECT_EQ(Row(w, 3), (std::array<std::string, 3>{"午间20号", "赵一", "请稍候"}));
  EXPECT_EQ(w.Page().PageLimit, 4);

  // Without waiting patients only the called one is left; the other pages keep their texts.
  settings_.SFXSHZ = "0";
  ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  EXPECT_EQ(w.Page().PageLimit, 2);
  EXPECT_EQ(Row(w, 1), (std::array<std::string, 3>{"夜诊30号", "孙三", "请进"}));
  // A row that is gone does not clear its labels. That does no harm to what is shown, as PageLimit
  // is 2 and the rotation does not reach that page.
  EXPECT_EQ(Row(w, 2), (std::array<std::string, 3>{"下午13号", "钱二", "请稍候"}));
}

// Each period starts at its first time and ends one second before the next. Night goes past
// midnight, so it holds both 23:59:59 and 04:59:59, and an empty time falls into it as well.
TEST_F(DisplayTest, PeriodNamesAtTheirBoundaries) {
  const std::pair<const char*, const char*> cases[] = {
      {"04:59:59", "夜诊"}, {"05:00:00", "上午"}, {"11:59:59", "上午"}, {"12:00:00", "午间"},
      {"14:29:59", "午间"}, {"14:30:00", "下午"}, {"17:29:59", "下午"}, {"17:30:00", "夜诊"},
      {"23:59:59", "夜诊"}, {"", "夜诊"},
  };
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  for (auto [time, period] : cases) {
    // Without a WHERE, as the queue has one row. The doctor stays the same, so this also shows
    // that queue texts are written at each refresh, unlike those of the doctor.
    Change(std::string("UPDATE SF_HZBR00 SET HZQSSJ='") + time + "'");
    ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
    EXPECT_EQ(U(w.Label4.Caption()), std::string(period) + "12号") << time;
  }
}

TEST_F(DisplayTest, QueueNumberForms) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"A012", "1", "12"}, {"A123", "1", "123"},  {"A001", "1", "01"},
      {"B5", "1", "5"},    {"A012", "2", "A012"}, {"A012", "NULL", "12"},
  };
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  for (auto [stored, kind, shown] : cases) {
    SCOPED_TRACE(stored);
    // NULL has to stand in the statement without quotes, or the row would hold the word and not an
    // empty field.
    Change(std::string("UPDATE SF_HZBR00 SET HZXHMC='") + stored +
           "', HZLB00=" + (std::string(kind) == "NULL" ? "NULL" : "'" + std::string(kind) + "'"));
    ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
    EXPECT_EQ(U(w.Label4.Caption()), "上午" + std::string(shown) + "号");
  }
}

TEST_F(DisplayTest, FullTileModeShrinksLongHeadlinesAndStatuses) {
  struct Case {
    const char* number;  // stored with HZLB00 '2', shown as stored
    const char* jzmc;
    // Lengths count GBK bytes, two for each Chinese character. A headline of up to 10 bytes gets
    // 95 and one of 11 gets 80; for a status the step lies between 8 and 9 bytes. The layout alone
    // would give 100.
    int headline, status;
  };
  const Case cases[] = {
      {"12", "请进", 95, 95},          // 上午12号: 8 bytes
      {"A012", "请进诊室", 95, 95},    // 10 bytes; 8 bytes
      {"A0123", "请进诊室A", 80, 80},  // 11 bytes; 9 bytes
  };
  settings_.MODE = "1";
  settings_.FBLX = 1920;
  settings_.FBLY = 1080;
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "x", "08:30:00", 1, "2");
  Queue("P2", 11, 101, "0", "A013", "08:40:00", 2);
  settings_.SFXSHZ = "Y";
  settings_.HZMC = G("请稍候");
  TFrmFZ& w = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Change(std::string("UPDATE SF_HZBR00 SET HZXHMC='") + c.number + "' WHERE BRID00='P1'");
    settings_.JZMC = G(c.jzmc);
    // The sizes are set anew at each refresh with the texts, so a shorter text after a long one
    // would get its larger size back.
    ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
    EXPECT_EQ(w.Label4.GetFont().size, c.headline);
    EXPECT_EQ(w.Label5.GetFont().size, c.status);
    EXPECT_EQ(w.Label6.GetFont().size, 100);  // the detail keeps its size
    EXPECT_EQ(w.Label7.GetFont().size, 95);   // 上午13号
    EXPECT_EQ(w.Label9.GetFont().size, 95);   // 请稍候: 6 bytes
  }
  // Other modes keep the sizes of the layout.
  settings_.MODE = "0";
  TFrmFZ& quarter = Open();
  EXPECT_EQ(quarter.Label4.GetFont().size, 60);
  EXPECT_EQ(quarter.Label5.GetFont().size, 60);
}

TEST_F(DisplayTest, RowBoundFromMax) {
  settings_.ZSBH[0] = "101";
  settings_.SFXSHZ = "Y";
  Duty(11, 101);
  for (int i = 1; i <= 5; ++i) {
    // Five rows, one more than any bound needs. The patients repeat, since the fixture has four:
    // row 5 is P2 again, as row 1 is.
    Queue("P" + std::to_string(i % 4 + 1), 11, 101, "0", "A01" + std::to_string(i), "08:30:00", i);
  }
  for (auto [max, limit] : {std::pair{1, 1}, {2, 2}, {3, 3}, {4, 4}}) {
    settings_.MAX = max;
    // The record holds MAX as one more than the rows, so it equals the limit: the doctor page and
    // MAX - 1 rows. A stored 1 leaves the doctor page alone.
    EXPECT_EQ(Open().Page().PageLimit, limit) << "stored MAX " << max;
  }
  settings_.SFXSZS = "YY";
  settings_.MAX = 1;
  // The combined mode puts its rows on one page, so here the question is whether there is any row
  // at all: none with a stored 1, some with 2.
  EXPECT_EQ(Open().Page().PageLimit, 1);
  settings_.MAX = 2;
  EXPECT_EQ(Open().Page().PageLimit, 2);
}

// ---------------------------------------------------------------------------------------------
// Page rotation

TEST_F(DisplayTest, OrdinaryRotationThroughTheQueuePages) {
  settings_.ZSBH[0] = "101";
  settings_.SFXSHZ = "Y";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  Queue("P2", 11, 101, "0", "A013", "08:40:00", 2);
  TFrmFZ& w = Open();
  ASSERT_EQ(w.Page().PageLimit, 3);
  // The first refresh has set the limit, but the greeting stays until a tick chooses a page.
  EXPECT_EQ(DockedPage(w), 0);
  std::vector<int> pages;
  for (int i = 0; i < 7; ++i) {
    pages.push_back(Tick(w));
    EXPECT_EQ(DockedPage(w), pages.back());
    EXPECT_EQ(w.Page().ShownPage, pages.back());
  }
  EXPECT_THAT(pages, ElementsAre(1, 2, 3, 1, 2, 3, 1));

  // A third row: PageLimit 4 from the next refresh on.
  Queue("P3", 11, 101, "0", "A014", "08:50:00", 3);
  pages.clear();
  for (int i = 0; i < 6; ++i) pages.push_back(Tick(w));
  // The new row is not seen on the ticks to pages 2 and 3, so page 3 is still the last and leads
  // back to 1. The refresh of that tick finds three rows, and the round after it goes on to page
  // 4.
  EXPECT_THAT(pages, ElementsAre(2, 3, 1, 2, 3, 4));
  EXPECT_EQ(Tick(w), 1);
}

TEST_F(DisplayTest, DoctorWithoutRowsStaysOnItsPageWithoutRedocking) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  TFrmFZ& w = Open();
  ASSERT_EQ(w.Page().PageLimit, 1);
  EXPECT_EQ(Tick(w), 1);
  const uint64_t repaints = w.RepaintRequests();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Tick(w), 1);
  // Choosing the page that is already docked must not touch the panels, or a window with one page
  // would flicker at every tick.
  EXPECT_EQ(w.RepaintRequests(), repaints);
  EXPECT_EQ(w.Panel1.GetAlign(), ui::Align::kClient);
}

TEST_F(DisplayTest, CombinedRotationStaysOnTheFirstQueuePage) {
  settings_.ZSBH[0] = "101";
  settings_.SFXSZS = "YY";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  ASSERT_EQ(w.Page().PageLimit, 2);
  std::vector<int> pages;
  for (int i = 0; i < 4; ++i) pages.push_back(Tick(w));
  // The doctor page shows once. From page 2 the next would be 3, which is over the limit of 2, and
  // this mode goes back to page 2 and not to 1, as the doctor's name stands in its headline.
  EXPECT_THAT(pages, ElementsAre(1, 2, 2, 2));
  // No rows any more: PageLimit 1 while on page 2; page 3 overflows and lands on page 2.
  Change("DELETE FROM SF_HZBR00");
  // The page is chosen with the old limit of 2, and then the refresh of this tick finds no rows
  // and sets the limit to 1.
  EXPECT_EQ(Tick(w), 2);
  EXPECT_EQ(w.Page().PageLimit, 1);
  EXPECT_EQ(Tick(w), 2);
  EXPECT_EQ(U(w.Label4.Caption()), "内科一诊室\r张三");
  // The doctor leaves: page 2 is shown once more, then the greeting.
  Change("DELETE FROM SF_YSGHHB");
  // The same delay: the choice still sees a limit of 1, and the refresh after it finds no doctor
  // and sets 0. The next tick then goes to the greeting.
  EXPECT_EQ(Tick(w), 2);
  EXPECT_EQ(w.Page().PageLimit, 0);
  EXPECT_EQ(Tick(w), 0);
  EXPECT_EQ(DockedPage(w), 0);
}

TEST_F(DisplayTest, GreetingAndDoctorPageChangeOneTickLate) {
  settings_.ZSBH[0] = "101";
  TFrmFZ& w = Open();
  EXPECT_EQ(Tick(w), 0);
  EXPECT_EQ(Tick(w), 0);
  Duty(11, 101);
  EXPECT_EQ(Tick(w), 0);  // this refresh finds the doctor
  // Limit and page are apart for one tick: the doctor is known and his page filled, while the
  // greeting is still docked.
  EXPECT_EQ(w.Page().PageLimit, 1);
  EXPECT_EQ(DockedPage(w), 0);
  EXPECT_EQ(Tick(w), 1);
  EXPECT_EQ(DockedPage(w), 1);
  // Rooms closed: the doctor page shows once more.
  Change("UPDATE BM_CKBM00 SET ZT0000='1'");
  EXPECT_EQ(Tick(w), 1);
  EXPECT_EQ(w.Page().PageLimit, 0);
  EXPECT_EQ(DockedPage(w), 1);
  EXPECT_EQ(Tick(w), 0);
  EXPECT_EQ(DockedPage(w), 0);
  EXPECT_EQ(w.Page().ShownPage, 0);
}

TEST_F(DisplayTest, BorderAndFrameOnEveryTick) {
  struct Case {
    const char* mode;
    const char* fblauto;
    ui::BorderStyle border;
    bool frames;
  };
  for (const Case& c : {Case{"0", "Y", ui::BorderStyle::kNone, true},
                        Case{"0", "N", ui::BorderStyle::kSingle, true},
                        Case{"1", "Y", ui::BorderStyle::kNone, false},
                        Case{"1", "y", ui::BorderStyle::kSingle, false}}) {
    SCOPED_TRACE(std::string(c.mode) + c.fblauto);
    settings_.MODE = c.mode;
    settings_.FBLAUTO = c.fblauto;
    frames_.clear();
    TFrmFZ& w = Open();
    // Taken while the window still has its designed border. Giving up the border on a tick must
    // leave the outer place and size as they are.
    const ui::Rect outer = w.Bounds();
    Tick(w);
    Tick(w);
    EXPECT_EQ(w.GetBorderStyle(), c.border);
    EXPECT_EQ(w.Bounds(), outer);
    // One frame for each of the two ticks in quarter mode and none in the full tiles. 255 is red,
    // the lowest byte of the colour number.
    const std::vector<ui::Color> expected_frames(c.frames ? 2 : 0, 255);
    EXPECT_EQ(frames_, expected_frames);
  }
}

TEST_F(DisplayTest, ATickWhoseRefreshFailsEnablesTheTimerAgain) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  // The patients' table is used by the queue statement, so the doctor step still succeeds and the
  // failure comes in the middle of the refresh.
  Change("DROP TABLE BM_BRXXB0");
  // Starts as true, the wrong answer, so the check below also fails if no box was shown at all.
  bool timer_on_during_box = true;
  on_box_ = [&] { timer_on_during_box = w.Timer1.Enabled(); };
  EXPECT_EQ(Tick(w), 1);
  EXPECT_FALSE(timer_on_during_box);  // no second tick of this window while a box is open
  EXPECT_TRUE(w.Timer1.Enabled());
  // One box for the error and one for the statement.
  EXPECT_EQ(TakeBoxes().size(), 2u);
  // The last good pages (the doctor and one queue page) keep turning.
  EXPECT_EQ(w.Page().PageLimit, 2);
  EXPECT_EQ(Tick(w), 2);
  EXPECT_EQ(Tick(w), 1);
  EXPECT_TRUE(TakeBoxes().empty()) << "one box pair per outage";
}

TEST_F(DisplayTest, AnErrorEscapingTheTickIsShownAndTheTimerGoesOn) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  TFrmFZ& w = Open();
  Change("DROP TABLE SF_HZBR00");
  // Throws out of the error box itself, which leaves no handler in the refresh to deal with it.
  // The timer has to be switched on again on this way out too.
  on_box_ = [] { throw Error("box failed"); };
  EXPECT_TRUE(w.Timer1.Fire());
  auto shown = app_.TakeMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  // The full stop is added by the application when it shows an exception. These boxes are apart
  // from those of the context.
  EXPECT_EQ(shown[0].text, "box failed.");
  EXPECT_EQ(shown[0].icon, ui::MessageIcon::kError);
  EXPECT_TRUE(w.Timer1.Enabled());
}

TEST_F(DisplayTest, ClosingStopsTheTimerAlsoDuringABoxOfATick) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  // The first window made is the main one, and closing it would end the program. The windows
  // closed below are therefore the second and third.
  Open();  // the main window
  TFrmFZ& w = Open(2);
  w.Close();
  EXPECT_FALSE(w.Timer1.Enabled());
  EXPECT_FALSE(w.Timer1.Fire());

  settings_.ZSBH[2] = "101";
  TFrmFZ& v = Open(3);
  Change("DROP TABLE SF_HZBR00");
  on_box_ = [&] {
    // The refresh shows two boxes, and this runs for each of them. The check keeps the second from
    // closing a window that is closed already.
    if (v.Visible()) v.Close();
  };
  EXPECT_TRUE(v.Timer1.Fire());
  EXPECT_EQ(TakeBoxes().size(), 2u);
  EXPECT_FALSE(v.Visible());
  // The tick goes on after its window was closed, and a tick ends by enabling the timer. It has to
  // notice the close, or a hidden window would go on refreshing.
  EXPECT_FALSE(v.Timer1.Enabled());
  EXPECT_FALSE(app_.Terminated());
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(DisplayTest, RoomNameFailuresStopTheWindowAndTheProgram) {
  struct Case {
    const char* name;
    std::string zsbh;
    const char* sql;  // run before the window is made
    // The full text after the fixed message, or empty when it comes from the engine. Then only the
    // name of the table is looked for.
    std::string error;
  };
  const Case cases[] = {
      {"not a number", "101,abc", "", "'abc' is not a valid integer value"},
      {"statement text", "1) or 1=1 --", "", "'1) or 1=1 --' is not a valid integer value"},
      {"empty item", "101,,102", "", "'' is not a valid integer value"},
      {"database error", "101", "DROP TABLE BM_CKBM00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.sql) Change(c.sql);
    settings_.ZSBH[0] = G(c.zsbh);
    settings_.INTERVAL = 7000;
    // An application of its own for each case, because the failure ends the program and the next
    // case has to start with one that still runs.
    ui::Application app;
    TFrmFZ& w = app.CreateForm<TFrmFZ>(1, Context());
    auto boxes = TakeBoxes();
    // The first box tells what is wrong with the room list, the second that the program stops.
    // Their order is part of the test.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_THAT(boxes[0], StartsWith("找不到该诊室，请重新设置！"));
    if (c.error.empty()) {
      EXPECT_THAT(boxes[0], HasSubstr("BM_CKBM00"));
    } else {
      EXPECT_EQ(boxes[0], "找不到该诊室，请重新设置！" + c.error);
    }
    EXPECT_EQ(boxes[1],
              "数据库连接失败！请核对：\r1、login.ini是否正确设置？\r2、网络是否正常？\r\r请确保全"
              "部正确，再重新运行!");
    EXPECT_TRUE(app.Terminated());
    EXPECT_FALSE(w.Timer1.Enabled());
    // The interval has been set although the timer is off, so it is set before the rooms are
    // looked up. The title is still the designed one, and the call texts have not been asked for.
    EXPECT_EQ(w.Timer1.Interval(), 7000);
    EXPECT_EQ(U(w.Caption()), "分诊显示系统");
    EXPECT_EQ(w.Label1.Caption(), "");
    EXPECT_EQ(settings_.JZMC, "");
    EXPECT_THAT(query_.Text(), ::testing::Not(HasSubstr("1=1")));
  }
}

TEST_F(DisplayTest, RoomStateFailures) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  TFrmFZ& w = Open();
  ASSERT_EQ(w.Page().PageLimit, 1);
  struct Case {
    const char* name;
    const char* zsbh;
    const char* sfpdzt;
    const char* error;
  };
  const Case cases[] = {
      {"bad number", "101,x", "Y", "'x' is not a valid integer value"},
      {"statement text", "101) or (1=1", "Y", "'101) or (1=1' is not a valid integer value"},
      {"reported with the state ignored", "101;drop table BM_CKBM00", "N",
       "'101;drop table BM_CKBM00' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.SFPDZT = c.sfpdzt;
    // The list is given to the refresh directly, so the window could be made with a good one:
    // these failures happen while it runs, not at login.
    EXPECT_FALSE(w.SendLEDS(c.zsbh));
    EXPECT_THAT(TakeBoxes(), ElementsAre(std::string("无法打开表BM_CKBM00!") + c.error));
    // A failure in the first step changes nothing: the pages found before keep their limit.
    EXPECT_EQ(w.Page().PageLimit, 1);
    EXPECT_THAT(query_.Text(), ::testing::Not(HasSubstr("1=1")));
    EXPECT_THAT(query_.Text(), ::testing::Not(HasSubstr("drop")));
  }
  Change("DROP TABLE BM_CKBM00");
  EXPECT_FALSE(w.SendLEDS("101"));
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_THAT(boxes[0], StartsWith("无法打开表BM_CKBM00!"));
  // The engine's own words are not fixed here; the test asks only that something follows the
  // message.
  EXPECT_GT(boxes[0].size(), std::string("无法打开表BM_CKBM00!").size());
  EXPECT_EQ(w.Page().PageLimit, 1);
  EXPECT_EQ(w.Page().RecentDoctors[0], "11");
}

TEST_F(DisplayTest, DoctorFailuresShowTheErrorThenTheStatement) {
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  ASSERT_EQ(w.Page().PageLimit, 2);
  // The text the second box has to show, taken from the catalogue and not from the query, which
  // holds another statement by then.
  const std::string statement = Joined("FZ_DOCTOR_ON_DUTY");
  // While the first box is open another window puts its own statement into the query.
  on_box_ = [&] { query_.SetSql({"select 1 from dual"}); };
  struct Case {
    const char* name;
    const char* ycsj;
    const char* sql;
    const char* error;  // "" for the engine's text
  };
  const Case cases[] = {
      {"YCSJ not a number", "3x", "", "'3x' is not a valid integer value"},
      {"database error", "3", "DROP TABLE BM_YSLB00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.YCSJ = c.ycsj;
    if (*c.sql) Change(c.sql);
    // A mark on the page: the step has to fail before it writes any of the doctor's texts.
    w.Label2.SetCaption("kept");
    EXPECT_FALSE(w.SendLEDS(settings_.ZSBH[0]));
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_THAT(boxes[0], StartsWith("无法获取医生信息，请查看医生排班是否正确!"));
    if (*c.error) {
      EXPECT_EQ(boxes[0], std::string("无法获取医生信息，请查看医生排班是否正确!") + c.error);
    } else {
      EXPECT_THAT(boxes[0], HasSubstr("BM_YSLB00"));
    }
    EXPECT_EQ(boxes[1], U(statement));
    EXPECT_EQ(w.Page().PageLimit, 2);
    EXPECT_EQ(w.Page().RecentDoctors[0], "11");
    // The place behind the first is still unused, so a refresh that fails here does not count as a
    // turn of the same doctor.
    EXPECT_EQ(w.Page().RecentDoctors[1], "-1");
    EXPECT_EQ(w.Label2.Caption(), "kept");
  }
}

TEST_F(DisplayTest, QueueFailureShowsTheErrorThenTheStatementAndLimitsToTheDoctorPage) {
  settings_.ZSBH[0] = "101,102";
  Duty(11, 101);
  Duty(12, 102);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  Queue("P1", 12, 102, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  const std::string first = w.Page().RecentDoctors[0];
  ASSERT_EQ(w.Page().PageLimit, 2);
  // The bound on the rows is the one value that is written into the text of this statement, so it
  // is filled in here in the same way. Doctor and room are not in it.
  const db::Substitution bound[] = {{"MAX", settings_.MAX}};
  const std::string statement = Joined("FZ_QUEUE_CALLED", bound);
  on_box_ = [&] { query_.SetSql({"select 1 from dual"}); };
  Change("DROP TABLE BM_BRXXB0");
  EXPECT_FALSE(w.SendLEDS(settings_.ZSBH[0]));
  auto boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_THAT(boxes[0], StartsWith("无法获取病人候诊信息，请查看设置是否正确!"));
  EXPECT_THAT(boxes[0], HasSubstr("BM_BRXXB0"));
  EXPECT_EQ(boxes[1], U(statement));
  // The page of the new doctor is filled, but his rows are unknown and the labels still hold those
  // of the doctor before, so only the doctor page may show.
  EXPECT_EQ(w.Page().PageLimit, 1);
  // The doctor step had finished: the next doctor is on the page and in RecentDoctors.
  EXPECT_NE(w.Page().RecentDoctors[0], first);
  EXPECT_EQ(w.Page().RecentDoctors[1], first);
  EXPECT_EQ(U(w.Label2.Caption()), DoctorName(w.Page().RecentDoctors[0]));
}

TEST_F(DisplayTest, ADoctorNumberThatIsNoIntegerIsReportedEachRefreshAndNeverKept) {
  settings_.ZSBH[0] = "101";
  his_.Rows("BM_YGBM00", R"(
    YGBH00      | XKH000 | ZWXM00 | YSLB00 | CZBZ00
    99999999999 | 739    | 王六   | ZZ     | 1
  )");
  Duty(11, 101);
  // The number is too large for an int, so it cannot be given to Duty. The row is made with doctor
  // 11 and changed afterwards.
  Change("UPDATE SF_YSGHHB SET GHYSBH=99999999999");
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  const db::Substitution bound[] = {{"MAX", settings_.MAX}};
  const std::string statement = U(Joined("FZ_QUEUE_CALLED", bound));
  // The first refresh runs in here and fails in the queue step, so two boxes are waiting when the
  // loop starts. That is why the loop refreshes only from its second round on.
  TFrmFZ& w = Open();
  for (int refresh = 0; refresh < 3; ++refresh) {
    SCOPED_TRACE(refresh);
    if (refresh > 0) {
      EXPECT_FALSE(w.SendLEDS(settings_.ZSBH[0]));
    }
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(
        boxes[0],
        "无法获取病人候诊信息，请查看设置是否正确!'99999999999' is not a valid integer value");
    if (refresh == 0) {
      // The window's own refresh: the box shows the statement's first lines, cut.
      EXPECT_THAT(boxes[1], StartsWith(statement.substr(0, statement.find('\n') + 1)));
      EXPECT_THAT(boxes[1], EndsWith("……"));
      // The cut text with its dots is still shorter than the statement, so whole lines were left
      // out, while the later refreshes show all of it.
      EXPECT_LT(boxes[1].size(), statement.size());
    } else {
      EXPECT_EQ(boxes[1], statement);
    }
    EXPECT_EQ(U(w.Label2.Caption()), "王六");
    EXPECT_EQ(w.Page().PageLimit, 1);
    // If the number were kept, it would be handed on at the next refresh as a doctor already
    // shown. Every place stays at -1, so each refresh starts as the first did and reports the same
    // error.
    for (const std::string& kept : w.Page().RecentDoctors) EXPECT_EQ(kept, "-1");
  }

  // Another doctor on duty once that schedule is gone.
  Change("DELETE FROM SF_YSGHHB");
  Duty(11, 101);
  ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(U(w.Label2.Caption()), "张三");
  EXPECT_EQ(w.Page().PageLimit, 2);

  // The mended row takes its turn with him.
  Change("UPDATE BM_YGBM00 SET YGBH00=14 WHERE YGBH00=99999999999");
  Duty(14, 101);
  std::vector<std::string> shown;
  for (int refresh = 0; refresh < 4; ++refresh) {
    ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
    shown.push_back(w.Page().RecentDoctors[0]);
  }
  // Doctor 11 was the last one shown, so 14 comes first, and then the two alternate.
  EXPECT_THAT(shown, ElementsAre("14", "11", "14", "11"));
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_F(DisplayTest, ARoomListOfAnyLengthFindsItsLastRoom) {
  // 300 rooms the HIS does not know before the one that has a name, a doctor and a queue.
  std::string zsbh;
  // 201 to 500 gives 300 numbers, each with a comma, so the known room can be put straight after
  // them.
  for (int room = 201; room <= 500; ++room) zsbh += std::to_string(room) + ",";
  settings_.ZSBH[0] = zsbh + "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  for (test::HisEngine engine : {test::HisEngine::kEmbedded, test::HisEngine::kOdbc}) {
    SCOPED_TRACE(test::HisEngineName(engine));
    // The embedded pass has run by then; only the ODBC one is left out under Wine.
    TRIAGE_SKIP_ODBC_UNDER_WINE(engine);
    // The HIS keeps its rows while the connection is changed, so both engines have to find the
    // same doctor and patient. The window is made after the change and logs in through the new
    // connection.
    Reconnect(engine);
    TFrmFZ& w = Open();
    EXPECT_EQ(U(w.Caption()), "内科一诊室(1)");
    EXPECT_EQ(U(w.Label2.Caption()), "张三");
    EXPECT_EQ(Row(w, 1), (std::array<std::string, 3>{"上午12号", "赵一", "请进"}));
    EXPECT_EQ(w.Page().PageLimit, 2);
    EXPECT_TRUE(TakeBoxes().empty());
    // The room state reads the last room too: closed, the window shows no doctor.
    Change("UPDATE BM_CKBM00 SET ZT0000='2' WHERE CKBH00=101");
    ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
    EXPECT_EQ(w.Page().PageLimit, 0);
    Change("UPDATE BM_CKBM00 SET ZT0000='1' WHERE CKBH00=101");
    ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
    EXPECT_EQ(w.Page().PageLimit, 0);
    // Opens the room again for the next engine, whose window would find no doctor otherwise.
    Change("UPDATE BM_CKBM00 SET ZT0000='0' WHERE CKBH00=101");
  }
}

TEST_F(DisplayTest, RoomListsNeverBecomeStatementText) {
  // Every statement the window sends is the catalogue's text; the list only fills parameters.
  settings_.ZSBH[0] = "101, 102";
  Duty(11, 102);
  Queue("P1", 11, 102, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  ASSERT_EQ(w.Page().PageLimit, 2);
  // The queue statement is the last one of a refresh, so it is the text still in the query. It
  // must equal the catalogue's text with nothing filled in but the row bound, here the stored
  // default of 4.
  EXPECT_EQ(query_.Text(), Joined("FZ_QUEUE_CALLED", std::vector<db::Substitution>{{"MAX", 4}}));
  EXPECT_THAT(query_.Text(), ::testing::Not(HasSubstr("102")));
}

TEST_F(DisplayTest, TheSameRowsThroughTheOdbcDriver) {
  TRIAGE_SKIP_ODBC_UNDER_WINE(test::HisEngine::kOdbc);
  Reconnect(test::HisEngine::kOdbc);
  // The driver leads to the same SQLite file, so the statements must be taken in that dialect and
  // not be chosen by the kind of connection.
  ASSERT_EQ(query_.ConnectionDialect(), db::Dialect::kSqlite);
  settings_.ZSBH[0] = "101, 102";
  settings_.SFXSZS = "YY";
  settings_.SFXSHZ = "Y";
  Duty(11, 101, "06:00:00", "08:00:00");  // 90 minutes of grace
  Duty(12, 102, "10:29:59", "12:00:00");  // starts within the hour
  Queue("P1", 11, 101, "1", "A011", "08:00:00", 1);
  Queue("P2", 11, 101, "4", "A012", "08:10:00", 2);
  Queue("P3", 11, 101, "0", "A013", "08:20:00", 3);
  Queue("P4", 11, 101, "0", "A014", "08:30:00", 4);
  Queue("P2", 12, 102, "0", "B005", "08:30:00", 1, "2");
  TFrmFZ& w = Open();
  EXPECT_EQ(U(w.Caption()), "内科一诊室(1)");
  // Kept by doctor number, because the order in which the two take their turns is left open.
  std::map<std::string, std::array<std::string, 3>> shown;
  for (int i = 0; i < 2; ++i) {
    if (i > 0) {
      ASSERT_TRUE(w.SendLEDS(settings_.ZSBH[0]));
    }
    shown[w.Page().RecentDoctors[0]] = Row(w, 1);
  }
  EXPECT_EQ(shown["11"], (std::array<std::string, 3>{"内科一诊室\r张三", "12 钱二\r      请进\r",
                                                     "13 \r    请稍候"}));
  // This doctor has a waiting patient and no called one, so the line in the middle is empty. The
  // number keeps its letter because the row is of kind 2.
  EXPECT_EQ(shown["12"], (std::array<std::string, 3>{"内科二诊室\r李四", "", "B005 \r    请稍候"}));
  EXPECT_TRUE(TakeBoxes().empty());
}

// ---------------------------------------------------------------------------------------------
// Inspect

TEST_F(DisplayTest, PageStateAsTheInspectObject) {
  // The state of a window that has done nothing yet: page 0, no limit, and five places for
  // doctors, all unused.
  EXPECT_EQ(PageStateJson(PageState{}), R"({"CurrentPage": 0, "PageLimit": 0, "ShownPage": 0, )"
                                        R"("RecentDoctors": ["-1", "-1", "-1", "-1", "-1"]})");
  settings_.ZSBH[0] = "101";
  settings_.SFXSHZ = "Y";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  TFrmFZ& w = Open();
  Tick(w);
  Tick(w);
  // Two entries for doctor 11: one refresh when the window was shown and one on the tick to page
  // 1. The tick to page 2 turns the page without a refresh and adds none.
  EXPECT_EQ(PageStateJson(w.Page()), R"({"CurrentPage": 2, "PageLimit": 2, "ShownPage": 2, )"
                                     R"("RecentDoctors": ["11", "11", "-1", "-1", "-1"]})");
}

#ifdef TRIAGE_WITH_QT
// ---------------------------------------------------------------------------------------------
// Rendering on Qt's offscreen platform

// The box around the pixels of `image` inside `area` within `tolerance` of `color`.
QRect PixelsNear(const QImage& image, QRect area, QColor color, int tolerance = 40) {
  // Starts empty and grows by each matching pixel, so an empty result means that the colour is
  // nowhere in the area. Tests use it for both questions: is there text, and is there nothing.
  QRect box;
  // The last row and column belong to the area, since bottom() and right() of a QRect name its
  // last pixel. An area of 1 x 1 is therefore looked at once, which serves to check a single
  // point.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      QColor c = image.pixelColor(x, y);
      // The tolerance holds for each channel by itself. The default of 40 takes in the smoothed
      // edges of letters, while single points of a plain colour are checked more closely.
      if (std::abs(c.red() - color.red()) <= tolerance &&
          std::abs(c.green() - color.green()) <= tolerance &&
          std::abs(c.blue() - color.blue()) <= tolerance) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

TEST_F(DisplayTest, QuarterWindowRendersDoctorAndCalledPatientWhereTheLayoutSays) {
  // The backend is changed before the window is made, so that the window is built on it from the
  // start.
  test::UseQtBackend(app_);
  settings_.ZSBH[0] = "101";
  Duty(11, 101);
  Queue("P1", 11, 101, "4", "A012", "08:30:00", 1);
  WritePhoto("731.bmp", TinyBmp(255, 0, 0));
  DisplayContext context = Context();
  // The fixture's hook merely records the colour. Here the frame has to be drawn, since its pixels
  // are looked for in the picture.
  context.draw_window_frame = [](ui::Window& window, ui::Color color) { window.DrawFrame(color); };
  TFrmFZ& w = app_.CreateForm<TFrmFZ>(1, context);
  w.Show();
  ASSERT_EQ(w.Bounds(), (ui::Rect{0, 0, 512, 384}));

  auto snapshot = [&](const char* name) {
    const std::string path = scratch_.File(name);
    ui::SaveWindowSnapshot(w, Utf8ToGbk(path));
    QImage image(QString::fromStdString(path));
    EXPECT_EQ(image.size(), QSize(512, 384)) << name;  // borderless after the first tick
    return image;
  };
  // The default background is written blue, green, red: 99, CC and 00 in hexadecimal are blue 153,
  // green 204 and red 0.
  const QColor background(0, 204, 153);  // $0099CC00
  const QColor white(255, 255, 255);
  const QColor red(255, 0, 0);

  ASSERT_EQ(Tick(w), 1);
  QImage page1 = snapshot("page1.png");
  ASSERT_FALSE(page1.isNull());
  EXPECT_EQ(PixelsNear(page1, {1, 1, 1, 1}, red, 10), QRect(1, 1, 1, 1));  // the frame
  // The opposite corner, two pixels in from the edges of the 512 x 384 picture, so the frame is
  // known to go round the window and not just to start at the top left.
  EXPECT_EQ(PixelsNear(page1, {510, 382, 1, 1}, red, 10), QRect(510, 382, 1, 1));
  EXPECT_EQ(PixelsNear(page1, {256, 20, 1, 1}, background, 4), QRect(256, 20, 1, 1));
  // The photo box: (13, 40) in the photo column below the 35-pixel header, 204 x 307.
  EXPECT_EQ(PixelsNear(page1, {13 + 102, 75 + 153, 1, 1}, red, 10), QRect(115, 228, 1, 1));
  // The photo starts at x 13, so these five pixels to the left of it, at the same height, must not
  // be red. With the point inside the box this fixes the left edge.
  EXPECT_TRUE(PixelsNear(page1, {5, 75 + 153, 5, 1}, red, 10).isEmpty());
  // Room name and doctor's name: white text in their bands of the text column (x 230 on).
  const QRect room = PixelsNear(page1, {230, 60, 279, 76}, white);
  const QRect name = PixelsNear(page1, {230, 136, 279, 76}, white);
  EXPECT_FALSE(room.isEmpty());
  EXPECT_FALSE(name.isEmpty());
  // The text column runs from 230 to the right edge and is 512 - 230 = 282 wide, so its middle is
  // at 371. The six pixels allow for the shape of the letters.
  EXPECT_NEAR(name.center().x(), 230 + 282 / 2, 6);
  EXPECT_LT(name.top(), 136 + 30);  // from the top of the band, not centred in it
  // No text in the header band.
  EXPECT_TRUE(PixelsNear(page1, {4, 4, 504, 28}, white).isEmpty());

  ASSERT_EQ(Tick(w), 2);
  QImage page2 = snapshot("page2.png");
  ASSERT_FALSE(page2.isNull());
  // Headline (上午12号) in the first band, the patient below it, the call text in the rest.
  EXPECT_FALSE(PixelsNear(page2, {4, 35, 504, 76}, white).isEmpty());
  // The bands follow each other from the header on: 35 + 76 = 111 and 111 + 76 = 187. Each is
  // searched by itself, so a text drawn in the wrong band leaves its own one empty.
  EXPECT_FALSE(PixelsNear(page2, {4, 111, 504, 76}, white).isEmpty());
  EXPECT_FALSE(PixelsNear(page2, {4, 187, 504, 190}, white).isEmpty());
  // The doctor page is gone: no photo any more.
  EXPECT_TRUE(PixelsNear(page2, {13, 75, 204, 300}, red, 10).isEmpty());
  EXPECT_EQ(PixelsNear(page2, {115, 30, 1, 1}, background, 4), QRect(115, 30, 1, 1));
}

#endif  // TRIAGE_WITH_QT

}  // namespace
}  // namespace triage
