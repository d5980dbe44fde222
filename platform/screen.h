#pragma once
// The primary screen's size in pixels.

#include <functional>
#include <optional>
#include <string_view>

namespace triage::platform {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// The primary screen's size: what the provider set by the user-interface backend reports, else
// 1920 x 1080. The display's --screen goes down with the run instead (Seams::screen).
ScreenSize PrimaryScreenSize();

// Parses "WxH" (decimal, both at least 1, 'x' or 'X'); nothing for any other text.
std::optional<ScreenSize> ParseScreenSize(std::string_view text);
void SetScreenSizeProvider(std::function<ScreenSize()> provider);

}  // namespace triage::platform
