// The win32 backend (under Wine here): painting of the tree (background, frame, text inside its
// em boxes, pictures, page panels over the greeting), picture errors, the PNG snapshot, window
// styles and geometry, the loop, timers during boxes and boxes that close themselves.

#include "ui/win32/Win32Backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"
#include "ui/Painting.h"

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>
#undef MessageBox

namespace triage::ui {
namespace {

std::string Fixture(const char* name) {
  return test::ReadFile(test::TestDataDir() / "ui" / name);
}

Rgb PixelAt(const WindowPixels& image, int x, int y) {
  const uint32_t p = image.At(x, y);
  return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

::testing::AssertionResult PixelIs(const WindowPixels& image, int x, int y, Rgb want,
                                   int tolerance = 0) {
  Rgb got = PixelAt(image, x, y);
  if (Near(got, want, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel (" << x << ", " << y << ") is " << int(got.red) << "," << int(got.green) << ","
         << int(got.blue) << " not " << int(want.red) << "," << int(want.green) << ","
         << int(want.blue);
}

// The box around every pixel of `color` inside `area`; empty (width 0) when none.
Rect PixelsOf(const WindowPixels& image, Rect area, Rgb color) {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
  for (int y = area.top; y < area.top + area.height; ++y) {
    for (int x = area.left; x < area.left + area.width; ++x) {
      if (PixelAt(image, x, y) != color) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// A PNG file (GBK path) read back through the Windows Imaging Component.
WindowPixels ReadPng(const std::string& gbk_path) {
  const std::u16string path16 = GbkToUtf16(gbk_path);
  const std::wstring path(path16.begin(), path16.end());
  WindowPixels result;
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
      SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                      nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
    UINT w = 0, h = 0;
    converter->GetSize(&w, &h);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(w) * h);
    if (SUCCEEDED(converter->CopyPixels(nullptr, w * 4, static_cast<UINT>(pixels.size() * 4),
                                        reinterpret_cast<BYTE*>(pixels.data())))) {
      result.width = static_cast<int>(w);
      result.height = static_cast<int>(h);
      for (uint32_t& p : pixels) p &= 0xFFFFFF;
      result.rgb = std::move(pixels);
    }
  }
  for (IUnknown* object : std::initializer_list<IUnknown*>{converter, frame, decoder, factory}) {
    if (object) object->Release();
  }
  return result;
}

HWND Handle(const Window& window) {
  return static_cast<HWND>(NativeWindowOf(window));
}

// Runs the message loop of the calling thread for `ms` milliseconds.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG message;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  }
}

class Win32BackendTest : public ::testing::Test {
 protected:
  Win32BackendTest() { app_.SetBackend(MakeWin32Backend()); }
  Application app_;
};

constexpr Rgb kBackground{0, 204, 153};  // $0099CC00
constexpr Rgb kGrey{64, 64, 64};         // $00404040
constexpr Rgb kRedRgb{255, 0, 0};
constexpr Rgb kWhiteRgb{255, 255, 255};

TEST_F(Win32BackendTest, PaintsBackgroundFrameTextAndPictures) {
  test::ScratchDir dir;
  std::string bmp = dir.Write("731.bmp", Fixture("photo.bmp"));
  std::string jpg = dir.Write("732.jpg", Fixture("photo.jpg"));

  Window& window = app_.CreateForm<Window>("TFrmFZ");
  window.SetBorderStyle(BorderStyle::kNone);
  window.SetPosition(WindowPosition::kDesigned);
  window.SetBounds({0, 0, 400, 300});
  window.SetColor(0x0099CC00);
  auto& header = window.Add<Panel>("Panel5");
  header.SetHeight(35);
  header.SetAlign(Align::kTop);
  auto& page = window.Add<Panel>("Panel2");
  page.SetAlign(Align::kClient);
  page.SetColor(0x00404040);
  auto& row = window.Add<Panel>("Panel6", &page);
  row.SetHeight(100);
  row.SetAlign(Align::kTop);
  Label& label = window.Add<Label>("Label4", &row);
  label.SetCaption("WWWW\rWW");
  label.SetFont({GBK("黑体"), 24, true, kClWhite});
  Image& photo = window.Add<Image>("Image1", &page);
  photo.SetBounds({20, 80, 80, 120});  // in Panel2, so at (20, 115) in the window; twice 40 x 60
  photo.LoadFromFile(Utf8ToGbk(bmp));
  Image& jpeg = window.Add<Image>("Image2", &page);
  jpeg.SetBounds({200, 80, 80, 120});
  jpeg.LoadFromFile(Utf8ToGbk(jpg));
  window.DrawFrame(kClRed);
  window.Show();

  WindowPixels shot = RenderWindow(window);
  ASSERT_EQ(shot.width, 400);
  ASSERT_EQ(shot.height, 300);
  // Frame: the inner 3 pixels of a 6-pixel pen, over the content, all four sides.
  for (auto [x, y] : {std::pair{0, 0}, {2, 150}, {200, 2}, {397, 150}, {200, 297}, {399, 299}}) {
    EXPECT_TRUE(PixelIs(shot, x, y, kRedRgb));
  }
  EXPECT_TRUE(PixelIs(shot, 3, 20, kBackground));  // header band takes the window colour
  EXPECT_TRUE(PixelIs(shot, 200, 20, kBackground));
  EXPECT_TRUE(PixelIs(shot, 10, 250, kGrey));  // page panel below the rows

  // Text: white pixels centred in the label, from near its top, two lines, none elsewhere.
  Rect text = PixelsOf(shot, {3, 35, 394, 100}, kWhiteRgb);
  ASSERT_GT(text.width, 0);
  EXPECT_NEAR(text.left + text.width / 2, 200, 3);
  EXPECT_LT(text.top, 35 + 15);
  EXPECT_GT(text.height, 40);  // the second line lies below the first
  Rect second_line = PixelsOf(shot, {3, 35 + 32, 394, 32}, kWhiteRgb);
  ASSERT_GT(second_line.width, 0);
  EXPECT_LT(second_line.width, text.width * 3 / 4);
  EXPECT_NEAR(second_line.left + second_line.width / 2, 200, 3);
  EXPECT_EQ(PixelsOf(shot, {3, 140, 394, 157}, kWhiteRgb).width, 0);

  // The BMP: red left half, blue right half, exactly in its rectangle.
  EXPECT_TRUE(PixelIs(shot, 40, 175, {255, 0, 0}));
  EXPECT_TRUE(PixelIs(shot, 80, 175, {0, 0, 255}));
  EXPECT_TRUE(PixelIs(shot, 21, 116, {255, 0, 0}));
  EXPECT_TRUE(PixelIs(shot, 98, 233, {0, 0, 255}));
  EXPECT_TRUE(PixelIs(shot, 18, 175, kGrey));
  EXPECT_TRUE(PixelIs(shot, 101, 175, kGrey));
  EXPECT_TRUE(PixelIs(shot, 40, 113, kGrey));
  EXPECT_TRUE(PixelIs(shot, 40, 236, kGrey));
  // The JPEG: green left, yellow right (lossy, so near).
  EXPECT_TRUE(PixelIs(shot, 220, 175, {0, 192, 0}, 24));
  EXPECT_TRUE(PixelIs(shot, 260, 175, {255, 255, 0}, 24));
  EXPECT_TRUE(PixelIs(shot, 198, 175, kGrey));
  EXPECT_TRUE(PixelIs(shot, 281, 175, kGrey));

  // Cleared picture: the panel shows through.
  photo.Clear();
  EXPECT_TRUE(PixelIs(RenderWindow(window), 40, 175, kGrey));

  // The snapshot writes the same picture as a PNG, under a Chinese file name too.
  for (const char* name : {"window1.png", "窗口1.png"}) {
    SCOPED_TRACE(name);
    const std::string png = Utf8ToGbk(dir.Path().string()) + "\\" + Utf8ToGbk(name);
    SaveWindowSnapshot(window, png);
    WindowPixels saved = ReadPng(png);
    ASSERT_EQ(saved.width, 400);
    ASSERT_EQ(saved.height, 300);
    EXPECT_TRUE(PixelIs(saved, 1, 1, kRedRgb));
    EXPECT_TRUE(PixelIs(saved, 40, 175, kGrey));
    EXPECT_TRUE(PixelIs(saved, 220, 175, {0, 192, 0}, 24));
    EXPECT_EQ(PixelsOf(saved, {3, 35, 394, 100}, kWhiteRgb), text);
  }
  // A folder that does not exist: the error names the file.
  const std::string missing = Utf8ToGbk(dir.File("no-such-folder/w.png"));
  try {
    SaveWindowSnapshot(window, missing);
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const Error& error) {
    EXPECT_NE(error.Message().find(missing), std::string::npos);
  }
}

// Every line of Chinese text is one em high and one em apart, its ink inside the em box that
// starts at the label's top, whatever face stands in for 黑体 and 宋体.
TEST_F(Win32BackendTest, ChineseInkLiesInsideEachLinesEmBox) {
  const struct {
    const char* family;
    int points;
    const char* caption;
  } kCases[] = {
      {"黑体", 60, "上午13号\r王秀兰"},    // 80 pixels
      {"黑体", 35, "请进诊室\r丙三"},      // 47 pixels
      {"宋体", 45, "祝您健康\r明远医院"},  // 60 pixels
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.points));
    Window& window = app_.CreateForm<Window>("w");
    window.SetBorderStyle(BorderStyle::kNone);
    window.SetBounds({0, 0, 600, 400});
    window.SetColor(0x00404040);
    auto& row = window.Add<Panel>("Panel6");
    row.SetBounds({0, 50, 600, 300});
    Label& label = window.Add<Label>("Label4", &row);
    label.SetCaption(Utf8ToGbk(c.caption));
    label.SetFont({Utf8ToGbk(c.family), c.points, true, kClWhite});
    const int em = FontPixels(label.GetFont());
    const WindowPixels shot = RenderWindow(window);
    for (int line = 0; line < 2; ++line) {
      SCOPED_TRACE(line);
      const int top = 50 + line * em;
      const Rect ink = PixelsOf(shot, {0, top, 600, em}, kWhiteRgb);
      ASSERT_GT(ink.width, 0);
      // Chinese ideographs fill most of their em box, so the ink nearly spans it.
      EXPECT_GT(ink.height, em * 7 / 10);
      EXPECT_NEAR(ink.left + ink.width / 2, 300, 3);
    }
    // Nothing between the lines' boxes and the label's other pixels: all ink lies inside them.
    EXPECT_EQ(PixelsOf(shot, {0, 0, 600, 50}, kWhiteRgb).width, 0);
    EXPECT_EQ(PixelsOf(shot, {0, 50 + 2 * em, 600, 350 - 2 * em}, kWhiteRgb).width, 0);
    // The two lines are apart: ink of the first stops inside its box (the row between the
    // boxes may carry the last row of the first box only).
    const Rect first = PixelsOf(shot, {0, 50, 600, em}, kWhiteRgb);
    EXPECT_LE(first.top + first.height, 50 + em);
    EXPECT_GE(first.top, 50);
  }
}

TEST_F(Win32BackendTest, CorruptPictureRaisesAndLeavesTheOldOne) {
  test::ScratchDir dir;
  std::string good = dir.Write("good.bmp", Fixture("photo.bmp"));
  std::string bmp = Fixture("photo.bmp");
  std::string corrupt_cases[] = {
      bmp.substr(0, bmp.size() / 2),
      std::string("BM") + std::string(200, '\x7f'),
      Fixture("photo.jpg").substr(0, 200),
      "GIF89a not supported here",
      // A PNG is a picture the system decodes, but not one the display takes.
      std::string("\x89PNG\r\n\x1a\n", 8) + "rest",
  };
  Window& window = app_.CreateForm<Window>("w");
  window.SetBorderStyle(BorderStyle::kNone);
  window.SetBounds({0, 0, 100, 100});
  Image& image = window.Add<Image>("Image1");
  image.SetAlign(Align::kClient);
  image.LoadFromFile(Utf8ToGbk(good));
  auto loaded = image.GetPicture();
  int n = 0;
  for (const std::string& bytes : corrupt_cases) {
    std::string path = dir.Write("bad" + std::to_string(n++) + ".jpg", bytes);
    try {
      image.LoadFromFile(Utf8ToGbk(path));
      ADD_FAILURE() << "accepted " << path;
    } catch (const Error& error) {
      EXPECT_NE(error.Message().find(Utf8ToGbk(path)), std::string::npos);
    }
    EXPECT_EQ(image.GetPicture(), loaded);
  }
  EXPECT_TRUE(PixelIs(RenderWindow(window), 25, 50, {255, 0, 0}));
  EXPECT_EQ(loaded->Width(), 40);
  EXPECT_EQ(loaded->Height(), 60);
}

TEST_F(Win32BackendTest, FillingPagePanelCoversTheGreetingUntilHidden) {
  Window& window = app_.CreateForm<Window>("w");
  window.SetBorderStyle(BorderStyle::kNone);
  window.SetBounds({0, 0, 300, 200});
  window.SetColor(0x0099CC00);
  auto& header = window.Add<Panel>("Panel5");
  header.SetHeight(35);
  header.SetAlign(Align::kTop);
  RichEdit& greeting = window.Add<RichEdit>("RichEdit1");
  greeting.SetAlign(Align::kClient);
  greeting.SetCaption(GBK("明远医院明远医院明远医院\r祝您健康"));
  greeting.SetFont({GBK("宋体"), 20, true, kClWhite});
  auto& page = window.Add<Panel>("Panel1");
  page.SetColor(0x00404040);
  page.SetAlign(Align::kNone);
  page.SetWidth(0);

  WindowPixels shot = RenderWindow(window);
  Rect text = PixelsOf(shot, {0, 35, 300, 165}, kWhiteRgb);
  ASSERT_GT(text.width, 0);
  // 12 characters of 27 pixels do not fit in 300: the first line wraps, so three lines of one
  // em (27 pixels) each, the ink inside them.
  EXPECT_GT(text.height, 27 * 2);
  EXPECT_LE(text.top + text.height, 35 + 3 * 27);
  EXPECT_GE(text.top, 35);
  EXPECT_LE(text.width, 300);
  EXPECT_NEAR(text.left + text.width / 2, 150, 4);
  EXPECT_TRUE(PixelIs(shot, 2, 100, kBackground));

  page.SetAlign(Align::kClient);
  shot = RenderWindow(window);
  EXPECT_EQ(PixelsOf(shot, {0, 35, 300, 165}, kWhiteRgb).width, 0);
  EXPECT_TRUE(PixelIs(shot, 150, 100, kGrey));
  EXPECT_TRUE(PixelIs(shot, 150, 20, kBackground));

  page.SetAlign(Align::kNone);
  page.SetWidth(0);
  EXPECT_GT(PixelsOf(RenderWindow(window), {0, 35, 300, 165}, kWhiteRgb).width, 0);
}

TEST_F(Win32BackendTest, WindowFollowsBorderCaptionAndGeometry) {
  Window& window = app_.CreateForm<Window>("w");
  window.SetCaption(GBK("分诊显示系统"));
  window.SetPosition(WindowPosition::kDesigned);
  window.SetBounds({512, 384, 512, 384});
  window.Show();
  HWND hwnd = Handle(window);
  ASSERT_NE(hwnd, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_EQ(std::wstring(title), L"\u5206\u8bca\u663e\u793a\u7cfb\u7edf");
  const auto outer = [&] {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  EXPECT_EQ(outer(), (Rect{512, 384, 512, 384}));
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_FALSE(style & WS_SYSMENU);  // no system menu, so no title-bar buttons
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_TRUE(IsWindowVisible(hwnd));

  // Without the border the outer rectangle stays, and it is all client area.
  window.SetBorderStyle(BorderStyle::kNone);
  style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(outer(), (Rect{512, 384, 512, 384}));
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 512);
  EXPECT_EQ(client.bottom, 384);

  // A size the screen does not hold is kept all the same.
  window.SetBounds({-10, 0, 4000, 3000});
  EXPECT_EQ(outer(), (Rect{-10, 0, 4000, 3000}));
  window.Hide();
  EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST_F(Win32BackendTest, ActivateRestoresAMinimisedWindow) {
  Window& window = app_.CreateForm<Window>("w");
  window.SetPosition(WindowPosition::kDesigned);
  window.SetBounds({10, 10, 300, 200});
  window.Show();
  HWND hwnd = Handle(window);
  ShowWindow(hwnd, SW_MINIMIZE);
  Pump(50);
  ASSERT_TRUE(IsIconic(hwnd));
  window.Activate();
  Pump(50);
  EXPECT_FALSE(IsIconic(hwnd));
  RECT r{};
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right - r.left, 300);
}

TEST_F(Win32BackendTest, LoopEndsWhenTheMainWindowClosesOthersOnlyHide) {
  Window& main = app_.CreateForm<Window>("w1");
  Window& other = app_.CreateForm<Window>("w2");
  main.Show();
  other.Show();
  bool other_closed_while_running = false;
  Timer& script = main.AddTimer("script");
  script.SetInterval(20);
  int step = 0;
  script.SetOnTimer([&] {
    // As the window system closes them.
    if (step == 0) PostMessageW(Handle(other), WM_CLOSE, 0, 0);
    if (step == 3) {
      other_closed_while_running = !other.Visible() && !IsWindowVisible(Handle(other)) &&
                                   main.Visible() && !app_.Terminated();
      PostMessageW(Handle(main), WM_CLOSE, 0, 0);
    }
    if (step == 200) PostQuitMessage(7);  // a stuck loop fails instead of hanging
    ++step;
  });
  script.SetEnabled(true);
  app_.Run();
  EXPECT_TRUE(other_closed_while_running);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_FALSE(main.Visible());
  EXPECT_LT(step, 200);
}

TEST_F(Win32BackendTest, TerminateBeforeRunReturnsAtOnce) {
  Window& window = app_.CreateForm<Window>("w");
  window.Show();
  Timer& timer = window.AddTimer("Timer1");
  timer.SetInterval(1);
  bool ticked = false;
  timer.SetOnTimer([&] { ticked = true; });
  timer.SetEnabled(true);
  app_.Terminate();
  app_.Run();
  EXPECT_FALSE(ticked);
}

// The open box of this thread, or nullptr.
HWND OpenBox() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(hwnd, name, 16);
        if (std::wstring_view(name) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
        *reinterpret_cast<HWND*>(out) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

TEST_F(Win32BackendTest, OtherWindowsTimersTickWhileAMessageBoxIsOpen) {
  Window& first = app_.CreateForm<Window>("w1");
  Window& second = app_.CreateForm<Window>("w2");
  first.Show();
  second.Show();
  Timer& ticker = second.AddTimer("Timer1");
  ticker.SetInterval(10);
  int second_ticks = 0;
  int seen_at = -1;
  std::wstring box_text;
  ticker.SetOnTimer([&] {
    ++second_ticks;
    // The test plays the user: once the box is up and five ticks went by, it presses OK.
    HWND box = OpenBox();
    if (!box) return;
    if (seen_at < 0) {
      seen_at = second_ticks;
      wchar_t text[64] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 64);
      box_text = text;
    }
    if (second_ticks - seen_at >= 5) PostMessageW(box, WM_COMMAND, IDOK, 0);
  });

  Timer& opener = first.AddTimer("Timer1");
  opener.SetInterval(5);  // stays enabled during its own box: such ticks must be dropped
  int opener_runs = 0;
  int ticks_before_box = -1;
  int ticks_after_box = -1;
  opener.SetOnTimer([&] {
    ++opener_runs;
    ticks_before_box = second_ticks;
    app_.MessageBox("caption", GBK("第一行\r第二行"), MessageIcon::kWarning);
    ticks_after_box = second_ticks;
    app_.Terminate();
  });
  Timer& guard = first.AddTimer("guard");
  guard.SetInterval(20000);
  guard.SetOnTimer([] { PostQuitMessage(7); });  // a stuck box fails instead of hanging
  guard.SetEnabled(true);
  ticker.SetEnabled(true);
  opener.SetEnabled(true);
  app_.Run();

  EXPECT_EQ(opener_runs, 1);
  EXPECT_GE(ticks_after_box - ticks_before_box, 5);
  EXPECT_EQ(box_text, L"\u7b2c\u4e00\u884c\n\u7b2c\u4e8c\u884c");
  std::vector<MessageBoxRecord> boxes = app_.TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, MessageIcon::kWarning);
}

// A box closes itself after the timeout as if OK had been pressed; the loop runs meanwhile. With
// no timeout it stays until it is closed.
TEST_F(Win32BackendTest, BoxClosesItselfAfterTheTimeout) {
  Window& window = app_.CreateForm<Window>("w");
  window.Show();
  int ticks = 0;
  bool box_seen = false;
  Timer& ticker = window.AddTimer("Timer1");
  ticker.SetInterval(10);
  ticker.SetOnTimer([&] {
    ++ticks;
    box_seen = box_seen || OpenBox() != nullptr;
  });
  ticker.SetEnabled(true);

  SetMessageBoxTimeout(app_.GetBackend(), 400);
  auto start = std::chrono::steady_clock::now();
  app_.MessageBox("c", "closes itself", MessageIcon::kError);
  auto open_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  EXPECT_GE(open_ms, 350);
  EXPECT_LT(open_ms, 5000);
  EXPECT_TRUE(box_seen);
  EXPECT_GE(ticks, 5);
  EXPECT_EQ(OpenBox(), nullptr);

  // Nested: a box opened by a tick while another is open closes after its own time, and the
  // outer one after its own.
  SetMessageBoxTimeout(app_.GetBackend(), 300);
  bool inner_done = false;
  long inner_ms = -1;
  Timer& opener = window.AddTimer("opener");
  opener.SetInterval(50);
  opener.SetOnTimer([&] {
    opener.SetEnabled(false);
    auto inner_start = std::chrono::steady_clock::now();
    app_.MessageBox("c", "inner", MessageIcon::kInformation);
    inner_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - inner_start)
                                     .count());
    inner_done = true;
  });
  opener.SetEnabled(true);
  start = std::chrono::steady_clock::now();
  app_.MessageBox("c", "outer", MessageIcon::kInformation);
  open_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  // The inner box holds the outer's return until it closes itself.
  EXPECT_TRUE(inner_done);
  EXPECT_GE(inner_ms, 250);
  EXPECT_LT(open_ms, 5000);
  EXPECT_EQ(OpenBox(), nullptr);

