// The painting scenes of the screen backends' tests and the checks of their pictures.

#include "tests/support/paint_scenes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/scratch.h"

namespace triage::test {
namespace {

// Builds the windows that the screen backends' tests paint and checks the pictures of them, by
// single pixels and by the box around all pixels of one colour. Each scene has a builder that lays
// out the controls and a check that repeats the same coordinates as plain numbers, so moving,
// recolouring or rewording a control means changing both. A caller builds the scene first, turns
// its window into a PixelView and hands that, or a function that takes one, to the check. The
// check for corrupt files sets up its own window.
std::string Fixture(const char* name) {
  return ReadFile(TestDataDir() / "ui" / name);
}

// The tolerance is inclusive and applies to each channel by itself: with 24, a wanted 192 accepts
// 168 to 216. With 0 the colours must be equal.
bool Near(ui::Rgb a, ui::Rgb b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

}  // namespace

::testing::AssertionResult PixelIs(const PixelView& picture, int x, int y, ui::Rgb want,
                                   int tolerance) {
  const ui::Rgb got = picture.at(x, y);
  if (Near(got, want, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel (" << x << ", " << y << ") is " << int(got.red) << "," << int(got.green) << ","
         << int(got.blue) << " not " << int(want.red) << "," << int(want.green) << ","
         << int(want.blue);
}

// Scans the area row by row and widens the box at each exact match, so the blended edge pixels of
// antialiased text do not count. The area is not clipped to the picture: `at` is asked for every
// pixel of it.
ui::Rect PixelsOf(const PixelView& picture, ui::Rect area, ui::Rgb color) {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = area.top; y < area.top + area.height; ++y) {
    for (int x = area.left; x < area.left + area.width; ++x) {
      if (picture.at(x, y) != color) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // No match leaves right at -1. This relies on areas whose x is never negative.
  if (right < 0) return {};
  // right and bottom are the last matching pixels, hence the + 1: a single match at (5, 7) gives
  // {5, 7, 1, 1}.
  return {left, top, right - left + 1, bottom - top + 1};
}

// The header takes the top 35 pixels and the page the rest, so positions inside the page are 35
// higher up than in the window. The scene holds references only; the window and picture must
// outlive it.
PaintScene BuildPaintScene(ui::Application& app, const ScratchDir& dir) {
  const std::string bmp = dir.Write("731.bmp", Fixture("photo.bmp"));
  const std::string jpg = dir.Write("732.jpg", Fixture("photo.jpg"));
  ui::Window& window = app.CreateForm<ui::Window>("TFrmFZ");
  window.SetBorderStyle(ui::BorderStyle::kNone);
  window.SetPosition(ui::WindowPosition::kDesigned);
  window.SetBounds({0, 0, 400, 300});
  // The red channel is the lowest byte: 0x0099CC00 is red 0, green 204, blue 153, the value of
  // kSceneBackground.
  window.SetColor(0x0099CC00);
  auto& header = window.Add<ui::Panel>("Panel5");
  header.SetHeight(35);
  header.SetAlign(ui::Align::kTop);
  auto& page = window.Add<ui::Panel>("Panel2");
  page.SetAlign(ui::Align::kClient);
  page.SetColor(0x00404040);
  auto& row = window.Add<ui::Panel>("Panel6", &page);
  row.SetHeight(100);
  row.SetAlign(ui::Align::kTop);
  auto& label = window.Add<ui::Label>("Label4", &row);
  label.SetCaption("WWWW\rWW");
  label.SetFont({GBK("黑体"), 24, true, ui::kClWhite});
  // Both pictures start at y 80 of the page while the row reaches down to 100, so they overlap its
  // lowest 20 pixels and must be painted over it.
  auto& photo = window.Add<ui::Image>("Image1", &page);
  photo.SetBounds({20, 80, 80, 120});  // in Panel2, so at (20, 115) in the window; twice 40 x 60
  photo.LoadFromFile(Utf8ToGbk(bmp));
  auto& jpeg = window.Add<ui::Image>("Image2", &page);
  jpeg.SetBounds({200, 80, 80, 120});
  jpeg.LoadFromFile(Utf8ToGbk(jpg));
  window.DrawFrame(ui::kClRed);
  window.Show();
  return {window, photo};
}

void ExpectPaintScene(const PixelView& shot) {
  // The size comes first because every coordinate below assumes 400 x 300; a failed ASSERT leaves
  // this function at once.
  ASSERT_EQ(shot.width, 400);
  ASSERT_EQ(shot.height, 300);
  // Frame: the inner 3 pixels of a 6-pixel pen, over the content, all four sides.
  for (auto [x, y] : {std::pair{0, 0}, {2, 150}, {200, 2}, {397, 150}, {200, 297}, {399, 299}}) {
    EXPECT_TRUE(PixelIs(shot, x, y, kSceneRed));
  }
  // x 3 is the first column inside the frame, so a frame wider than 3 pixels fails here.
  EXPECT_TRUE(PixelIs(shot, 3, 20, kSceneBackground));  // header band takes the window colour
  EXPECT_TRUE(PixelIs(shot, 200, 20, kSceneBackground));
  EXPECT_TRUE(PixelIs(shot, 10, 250, kSceneGrey));  // page panel below the rows

  // Text: white pixels centred in the label, from near its top, two lines, none elsewhere.
  const ui::Rect text = PixelsOf(shot, {3, 35, 394, 100}, kSceneWhite);
  // Without any white pixel the box is empty and the measurements below would mean nothing.
  ASSERT_GT(text.width, 0);
  EXPECT_NEAR(text.left + text.width / 2, 200, 3);
  EXPECT_LT(text.top, 35 + 15);
  // 24 points are 32 pixels at 96 dpi, so the ink of one line alone cannot be higher than 40.
  EXPECT_GT(text.height, 40);  // the second line lies below the first
  // Starting 34 pixels below the first ink skips the 32-pixel first line, leaving only the second
  // in the band.
  const ui::Rect second_line = PixelsOf(shot, {3, text.top + 34, 394, 30}, kSceneWhite);
  ASSERT_GT(second_line.width, 0);
  // Two W against four make about half the width, well under three quarters; the same line painted
  // twice would fail.
  EXPECT_LT(second_line.width, text.width * 3 / 4);
  EXPECT_NEAR(second_line.left + second_line.width / 2, 200, 3);
  // Rows 140 to 296 reach from below the row to just above the bottom frame.
  EXPECT_EQ(PixelsOf(shot, {3, 140, 394, 157}, kSceneWhite).width, 0);

  // The BMP: red left half, blue right half, exactly in its rectangle.
  EXPECT_TRUE(PixelIs(shot, 40, 175, {255, 0, 0}));
  EXPECT_TRUE(PixelIs(shot, 80, 175, {0, 0, 255}));
  // The picture covers x 20 to 99 and y 115 to 234; these two points lie one pixel inside opposite
  // corners, so a picture drawn too small fails.
  EXPECT_TRUE(PixelIs(shot, 21, 116, {255, 0, 0}));
  EXPECT_TRUE(PixelIs(shot, 98, 233, {0, 0, 255}));
  // The four grey points lie two pixels outside the picture, one on each side.
  EXPECT_TRUE(PixelIs(shot, 18, 175, kSceneGrey));
  EXPECT_TRUE(PixelIs(shot, 101, 175, kSceneGrey));
  // y 113 is still inside Panel6 (35 to 134), which sets no colour and has to show the page's
  // grey.
  EXPECT_TRUE(PixelIs(shot, 40, 113, kSceneGrey));
  EXPECT_TRUE(PixelIs(shot, 40, 236, kSceneGrey));
  // The JPEG: green left, yellow right (lossy, so near).
  EXPECT_TRUE(PixelIs(shot, 220, 175, {0, 192, 0}, 24));
  EXPECT_TRUE(PixelIs(shot, 260, 175, {255, 255, 0}, 24));
  EXPECT_TRUE(PixelIs(shot, 198, 175, kSceneGrey));
  EXPECT_TRUE(PixelIs(shot, 281, 175, kSceneGrey));
}

// Loads a good picture first, then each corrupt file into the same box, so that a refused load can
// be seen to leave the old picture alone.
void ExpectCorruptPicturesRefused(ui::Application& app, const ScratchDir& dir,
                                  const std::function<PixelView(const ui::Window&)>& take) {
  const std::string good = dir.Write("good.bmp", Fixture("photo.bmp"));
  const std::string bmp = Fixture("photo.bmp");
  const std::string corrupt_cases[] = {
      bmp.substr(0, bmp.size() / 2),
      std::string("BM") + std::string(200, '\x7f'),
      Fixture("photo.jpg").substr(0, 200),
      // Cut inside its scan data: a decoder would show the rest grey.
      Fixture("photo.jpg").substr(0, Fixture("photo.jpg").size() - 40),
      "GIF89a not supported here",
      std::string("\x89PNG\r\n\x1a\n", 8) + "a PNG is no photo the display takes",
  };
  ui::Window& window = app.CreateForm<ui::Window>("w");
  window.SetBorderStyle(ui::BorderStyle::kNone);
  window.SetBounds({0, 0, 100, 100});
  auto& image = window.Add<ui::Image>("Image1");
  image.SetAlign(ui::Align::kClient);
  image.LoadFromFile(Utf8ToGbk(good));
  const auto loaded = image.GetPicture();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Width(), 40);
  EXPECT_EQ(loaded->Height(), 60);
  int n = 0;
  for (const std::string& bytes : corrupt_cases) {
    // Every case gets its own name, bad0.jpg onwards, whatever its bytes are, so the name found in
    // an error belongs to the file just loaded.
    const std::string path = dir.Write("bad" + std::to_string(n++) + ".jpg", bytes);
    try {
      image.LoadFromFile(Utf8ToGbk(path));
      // This failure does not throw, so the loop goes on to the remaining cases. Only Error is
      // caught; an exception of another type leaves the function.
      ADD_FAILURE() << "accepted " << path;
    } catch (const Error& error) {
      // The message is searched for the path in GBK, the same form that was passed to the load.
      EXPECT_NE(error.Message().find(Utf8ToGbk(path)), std::string::npos);
    }
    // Compares the picture object itself, not its pixels: even an equal copy would fail.
    EXPECT_EQ(image.GetPicture(), loaded);
  }
  // The 40 x 60 picture fills the 100 x 100 window, so x 25 is in its red left half.
  EXPECT_TRUE(PixelIs(take(window), 25, 50, {255, 0, 0}));
}

// The page is added after the greeting and starts hidden, by no alignment and width 0.
// ExpectPageCoversGreeting uses the same two settings to hide it again.
GreetingScene BuildGreetingScene(ui::Application& app) {
  ui::Window& window = app.CreateForm<ui::Window>("w");
  window.SetBorderStyle(ui::BorderStyle::kNone);
  window.SetBounds({0, 0, 300, 200});
  window.SetColor(0x0099CC00);
  auto& header = window.Add<ui::Panel>("Panel5");
  header.SetHeight(35);
  header.SetAlign(ui::Align::kTop);
  auto& greeting = window.Add<ui::RichEdit>("RichEdit1");
  greeting.SetAlign(ui::Align::kClient);
  greeting.SetCaption(GBK("明远医院明远医院明远医院\r祝您健康"));
  greeting.SetFont({GBK("宋体"), 20, true, ui::kClWhite});
  auto& page = window.Add<ui::Panel>("Panel1");
  page.SetColor(0x00404040);
  page.SetAlign(ui::Align::kNone);
  page.SetWidth(0);
  return {window, page};
}

// Calls `take` anew after each change, so it must return the current picture and not a stored one.
// The page ends hidden, as it began.
void ExpectPageCoversGreeting(const GreetingScene& scene, const std::function<PixelView()>& take) {
  PixelView shot = take();
  const ui::Rect text = PixelsOf(shot, {0, 35, 300, 165}, kSceneWhite);
  ASSERT_GT(text.width, 0);
  // 12 characters of 27 pixels do not fit in 300: the first line wraps, so three lines.
  EXPECT_GT(text.height, 27 * 2);
  EXPECT_LE(text.width, 300);
  EXPECT_NEAR(text.left + text.width / 2, 150, 4);
  EXPECT_TRUE(PixelIs(shot, 2, 100, kSceneBackground));

  scene.page.SetAlign(ui::Align::kClient);
  shot = take();
  // One white pixel left anywhere below the header means that the page does not cover the greeting
  // completely.
  EXPECT_EQ(PixelsOf(shot, {0, 35, 300, 165}, kSceneWhite).width, 0);
  EXPECT_TRUE(PixelIs(shot, 150, 100, kSceneGrey));
  EXPECT_TRUE(PixelIs(shot, 150, 20, kSceneBackground));

  scene.page.SetAlign(ui::Align::kNone);
  scene.page.SetWidth(0);
  EXPECT_GT(PixelsOf(take(), {0, 35, 300, 165}, kSceneWhite).width, 0);
}

// The texts point at controls of the window, so the scene is usable only as long as the window
// lives.
FitScene BuildFitScene(ui::Application& app) {
  ui::Window& window = app.CreateForm<ui::Window>("w");
  window.SetBorderStyle(ui::BorderStyle::kNone);
  window.SetBounds({0, 0, 1920, 1000});
  window.SetColor(0x0099CC00);
  FitScene scene{window, {}};
  const struct {
    ui::Rect box;
    int points;
    const char* utf8;
    // False where the text at its asked size exceeds the box: 35 points are 47 pixels, so nine
    // characters need 423 of the 282 available. The last label's five characters at 93 pixels need
    // 465 of 600 and fit.
    bool fits;
  } kTexts[] = {
      {{0, 0, 1920, 216}, 213, "上午13号", false},
      {{0, 220, 1100, 216}, 192, "阿卜杜热依木·买买提", false},
      {{1110, 220, 512, 70}, 35, "信息更新中断  最后更新 13:45", false},
      {{1110, 300, 282, 76}, 35, "心血管内科专家诊室", false},
      {{1400, 300, 282, 172}, 35, "主任医师、教授、博士生导师", false},
      {{0, 440, 512, 96}, 60, "Cardiology Jpq\rGupta Yvonne", false},
      {{520, 440, 600, 140}, 70, "内科一诊室", true},
  };
  int n = 0;
  for (const auto& t : kTexts) {
    ui::Label& label = window.Add<ui::Label>("Label" + std::to_string(++n));
    label.SetAlign(ui::Align::kNone);
    label.SetBounds(t.box);
    label.SetCaption(Utf8ToGbk(t.utf8));
    label.SetFont({GBK("黑体"), t.points, true, ui::kClWhite});
    scene.texts.push_back({&label, t.fits});
  }
  ui::RichEdit& greeting = window.Add<ui::RichEdit>("RichEdit1");
  greeting.SetAlign(ui::Align::kNone);
  greeting.SetBounds({1130, 590, 700, 400});
  // At 120 points (160 pixels) four characters fit into 700, so the 15 before the break take four
  // lines and the rest a fifth: 800 pixels in a box of 400.
  greeting.SetCaption(Utf8ToGbk("心血管病专科医院门诊部欢迎您光\r祝您健康"));
  greeting.SetFont({GBK("宋体"), 120, true, ui::kClWhite});
  scene.texts.push_back({&greeting, false});
  window.Show();
  return scene;
}

void ExpectFitScene(const PixelView& picture, const FitScene& scene) {
  // White text over $0099CC00, antialiased edges included.
  auto ink = [&](int x, int y) {
    const ui::Rgb p = picture.at(x, y);
    // The background has red 0 and green 204, white has 255 in both, so red tells them apart: a
    // pixel counts as ink from about 38 percent white.
    return p.red >= 96 && p.green >= 180;
  };
  for (const FitScene::Text& text : scene.texts) {
    // The controls sit directly in the borderless window, so their bounds are picture coordinates
    // too.
    const ui::Rect box = text.control->Bounds();
    SCOPED_TRACE(text.control->Name() + " \"" + GbkToUtf8(text.control->Caption()) + "\"");
    // The box starts inside out, so a text without ink keeps left beyond right and fails the
    // ASSERT_LT below. right and bottom are one past the last ink.
    int left = box.left + box.width, right = box.left, top = box.top + box.height, bottom = box.top;
    for (int y = box.top; y < box.top + box.height; ++y) {
      for (int x = box.left; x < box.left + box.width; ++x) {
        if (!ink(x, y)) continue;
        left = std::min(left, x), right = std::max(right, x + 1);
        top = std::min(top, y), bottom = std::max(bottom, y + 1);
      }
    }
    ASSERT_LT(left, right) << "no ink";
    EXPECT_GT(left, box.left) << "cut on the left";
    EXPECT_LT(right, box.left + box.width) << "cut on the right";
    EXPECT_LT(bottom, box.top + box.height) << "cut at the bottom";
    // Points to pixels at 96 dpi, rounded to the nearest by the + 36: 70 points give 6756 / 72 =
    // 93, and the ink must then be at least 74 high.
    const int asked = (text.control->GetFont().size * 96 + 36) / 72;
    if (text.fits) {
      // One line of Chinese: its ink nearly an em high, so drawn at its own size.
      EXPECT_GE(bottom - top, asked * 4 / 5);
    } else {
      // Made smaller, but no more than it must: its ink fills most of its box one way.
      EXPECT_TRUE(bottom - top >= box.height * 3 / 4 || right - left >= box.width * 3 / 4)
          << "ink " << right - left << " x " << bottom - top << " in " << box.width << " x "
          << box.height;
    }
  }
}

}  // namespace triage::test
