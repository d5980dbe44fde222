#pragma once
// The retained component tree of a window: controls (panel, label, rich-text area, picture)
// with their designer names and properties, the dock layout, and the window's timers.
//
// Ownership: a Window owns every control and timer made through it (Window::Add, AddTimer);
// they live as long as the window, and references to them stay valid. Controls are never
// re-parented. Every property setter compares the new value with the old one and asks the
// window to repaint only when something changed, so a tick that changes nothing paints nothing.
// Texts are GBK. Sizes and positions are pixels; a control's Left/Top are relative to its
// parent's client area.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Color.h"

namespace triage::ui {

class Application;
class Window;
class Picture;
class WindowView;
class TimerView;

// Docking of a control in its parent: kTop takes the parent's full width and its own height,
// stacked from the top in creation order; kBottom likewise from the bottom, in what the
// top-docked siblings leave; kLeft takes the height that those leave and its own width,
// stacked from the left in creation order; kClient takes what remains (several kClient
// siblings overlap, the z-order decides which shows); kNone keeps the control's own Left, Top,
// Width and Height. Invisible controls take no space.
enum class Align { kNone, kTop, kLeft, kClient, kBottom };

// Single: a one-line border with a title bar and no system menu or title-bar buttons.
// None: neither border nor title bar.
enum class BorderStyle { kSingle, kNone };

enum class ControlKind { kPanel, kLabel, kRichEdit, kImage };

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A font as the designer sets it. `family` is GBK ("黑体", "宋体"); the backend resolves it
// through ResolveFontFamily. `size` is in points (96 dots per inch: pixels = size * 4 / 3).
struct Font {
  std::string family;
  int size = 8;
  bool bold = false;
  Color color = kClWindowText;
  friend bool operator==(const Font&, const Font&) = default;
};

// The family to draw `gbk_family` with, as UTF-8: the family itself when `installed` says so;
// else for "黑体" "Noto Sans CJK SC" and for "宋体" "Noto Serif CJK SC" when installed; else the
// empty text, meaning the platform's own CJK fallback. `installed` takes a UTF-8 family name.
std::string ResolveFontFamily(std::string_view gbk_family,
                              const std::function<bool(std::string_view)>& installed);

// Lines of a caption: split at "\r", "\r\n" or "\n" (each one break). An empty caption has
// one empty line.
std::vector<std::string> CaptionLines(std::string_view gbk_caption);

// The common part of every control.
class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  virtual ControlKind Kind() const = 0;
  Window& OwnerWindow() const { return window_; }
  // The parent control, or nullptr for a child of the window's client area.
  Control* Parent() const { return parent_; }
  // Children in creation order (the docking order).
  const std::vector<Control*>& Children() const { return children_; }
  // Children bottom to top (the painting order): creation order until BringToFront or
  // SendToBack changes it.
  const std::vector<Control*>& ZOrder() const { return z_order_; }

  Align GetAlign() const { return align_; }
  void SetAlign(Align align);

  // Position and size relative to the parent's client area, after docking. Setting a value
  // that docking controls (Top of a top-docked control, Width of a filling one, …) is kept
  // as the undocked value and shows again when the control is undocked.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  Rect Bounds() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetBounds(Rect bounds);
  // The rectangle in the window's client coordinates.
  Rect ClientBounds() const;

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // Background colour. ParentColor (true by default) makes Color() follow the parent's colour
  // (the window's for a top-level control); SetColor clears ParentColor.
  Color GetColor() const;
  void SetColor(Color color);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool parent_color);

  // Raises the control above its siblings, or lowers it below them.
  void BringToFront();
  void SendToBack();

 protected:
  Control(Window& window, Control* parent, std::string name);
  // Asks the window to repaint; called by setters after a real change.
  void Changed();
  // The docking a kind of control starts with (labels fill their parent).
  void InitAlign(Align align) { align_ = align; }

 private:
  friend class Window;
  Window& window_;
  Control* parent_;
  std::string name_;
  std::vector<Control*> children_;
  std::vector<Control*> z_order_;
  Align align_ = Align::kNone;
  Rect own_;       // the undocked bounds as set
  Rect laid_out_;  // the bounds after docking (valid while the window's layout is clean)
  bool visible_ = true;
  bool parent_color_ = true;
  Color color_ = kClBtnFace;
};

// A plain container: no bevel, no caption.
class Panel : public Control {
 public:
  Panel(Window& window, Control* parent, std::string name);
  ControlKind Kind() const override { return ControlKind::kPanel; }
};

