#pragma once
// Files named by GBK paths written Windows-style (".\BMP\731.bmp"), and the program's folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/ini.h"

namespace triage::platform {

// The native path of a GBK path: on POSIX every backslash becomes a folder separator and the
// text is converted to UTF-8, the file system's encoding. A drive prefix is kept as it is.
std::filesystem::path NativePath(std::string_view gbk_path);

// A native path from UTF-8 text and the UTF-8 text of a native path (SQLite's file names, the
// arguments of a command line). On Windows a path built from a plain std::string would take
// its bytes for characters one by one; these convert.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// The native path of a GBK path as UTF-8 text, as SQLite takes file names.
std::string NativePathUtf8(std::string_view gbk_path);

// True when a regular file exists at the GBK path.
bool FileExists(std::string_view gbk_path);

// What tells one file apart from another that later takes its path: the device and file
// number (on Windows the volume serial number and file index).
struct FileId {
  uint64_t device = 0;
  uint64_t number = 0;
  bool operator==(const FileId&) const = default;
};
// The identity of the file at the GBK path; nothing when no file is there.
std::optional<FileId> FileIdentity(std::string_view gbk_path);

// What tells one state of a regular file from another: its size, last modification, last
// change (of its content or its attributes: set by the system at every write, rename or change
// of the modification time, never by a program) and its identity (a file put in its place by a
// rename is another file). Times in the file system's own ticks: only compared, never shown.
struct FileStamp {
  uint64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  FileId id;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file at the GBK path; nothing when there is none.
std::optional<FileStamp> FileStampOf(std::string_view gbk_path);

// What reading a file gave: its bytes, or why there are none.
enum class ReadStatus {
  kRead,        // `bytes` holds the whole file
  kMissing,     // nothing at the path (nor at the end of a link)
  kUnreadable,  // it is there but cannot be opened or read (`reason` says why)
  kNotRegular,  // a folder, FIFO, device or the like: never read, so never waited on
  kTooLarge,    // more than the limit: not read beyond the limit
};
struct FileContent {
  ReadStatus status = ReadStatus::kUnreadable;
  std::string bytes;   // empty unless kRead
  std::string reason;  // the system's words for kUnreadable, e.g. "Permission denied"
};

// The whole content of the regular file at the GBK path when it holds at most `limit` bytes.
// Opening never blocks (a FIFO is refused without waiting for a writer), and no more than
// `limit` + 1 bytes are read however large the file is or grows while it is read.
FileContent ReadFileBounded(std::string_view gbk_path, std::size_t limit);

// The most a file the program reads may hold (settings, deployment keys, photos): 16 MB, far
// above any such file's size, so that a huge file is refused before it takes the program's
// memory.
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

// The whole content of the regular file at the GBK path, or nothing when it cannot be read, is
// no regular file or holds more than `limit` bytes (ReadFileBounded).
std::optional<std::string> ReadWholeFile(std::string_view gbk_path,
                                         std::size_t limit = kMaxFileBytes);

// A settings file (Login.INI, FirstLogin.INI, Deploy.INI) as the programs read it: its text
// decoded (DecodeIniBytes), or nothing when no file is at the GBK path. A file that is there but
// cannot be read as a settings file raises Error (GBK) naming the path and the reason: a folder,
// FIFO, device or other non-regular file, more than kMaxFileBytes, one that cannot be opened or
// read, one holding a NUL character. Opening never blocks (ReadFileBounded).
std::optional<IniText> ReadSettingsFile(std::string_view gbk_path);

// The INI file at the GBK path as ReadSettingsFile reads it; an empty one when it is missing.
// Raises ReadSettingsFile's errors.
IniFile LoadIniFile(std::string_view gbk_path);

// The folder of the running executable as GBK text, without a trailing separator.
std::string ExecutableFolder();

// The executable's file name without folder and extension, as GBK text ("triage-display").
std::string ExecutableName();

// The default folder of Login.INI, FirstLogin.INI and Deploy.INI as GBK text: the executable's.
// A program's main reads it when no --config names another and passes the folder down; a layer
// given no folder falls back to it.
std::string SettingsFolder();

// `folder` followed by a backslash when it does not end with one, followed by `name`.
std::string JoinSettingsPath(std::string_view folder, std::string_view name);

}  // namespace triage::platform
