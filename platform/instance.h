#pragma once
// The single-instance marker: a named lock held for the life of the process, and the channel by
// which a second instance asks the first to bring its window to the front.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace triage::platform {

// The marker named by a GBK text (the display's InstanceName). On POSIX it is a lock file in the
// user's runtime folder ($XDG_RUNTIME_DIR when this account owns it, else a private folder under
// /tmp) whose name is
// derived from a hash of the text, so no settings text ever becomes a path; the lock dies with
// the process that holds it, crash included. Beside it a local socket carries raise requests.
// On Windows it is a named mutex of the session ("Local\triage-display-" and the same hash),
// which also dies with its holder; a second instance raises the first one's window itself.
#ifndef _WIN32
// The user's runtime folder ($XDG_RUNTIME_DIR when it is the user's), else a folder of our own
// under /tmp that only this user can use; empty when neither can be had. The markers' place.
std::string RuntimeFolder();
// RuntimeFolder, telling in `refused` each folder it would not use and why (another account
// owns it, or it is no private folder of this account), in the order tried; UTF-8.
std::string RuntimeFolder(std::vector<std::string>& refused);
#endif

class SingleInstance {
 public:
  // Creates or opens the marker. When no other live process holds it, this process takes it
  // and starts listening for raise requests; otherwise AlreadyRunning() is true. When the
  // marker cannot be made at all, the process counts as the first instance.
  explicit SingleInstance(std::string_view gbk_name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool AlreadyRunning() const { return already_running_; }

  // Second instance: asks the running one to raise its window. Returns whether it was reached.
  // On Windows this process restores the running instance's main window when it is minimised
  // and brings it to the front: the window published with PublishMainWindow, else the running
  // process's first visible top-level window; false when it has none.
  bool AskRunningInstanceToRaise() const;

  // First instance on Windows: the HWND of the main window, for later instances to raise.
  // Nothing on POSIX, where the raise request reaches the message loop.
  void PublishMainWindow(std::uintptr_t native_window);

  // First instance: the descriptor that becomes readable when a request arrives (-1 when not
  // listening), for the message loop to watch; and the call that takes every pending request
  // without blocking, returning whether there was one.
  int RaiseRequestDescriptor() const { return listener_; }
  bool TakeRaiseRequests();

  // The lock file's path (native; on Windows the mutex name), for tests and messages.
  const std::string& LockPath() const { return lock_path_; }

  // The runtime folders the marker would not use, each with the reason (another account owns
  // it, or it is no private folder), in the order they were tried; UTF-8. Empty on Windows and
  // whenever the user's own folder served.
  const std::vector<std::string>& RefusedFolders() const { return refused_; }

 private:
  bool already_running_ = false;
  int lock_fd_ = -1;
  int listener_ = -1;
  std::string lock_path_;
  std::string socket_path_;
  std::vector<std::string> refused_;
#ifdef _WIN32
  void* mutex_ = nullptr;    // the named mutex
  void* mapping_ = nullptr;  // the shared block: the first instance's process and window
  void* shared_ = nullptr;
#endif
};

}  // namespace triage::platform
