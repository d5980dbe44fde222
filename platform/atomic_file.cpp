// Whole-file replacement through a temporary file in the same folder and one rename.

#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace triage::platform {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& what,
                       const std::string& reason) {
  throw Error(Utf8ToGbk("cannot " + what + " " + Utf8FromPath(path) + ": " + reason));
}

#ifdef _WIN32
// How long a replacement waits, at most, for a reader to close the file: the display's GUI
// thread waits meanwhile, and a replacement given up is made again at the next round.
constexpr int kReplaceAttempts = 10;
constexpr DWORD kReplaceRetryMilliseconds = 5;

std::string SystemReason(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}
#endif

void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  return temporary;
}

void ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  const std::wstring target = to.wstring();
  const std::wstring source = from.wstring();
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // MoveFileExW would take a folder's place under Wine; a folder is never ours to replace.
    RemoveQuietly(from);
    Fail(to, "replace", "it is a folder");
  }
  // A reader that opened the file without sharing its deletion (most do: the C runtime's
  // fopen, Go's os.Open) makes the replacement fail until it closes the file, which a
  // collector does within moments: the replacement is tried again for a short while.
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    if (attempt > 0) Sleep(kReplaceRetryMilliseconds);
    // A rename over the old file, as POSIX's: a reader opening the path finds the old file or
    // the new one. ReplaceFileW is not that: it holds the old file open without sharing while
    // it works, so a reader's open fails meanwhile.
    const bool moved = MoveFileExW(source.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (moved) return;
    code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION &&
        code != ERROR_LOCK_VIOLATION && code != ERROR_UNABLE_TO_REMOVE_REPLACED &&
        code != ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
      break;
    }
  }
  RemoveQuietly(from);
  Fail(to, "replace", SystemReason(code));
#else
  // The umask may have taken the others' read bit; the file is meant to be read by a collector
  // running as another user.
  if (chmod(from.c_str(), 0644) != 0 || std::rename(from.c_str(), to.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    RemoveQuietly(from);
    Fail(to, "replace", reason);
  }
#endif
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = TemporaryBeside(path);
#ifdef _WIN32
  HANDLE file = CreateFileW(temporary.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(temporary, "write", SystemReason(GetLastError()));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      RemoveQuietly(temporary);
      Fail(temporary, "write", SystemReason(code));
    }
    done += wrote;
  }
  CloseHandle(file);
#else
  // Never through a link planted at the temporary name.
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) Fail(temporary, "write", std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const std::string reason = std::strerror(wrote < 0 ? errno : ENOSPC);
      close(fd);
      RemoveQuietly(temporary);
      Fail(temporary, "write", reason);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    RemoveQuietly(temporary);
    Fail(temporary, "write", reason);
  }
#endif
  ReplaceFileWith(temporary, path);
}

}  // namespace triage::platform
