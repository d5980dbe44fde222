// The win32 backend: top-level windows painting the component tree with GDI into an off-screen
// bitmap, SetTimer timers, MessageBoxW boxes, and the Windows Imaging Component for pictures and
// snapshots.

#include "ui/win32/Win32Backend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "ui/Application.h"
#include "ui/Headless.h"
#include "ui/Painting.h"
#include "ui/TextLayout.h"

// After our own headers: <windows.h> defines MessageBox as a macro, and Application has a
// member of that name.
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>
#undef MessageBox

namespace triage::ui {
namespace {

constexpr wchar_t kWindowClass[] = L"TriageDisplayWindow";
constexpr wchar_t kMessageClass[] = L"TriageDisplayMessages";
constexpr wchar_t kBoxClass[] = L"TriageDisplayBox";
constexpr UINT_PTR kBoxExpiry = 1;  // the timer of a window box that closes itself

std::wstring Wide(std::string_view gbk) {
  const std::u16string text = GbkToUtf16(gbk);
  return std::wstring(text.begin(), text.end());
}

std::wstring WideOfUtf8(std::string_view utf8) {
  return Wide(Utf8ToGbk(utf8));
}

const wchar_t* Chars(std::u16string_view text) {
  return reinterpret_cast<const wchar_t*>(text.data());
}

COLORREF ToColorRef(Rgb rgb) {
  return RGB(rgb.red, rgb.green, rgb.blue);
}

// An owned COM interface pointer.
template <class T>
class Com {
 public:
  Com() = default;
  ~Com() { Reset(); }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  T** Out() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

void Check(HRESULT result, const char* what) {
  if (FAILED(result)) throw Error(what);
}

// A 32-bit top-down DIB section selected into its own memory DC.
class Offscreen {
 public:
  Offscreen(int width, int height) : width_(std::max(1, width)), height_(std::max(1, height)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (!dc_ || !bitmap_) {
      Release();
      throw Error("no memory for a window picture");
    }
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Offscreen() { Release(); }
  Offscreen(const Offscreen&) = delete;
  Offscreen& operator=(const Offscreen&) = delete;

  HDC Dc() const { return dc_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // 0x00RRGGBB per pixel, rows top-down, once GDI has finished drawing.
  const uint32_t* Pixels() const {
    GdiFlush();
    return static_cast<const uint32_t*>(bits_);
  }

 private:
  void Release() {
    if (dc_ && old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
    dc_ = nullptr;
    bitmap_ = nullptr;
  }
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

class Win32Picture : public Picture {
 public:
  Win32Picture(int width, int height, std::vector<uint32_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  const uint32_t* Pixels() const { return pixels_.data(); }

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;  // BGRX rows top-down
};

// A font made once per family, em and weight, and where its em box lies in GDI's text cell.
struct Face {
  HFONT font = nullptr;
  // Added to the em box's top to get the cell's top, where DrawTextW puts the text: the face's
  // em box starts that far below the cell's top (the cell holds the face's whole ascent).
  int cell_offset = 0;
  // The baseline's distance below the em box's top.
  int baseline = 0;
};

class FontCache {
 public:
  FontCache() : dc_(CreateCompatibleDC(nullptr)) {}
  ~FontCache() {
    for (auto& [key, face] : faces_) DeleteObject(face.font);
    DeleteDC(dc_);
  }
  FontCache(const FontCache&) = delete;
  FontCache& operator=(const FontCache&) = delete;

  const Face& Get(const Font& font, int em) {
    auto key = std::make_tuple(font.family, em, font.bold);
    auto found = faces_.find(key);
    if (found != faces_.end()) return found->second;
    LOGFONTW log{};
    log.lfHeight = -em;  // negative: the em, not the cell
    log.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    log.lfCharSet = GB2312_CHARSET;  // with no face name the mapper still picks a Chinese one
    log.lfOutPrecision = OUT_TT_PRECIS;
    log.lfQuality = ANTIALIASED_QUALITY;
    const std::wstring family = Family(font.family);
    wcsncpy(log.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    Face face;
    face.font = CreateFontIndirectW(&log);
    if (!face.font) throw Error("the font cannot be made");
    face.cell_offset = CellOffset(face.font, em);
    face.baseline = face.cell_offset + Ascent(face.font);
    return faces_.emplace(key, face).first->second;
  }

 private:
  // The face to ask GDI for: the family itself where installed, else its stand-in, else none
  // (the mapper's Chinese default).
  std::wstring Family(const std::string& gbk_family) {
    auto known = families_.find(gbk_family);
    if (known != families_.end()) return known->second;
    const std::string utf8 = ResolveFontFamily(
        gbk_family, [this](std::string_view name) { return Installed(WideOfUtf8(name)); });
    return families_.emplace(gbk_family, WideOfUtf8(utf8)).first->second;
  }

  bool Installed(const std::wstring& name) {
    if (name.empty() || name.size() >= LF_FACESIZE) return false;
    LOGFONTW log{};
    log.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(log.lfFaceName, name.c_str(), LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(
        dc_, &log,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
          *reinterpret_cast<bool*>(found) = true;
          return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    return found;
  }

  int Ascent(HFONT font) {
    HGDIOBJ old = SelectObject(dc_, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc_, &metrics);
    SelectObject(dc_, old);
    return metrics.tmAscent;
  }

  // The em box of the original faces sits from the cell's top down to their descent, their
  // cell being one em. Any other face is placed so that its own em box (its typographic ascent
  // and descent, which for CJK faces bound the ideographs) falls on the same rows.
  int CellOffset(HFONT font, int em) {
    HGDIOBJ old = SelectObject(dc_, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc_, &metrics);
    OUTLINETEXTMETRICW outline{};
    outline.otmSize = sizeof outline;
    double ascent = metrics.tmAscent, descent = metrics.tmDescent;
    if (GetOutlineTextMetricsW(dc_, sizeof outline, &outline) && outline.otmAscent > 0 &&
        outline.otmAscent - outline.otmDescent > 0) {
      ascent = outline.otmAscent;
      descent = -outline.otmDescent;  // below the baseline, given as a negative number
    }
    SelectObject(dc_, old);
    // DrawTextW puts the cell's top at the given row, the baseline tmAscent below it.
    return LineBaseline(0, em, ascent, descent) - metrics.tmAscent;
  }

  HDC dc_;
  std::map<std::tuple<std::string, int, bool>, Face> faces_;
  std::map<std::string, std::wstring> families_;
};

class GdiCanvas : public Canvas {
 public:
  GdiCanvas(HDC dc, FontCache& fonts) : dc_(dc), fonts_(fonts) {
    SetBkMode(dc_, TRANSPARENT);
    SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  }

  void Fill(const Rect& area, Rgb color) override {
    RECT r{area.left, area.top, area.left + area.width, area.top + area.height};
    SetDCBrushColor(dc_, ToColorRef(color));
    FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  }
  void PushClip(const Rect& area) override {
    SaveDC(dc_);
    IntersectClipRect(dc_, area.left, area.top, area.left + area.width, area.top + area.height);
  }
  void PopClip() override { RestoreDC(dc_, -1); }

  void SetFont(const Font& font, int em_pixels, Rgb color) override {
    face_ = &fonts_.Get(font, em_pixels);
    SelectObject(dc_, face_->font);
    SetTextColor(dc_, ToColorRef(color));
  }
  int TextWidth(std::u16string_view text) override {
    SIZE size{};
    GetTextExtentPoint32W(dc_, Chars(text), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  LineMeasure MeasureLine(std::u16string_view text) override {
    LineMeasure m;
    m.advance = TextWidth(text);
    // The ink: each glyph's black box, placed along the pen's way, the baseline where DrawLine
    // puts it below the em box's top.
    const int baseline = face_ ? face_->baseline : 0;
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    int pen = 0;
    bool inked = false;
    for (char16_t c : text) {
      GLYPHMETRICS glyph{};
      if (GetGlyphOutlineW(dc_, c, GGO_METRICS, &glyph, 0, nullptr, &identity) == GDI_ERROR) {
        continue;
      }
      if (c != u' ' && c != u'\u3000') {
        const int left = pen + glyph.gmptGlyphOrigin.x;
        const int top = baseline - glyph.gmptGlyphOrigin.y;
        const int right = left + static_cast<int>(glyph.gmBlackBoxX);
        const int bottom = top + static_cast<int>(glyph.gmBlackBoxY);
        if (!inked) {
          m.ink_left = left, m.ink_top = top, m.ink_right = right, m.ink_bottom = bottom;
          inked = true;
        } else {
          m.ink_left = std::min(m.ink_left, left), m.ink_top = std::min(m.ink_top, top);
          m.ink_right = std::max(m.ink_right, right);
          m.ink_bottom = std::max(m.ink_bottom, bottom);
        }
      }
      pen += glyph.gmCellIncX;
    }
    return m;
  }
  void DrawLine(int x, int y, std::u16string_view text) override {
    if (text.empty()) return;
    const int top = y + (face_ ? face_->cell_offset : 0);
    RECT cell{x, top, x + TextWidth(text) + 1, top + 1};
    DrawTextW(dc_, Chars(text), static_cast<int>(text.size()), &cell,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  }
  void DrawPicture(const Rect& area, const Picture& picture) override {
    const auto& own = static_cast<const Win32Picture&>(picture);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = own.Width();
    info.bmiHeader.biHeight = -own.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // HALFTONE averages the source pixels each target pixel covers: a smooth stretch.
    SetStretchBltMode(dc_, HALFTONE);
    SetBrushOrgEx(dc_, 0, 0, nullptr);
    StretchDIBits(dc_, area.left, area.top, area.width, area.height, 0, 0, own.Width(),
                  own.Height(), own.Pixels(), &info, DIB_RGB_COLORS, SRCCOPY);
  }

 private:
  HDC dc_;
  FontCache& fonts_;
  const Face* face_ = nullptr;
};

// Paints `window` into `picture`, made anew when missing or not of the drawable area's size.
void Render(const Window& window, FontCache& fonts, std::unique_ptr<Offscreen>& picture) {
  const int width = std::max(1, window.ClientWidth()), height = std::max(1, window.ClientHeight());
  if (!picture || picture->Width() != width || picture->Height() != height) {
    picture = std::make_unique<Offscreen>(width, height);
  }
  GdiCanvas canvas(picture->Dc(), fonts);
  PaintWindow(window, canvas);
}

DWORD StyleOf(BorderStyle border) {
  // Single: a one-line border and a title bar, no system menu and so no title-bar buttons.
  return border == BorderStyle::kNone ? WS_POPUP : WS_OVERLAPPED | WS_CAPTION;
}

class Win32WindowView : public WindowView {
 public:
  Win32WindowView(Window& window, FontCache& fonts, HINSTANCE instance)
      : window_(window), fonts_(fonts), border_(window.GetBorderStyle()) {
    const Rect outer = window.Bounds();
    const bool placed = window.Position() == WindowPosition::kDesigned;
    hwnd_ = CreateWindowExW(0, kWindowClass, Wide(window.Caption()).c_str(), StyleOf(border_),
                            placed ? outer.left : CW_USEDEFAULT, placed ? outer.top : CW_USEDEFAULT,
                            outer.width, outer.height, nullptr, nullptr, instance, this);
    if (!hwnd_) throw Error("the window cannot be made");
  }
  ~Win32WindowView() override {
    // The window procedure must not reach this view while the window goes.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }

  void Invalidate() override {
    dirty_ = true;
    InvalidateRect(hwnd_, nullptr, FALSE);
  }

  void GeometryChanged() override {
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (border_ != window_.GetBorderStyle()) {
      border_ = window_.GetBorderStyle();
      const LONG_PTR shown = GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE;
      SetWindowLongPtrW(hwnd_, GWL_STYLE, StyleOf(border_) | shown);
      flags |= SWP_FRAMECHANGED;
    }
    // The outer rectangle is the window's own: the border is inside it. A window the system
    // placed keeps its place, border or not.
    const Rect outer = window_.Bounds();
    if (window_.Position() != WindowPosition::kDesigned) flags |= SWP_NOMOVE;
    SetWindowPos(hwnd_, nullptr, outer.left, outer.top, outer.width, outer.height, flags);
    Invalidate();
  }

  void CaptionChanged() override { SetWindowTextW(hwnd_, Wide(window_.Caption()).c_str()); }

  void VisibilityChanged() override { ShowWindow(hwnd_, window_.Visible() ? SW_SHOW : SW_HIDE); }

  void Activate() override {
    if (IsIconic(hwnd_)) {
      ShowWindow(hwnd_, SW_RESTORE);
    } else {
      SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    SetForegroundWindow(hwnd_);
  }

  std::uintptr_t NativeHandle() const override { return reinterpret_cast<std::uintptr_t>(hwnd_); }

  HWND Handle() const { return hwnd_; }
  Window& Model() const { return window_; }

  // WM_PAINT: the tree painted into the off-screen picture when something changed, then one
  // blit; what the system's client area has beyond the drawable area takes the window colour.
  void Paint(HDC target) {
    // A change of the drawable area's size comes with GeometryChanged, which marks it dirty.
    if (dirty_ || !picture_) {
      Render(window_, fonts_, picture_);
      dirty_ = false;
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int width = std::min<int>(client.right, picture_->Width());
    const int height = std::min<int>(client.bottom, picture_->Height());
    BitBlt(target, 0, 0, width, height, picture_->Dc(), 0, 0, SRCCOPY);
    SetDCBrushColor(target, ToColorRef(window_.App().ResolveColor(window_.GetColor())));
    const auto brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    RECT right{width, 0, client.right, client.bottom}, below{0, height, width, client.bottom};
    if (right.left < right.right) FillRect(target, &right, brush);
    if (below.top < below.bottom) FillRect(target, &below, brush);
  }

 private:
  Window& window_;
  FontCache& fonts_;
  BorderStyle border_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<Offscreen> picture_;
  bool dirty_ = true;
};

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<Win32WindowView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!view) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Through Dispatch: an exception goes to the application's error box, never through the
  // system's code that called the window procedure.
  Application& app = view->Model().App();
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      app.Dispatch([&] { view->Paint(dc); });
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel; erasing first would flicker
    case WM_CLOSE:
      // The model decides: hide, or end the application for the main window.
      app.Dispatch([&] { view->Model().Close(); });
      return 0;
    case WM_GETMINMAXINFO: {
      // The layer's sizes hold, even when they exceed the screen or are tiny.
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = {1, 1};
      limits->ptMaxTrackSize = {32767, 32767};
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

class Win32TimerView;
class Win32Backend;

// The backend whose box is being opened, for the hook that finds the box's window. Boxes are
// opened on the one GUI thread; there is one backend at a time.
Win32Backend* current_backend = nullptr;

// One box on the screen that closes itself: the timer that closes it and its window, found
// when the system activates it.
struct PendingBox {
  UINT_PTR timer = 0;
  HWND box = nullptr;
  HHOOK hook = nullptr;
  bool by_itself = false;  // its time ran out
};

// What a window box's own window keeps (GWLP_USERDATA), freed with it.
struct WindowBoxState {
  Win32Backend* backend = nullptr;
  const Window* owner = nullptr;
  std::function<void()> ended;
  HFONT font = nullptr;
};

class Win32Backend : public Backend {
 public:
  Win32Backend() : instance_(GetModuleHandleW(nullptr)) {
    SetProcessDPIAware();
    // Started from the Startup folder or a scheduled task, the program gets a console window of
    // its own, which would stand on the waiting room's screen: it goes. A console shared with
    // the shell that started the program, or output sent to a file, stays.
    DWORD processes[2];
    if (GetConsoleWindow() && GetConsoleProcessList(processes, 2) == 1) FreeConsole();
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_owned_ = com == S_OK || com == S_FALSE;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance_;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);  // fails harmlessly when a former backend registered it
    WNDCLASSEXW message_class{};
    message_class.cbSize = sizeof message_class;
    message_class.lpfnWndProc = MessageProc;
    message_class.hInstance = instance_;
    message_class.lpszClassName = kMessageClass;
    RegisterClassExW(&message_class);
    WNDCLASSEXW box_class{};
    box_class.cbSize = sizeof box_class;
    box_class.lpfnWndProc = BoxProc;
    box_class.hInstance = instance_;
    box_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    box_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    box_class.lpszClassName = kBoxClass;
    RegisterClassExW(&box_class);
    messages_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance_, this);
    if (!messages_) throw Error("the message window cannot be made");
    current_backend = this;
  }
  ~Win32Backend() override {
    while (!window_boxes_.empty()) CloseWindowBox(*window_boxes_.begin()->first);
    if (current_backend == this) current_backend = nullptr;
    DropQuitRequest();
    SetWindowLongPtrW(messages_, GWLP_USERDATA, 0);
    DestroyWindow(messages_);
    fonts_.reset();
    factory_.Reset();
    if (com_owned_) CoUninitialize();
  }

  std::string_view Name() const override { return "win32"; }

  std::unique_ptr<WindowView> CreateWindowView(Window& window) override {
    return std::make_unique<Win32WindowView>(window, Fonts(), instance_);
  }
  std::unique_ptr<TimerView> CreateTimerView(Timer& timer) override;

  void RunLoop() override {
    if (quit_) return;
    ++loops_;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    --loops_;
  }
  void Quit() override {
    quit_ = true;
    // WM_QUIT also ends the loop of an open box (which posts it again for the outer loop), as
    // the end request of the original platform does. With no loop running there is nothing to
    // end, and a request left in the queue would end the next box at once.
    if (loops_ > 0) PostQuitMessage(0);
  }

  BoxEnd ShowMessageBox(std::string_view caption, std::string_view text, MessageIcon icon,
                        std::chrono::milliseconds close_after) override {
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(close_after.count(), 0,
                                                               std::numeric_limits<int>::max());
    return ShowBox(caption, text, icon, static_cast<int>(ms)) ? BoxEnd::kByItself : BoxEnd::kClosed;
  }

  void OpenWindowBox(Window& owner, const MessageBoxRecord& record, Rect keep_clear,
                     std::function<void()> ended) override;
  void CloseWindowBox(const Window& owner) override {
    const auto shown = window_boxes_.find(&owner);
    if (shown == window_boxes_.end()) return;
    const HWND box = shown->second;
    window_boxes_.erase(shown);
    DestroyWindow(box);
  }

  // The box of ShowMessageBox, closed as if OK had been pressed after `timeout_ms` (0: never).
  // True when it closed itself so.
  bool ShowBox(std::string_view caption, std::string_view text, MessageIcon icon, int timeout_ms) {
    UINT flags = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
    switch (icon) {
      case MessageIcon::kError:
        flags |= MB_ICONERROR;
        break;
      case MessageIcon::kWarning:
        flags |= MB_ICONWARNING;
        break;
      case MessageIcon::kInformation:
        flags |= MB_ICONINFORMATION;
        break;
      case MessageIcon::kNone:
        break;
    }
    std::wstring body;
    const std::vector<std::string> lines = CaptionLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) body += L'\n';
      body += Wide(lines[i]);
    }
    PendingBox pending;
    if (timeout_ms > 0) {
      pending.timer = next_timer_id_++;
      boxes_[pending.timer] = &pending;
      // The box's window is known only once the system activates it.
      capturing_ = &pending;
      pending.hook = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
      SetTimer(messages_, pending.timer, static_cast<UINT>(timeout_ms), nullptr);
    }
    ++loops_;
    MessageBoxW(nullptr, body.c_str(), Wide(caption).c_str(), flags);
    --loops_;
    // A box ended by the end request posts it again for the loop around it; when there is none,
    // the request is done.
    if (quit_ && loops_ == 0) DropQuitRequest();
    if (pending.timer) {
      KillTimer(messages_, pending.timer);
      boxes_.erase(pending.timer);
      if (pending.hook) UnhookWindowsHookEx(pending.hook);
      if (capturing_ == &pending) capturing_ = nullptr;
    }
    return pending.by_itself;
  }

  std::shared_ptr<const Picture> DecodePicture(std::string_view bytes) override {
    // The same structural check as the other backends first, so all agree on what is a
    // picture; then the system's decoder.
    ProbePicture(bytes);
    IWICImagingFactory* factory = Factory();
    Com<IWICStream> stream;
    Check(factory->CreateStream(stream.Out()), "the picture cannot be read");
    Check(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                       static_cast<DWORD>(bytes.size())),
          "the picture cannot be read");
    Com<IWICBitmapDecoder> decoder;
    Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                           decoder.Out()),
          "the picture cannot be decoded");
    Com<IWICBitmapFrameDecode> frame;
    Check(decoder->GetFrame(0, frame.Out()), "the picture cannot be decoded");
    Com<IWICFormatConverter> converter;
    Check(factory->CreateFormatConverter(converter.Out()), "the picture cannot be decoded");
    Check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                                nullptr, 0.0, WICBitmapPaletteTypeCustom),
          "the picture cannot be decoded");
    UINT width = 0, height = 0;
    Check(converter->GetSize(&width, &height), "the picture cannot be decoded");
    if (width == 0 || height == 0 || width > 65535 || height > 65535) {
      throw Error("the picture cannot be decoded");
    }
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    Check(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size() * 4),
                                reinterpret_cast<BYTE*>(pixels.data())),
          "the picture cannot be decoded");
    return std::make_shared<Win32Picture>(static_cast<int>(width), static_cast<int>(height),
                                          std::move(pixels));
  }

  Rgb SystemRgb(int index) const override {
    if (index < 0 || index >= kSystemColorCount) return DefaultSystemRgb(index);
    const COLORREF color = GetSysColor(index);
    return {GetRValue(color), GetGValue(color), GetBValue(color)};
  }

  platform::ScreenSize PrimaryScreen() const override {
    if (const std::optional<platform::ScreenSize> primary = platform::SystemPrimaryScreen()) {
      return *primary;
    }
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }

  FontCache& Fonts() {
    if (!fonts_) fonts_ = std::make_unique<FontCache>();
    return *fonts_;
  }

  IWICImagingFactory* Factory() {
    if (!factory_.Get()) {
      Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IWICImagingFactory, reinterpret_cast<void**>(factory_.Out())),
            "the Windows Imaging Component is not available");
    }
    return factory_.Get();
  }

  // Timer ids on the message window, shared by the windows' timers and the boxes' timers.
  UINT_PTR AddTimer(Win32TimerView* view) {
    const UINT_PTR id = next_timer_id_++;
    timers_[id] = view;
    return id;
  }
  void RemoveTimer(UINT_PTR id) {
    KillTimer(messages_, id);
    timers_.erase(id);
  }
  HWND Messages() const { return messages_; }

 private:
  static void DropQuitRequest() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  static LRESULT CALLBACK MessageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK CbtProc(int code, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // A window box ended by hand or by itself: it goes, and the application hears of it.
  static void EndWindowBox(HWND box);
  void OnTimer(UINT_PTR id);

  HINSTANCE instance_;
  bool com_owned_ = false;
  HWND messages_ = nullptr;
  std::unique_ptr<FontCache> fonts_;
  Com<IWICImagingFactory> factory_;
  std::map<UINT_PTR, Win32TimerView*> timers_;
  std::map<UINT_PTR, PendingBox*> boxes_;
  PendingBox* capturing_ = nullptr;
  std::map<const Window*, HWND> window_boxes_;
  UINT_PTR next_timer_id_ = 1;
  int loops_ = 0;  // message loops running: RunLoop and open boxes
  bool quit_ = false;
};

class Win32TimerView : public TimerView {
 public:
  Win32TimerView(Win32Backend& backend, Timer& timer)
      : backend_(backend), timer_(timer), id_(backend.AddTimer(this)) {}
  ~Win32TimerView() override { backend_.RemoveTimer(id_); }

  void Changed() override {
    if (!timer_.Enabled()) {
      KillTimer(backend_.Messages(), id_);
      return;
    }
    // Enabling or changing the interval starts a full interval afresh.
    SetTimer(backend_.Messages(), id_, static_cast<UINT>(std::max(1, timer_.Interval())), nullptr);
  }
  void Fire() { timer_.Fire(); }

 private:
  Win32Backend& backend_;
  Timer& timer_;
  UINT_PTR id_;
};

std::unique_ptr<TimerView> Win32Backend::CreateTimerView(Timer& timer) {
  return std::make_unique<Win32TimerView>(*this, timer);
}

LRESULT CALLBACK Win32Backend::MessageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (backend && message == WM_TIMER) {
    backend->OnTimer(static_cast<UINT_PTR>(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Backend::OnTimer(UINT_PTR id) {
  if (auto box = boxes_.find(id); box != boxes_.end()) {
    KillTimer(messages_, id);
    // As if OK had been pressed.
    if (box->second->box && IsWindow(box->second->box)) {
      box->second->by_itself = true;
      PostMessageW(box->second->box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    return;
  }
  // Timer::Fire runs the tick through Application::Dispatch; nothing escapes it.
  if (auto timer = timers_.find(id); timer != timers_.end()) timer->second->Fire();
}

void Win32Backend::OpenWindowBox(Window& owner, const MessageBoxRecord& record, Rect keep_clear,
                                 std::function<void()> ended) {
  CloseWindowBox(owner);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  const HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
  std::wstring body;
  const std::vector<std::string> lines = CaptionLines(record.text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) body += L"\r\n";
    body += Wide(lines[i]);
  }
  // The text's size at the message font, broken at words within a width a screen holds.
  RECT text{0, 0, 560, 0};
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  DrawTextW(dc, body.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  LPCWSTR icon_name = nullptr;
  switch (record.icon) {
    case MessageIcon::kError:
      icon_name = IDI_ERROR;
      break;
    case MessageIcon::kWarning:
      icon_name = IDI_WARNING;
      break;
    case MessageIcon::kInformation:
      icon_name = IDI_INFORMATION;
      break;
    case MessageIcon::kNone:
      break;
  }
  constexpr int kPad = 16, kButtonWidth = 88, kButtonHeight = 26;
  const int icon = icon_name ? GetSystemMetrics(SM_CXICON) : 0;
  const int text_left = kPad + (icon ? icon + kPad : 0);
  const int client_width = std::max<int>(text_left + text.right + kPad, kButtonWidth + 2 * kPad);
  const int client_height = kPad + std::max<int>(text.bottom, icon) + kPad + kButtonHeight + kPad;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD ex_style = WS_EX_TOPMOST | WS_EX_DLGMODALFRAME;
  RECT frame{0, 0, client_width, client_height};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;

  // Centred over the owner's part above `keep_clear`; a box too tall for it stands on the top
  // edge of `keep_clear`. Inside the screen.
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  if (const auto hwnd = reinterpret_cast<HWND>(owner.View() ? owner.View()->NativeHandle() : 0)) {
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    int bottom = origin.y + client.bottom;
    if (keep_clear.width > 0 && keep_clear.height > 0) {
      bottom = std::min<int>(bottom, origin.y + keep_clear.top);
    }
    const int room = bottom - origin.y;
    y = height <= room ? origin.y + (room - height) / 2 : bottom - height;
    x = origin.x + (static_cast<int>(client.right) - width) / 2;
  }
  x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - width));
  y = std::max(y, 0);

  auto* state = new WindowBoxState{this, &owner, std::move(ended), font};
  const HWND box = CreateWindowExW(ex_style, kBoxClass, Wide(record.caption).c_str(), style, x, y,
                                   width, height, nullptr, nullptr, instance_, state);
  if (!box) {
    DeleteObject(font);
    delete state;
    return;
  }
  if (icon_name) {
    const HWND picture = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON,
                                         kPad, kPad, icon, icon, box, nullptr, instance_, nullptr);
    SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon_name)), 0);
  }
  const HWND label =
      CreateWindowExW(0, L"STATIC", body.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                      text_left, kPad, text.right, text.bottom, box, nullptr, instance_, nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  const HWND ok = CreateWindowExW(
      0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
      (client_width - kButtonWidth) / 2, client_height - kPad - kButtonHeight, kButtonWidth,
      kButtonHeight, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance_, nullptr);
  SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  window_boxes_[&owner] = box;
  if (record.close_after.count() > 0) {
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(record.close_after.count(), 1,
                                                               std::numeric_limits<int>::max());
    SetTimer(box, kBoxExpiry, static_cast<UINT>(ms), nullptr);
  }
  ShowWindow(box, SW_SHOWNOACTIVATE);
}

void Win32Backend::EndWindowBox(HWND box) {
  auto* state = reinterpret_cast<WindowBoxState*>(GetWindowLongPtrW(box, GWLP_USERDATA));
  if (!state) return;
  std::function<void()> ended;
  auto& shown = state->backend->window_boxes_;
  if (const auto entry = shown.find(state->owner); entry != shown.end() && entry->second == box) {
    shown.erase(entry);
    ended = state->ended;
  }
  DestroyWindow(box);
  if (ended) ended();
}

LRESULT CALLBACK Win32Backend::BoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  switch (message) {
    case WM_TIMER:
      if (wparam == kBoxExpiry) {
        KillTimer(hwnd, kBoxExpiry);
        EndWindowBox(hwnd);  // as if OK had been pressed
        return 0;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        EndWindowBox(hwnd);
        return 0;
      }
      break;
    case WM_CLOSE:
      EndWindowBox(hwnd);
      return 0;
    case WM_NCDESTROY:
      if (auto* state = reinterpret_cast<WindowBoxState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (state->font) DeleteObject(state->font);
        delete state;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Backend::CbtProc(int code, WPARAM wparam, LPARAM lparam) {
  Win32Backend* backend = current_backend;
  if (code == HCBT_ACTIVATE && backend && backend->capturing_) {
    HWND activated = reinterpret_cast<HWND>(wparam);
    wchar_t name[16] = {};
    GetClassNameW(activated, name, 16);
    if (std::wstring_view(name) == L"#32770") {  // the dialog class of message boxes
      PendingBox* pending = backend->capturing_;
      backend->capturing_ = nullptr;
      pending->box = activated;
      HHOOK hook = pending->hook;
      pending->hook = nullptr;
      LRESULT result = CallNextHookEx(hook, code, wparam, lparam);
      UnhookWindowsHookEx(hook);
      return result;
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

Win32Backend& Win32Of(Backend& backend) {
  auto* own = dynamic_cast<Win32Backend*>(&backend);
  if (!own) throw Error("the application is not on the win32 backend");
  return *own;
}

// Writes `picture` as a PNG file at the wide path.
void SavePng(IWICImagingFactory* factory, const Offscreen& picture, const std::wstring& path) {
  Com<IWICStream> stream;
  Check(factory->CreateStream(stream.Out()), "no stream");
  Check(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), "the file cannot be written");
  Com<IWICBitmapEncoder> encoder;
  Check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out()), "no PNG encoder");
  Check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "no PNG encoder");
  Com<IWICBitmapFrameEncode> frame;
  Com<IPropertyBag2> options;
  Check(encoder->CreateNewFrame(frame.Out(), options.Out()), "no PNG frame");
  Check(frame->Initialize(options.Get()), "no PNG frame");
  const UINT width = picture.Width(), height = picture.Height();
  Check(frame->SetSize(width, height), "no PNG frame");
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  Check(frame->SetPixelFormat(&format), "no PNG frame");
  if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) throw Error("no 24-bit PNG frame");
  // Three bytes a pixel, rows padded to four bytes.
  const UINT stride = (width * 3 + 3) / 4 * 4;
  std::vector<BYTE> rows(static_cast<std::size_t>(stride) * height);
  const uint32_t* pixels = picture.Pixels();
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
      BYTE* out = &rows[static_cast<std::size_t>(y) * stride + x * 3];
      out[0] = static_cast<BYTE>(p);
      out[1] = static_cast<BYTE>(p >> 8);
      out[2] = static_cast<BYTE>(p >> 16);
    }
  }
  Check(frame->WritePixels(height, stride, static_cast<UINT>(rows.size()), rows.data()),
        "the picture cannot be written");
  Check(frame->Commit(), "the picture cannot be written");
  Check(encoder->Commit(), "the picture cannot be written");
}

}  // namespace

std::unique_ptr<Backend> MakeWin32Backend() {
  return std::make_unique<Win32Backend>();
}

void* NativeWindowOf(const Window& window) {
  auto* view = dynamic_cast<Win32WindowView*>(window.View());
  return view ? view->Handle() : nullptr;
}

WindowPixels RenderWindow(const Window& window) {
  if (!dynamic_cast<Win32WindowView*>(window.View())) return {};
  Win32Backend& backend = Win32Of(window.App().GetBackend());
  std::unique_ptr<Offscreen> picture;
  Render(window, backend.Fonts(), picture);
  WindowPixels result;
  result.width = picture->Width();
  result.height = picture->Height();
  const uint32_t* pixels = picture->Pixels();
  result.rgb.assign(pixels, pixels + static_cast<std::size_t>(result.width) * result.height);
  for (uint32_t& p : result.rgb) p &= 0xFFFFFF;
  return result;
}

void SaveWindowSnapshot(const Window& window, std::string_view gbk_path) {
  if (!dynamic_cast<Win32WindowView*>(window.View())) {
    throw Error("the window is not on the win32 backend");
  }
  Win32Backend& backend = Win32Of(window.App().GetBackend());
  std::unique_ptr<Offscreen> picture;
  Render(window, backend.Fonts(), picture);
  try {
    SavePng(backend.Factory(), *picture, platform::NativePath(gbk_path).wstring());
  } catch (const Error&) {
    throw Error(GBK("无法保存窗口图片 ") + std::string(gbk_path));
  }
}

}  // namespace triage::ui
