#pragma once
// Keeping secrets out of reach once they are used: the process made non-dumpable with core
// files off, and secret texts overwritten before they are let go.

#include <string>

namespace triage::platform {

// What ProtectProcessMemory achieved.
struct MemoryProtection {
  bool not_dumpable = false;   // no core dump; other processes of the user cannot attach
  bool no_core_files = false;  // the core file size limit is 0, soft and hard
};

// Makes the process non-dumpable (on Linux: no core file, no ptrace attach or /proc/PID/mem
// reading by other processes of the same user without privilege) and sets the core file size
// limit to 0. Call early, before any secret is read; it cannot be undone. On Windows, where
// neither applies, it does nothing and reports false for both.
MemoryProtection ProtectProcessMemory();

// Overwrites every byte of `secret`'s buffer (its whole capacity) in a way the compiler keeps,
// then empties it. Copies made earlier (by reallocation or assignment) are not reached.
void WipeSecret(std::string& secret);

}  // namespace triage::platform
