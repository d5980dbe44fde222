#pragma once
// Random bytes from the operating system, for salts.

#include <cstddef>

namespace triage::platform {

// Fills `count` bytes at `out` from the system's random source. False when it cannot.
bool SystemRandomBytes(void* out, std::size_t count);

}  // namespace triage::platform
