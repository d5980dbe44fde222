#pragma once
// The program's one way to wait, replaceable so that tests record waits instead of sleeping.

#include <functional>

namespace triage::platform {

// Blocks the calling thread for `milliseconds` (0 or less returns at once), or calls the
// replacement set by SetSleepFunction.
void Sleep(int milliseconds);

// Replaces Sleep's behaviour; an empty function restores the real sleep.
void SetSleepFunction(std::function<void(int milliseconds)> replacement);

}  // namespace triage::platform
