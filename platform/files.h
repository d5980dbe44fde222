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

// The whole content of the file at the GBK path, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(std::string_view gbk_path);

// The INI file at the GBK path; a missing or unreadable file reads as an empty one.
IniFile LoadIniFile(std::string_view gbk_path);

// The folder of the running executable as GBK text, without a trailing separator.
std::string ExecutableFolder();

// The executable's file name without folder and extension, as GBK text ("triage-display").
std::string ExecutableName();

// The folder of Login.INI, FirstLogin.INI and Deploy.INI as GBK text: the executable's folder
// unless SetSettingsFolder() chose another (the display's --config).
std::string SettingsFolder();
void SetSettingsFolder(std::string gbk_folder);

// `folder` followed by a backslash when it does not end with one, followed by `name`.
std::string JoinSettingsPath(std::string_view folder, std::string_view name);

}  // namespace triage::platform
