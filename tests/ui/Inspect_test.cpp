// The --inspect JSON of a window and of message boxes.

#include "ui/Inspect.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "tests/support/scratch.h"

namespace triage::ui {
namespace {

// Compares whole JSON strings, so key order, spacing and left-out keys are all part of what is
// checked. WindowJson gets a window, its number and optionally a ready-made page object, and
// writes the window's own state followed by a flat list of components. MessageBoxesJson does the
// same for recorded boxes. Texts enter as GBK and are expected as UTF-8 with JSON escapes.
// Geometry is read after docking, so expected sizes follow from the layout.
TEST(InspectTest, DescribesTheWindowAndItsComponents) {
  test::ScratchDir dir;
  std::string photo = dir.Write("731.bmp", test::ReadFile(test::TestDataDir() / "ui/photo.bmp"));
  Application app;
  Window& window = app.CreateForm<Window>("TFrmFZ");
  window.SetCaption(GBK("内科\"一\"(1)"));
  // This is the outer size. The single border leaves 512 - 6 = 506 by 384 - 25 = 359 inside, so
  // the page under the 35-pixel header is 324 high.
  window.SetBounds({512, 384, 512, 384});
  window.SetColor(0x0099CC00);
  auto& header = window.Add<Panel>("Panel5");
  header.SetHeight(35);
  header.SetAlign(Align::kTop);
  auto& page = window.Add<Panel>("Panel1");
  page.SetAlign(Align::kClient);
  page.SetColor(0x0099CC00);
  auto& room = window.Add<Panel>("Panel11", &page);
  room.SetHeight(76);
  room.SetAlign(Align::kTop);
  // The label is given neither alignment nor colour; the expected output shows it filling its
  // panel and reporting the page's colour.
  Label& label = window.Add<Label>("Label1", &room);
  label.SetCaption(GBK("一诊室\r二"));
  label.SetFont({GBK("黑体"), 35, true, kClWhite});
  Image& image = window.Add<Image>("Image1", &page);
  image.SetBounds({13, 40, 204, 307});
  image.LoadFromFile(Utf8ToGbk(photo));
  Timer& timer = window.AddTimer("Timer1");
  timer.SetInterval(2000);
  timer.SetEnabled(true);
  window.Show();

  // Nesting shows only in the "parent" key, which controls placed directly on the window lack. The
  // picture path depends on the scratch directory, so it is escaped at run time.
  std::string expected =
      "{\"window\": 3, \"title\": \"内科\\\"一\\\"(1)\", \"left\": 512, \"top\": 384, "
      "\"width\": 512, \"height\": 384, \"border\": \"single\", \"visible\": true, "
      "\"timer\": {\"enabled\": true, \"interval\": 2000}, \"page\": {\"CurrentPage\": 1}, "
      "\"components\": ["
      "{\"name\": \"Panel5\", \"kind\": \"panel\", \"align\": \"top\", \"left\": 0, \"top\": 0, "
      "\"width\": 506, \"height\": 35, \"color\": \"$0099CC00\"}, "
      "{\"name\": \"Panel1\", \"kind\": \"panel\", \"align\": \"fill\", \"left\": 0, \"top\": 35, "
      "\"width\": 506, \"height\": 324, \"color\": \"$0099CC00\"}, "
      "{\"name\": \"Panel11\", \"kind\": \"panel\", \"parent\": \"Panel1\", \"align\": \"top\", "
      "\"left\": 0, \"top\": 0, \"width\": 506, \"height\": 76, \"color\": \"$0099CC00\"}, "
      "{\"name\": \"Label1\", \"kind\": \"label\", \"parent\": \"Panel11\", \"align\": \"fill\", "
      "\"left\": 0, \"top\": 0, \"width\": 506, \"height\": 76, \"color\": \"$0099CC00\", "
      "\"caption\": \"一诊室\\r二\", \"font\": {\"family\": \"黑体\", \"size\": 35, \"bold\": "
      "true, "
      "\"color\": \"$00FFFFFF\"}}, "
      "{\"name\": \"Image1\", \"kind\": \"image\", \"parent\": \"Panel1\", \"align\": \"none\", "
      "\"left\": 13, \"top\": 40, \"width\": 204, \"height\": 307, \"picture\": " +
      JsonString(Utf8ToGbk(photo)) + "}]}";
  // The page object is expected in the output exactly as passed in.
  EXPECT_EQ(WindowJson(window, 3, "{\"CurrentPage\": 1}"), expected);

  // No timer and no page object: both left out.
  Window& bare = app.CreateForm<Window>("w2");
  // With no size set, the window reports 506 by 378, and since it has not been shown, it is not
  // visible.
  bare.SetBorderStyle(BorderStyle::kNone);
  EXPECT_EQ(WindowJson(bare, 2),
            "{\"window\": 2, \"title\": \"\", \"left\": 0, \"top\": 0, \"width\": 506, "
            "\"height\": 378, \"border\": \"none\", \"visible\": false, \"components\": []}");
}

TEST(InspectTest, ABottomBandIsListedWithItsDocking) {
  Application app;
  Window& window = app.CreateForm<Window>("TFrmFZ");
  window.SetClientSize(500, 353);
  auto& band = window.Add<Panel>("PanelStale");
  band.SetColor(0x00000080);
  band.SetHeight(47);
  band.SetAlign(Align::kBottom);
  // The top is worked out from the client height, 353 - 47 = 306, while the window itself reports
  // its outer size.
  EXPECT_EQ(WindowJson(window, 1),
            "{\"window\": 1, \"title\": \"\", \"left\": 0, \"top\": 0, \"width\": 506, "
            "\"height\": 378, \"border\": \"single\", \"visible\": false, \"components\": "
            "[{\"name\": \"PanelStale\", \"kind\": \"panel\", \"align\": \"bottom\", "
            "\"left\": 0, \"top\": 306, \"width\": 500, \"height\": 47, \"color\": "
            "\"$00000080\"}]}");
}

TEST(InspectTest, ListsMessageBoxesAndEscapesTexts) {
  // No boxes still give a valid, empty array.
  EXPECT_EQ(MessageBoxesJson({}), "[]");
  std::vector<MessageBoxRecord> boxes = {
      {GBK("显示系统[101]"), GBK("无法获取病人候诊信息\r\\x\t\x01"), MessageIcon::kError},
      {"c", "t", MessageIcon::kNone},
  };
  EXPECT_EQ(
      MessageBoxesJson(boxes),
      "[{\"caption\": \"显示系统[101]\", \"text\": \"无法获取病人候诊信息\\r\\\\x\\t\\u0001\", "
      "\"icon\": \"error\"}, {\"caption\": \"c\", \"text\": \"t\", \"icon\": \"none\"}]");
  // Covers the two icons that the boxes above do not use.
  EXPECT_EQ(IconName(MessageIcon::kWarning), "warning");
  EXPECT_EQ(IconName(MessageIcon::kInformation), "information");
}

}  // namespace
}  // namespace triage::ui
