#pragma once
// The primary screen's size in pixels.

#include <functional>

namespace triage::platform {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// The primary screen's size: the override when one is set (the display's --screen), else what
// the provider set by the user-interface backend reports, else 1920 x 1080.
ScreenSize PrimaryScreenSize();

void SetScreenSizeOverride(ScreenSize size);
void SetScreenSizeProvider(std::function<ScreenSize()> provider);

}  // namespace triage::platform
