#pragma once
// The application object: creates windows, runs the message loop, shows message boxes and the
// application's error box. One per process, reached through App(); tests may make their own.

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/Color.h"
#include "ui/Components.h"
#include "ui/PictureCache.h"

namespace triage::ui {

class Backend;

enum class MessageIcon { kError, kWarning, kInformation, kNone };

// One message box as shown: GBK caption and text, icon, and the time after which it closes
// itself (zero: it stays until closed by hand).
struct MessageBoxRecord {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::kNone;
  std::chrono::milliseconds close_after{0};
};

// How a message box ended.
enum class BoxEnd {
  kClosed,    // closed by hand (OK, Escape, the window's close button) or by the loop's end
  kByItself,  // its time ran out, as if OK had been pressed
  kAnswered,  // answered at once without being shown (headless backend, --ticks)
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

  // A modal box with one OK button; returns when it is closed, or by itself after the
  // application's box timeout as if OK had been pressed. The message loop keeps running while
  // it is open, so other windows' timers keep ticking. `caption` and `text` are GBK. Every box
  // is passed to the box observer and recorded (TakeMessageBoxes) while recording is on.
  BoxEnd MessageBox(std::string_view caption, std::string_view text, MessageIcon icon);
  // The time after which every box shown from now on closes itself; zero or less: boxes stay
  // until closed by hand (the default). Unattended screens set it so that no box holds a
  // window's refresh for longer.
  void SetMessageBoxTimeout(std::chrono::milliseconds timeout) {
    box_timeout_ = std::max(timeout, std::chrono::milliseconds::zero());
  }
  std::chrono::milliseconds MessageBoxTimeout() const { return box_timeout_; }
  // Called with every box before it is shown (for the event log); none by default.
  void SetMessageBoxObserver(std::function<void(const MessageBoxRecord&)> observer) {
    box_observer_ = std::move(observer);
  }
  // Recording of boxes, on by default. A program that never takes them turns it off, so an
  // unattended screen that shows a box on every tick does not grow.
  void SetRecordMessageBoxes(bool on) { record_boxes_ = on; }
  // When on, boxes are recorded and answered at once instead of being shown: for runs that end
  // by themselves (--ticks) on a real backend. Off by default.
  void SetAnswerMessageBoxesAtOnce(bool on) { answer_boxes_at_once_ = on; }
  // The boxes shown since the last call, oldest first.
  std::vector<MessageBoxRecord> TakeMessageBoxes();

  // Boxes of a running window that hold nothing: shown without a loop of their own, so the
  // caller, the window's timers and every other window go on at once. `boxes` (GBK texts; their
  // close_after is set here) are shown one after the other, the next once the one before has
  // closed, by hand or by itself after the box timeout (zero: only by hand). They replace
  // whatever boxes `owner` shows or has waiting: a window never shows more than one box, and
  // boxes of different windows never nest. `keep_clear` is a part of the window, in its client
  // coordinates, that the boxes are placed clear of where the screen allows (empty: none). Each
  // box goes to the box observer and is recorded (TakeMessageBoxes) when it is given here; with
  // SetAnswerMessageBoxesAtOnce none is shown.
  void ShowWindowBoxes(Window& owner, std::vector<MessageBoxRecord> boxes, Rect keep_clear = {});
  // Closes the box `owner` shows and drops those waiting; nothing when it shows none.
  void CloseWindowBoxes(const Window& owner);
  // The box `owner` shows now, or nullptr.
  const MessageBoxRecord* WindowBox(const Window& owner) const;
  // Boxes `owner` has waiting behind the one it shows.
  std::size_t WaitingWindowBoxes(const Window& owner) const;
  // The box `owner` shows ended as OK would end it (by hand, or by itself: the backend calls
  // this); the next waiting box, if any, is shown. For backends and tests.
  void WindowBoxEnded(const Window& owner);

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

  // Runs `on_lost` when the backend loses its screen (qt: the X server's connection broke).
  // Nothing can be shown after that and the backend ends the process when `on_lost` returns,
  // so `on_lost` says what it has to say and may end the process itself with the code it
  // wants. Kept across SetBackend.
  void SetOnScreenLost(std::function<void()> on_lost);

  // Destroys every window (their boxes close first); the backend stays. For a program part that
  // made them and whose objects they refer to.
  void DestroyWindows();

  // Destroys every window and the backend, which becomes headless again (the Qt application
  // object of the qt backend goes with it). For an orderly end after Run; optional.
  void Shutdown();

  // Decoded pictures by file, for picture boxes; emptied with the backend that decoded them.
  PictureCache& Pictures() { return pictures_; }

  // The drawing colour of `color`: plain values by their bytes, system colours by the
  // backend's platform colours.
  Rgb ResolveColor(Color color) const;

 private:
  // Pixels of decoded photos kept beyond those shown: a dozen portraits of 240 x 360.
  static constexpr std::size_t kPictureBudget = 4 << 20;

  std::unique_ptr<Backend> backend_;
  PictureCache pictures_{kPictureBudget};
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<MessageBoxRecord> boxes_;
  // The boxes of each window that shows one: the one shown first, those waiting after it.
  struct WindowBoxes {
    Window* owner = nullptr;
    std::deque<MessageBoxRecord> boxes;
    Rect keep_clear;
  };
  void ShowFirstWindowBox(WindowBoxes& slot);
  std::map<const Window*, WindowBoxes> window_boxes_;
  bool terminated_ = false;
  bool provider_registered_ = false;
  bool record_boxes_ = true;
  bool answer_boxes_at_once_ = false;
  std::chrono::milliseconds box_timeout_{0};
  std::function<void(const MessageBoxRecord&)> box_observer_;
  std::function<void()> on_screen_lost_;
};

// The process's application object, on the headless backend until SetBackend. It is never
// destroyed (Qt's own objects are gone by the time static objects are); call Shutdown for an
// orderly end.
Application& App();

}  // namespace triage::ui