  // No timeout: still open after a while, closed by the test.
  SetMessageBoxTimeout(app_.GetBackend(), 0);
  int seen_ticks = -1;
  bool closed_by_hand = false;
  ticker.SetOnTimer([&] {
    ++ticks;
    HWND box = OpenBox();
    if (!box) return;
    if (seen_ticks < 0) seen_ticks = ticks;
    // 60 ticks of 10 ms: longer than the timeouts above.
    if (ticks - seen_ticks >= 60) {
      closed_by_hand = true;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  });
  app_.MessageBox("c", "stays", MessageIcon::kNone);
  EXPECT_TRUE(closed_by_hand);
  EXPECT_EQ(app_.TakeMessageBoxes().size(), 4u);
}

TEST_F(Win32BackendTest, SystemColoursAndTheScreenComeFromTheSystem) {
  for (int index : {5, 8, 15, 24}) {
    const COLORREF want = GetSysColor(index);
    EXPECT_EQ(app_.ResolveColor(SystemColor(index)),
              (Rgb{GetRValue(want), GetGValue(want), GetBValue(want)}));
  }
  const platform::ScreenSize screen = app_.GetBackend().PrimaryScreen();
  EXPECT_EQ(screen.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(screen.height, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_GT(screen.width, 0);
  EXPECT_EQ(app_.GetBackend().Name(), "win32");
}

}  // namespace
}  // namespace triage::ui
