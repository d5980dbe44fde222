#pragma once
// The test process's surroundings, the same on POSIX and Windows: its environment variables,
// the built programs' file names, and what the system lets this user do.

#include <filesystem>
#include <string>
#include <string_view>

namespace triage::test {

// Sets or removes a variable of this process's environment (seen by getenv and by every
// program started afterwards).
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// `folder`/`name` with the system's executable suffix (".exe" on Windows).
std::filesystem::path ProgramPath(const std::filesystem::path& folder, std::string_view name);

// True when a file without write permission may still be written by this process: root on
// POSIX, an administrator on Windows (which every program under Wine is).
bool WritesIgnoreReadOnlyFiles();

// True when this Windows program runs under Wine (never on POSIX).
bool RunningUnderWine();

}  // namespace triage::test
