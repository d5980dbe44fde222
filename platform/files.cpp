// Files named by GBK paths written Windows-style, and the program's folders.

#include "platform/files.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/gbk.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace triage::platform {

// Reaches files through GBK paths that may use backslashes: each is converted to a native path,
// then tested, identified, stamped or read. ReadFileBounded does the reading and tells the
// outcomes apart by status; ReadWholeFile reduces that to content or nothing, and LoadIniFile
// turns nothing into an empty IniFile. The folder functions go the other way, from the
// executable's native path back to GBK.
std::filesystem::path NativePath(std::string_view gbk_path) {
#ifdef _WIN32
  std::u16string wide = GbkToUtf16(gbk_path);
  return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
  std::string utf8 = GbkToUtf8(gbk_path);
  // Done after the conversion: the second byte of a GBK character can have the backslash's code
  // 0x5C, but no byte of a multi-byte UTF-8 character can.
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  return std::filesystem::path(utf8);
#endif
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // The char8_t text tells the path that its bytes are UTF-8; plain char would be read in the ANSI
  // code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string NativePathUtf8(std::string_view gbk_path) {
  return Utf8FromPath(NativePath(gbk_path));
}

bool FileExists(std::string_view gbk_path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(NativePath(gbk_path), ec);
}

#ifdef _WIN32
namespace {
// A handle on the file or folder at the GBK path for reading its attributes only, shared with
// every other use of it; INVALID_HANDLE_VALUE when there is none.
HANDLE OpenForAttributes(std::string_view gbk_path) {
  return CreateFileW(NativePath(gbk_path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace
#endif

std::optional<FileId> FileIdentity(std::string_view gbk_path) {
#ifdef _WIN32
  HANDLE file = OpenForAttributes(gbk_path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
#else
  struct stat info;
  if (stat(NativePath(gbk_path).c_str(), &info) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
#endif
}

std::optional<FileStamp> FileStampOf(std::string_view gbk_path) {
#ifdef _WIN32
  HANDLE file = OpenForAttributes(gbk_path);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  const bool known = GetFileInformationByHandle(file, &info) &&
                     GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(file);
  if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  const auto ticks = [](FILETIME t) {
    return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
  };
  return FileStamp{(uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                   ticks(info.ftLastWriteTime), static_cast<int64_t>(basic.ChangeTime.QuadPart),
                   FileId{info.dwVolumeSerialNumber,
                          (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow}};
#else
  struct stat info;
  if (stat(NativePath(gbk_path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  const auto ticks = [](const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return FileStamp{static_cast<uint64_t>(info.st_size), ticks(info.st_mtim), ticks(info.st_ctim),
                   FileId{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)}};
#endif
}

FileContent ReadFileBounded(std::string_view gbk_path, std::size_t limit) {
  FileContent result;
  std::string bytes;
  // Reads in pieces, never past limit + 1 bytes: one byte more than allowed tells a file that
  // is too large, also one that grew after its size was looked at.
  auto read_all = [&](auto read_some) {
    constexpr std::size_t kPiece = 64 * 1024;
    for (;;) {
      const std::size_t at = bytes.size();
      const std::size_t want = std::min(kPiece, limit + 1 - at);
      bytes.resize(at + want);
      const long long got = read_some(bytes.data() + at, want);
      if (got < 0) return ReadStatus::kUnreadable;
      bytes.resize(at + static_cast<std::size_t>(got));
      if (bytes.size() > limit) return ReadStatus::kTooLarge;
      if (got == 0) return ReadStatus::kRead;
    }
  };
#ifdef _WIN32
  // A folder opens only with backup semantics: it is told by its attributes first.
  const DWORD attributes = GetFileAttributesW(NativePath(gbk_path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    result.status = ReadStatus::kNotRegular;
    return result;
  }
  HANDLE file = CreateFileW(NativePath(gbk_path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      result.status = ReadStatus::kMissing;
    } else {
      result.reason = error == ERROR_ACCESS_DENIED ? std::string("access denied")
                                                   : "system error " + std::to_string(error);
    }
    return result;
  }
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    result.status = ReadStatus::kNotRegular;
  } else if (!GetFileSizeEx(file, &size)) {
    result.status = ReadStatus::kUnreadable;
  } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
    result.status = ReadStatus::kTooLarge;
  } else {
    result.status = read_all([&](char* to, std::size_t n) -> long long {
      DWORD got = 0;
      if (!ReadFile(file, to, static_cast<DWORD>(n), &got, nullptr)) return -1;
      return got;
    });
  }
  CloseHandle(file);
#else
  // Non-blocking, so that opening a FIFO does not wait for a writer; a regular file reads the
  // same either way.
  const int fd = open(NativePath(gbk_path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      result.status = ReadStatus::kMissing;
    } else {
      result.reason = std::generic_category().message(errno);
    }
    return result;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    result.status = ReadStatus::kUnreadable;
    result.reason = std::generic_category().message(errno);
  } else if (!S_ISREG(info.st_mode)) {
    result.status = ReadStatus::kNotRegular;
  } else if (static_cast<unsigned long long>(info.st_size) > limit) {
    result.status = ReadStatus::kTooLarge;
  } else {
    result.status = read_all([&](char* to, std::size_t n) -> long long {
      for (;;) {
        const ssize_t got = read(fd, to, n);
        if (got >= 0 || errno != EINTR) return got;
      }
    });
    if (result.status == ReadStatus::kUnreadable) {
      result.reason = std::generic_category().message(errno);
    }
  }
  close(fd);
#endif
  if (result.status == ReadStatus::kRead) result.bytes = std::move(bytes);
  return result;
}

std::optional<std::string> ReadWholeFile(std::string_view gbk_path, std::size_t limit) {
  FileContent content = ReadFileBounded(gbk_path, limit);
  // An empty file gives an empty string, while nothing stands for every failure, including a file
  // over the limit.
  if (content.status != ReadStatus::kRead) return std::nullopt;
  return std::move(content.bytes);
}

namespace {

// What is at the path instead of a file, in words.
std::string NotRegularReason(std::string_view gbk_path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(NativePath(gbk_path), error);
  switch (status.type()) {
    case std::filesystem::file_type::directory:
      return "it is a folder, not a file";
    case std::filesystem::file_type::fifo:
      return "it is a FIFO (named pipe), not a file";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return "it is a device, not a file";
    case std::filesystem::file_type::socket:
      return "it is a socket, not a file";
    default:
      return "it is no regular file";
  }
}

}  // namespace

std::optional<IniText> ReadSettingsFile(std::string_view gbk_path) {
  const FileContent content = ReadFileBounded(gbk_path, kMaxFileBytes);
  const auto refused = [&](std::string_view why) {
    return Error(Utf8ToGbk(Utf8FromPath(NativePath(gbk_path))) + ": " + std::string(why));
  };
  switch (content.status) {
    case ReadStatus::kMissing:
      return std::nullopt;
    case ReadStatus::kNotRegular:
      throw refused(NotRegularReason(gbk_path));
    case ReadStatus::kTooLarge:
      throw refused("it holds more than 16 MB: no settings file");
    case ReadStatus::kUnreadable:
      throw refused("it cannot be read (" + Utf8ToGbk(content.reason) + ")");
    case ReadStatus::kRead:
      break;
  }
  try {
    return DecodeIniBytes(content.bytes);
  } catch (const Error& error) {
    throw refused(error.Message());
  }
}

IniFile LoadIniFile(std::string_view gbk_path) {
  const std::optional<IniText> text = ReadSettingsFile(gbk_path);
  return text ? IniFile(text->gbk) : IniFile();
}

namespace {

std::filesystem::path ExecutablePath() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n));
#else
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Where the link cannot be read, the current folder stands in for the program's folder and
  // ExecutableName gives "triage".
  return ec ? std::filesystem::current_path() / "triage" : path;
#endif
}

std::string ToGbk(const std::filesystem::path& path) {
#ifdef _WIN32
  std::wstring wide = path.wstring();
  return Utf16ToGbk(std::u16string(wide.begin(), wide.end()));
#else
  return Utf8ToGbk(path.string());
#endif
}

}  // namespace

std::string ExecutableFolder() {
  return ToGbk(ExecutablePath().parent_path());
}

std::string ExecutableName() {
  // stem drops the last extension, so "triage.exe" gives "triage".
  return ToGbk(ExecutablePath().stem());
}

std::string SettingsFolder() {
  return ExecutableFolder();
}

std::string JoinSettingsPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A folder that already ends in either separator gets no second one. The backslash suits POSIX
  // too, since NativePath turns it into "/" when the path is used.
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path.push_back('\\');
  path.append(name);
  return path;
}

}  // namespace triage::platform