// A text control with a font; the base of Label and RichEdit.
class TextControl : public Control {
 public:
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string gbk_caption);
  const Font& GetFont() const { return font_; }
  void SetFont(const Font& font);
  void SetFontSize(int points);
  void SetFontBold(bool bold);
  void SetFontColor(Color color);

 protected:
  TextControl(Window& window, Control* parent, std::string name);

 private:
  std::string caption_;
  Font font_;
};

// A label: created docked to fill its parent. Draws each line of its caption centred
// horizontally, the first line at its top edge and every line one em below the one before
// (ui/TextLayout.h), without word wrap, clipped to its bounds.
class Label : public TextControl {
 public:
  Label(Window& window, Control* parent, std::string name);
  ControlKind Kind() const override { return ControlKind::kLabel; }
};

// A rich-text area without border: each line of its text (Caption, "\r" breaking lines)
// centred horizontally, one em apart as a label's (ui/TextLayout.h); a line wider than the area
// wraps at word boundaries (between any two Chinese characters) with the same pitch.
class RichEdit : public TextControl {
 public:
  RichEdit(Window& window, Control* parent, std::string name);
  ControlKind Kind() const override { return ControlKind::kRichEdit; }
};

// A decoded picture, made by the backend's decoder. Immutable.
class Picture {
 public:
  virtual ~Picture();
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

// A picture box: shows its picture stretched to its bounds, or nothing when empty. It has no
// background of its own (the parent shows through when it is empty).
class Image : public Control {
 public:
  Image(Window& window, Control* parent, std::string name);
  ControlKind Kind() const override { return ControlKind::kImage; }

  // Loads a BMP or JPEG file (GBK path, Windows-style separators allowed). Raises
  // triage::Error when the file cannot be read or is no regular file, holds more than 16 MB
  // (platform::kMaxFileBytes; no more than that is ever read), or is no picture the backend can
  // decode (the message names the file); the picture is then unchanged.
  void LoadFromFile(std::string_view gbk_path);
  // Makes the picture empty.
  void Clear();
  // The path of the loaded file as given, or empty.
  const std::string& PicturePath() const { return path_; }
  // The picture, or nullptr when empty.
  const std::shared_ptr<const Picture>& GetPicture() const { return picture_; }

 private:
  std::string path_;
  std::shared_ptr<const Picture> picture_;
};

// A message-loop timer of a window. Its tick runs the callback through
// Application::Dispatch; a tick that arrives while the callback runs is dropped, so the
// callback never runs re-entrantly. The qt backend ticks it every Interval while enabled; the
// headless backend only when the caller fires it.
class Timer {
 public:
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  const std::string& Name() const { return name_; }
  Window& OwnerWindow() const { return window_; }

  // Milliseconds; 1000 by default. Values below 1 count as 1 for the qt backend.
  int Interval() const { return interval_; }
  void SetInterval(int milliseconds);
  // False by default.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void SetOnTimer(std::function<void()> callback) { on_timer_ = std::move(callback); }

  // One tick now, as the backend's timer does: when enabled, not already in its callback, a
  // callback is set and the application has not been asked to end, runs it through
  // Application::Dispatch. Returns whether it ran.
  bool Fire();

 private:
  friend class Window;
  Timer(Window& window, std::string name);
  Window& window_;
  std::string name_;
  int interval_ = 1000;
  bool enabled_ = false;
  bool firing_ = false;
  std::function<void()> on_timer_;
  std::unique_ptr<TimerView> view_;
};

// Fixed non-client metrics of the single border: 3 pixels left, right and bottom, and a
// 22-pixel top (3 of border, 19 of title bar). So a designed client area of 500 x 353 has an
// outer size of 506 x 378. Without border the client area is the whole window.
inline constexpr int kSingleBorderWidth = 3;
inline constexpr int kSingleCaptionHeight = 19;

// How the window's place is chosen: kDefault lets the window system place it when first
// shown; kDesigned (the position set by the program) uses Left and Top.
enum class WindowPosition { kDefault, kDesigned };

// A top-level window and the root of its component tree. Made by Application::CreateForm,
// owned by the application. Its Left/Top/Width/Height are the outer rectangle, border
// included; the client area is that minus the border's metrics. The window's controls (parent
// nullptr) dock in the client area.
class Window {
 public:
  Window(Application& app, std::string name);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Application& App() const { return app_; }
  const std::string& Name() const { return name_; }

