#pragma once
// Keeping secrets out of reach once they are used: the process made non-dumpable with core
// files off, and secret texts overwritten before they are let go.

#include <string>

namespace triage::platform {

// What ProtectProcessMemory achieved.
struct MemoryProtection {
  bool not_dumpable = false;        // no core dump; other processes of the user cannot attach
  bool no_core_files = false;       // the core file size limit is 0, soft and hard
  bool freed_memory_wiped = false;  // freed heap blocks are overwritten
};

// Makes the process non-dumpable (on Linux: no core file, no ptrace attach or /proc/PID/mem
// reading by other processes of the same user without privilege) and sets the core file size
// limit to 0. With the GNU C library it also has every block of heap memory overwritten when
// it is freed, so the many short-lived copies a secret passes through (file contents, parsed
// values, statement parameters) do not stay behind in freed memory. Call early, before any
// secret is read; it cannot be undone. On Windows, where none of it applies, it does nothing
// and reports false.
MemoryProtection ProtectProcessMemory();

// Overwrites the stack below the caller's frame (64 KiB), where the frames of functions that
// have returned may still hold copies of secrets. Call right after the work with secrets,
// from a shallow frame.
void ScrubStack();

// Overwrites every byte of `secret`'s buffer (its whole capacity) in a way the compiler keeps,
// then empties it. Copies made earlier (by reallocation or assignment) are not reached.
void WipeSecret(std::string& secret);

}  // namespace triage::platform
