#pragma once
// Reading another process's memory as a debugger or a core dump would see it, to look for
// secrets that should no longer be there.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace triage::test {

// Which of `needles` occur anywhere in the writable memory of process `pid` (heap, stack,
// anonymous and data mappings), read through /proc/PID/mem. Nothing when that memory cannot
// be read (no privilege to trace the process).
std::optional<std::vector<std::string>> FindInProcessMemory(
    pid_t pid, const std::vector<std::string>& needles);

}  // namespace triage::test
