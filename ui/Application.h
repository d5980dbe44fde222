#pragma once
// The application object: creates windows, runs the message loop, shows message boxes and the
// application's error box. One per process, reached through App(); tests may make their own.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/Color.h"
#include "ui/Components.h"

namespace triage::ui {

class Backend;

enum class MessageIcon { kError, kWarning, kInformation, kNone };

// One message box as shown: GBK caption and text, icon.
struct MessageBoxRecord {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::kNone;
};

class Application {
 public:
  // An application on the headless backend until SetBackend chooses another.
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Chooses the backend; only before the first window is made. Registers the backend's
  // primary screen as platform::PrimaryScreenSize's provider (an override set there still
  // wins).
  void SetBackend(std::unique_ptr<Backend> backend);
  Backend& GetBackend() const { return *backend_; }

  // Makes a window of type W (Window or a class derived from it, constructed as
  // W(Application&, args...)); the application owns it. The first window made is the main
  // window.
  template <class W, class... Args>
  W& CreateForm(Args&&... args) {
    auto window = std::make_unique<W>(*this, std::forward<Args>(args)...);
    W& result = *window;
    windows_.push_back(std::move(window));
    return result;
  }
  // Windows in creation order.
  const std::vector<std::unique_ptr<Window>>& Windows() const { return windows_; }
  // The first window made, or nullptr.
  Window* MainWindow() const { return windows_.empty() ? nullptr : windows_.front().get(); }

  // Runs the message loop until the main window is closed or Terminate is called. Returns at
  // once when no window was made or Terminate came before.
  void Run();

  // One round of ticks without waiting: every window in creation order fires each of its
  // timers once (Timer::Fire: only enabled timers run). For the headless backend and --ticks.
  void FireTimerRound();

  // A modal box with one OK button; returns when it is closed. The message loop keeps running
  // while it is open, so other windows' timers keep ticking. `caption` and `text` are GBK.
  // Every box is also recorded (TakeMessageBoxes) while recording is on.
  void MessageBox(std::string_view caption, std::string_view text, MessageIcon icon);
  // Recording of boxes, on by default. A program that never takes them turns it off, so an
  // unattended screen that shows a box on every tick does not grow.
  void SetRecordMessageBoxes(bool on) { record_boxes_ = on; }
  // When on, boxes are recorded and answered at once instead of being shown: for runs that end
  // by themselves (--ticks) on a real backend. Off by default.
  void SetAnswerMessageBoxesAtOnce(bool on) { answer_boxes_at_once_ = on; }
  // The boxes shown since the last call, oldest first.
  std::vector<MessageBoxRecord> TakeMessageBoxes();

  // Asks the message loop to end; a request made before Run() makes Run() return at once.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Withdraws a Terminate() request: for a process that runs one start-up after another on the
  // same application object (tests, where Windows has no fork to give each a fresh one).
  void CancelTerminate() { terminated_ = false; }

  // The application's error box for an exception that escaped an event handler: caption the
  // executable's name without extension, text the message with a full stop appended when it
  // has none, error icon. A triage::Error's message is GBK; another exception's what() is
  // taken as it is.
  void ShowException(const std::exception& error);

  // Runs `handler` as an event handler: any exception it raises is shown with ShowException and
  // goes no further. Every event of the ui layer (timer ticks, close) is dispatched here.
  void Dispatch(const std::function<void()>& handler);

  // Runs `on_readable` as an event handler (through Dispatch) whenever `fd` has data to read,
  // while the loop runs (qt backend; the headless backend never calls it).
  void WatchDescriptor(int fd, std::function<void()> on_readable);

  // Destroys every window; the backend stays. For a program part that made them and whose
  // objects they refer to.
  void DestroyWindows() { windows_.clear(); }

  // Destroys every window and the backend, which becomes headless again (the Qt application
  // object of the qt backend goes with it). For an orderly end after Run; optional.
  void Shutdown();

  // The drawing colour of `color`: plain values by their bytes, system colours by the
  // backend's platform colours.
  Rgb ResolveColor(Color color) const;

 private:
  std::unique_ptr<Backend> backend_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<MessageBoxRecord> boxes_;
  bool terminated_ = false;
  bool provider_registered_ = false;
  bool record_boxes_ = true;
  bool answer_boxes_at_once_ = false;
};

// The process's application object, on the headless backend until SetBackend. It is never
// destroyed (Qt's own objects are gone by the time static objects are); call Shutdown for an
// orderly end.
Application& App();

}  // namespace triage::ui
