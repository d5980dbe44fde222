// The win32 backend (under Wine here): the behaviours every backend shows alike
// (tests/support/backend_behaviours.h), then text inside its em boxes, window styles and
// geometry, activation, boxes that close themselves and the system's colours and screen.

#include "ui/win32/Win32Backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/backend_behaviours.h"
#include "tests/support/paint_scenes.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"
#include "ui/Painting.h"
#include "ui/TextLayout.h"

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>
#undef MessageBox

namespace triage::ui {
namespace {

// The picture of a window for the shared checks.
test::PixelView View(WindowPixels image) {
  const int width = image.width, height = image.height;
  return {width, height, [image = std::move(image)](int x, int y) {
            const uint32_t p = image.At(x, y);
            return Rgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                       static_cast<uint8_t>(p)};
          }};
}

// A PNG file (GBK path) read back through the Windows Imaging Component.
WindowPixels ReadPngFile(const std::string& gbk_path) {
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

constexpr Rgb kWhite{255, 255, 255};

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
    label.SetFont({Utf8ToGbk(c.family), c.points, true, kClWhite});
    const int em = FontPixelSize(label.GetFont());
    const std::vector<std::string> lines = CaptionLines(Utf8ToGbk(c.caption));
    // Each line alone, after as many empty lines as come before it: all its ink in its own box.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      label.SetCaption(std::string(i, '\r') + lines[i]);
      const int top = 50 + static_cast<int>(i) * em;
      const Rect ink = test::PixelsOf(View(RenderWindow(window)), {0, 0, 600, 400}, kWhite);
      ASSERT_GT(ink.width, 0);
      EXPECT_GE(ink.top, top);
      EXPECT_LE(ink.top + ink.height, top + em);
      // Chinese ideographs fill most of their em box, so the ink nearly spans it.
      EXPECT_GT(ink.height, em * 7 / 10);
      EXPECT_NEAR(ink.left + ink.width / 2, 300, 3);
    }
    // Both lines together: one em apart, nothing beyond their two boxes.
    label.SetCaption(Utf8ToGbk(c.caption));
    const Rect both = test::PixelsOf(View(RenderWindow(window)), {0, 0, 600, 400}, kWhite);
    EXPECT_GE(both.top, 50);
    EXPECT_LE(both.top + both.height, 50 + 2 * em);
    EXPECT_GT(both.height, em + em * 7 / 10);
  }
}

// The greeting's three lines are one em (27 pixels) apart, their ink inside those rows.
TEST_F(Win32BackendTest, GreetingLinesLieOneEmApart) {
  test::GreetingScene scene = test::BuildGreetingScene(app_);
  const Rect text = test::PixelsOf(View(RenderWindow(scene.window)), {0, 35, 300, 165}, kWhite);
  EXPECT_GE(text.top, 35);
  EXPECT_LE(text.top + text.height, 35 + 3 * 27);
}

TEST_F(Win32BackendTest, WindowFollowsBorderCaptionAndGeometry) {
  Window& window = test::CaptionedWindow(app_);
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

// The win32 backend for the behaviours every backend shows alike.
struct Win32Traits {
  static std::unique_ptr<Backend> Make() { return MakeWin32Backend(); }
  static test::PixelView Take(const Window& window) { return View(RenderWindow(window)); }
  static void SaveSnapshot(const Window& window, const std::string& gbk_path) {
    SaveWindowSnapshot(window, gbk_path);
  }
  static test::PixelView ReadPng(const std::string& gbk_path) {
    return View(ReadPngFile(gbk_path));
  }
  static bool ShownOnScreen(const Window& window) { return IsWindowVisible(Handle(window)); }
  // As the window system closes it.
  static void CloseAsTheSystemDoes(const Window& window) {
    PostMessageW(Handle(window), WM_CLOSE, 0, 0);
  }
  static std::optional<std::string> OpenBoxText() {
    HWND box = OpenBox();
    if (!box) return std::nullopt;
    wchar_t text[64] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 64);
    const std::wstring wide(text);
    return GbkToUtf8(Utf16ToGbk(std::u16string(wide.begin(), wide.end())));
  }
  static void PressOk() { PostMessageW(OpenBox(), WM_COMMAND, IDOK, 0); }
  static void QuitLoop(int code) { PostQuitMessage(code); }
};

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

  app_.SetMessageBoxTimeout(std::chrono::milliseconds(400));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app_.MessageBox("c", "closes itself", MessageIcon::kError), BoxEnd::kByItself);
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
  app_.SetMessageBoxTimeout(std::chrono::milliseconds(300));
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
  app_.SetMessageBoxTimeout(std::chrono::milliseconds(0));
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

namespace triage::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, BackendBehaviour, ui::Win32Traits);
}  // namespace triage::test
