// The primary screen's size: an override, the user-interface backend's answer, or 1920 x 1080.

#include "platform/screen.h"

#include <optional>

namespace triage::platform {
namespace {

std::optional<ScreenSize>& Override() {
  static std::optional<ScreenSize> size;
  return size;
}

std::function<ScreenSize()>& Provider() {
  static std::function<ScreenSize()> provider;
  return provider;
}

}  // namespace

ScreenSize PrimaryScreenSize() {
  if (Override()) return *Override();
  if (Provider()) {
    ScreenSize size = Provider()();
    if (size.width > 0 && size.height > 0) return size;
  }
  return {1920, 1080};
}

void SetScreenSizeOverride(ScreenSize size) {
  Override() = size;
}
void SetScreenSizeProvider(std::function<ScreenSize()> provider) {
  Provider() = std::move(provider);
}

}  // namespace triage::platform
