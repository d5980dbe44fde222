// The application object: windows, the loop, message boxes and the error box of event handlers.

#include "ui/Application.h"

#include "base/error.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "ui/Backend.h"
#include "ui/Headless.h"

namespace triage::ui {

// Ties the windows, the message loop and the error box to one replaceable backend. The constructor
// and Shutdown both install a headless backend, so backend_ can be called without a null check.
// SetBackend comes first, then the windows, then Run. Handlers passed to Dispatch end in
// ShowException when they throw, which goes through MessageBox like any other box.
WindowView::~WindowView() = default;
TimerView::~TimerView() = default;
Backend::~Backend() = default;

Application::Application() : backend_(MakeHeadlessBackend()) {}

Application::~Application() {
  Shutdown();
}

void Application::DestroyWindows() {
  for (auto& [owner, slot] : window_boxes_) backend_->CloseWindowBox(*owner);
  window_boxes_.clear();
  windows_.clear();
}

void Application::Shutdown() {
  // Windows hold backend objects; they go before the backend does.
  DestroyWindows();
  pictures_.Clear();
  if (provider_registered_) platform::SetScreenSizeProvider({});
  provider_registered_ = false;
  backend_ = MakeHeadlessBackend();
}

void Application::SetBackend(std::unique_ptr<Backend> backend) {
  if (!windows_.empty()) throw Error("the backend is chosen before the first window is made");
  pictures_.Clear();
  backend_ = std::move(backend);
  // A handler set before the backend was chosen is carried over here.
  if (on_screen_lost_) backend_->SetScreenLostHandler(on_screen_lost_);
  Backend* registered = backend_.get();
  platform::SetScreenSizeProvider([registered] { return registered->PrimaryScreen(); });
  provider_registered_ = true;
}

void Application::Run() {
  if (terminated_ || windows_.empty()) return;
  backend_->RunLoop();
}

void Application::FireTimerRound() {
  // By index: a tick may make another window.
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    // The reference survives growth of windows_, which moves only the owning pointers; a window
    // added by a tick still gets its turn this round.
    Window& window = *windows_[i];
    for (std::size_t t = 0; t < window.Timers().size(); ++t) window.Timers()[t]->Fire();
  }
}

BoxEnd Application::MessageBox(std::string_view caption, std::string_view text, MessageIcon icon) {
  MessageBoxRecord box{std::string(caption), std::string(text), icon, box_timeout_};
  // The observer must run before the record is moved into boxes_.
  if (box_observer_) box_observer_(box);
  if (record_boxes_) boxes_.push_back(std::move(box));
  if (answer_boxes_at_once_) return BoxEnd::kAnswered;
  return backend_->ShowMessageBox(caption, text, icon, box_timeout_);
}

void Application::ShowWindowBoxes(Window& owner, std::vector<MessageBoxRecord> boxes,
                                  Rect keep_clear) {
  CloseWindowBoxes(owner);
  WindowBoxes slot;
  slot.owner = &owner;
  slot.keep_clear = keep_clear;
  for (MessageBoxRecord& box : boxes) {
    box.close_after = box_timeout_;
    if (box_observer_) box_observer_(box);
    if (record_boxes_) boxes_.push_back(box);
    if (!answer_boxes_at_once_) slot.boxes.push_back(std::move(box));
  }
  if (slot.boxes.empty()) return;
  WindowBoxes& kept = window_boxes_[&owner] = std::move(slot);
  ShowFirstWindowBox(kept);
}

void Application::ShowFirstWindowBox(WindowBoxes& slot) {
  const Window* owner = slot.owner;
  backend_->OpenWindowBox(*slot.owner, slot.boxes.front(), slot.keep_clear,
                          [this, owner] { WindowBoxEnded(*owner); });
}

void Application::CloseWindowBoxes(const Window& owner) {
  const auto slot = window_boxes_.find(&owner);
  if (slot == window_boxes_.end()) return;
  window_boxes_.erase(slot);
  backend_->CloseWindowBox(owner);
}

const MessageBoxRecord* Application::WindowBox(const Window& owner) const {
  const auto slot = window_boxes_.find(&owner);
  return slot == window_boxes_.end() ? nullptr : &slot->second.boxes.front();
}

std::size_t Application::WaitingWindowBoxes(const Window& owner) const {
  const auto slot = window_boxes_.find(&owner);
  return slot == window_boxes_.end() ? 0 : slot->second.boxes.size() - 1;
}

void Application::WindowBoxEnded(const Window& owner) {
  const auto slot = window_boxes_.find(&owner);
  if (slot == window_boxes_.end()) return;
  slot->second.boxes.pop_front();
  if (slot->second.boxes.empty()) {
    window_boxes_.erase(slot);
    return;
  }
  ShowFirstWindowBox(slot->second);
}

std::vector<MessageBoxRecord> Application::TakeMessageBoxes() {
  std::vector<MessageBoxRecord> taken;
  taken.swap(boxes_);
  return taken;
}

void Application::Terminate() {
  terminated_ = true;
  backend_->Quit();
}

void Application::ShowException(const std::exception& error) {
  const auto* own = dynamic_cast<const Error*>(&error);
  std::string text = own ? own->Message() : std::string(error.what());
  // "disk full" becomes "disk full."; an empty message becomes ".", and testing empty() first
  // keeps back() off an empty string.
  if (text.empty() || text.back() != '.') text += '.';
  MessageBox(platform::ExecutableName(), text, MessageIcon::kError);
}

void Application::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Error("Unknown exception"));
  }
}

void Application::SetOnScreenLost(std::function<void()> on_lost) {
  on_screen_lost_ = std::move(on_lost);
  backend_->SetScreenLostHandler(on_screen_lost_);
}

void Application::WatchDescriptor(int fd, std::function<void()> on_readable) {
  // The wrapper captures this and is registered with the current backend only; SetBackend does not
  // carry it over.
  backend_->WatchDescriptor(
      fd, [this, on_readable = std::move(on_readable)] { Dispatch(on_readable); });
}

Rgb Application::ResolveColor(Color color) const {
  // The low byte is the system colour's index: 0x0F there asks for colour 15.
  if (IsSystemColor(color)) return backend_->SystemRgb(color & 0xFF);
  return PlainRgb(color);
}

Application& App() {
  static Application* application = new Application;
  return *application;
}

}  // namespace triage::ui