  // Makes a control of type T (Panel, Label, RichEdit, Image) named `name` as a child of
  // `parent` (nullptr: the client area). The window owns it.
  template <class T>
  T& Add(std::string name, Control* parent = nullptr) {
    auto control = std::make_unique<T>(*this, parent, std::move(name));
    T& result = *control;
    Adopt(std::move(control));
    return result;
  }
  Timer& AddTimer(std::string name);

  // Every control in creation order; its top-level controls in creation order and z-order.
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  const std::vector<Control*>& Children() const { return children_; }
  const std::vector<Control*>& ZOrder() const { return z_order_; }
  const std::vector<std::unique_ptr<Timer>>& Timers() const { return timers_; }
  // The control or timer of that name, or nullptr.
  Control* FindControl(std::string_view name) const;
  Timer* FindTimer(std::string_view name) const;

  // GBK title.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string gbk_caption);

  BorderStyle GetBorderStyle() const { return border_; }
  // Changing the border keeps the outer position and size; the client area changes.
  void SetBorderStyle(BorderStyle border);

  WindowPosition Position() const { return position_; }
  void SetPosition(WindowPosition position);

  // The outer rectangle in screen coordinates, border included.
  int Left() const { return outer_.left; }
  int Top() const { return outer_.top; }
  int Width() const { return outer_.width; }
  int Height() const { return outer_.height; }
  Rect Bounds() const { return outer_; }
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  void SetBounds(Rect outer);
  // The client area's size; setting it changes the outer size by the border's metrics.
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);
  // The client area's rectangle within the outer one (origin at the outer top-left).
  Rect ClientRect() const;

  // Background colour ($00BBGGRR, clBtnFace by default) and the window's own font.
  Color GetColor() const { return color_; }
  void SetColor(Color color);
  const Font& GetFont() const { return font_; }
  void SetFontColor(Color color);

  bool Visible() const { return visible_; }
  // Shows the window and then runs the show handler (not through Dispatch: an exception
  // goes to the caller of Show).
  void Show();
  void Hide();
  // Closes the window as the user does: runs the close handler through Dispatch, then ends
  // the application when this is the main window, else hides the window.
  void Close();
  // Brings the shown window to the front (restored when minimised).
  void Activate();
  // The system's handle of the window (the win32 backend's HWND), or 0 where the backend has
  // none to share: what tells a later start of the program which window to bring forward.
  std::uintptr_t NativeHandle() const;
  void SetOnShow(std::function<void()> handler) { on_show_ = std::move(handler); }
  void SetOnClose(std::function<void()> handler) { on_close_ = std::move(handler); }

  // The frame of DrawWindowFrame: a 6-pixel pen in `color` centred on the outline of the
  // window's drawable area, so its inner 3 pixels show, drawn over the content. It stays
  // until ClearFrame or another DrawFrame; repeating the same colour repaints nothing. On a
  // window with a border the drawable area is the client area (the title bar and border
  // belong to the window system).
  void DrawFrame(Color color);
  void ClearFrame();
  bool HasFrame() const { return has_frame_; }
  Color FrameColor() const { return frame_color_; }
  static constexpr int kFramePen = 6;

  // Docks every control now when something changed since the last layout. Getters of
  // control bounds call it; so does painting.
  void Layout() const;

  // How many times the model asked the backend to repaint this window (each real change of a
  // shown property counts once); for tests and the benchmark.
  uint64_t RepaintRequests() const { return repaint_requests_; }

  // The backend's view of this window (for the backend only).
  WindowView* View() const { return view_.get(); }

 private:
  friend class Control;
  friend class Timer;
  friend class Application;
  void Adopt(std::unique_ptr<Control> control);
  void Invalidate();
  void InvalidateLayout();
  void GeometryChanged();
  void LayoutChildren(const std::vector<Control*>& children, Rect area) const;

  Application& app_;
  std::string name_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<Control*> children_;
  std::vector<Control*> z_order_;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::string caption_;
  BorderStyle border_ = BorderStyle::kSingle;
  WindowPosition position_ = WindowPosition::kDefault;
  Rect outer_{0, 0, 500 + 2 * kSingleBorderWidth,
              353 + kSingleBorderWidth * 2 + kSingleCaptionHeight};
  Color color_ = kClBtnFace;
  Font font_;
  bool visible_ = false;
  bool has_frame_ = false;
  Color frame_color_ = kClRed;
  mutable bool layout_dirty_ = true;
  uint64_t repaint_requests_ = 0;
  std::function<void()> on_show_;
  std::function<void()> on_close_;
  std::unique_ptr<WindowView> view_;
};

}  // namespace triage::ui
