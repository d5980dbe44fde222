#pragma once
// The interface a backend (qt: real screens on Linux; win32: real screens on Windows; headless:
// tests and --inspect) gives the component model. Only the ui layer and backends use it; the
// display code does not.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "ui/Color.h"
#include "ui/Components.h"

namespace triage::ui {

enum class MessageIcon;
enum class BoxEnd;
struct MessageBoxRecord;

// The backend's side of one window. Made by Backend::CreateWindowView when the window is
// made; destroyed before the window's controls.
class WindowView {
 public:
  virtual ~WindowView();
  // Something shown changed; repaint soon (coalescing is the backend's business).
  virtual void Invalidate() = 0;
  // Outer bounds, border style, position policy or title changed.
  virtual void GeometryChanged() = 0;
  virtual void CaptionChanged() = 0;
  virtual void VisibilityChanged() = 0;
  // Bring the shown window to the front: restore it when minimised, else raise it.
  virtual void Activate() {}
  // The system's handle of the window (win32: its HWND), or 0 where there is none to share.
  virtual std::uintptr_t NativeHandle() const { return 0; }
};

// The backend's side of one timer: runs Timer::Fire through its loop while enabled.
class TimerView {
 public:
  virtual ~TimerView();
  // Interval or enabled state changed.
  virtual void Changed() = 0;
};

class Backend {
 public:
  virtual ~Backend();
  virtual std::string_view Name() const = 0;  // "qt", "win32" or "headless"

  virtual std::unique_ptr<WindowView> CreateWindowView(Window& window) = 0;
  virtual std::unique_ptr<TimerView> CreateTimerView(Timer& timer) = 0;

  // Runs the message loop until Quit; returns at once when Quit came first. The headless
  // backend has no events and returns at once.
  virtual void RunLoop() = 0;
  virtual void Quit() = 0;

  // A modal box with one OK button; returns when it is closed, the loop running meanwhile.
  // When `close_after` is above zero the box closes itself after that time as if OK had been
  // pressed (kByItself); else it stays until closed (kClosed). The headless backend answers
  // at once (kAnswered). Texts are GBK.
  virtual BoxEnd ShowMessageBox(std::string_view caption, std::string_view text, MessageIcon icon,
                                std::chrono::milliseconds close_after) = 0;

  // A box of `owner` that holds nothing: shown, and the call returns at once. It replaces the box
  // the backend shows for `owner`, if any. When it closes by hand, or by itself after
  // `box.close_after` (above zero) as if OK had been pressed, the backend calls `ended` from its
  // loop, never from within this call. The backend places it clear of `keep_clear` (the
  // owner's client coordinates; empty: none) where the screen allows. The headless backend
  // shows nothing: the box stays until closed.
  virtual void OpenWindowBox(Window& /*owner*/, const MessageBoxRecord& /*box*/,
                             Rect /*keep_clear*/, std::function<void()> /*ended*/) {}
  // Closes the box shown for `owner` without calling WindowBoxEnded; nothing when none is.
  virtual void CloseWindowBox(const Window& /*owner*/) {}

  // Decodes the bytes of a BMP or JPEG file. Raises triage::Error (any message; the caller
  // replaces it with one naming the file) when they are no picture it can decode.
  virtual std::shared_ptr<const Picture> DecodePicture(std::string_view bytes) = 0;

  // The colour of system colour `index` (0 … 24) on this platform.
  virtual Rgb SystemRgb(int index) const = 0;

  // The primary screen's size.
  virtual platform::ScreenSize PrimaryScreen() const = 0;

  // The em in pixels at which this backend draws `control`'s text in its current rectangle
  // (FitText's choice with the backend's faces); none for a backend that draws no text.
  virtual std::optional<int> DrawnTextEm(const TextControl& /*control*/) const {
    return std::nullopt;
  }

  // Calls `on_lost` when the connection to the screen breaks (the X server went away); the
  // backend cannot go on after it and ends the process when `on_lost` returns. The headless
  // backend has no screen to lose and never calls it.
  virtual void SetScreenLostHandler(std::function<void()> /*on_lost*/) {}

  // Calls `on_readable` from the loop whenever file descriptor `fd` has data to read, until
  // the backend goes. The headless backend has no loop and never calls it.
  virtual void WatchDescriptor(int /*fd*/, std::function<void()> /*on_readable*/) {}
};

}  // namespace triage::ui
