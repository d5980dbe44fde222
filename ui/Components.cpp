// The component tree: property changes, docking, pictures, timers and windows.

#include "ui/Components.h"

#include <algorithm>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/files.h"
#include "ui/Application.h"
#include "ui/Backend.h"

namespace triage::ui {

std::string ResolveFontFamily(std::string_view gbk_family,
                              const std::function<bool(std::string_view)>& installed) {
  std::string family = GbkToUtf8(gbk_family);
  if (!family.empty() && installed(family)) return family;
  std::string_view substitute;
  if (gbk_family == GBK("黑体")) substitute = "Noto Sans CJK SC";
  if (gbk_family == GBK("宋体")) substitute = "Noto Serif CJK SC";
  if (!substitute.empty() && installed(substitute)) return std::string(substitute);
  return {};
}

std::vector<std::string> CaptionLines(std::string_view caption) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < caption.size(); ++i) {
    char c = caption[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < caption.size() && caption[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// --- Control ---------------------------------------------------------------------------------

Control::Control(Window& window, Control* parent, std::string name)
    : window_(window), parent_(parent), name_(std::move(name)) {}

Control::~Control() = default;

void Control::Changed() {
  window_.Invalidate();
}

void Control::SetAlign(Align align) {
  if (align == align_) return;
  // An undocked control keeps the place docking gave it, as the original platform does.
  window_.Layout();
  own_ = laid_out_;
  align_ = align;
  window_.InvalidateLayout();
}

int Control::Left() const {
  return Bounds().left;
}
int Control::Top() const {
  return Bounds().top;
}
int Control::Width() const {
  return Bounds().width;
}
int Control::Height() const {
  return Bounds().height;
}

Rect Control::Bounds() const {
  window_.Layout();
  return laid_out_;
}

void Control::SetLeft(int left) {
  SetBounds({left, own_.top, own_.width, own_.height});
}
void Control::SetTop(int top) {
  SetBounds({own_.left, top, own_.width, own_.height});
}
void Control::SetWidth(int width) {
  SetBounds({own_.left, own_.top, width, own_.height});
}
void Control::SetHeight(int height) {
  SetBounds({own_.left, own_.top, own_.width, height});
}

void Control::SetBounds(Rect bounds) {
  bounds.width = std::max(0, bounds.width);
  bounds.height = std::max(0, bounds.height);
  if (bounds == own_) return;
  own_ = bounds;
  window_.InvalidateLayout();
}

Rect Control::ClientBounds() const {
  Rect rect = Bounds();
  for (const Control* up = parent_; up; up = up->parent_) {
    rect.left += up->laid_out_.left;
    rect.top += up->laid_out_.top;
  }
  return rect;
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  window_.InvalidateLayout();
}

Color Control::GetColor() const {
  if (!parent_color_) return color_;
  return parent_ ? parent_->GetColor() : window_.GetColor();
}

void Control::SetColor(Color color) {
  Color before = GetColor();
  color_ = color;
  parent_color_ = false;
  if (GetColor() != before) Changed();
}

void Control::SetParentColor(bool parent_color) {
  Color before = GetColor();
  parent_color_ = parent_color;
  if (GetColor() != before) Changed();
}

void Control::BringToFront() {
  auto& order = parent_ ? parent_->z_order_ : window_.z_order_;
  auto it = std::find(order.begin(), order.end(), this);
  if (it == order.end() || it + 1 == order.end()) return;
  order.erase(it);
  order.push_back(this);
  Changed();
}

void Control::SendToBack() {
  auto& order = parent_ ? parent_->z_order_ : window_.z_order_;
  auto it = std::find(order.begin(), order.end(), this);
  if (it == order.end() || it == order.begin()) return;
  order.erase(it);
  order.insert(order.begin(), this);
  Changed();
}

// --- Panel, text controls, image ---------------------------------------------------------------

Panel::Panel(Window& window, Control* parent, std::string name)
    : Control(window, parent, std::move(name)) {}

TextControl::TextControl(Window& window, Control* parent, std::string name)
    : Control(window, parent, std::move(name)) {}

void TextControl::SetCaption(std::string gbk_caption) {
  if (gbk_caption == caption_) return;
  caption_ = std::move(gbk_caption);
  Changed();
}

void TextControl::SetFont(const Font& font) {
  if (font == font_) return;
  font_ = font;
  Changed();
}

void TextControl::SetFontSize(int points) {
  Font font = font_;
  font.size = points;
  SetFont(font);
}

void TextControl::SetFontBold(bool bold) {
  Font font = font_;
  font.bold = bold;
  SetFont(font);
}

void TextControl::SetFontColor(Color color) {
  Font font = font_;
  font.color = color;
  SetFont(font);
}

Label::Label(Window& window, Control* parent, std::string name)
    : TextControl(window, parent, std::move(name)) {
  InitAlign(Align::kClient);
}

RichEdit::RichEdit(Window& window, Control* parent, std::string name)
    : TextControl(window, parent, std::move(name)) {}

Picture::~Picture() = default;

Image::Image(Window& window, Control* parent, std::string name)
    : Control(window, parent, std::move(name)) {}

void Image::LoadFromFile(std::string_view gbk_path) {
  Application& app = OwnerWindow().App();
  std::shared_ptr<const Picture> picture = app.Pictures().Load(gbk_path, [&] {
    const platform::FileContent file = platform::ReadFileBounded(gbk_path, platform::kMaxFileBytes);
    switch (file.status) {
      case platform::ReadStatus::kRead:
        break;
      case platform::ReadStatus::kTooLarge:
        throw Error(GBK("图片文件 ") + std::string(gbk_path) + GBK(" 超过 16 MB"));
      case platform::ReadStatus::kMissing:
      case platform::ReadStatus::kUnreadable:
      case platform::ReadStatus::kNotRegular:
        throw Error(GBK("无法打开图片文件 ") + std::string(gbk_path));
    }
    try {
      return app.GetBackend().DecodePicture(file.bytes);
    } catch (const Error&) {
      throw Error(GBK("图片文件 ") + std::string(gbk_path) + GBK(" 不是有效的 BMP 或 JPEG 图片"));
    }
  });
  if (picture == picture_ && path_ == gbk_path) return;  // the same picture: nothing to repaint
  picture_ = std::move(picture);
  path_ = std::string(gbk_path);
  Changed();
}

void Image::Clear() {
  if (!picture_ && path_.empty()) return;
  picture_.reset();
  path_.clear();
  Changed();
}

// --- Timer -----------------------------------------------------------------------------------

Timer::Timer(Window& window, std::string name) : window_(window), name_(std::move(name)) {}

Timer::~Timer() = default;

void Timer::SetInterval(int milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  if (view_) view_->Changed();
}

void Timer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (view_) view_->Changed();
}

bool Timer::Fire() {
  if (!enabled_ || firing_ || !on_timer_ || window_.App().Terminated()) return false;
  firing_ = true;
  // A copy: the callback may replace itself.
  std::function<void()> callback = on_timer_;
  window_.App().Dispatch(callback);
  firing_ = false;
  return true;
}

// --- Window ----------------------------------------------------------------------------------

Window::Window(Application& app, std::string name) : app_(app), name_(std::move(name)) {
  view_ = app_.GetBackend().CreateWindowView(*this);
}

Window::~Window() {
  // Backend objects go first: they may still look at the tree while they close.
  for (auto& timer : timers_) timer->view_.reset();
  view_.reset();
}

void Window::Adopt(std::unique_ptr<Control> control) {
  Control* raw = control.get();
  if (raw->parent_) {
    if (&raw->parent_->window_ != this) throw Error("control parent belongs to another window");
    raw->parent_->children_.push_back(raw);
    raw->parent_->z_order_.push_back(raw);
  } else {
    children_.push_back(raw);
    z_order_.push_back(raw);
  }
  controls_.push_back(std::move(control));
  InvalidateLayout();
}

Timer& Window::AddTimer(std::string name) {
  timers_.push_back(std::unique_ptr<Timer>(new Timer(*this, std::move(name))));
  Timer& timer = *timers_.back();
  timer.view_ = app_.GetBackend().CreateTimerView(timer);
  return timer;
}

Control* Window::FindControl(std::string_view name) const {
  for (const auto& control : controls_) {
    if (control->Name() == name) return control.get();
  }
  return nullptr;
}

Timer* Window::FindTimer(std::string_view name) const {
  for (const auto& timer : timers_) {
    if (timer->Name() == name) return timer.get();
  }
  return nullptr;
}

void Window::SetCaption(std::string gbk_caption) {
  if (gbk_caption == caption_) return;
  caption_ = std::move(gbk_caption);
  if (view_) view_->CaptionChanged();
}

void Window::SetBorderStyle(BorderStyle border) {
  if (border == border_) return;
  border_ = border;
  GeometryChanged();
  InvalidateLayout();
}

void Window::SetPosition(WindowPosition position) {
  if (position == position_) return;
  position_ = position;
  GeometryChanged();
}

void Window::SetLeft(int left) {
  SetBounds({left, outer_.top, outer_.width, outer_.height});
}
void Window::SetTop(int top) {
  SetBounds({outer_.left, top, outer_.width, outer_.height});
}
void Window::SetWidth(int width) {
  SetBounds({outer_.left, outer_.top, width, outer_.height});
}
void Window::SetHeight(int height) {
  SetBounds({outer_.left, outer_.top, outer_.width, height});
}

void Window::SetBounds(Rect outer) {
  outer.width = std::max(0, outer.width);
  outer.height = std::max(0, outer.height);
  if (outer == outer_) return;
  bool resized = outer.width != outer_.width || outer.height != outer_.height;
  outer_ = outer;
  GeometryChanged();
  if (resized) InvalidateLayout();
}

Rect Window::ClientRect() const {
  if (border_ == BorderStyle::kNone) return {0, 0, outer_.width, outer_.height};
  return {kSingleBorderWidth, kSingleBorderWidth + kSingleCaptionHeight,
          std::max(0, outer_.width - 2 * kSingleBorderWidth),
          std::max(0, outer_.height - 2 * kSingleBorderWidth - kSingleCaptionHeight)};
}

int Window::ClientWidth() const {
  return ClientRect().width;
}
int Window::ClientHeight() const {
  return ClientRect().height;
}

void Window::SetClientSize(int width, int height) {
  Rect client = ClientRect();
  SetBounds({outer_.left, outer_.top, outer_.width - client.width + width,
             outer_.height - client.height + height});
}

void Window::SetColor(Color color) {
  if (color == color_) return;
  color_ = color;
  Invalidate();
}

void Window::SetFontColor(Color color) {
  if (color == font_.color) return;
  font_.color = color;
  Invalidate();
}

void Window::Show() {
  if (visible_) return;
  visible_ = true;
  if (view_) view_->VisibilityChanged();
  if (on_show_) {
    std::function<void()> handler = on_show_;
    handler();
  }
}

void Window::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (view_) view_->VisibilityChanged();
}

void Window::Activate() {
  if (visible_ && view_) view_->Activate();
}

std::uintptr_t Window::NativeHandle() const {
  return view_ ? view_->NativeHandle() : 0;
}

void Window::Close() {
  if (on_close_) app_.Dispatch(on_close_);
  Hide();
  if (app_.MainWindow() == this) app_.Terminate();
}

void Window::DrawFrame(Color color) {
  if (has_frame_ && frame_color_ == color) return;
  has_frame_ = true;
  frame_color_ = color;
  Invalidate();
}

void Window::ClearFrame() {
  if (!has_frame_) return;
  has_frame_ = false;
  Invalidate();
}

void Window::Invalidate() {
  ++repaint_requests_;
  if (view_) view_->Invalidate();
}

void Window::InvalidateLayout() {
  layout_dirty_ = true;
  Invalidate();
}

void Window::GeometryChanged() {
  if (view_) view_->GeometryChanged();
}

void Window::Layout() const {
  if (!layout_dirty_) return;
  layout_dirty_ = false;
  Rect client = ClientRect();
  LayoutChildren(children_, {0, 0, client.width, client.height});
}

void Window::LayoutChildren(const std::vector<Control*>& children, Rect area) const {
  // Docking order of the original platform: every top-docked control, then every
  // bottom-docked one, then every left-docked one, then the filling ones; within a kind,
  // creation order. Filling controls do not use up the area, so several of them overlap.
  for (Control* child : children) {
    child->laid_out_ = child->own_;
    if (!child->visible_ || child->align_ != Align::kTop) continue;
    child->laid_out_ = {area.left, area.top, std::max(0, area.width), child->own_.height};
    area.top += child->own_.height;
    area.height -= child->own_.height;
  }
  for (Control* child : children) {
    if (!child->visible_ || child->align_ != Align::kBottom) continue;
    child->laid_out_ = {area.left, area.top + area.height - child->own_.height,
                        std::max(0, area.width), child->own_.height};
    area.height -= child->own_.height;
  }
  for (Control* child : children) {
    if (!child->visible_ || child->align_ != Align::kLeft) continue;
    child->laid_out_ = {area.left, area.top, child->own_.width, std::max(0, area.height)};
    area.left += child->own_.width;
    area.width -= child->own_.width;
  }
  for (Control* child : children) {
    if (!child->visible_ || child->align_ != Align::kClient) continue;
    child->laid_out_ = {area.left, area.top, std::max(0, area.width), std::max(0, area.height)};
  }
  for (Control* child : children) {
    LayoutChildren(child->children_, {0, 0, child->laid_out_.width, child->laid_out_.height});
  }
}

}  // namespace triage::ui
