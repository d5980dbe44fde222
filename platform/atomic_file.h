#pragma once
// Files replaced whole: a reader opening the path sees the old content or the new one, never a
// part of either. For the status file and the pictures that monitoring reads while the display
// rewrites them.

#include <filesystem>
#include <string_view>

namespace triage::platform {

// The temporary file beside `path` that WriteFileAtomically writes first: the same folder (so
// that the rename stays on one file system), the name with ".tmp" appended (so that a collector
// reading "*.prom" never takes it).
std::filesystem::path TemporaryBeside(const std::filesystem::path& path);

// Writes `bytes` to TemporaryBeside(path), then moves it over `path` in one step (rename on
// POSIX, MoveFileExW on Windows). The file is made owner-writable and readable by everyone
// (0644 whatever the umask; on Windows the folder's permissions). On Windows a reader holding
// the old file open is waited for, a fraction of a second at most. A folder at `path` is never
// replaced. Raises triage::Error naming the file and the system's reason when it cannot be
// written or moved; the temporary file is then removed and `path` keeps its old content.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Moves the finished file `from` over `to` in one step, as WriteFileAtomically does, making it
// 0644 on POSIX. Raises triage::Error (and removes `from`) when it cannot.
void ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace triage::platform
