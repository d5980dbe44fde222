#pragma once
// The program's real wait. Whatever may wait is given its sleep by its caller (tests give one
// that records the waits); this is what it uses when given none.

namespace triage::platform {

// Blocks the calling thread for `milliseconds` (0 or less returns at once).
void Sleep(int milliseconds);

}  // namespace triage::platform
