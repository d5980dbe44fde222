// The single-instance marker: on POSIX flock on a lock file named by a hash with a Unix-domain
// socket beside it for raise requests; on Windows a named mutex in the session namespace, named
// by the same hash, with a small shared block beside it that tells which window to raise.

#include "platform/instance.h"

#include <cstdint>
#include <cstdio>

namespace triage::platform {
namespace {

// FNV-1a over the name's bytes: a stable object name that carries none of the text itself, so
// no settings text becomes a path or a kernel object name (where a backslash is a separator).
std::string HashName(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

}  // namespace
}  // namespace triage::platform

#ifdef _WIN32

#include <windows.h>

namespace triage::platform {
namespace {

// What the first instance shares with later ones: its process and, once the user interface
// has one, its main window.
struct SharedBlock {
  uint64_t process_id;
  uint64_t main_window;
};

std::wstring Wide(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

struct WindowSearch {
  DWORD process_id;
  HWND found;
};

// The first visible top-level window of the process (the top one in z-order).
BOOL CALLBACK TakeFirstVisibleWindowOf(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || !IsWindowVisible(window) ||
      GetWindow(window, GW_OWNER) != nullptr) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

SingleInstance::SingleInstance(std::string_view gbk_name) {
  lock_path_ = "Local\\triage-display-" + HashName(gbk_name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(lock_path_).c_str());
  if (mutex == nullptr) return;  // no marker at all: run as the first instance
  already_running_ = GetLastError() == ERROR_ALREADY_EXISTS;
  mutex_ = mutex;
  const std::wstring block_name = Wide(lock_path_ + ".window");
  HANDLE mapping = already_running_
                       ? OpenFileMappingW(FILE_MAP_READ, FALSE, block_name.c_str())
                       : CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(SharedBlock), block_name.c_str());
  if (mapping == nullptr) return;
  void* view = MapViewOfFile(mapping, already_running_ ? FILE_MAP_READ : FILE_MAP_WRITE, 0, 0,
                             sizeof(SharedBlock));
  if (view == nullptr) {
    CloseHandle(mapping);
    return;
  }
  mapping_ = mapping;
  shared_ = view;
  if (!already_running_) {
    auto* block = static_cast<SharedBlock*>(shared_);
    block->process_id = GetCurrentProcessId();
    block->main_window = 0;
  }
}

SingleInstance::~SingleInstance() {
  if (shared_) UnmapViewOfFile(shared_);
  if (mapping_) CloseHandle(mapping_);
  // The name goes with the last handle, so a later start after this one ends is the first.
  if (mutex_) CloseHandle(mutex_);
}

void SingleInstance::PublishMainWindow(std::uintptr_t native_window) {
  if (already_running_ || !shared_) return;
  static_cast<SharedBlock*>(shared_)->main_window = native_window;
}

bool SingleInstance::AskRunningInstanceToRaise() const {
  if (!already_running_ || !shared_) return false;
  const SharedBlock block = *static_cast<const SharedBlock*>(shared_);
  const auto process_id = static_cast<DWORD>(block.process_id);
  HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(block.main_window));
  DWORD owner = 0;
  if (window == nullptr || !IsWindow(window) ||
      (GetWindowThreadProcessId(window, &owner), owner) != process_id) {
    WindowSearch search{process_id, nullptr};
    EnumWindows(TakeFirstVisibleWindowOf, reinterpret_cast<LPARAM>(&search));
    window = search.found;
  }
  if (window == nullptr) return false;
  // The running instance may take the foreground: this process is the foreground one now.
  AllowSetForegroundWindow(process_id);
  if (IsIconic(window)) {
    ShowWindow(window, SW_RESTORE);
  } else {
    BringWindowToTop(window);
  }
  SetForegroundWindow(window);
  return true;
}

bool SingleInstance::TakeRaiseRequests() {
  return false;
}

}  // namespace triage::platform

#else

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace triage::platform {
namespace {

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string RuntimeFolder() {
  std::vector<std::string> refused;
  return RuntimeFolder(refused);
}

std::string RuntimeFolder(std::vector<std::string>& refused) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && *xdg && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (st.st_uid == getuid()) return xdg;
    refused.push_back("runtime folder " + std::string(xdg) + " (XDG_RUNTIME_DIR) belongs to uid " +
                      std::to_string(st.st_uid) + ", not to this account (uid " +
                      std::to_string(getuid()) + "): not used");
  }
  std::string folder = "/tmp/triage-display-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  // Someone else's folder or a link in its place is not ours to use.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    refused.push_back("runtime folder " + folder +
                      " is no private folder of this account: not used; no single-instance "
                      "marker");
    return {};
  }
  return folder;
}

SingleInstance::SingleInstance(std::string_view gbk_name) {
  std::string folder = RuntimeFolder(refused_);
  if (folder.empty()) return;
  std::string base = folder + "/triage-display-" + HashName(gbk_name);
  lock_path_ = base + ".lock";
  socket_path_ = base + ".sock";

  lock_fd_ = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return;
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    already_running_ = errno == EWOULDBLOCK;
    close(lock_fd_);
    lock_fd_ = -1;
    return;
  }
  // We hold the lock, so a socket file left by a crashed holder is stale.
  unlink(socket_path_.c_str());
  sockaddr_un address;
  if (!FillAddress(socket_path_, address)) return;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return;
  }
  listener_ = fd;
}

SingleInstance::~SingleInstance() {
  if (listener_ >= 0) {
    close(listener_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);  // releases the lock; the file stays for the next start
}

bool SingleInstance::AskRunningInstanceToRaise() const {
  sockaddr_un address;
  if (socket_path_.empty() || !FillAddress(socket_path_, address)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The connection itself is the request: the running instance counts an accepted link and
  // closes it without reading, so it may be gone before the word is sent. The word goes with
  // MSG_NOSIGNAL, as a write to a closed link would otherwise end this process by SIGPIPE.
  bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (reached) (void)send(fd, "raise\n", 6, MSG_NOSIGNAL);
  close(fd);
  return reached;
}

void SingleInstance::PublishMainWindow(std::uintptr_t) {}

bool SingleInstance::TakeRaiseRequests() {
  if (listener_ < 0) return false;
  bool any = false;
  for (;;) {
    int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return any;
    // Only a process of this user can reach the socket (its folder is private); the request
    // carries nothing but its arrival.
    any = true;
    close(peer);
  }
}

}  // namespace triage::platform

#endif  // _WIN32
