// The program's one way to wait.

#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace triage::platform {
namespace {

std::function<void(int)>& Replacement() {
  static std::function<void(int)> replacement;
  return replacement;
}

}  // namespace

void Sleep(int milliseconds) {
  if (Replacement()) {
    Replacement()(milliseconds);
    return;
  }
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepFunction(std::function<void(int)> replacement) {
  Replacement() = std::move(replacement);
}

}  // namespace triage::platform
