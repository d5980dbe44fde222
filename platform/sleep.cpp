// The program's one way to wait.

#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace triage::platform {

void Sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace triage::platform
