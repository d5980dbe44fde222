// The single-instance marker: on POSIX flock on a lock file named by a hash with a Unix-domain
// socket beside it for raise requests; on Win32 a named mutex in the session namespace with a
// named event for raise requests.

#include "platform/instance.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace triage::platform {
namespace {

// FNV-1a over the name's bytes: a stable file or object name that carries none of the text.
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

#include "base/gbk.h"

namespace triage::platform {
namespace {

// The raise event's name: the instance name's hash, so no settings text reaches the name.
std::string RaiseEventName(std::string_view name) {
  return "Local\\triage-display-" + HashName(name) + "-raise";
}

std::wstring Widened(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

// The raise event's name is kept in socket_path_'s place.
SingleInstance::SingleInstance(std::string_view gbk_name) : socket_path_(RaiseEventName(gbk_name)) {
  std::u16string wide = GbkToUtf16(gbk_name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(wide.c_str()));
  if (mutex == nullptr) return;  // no marker at all: run as the first instance
  already_running_ = GetLastError() == ERROR_ALREADY_EXISTS;
  mutex_ = mutex;
  if (already_running_) return;
  // Manual reset: it stays signalled until the loop has taken the request.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, Widened(socket_path_).c_str());
  if (!event) return;
  raise_event_ = event;
  listener_ = HandleToLong(event);
}

SingleInstance::~SingleInstance() {
  // The mutex stays open until the process ends; the event goes with this object.
  if (raise_event_) CloseHandle(raise_event_);
}

bool SingleInstance::AskRunningInstanceToRaise() const {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Widened(socket_path_).c_str());
  if (!event) return false;
  // The running instance answers by bringing its window forward, which the system allows a
  // process only when the one in front lets it.
  AllowSetForegroundWindow(ASFW_ANY);
  const bool reached = SetEvent(event) != 0;
  CloseHandle(event);
  return reached;
}

bool SingleInstance::TakeRaiseRequests() {
  if (!raise_event_ || WaitForSingleObject(raise_event_, 0) != WAIT_OBJECT_0) return false;
  ResetEvent(raise_event_);
  return true;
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

namespace triage::platform {
namespace {

// The user's runtime folder, or a folder of our own under /tmp that only this user can use.
std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (xdg && *xdg && stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) {
    return xdg;
  }
  std::string folder = "/tmp/triage-display-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  // Someone else's folder or a link in its place is not ours to use.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return folder;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

SingleInstance::SingleInstance(std::string_view gbk_name) {
  std::string folder = RuntimeFolder();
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
  bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 write(fd, "raise\n", 6) == 6;
  close(fd);
  return reached;
}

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
