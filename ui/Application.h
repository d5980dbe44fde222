#pragma once
// The application object: creates windows, runs the message loop, shows message boxes and the
// application's error box. One per process, reached through App().

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace triage::ui {

class Window;
class Backend;

enum class MessageIcon { kError, kWarning, kInformation, kNone };

class Application {
 public:
  // A modal box with one OK button; returns when it is closed. The message loop keeps running
  // while it is open, so other windows' timers keep ticking. `caption` and `text` are GBK.
  void MessageBox(std::string_view caption, std::string_view text, MessageIcon icon);

  // Asks the message loop to end; a request made before Run() makes Run() return at once.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // The application's error box for an exception that escaped an event handler: caption the
  // executable's name without extension, text the message with a full stop appended when it
  // has none, error icon.
  void ShowException(const std::exception& error);

  // Runs `handler` as an event handler: any exception it raises is shown with ShowException and
  // goes no further. Every event of the ui layer (timer ticks, show, close) is dispatched here.
  void Dispatch(const std::function<void()>& handler);

  // ... windows, the loop and the backend: see the rest of this header.

 private:
  bool terminated_ = false;
};

// The process's application object.
Application& App();

}  // namespace triage::ui
