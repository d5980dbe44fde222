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

// The primary monitor's size in physical pixels as the system reports it now, for the Windows
// backend and for the tools that must see the screen the display sees: on Windows the monitor
// EnumDisplayMonitors flags as primary, asked with the process aware of real pixels (as the
// display's backend makes itself, so a scaled desktop does not report a smaller screen); nothing
// when the system reports none, and nothing elsewhere (there the Qt backend asks Qt).
std::optional<ScreenSize> SystemPrimaryScreen();

// Parses "WxH" (decimal, both at least 1, 'x' or 'X'); nothing for any other text.
std::optional<ScreenSize> ParseScreenSize(std::string_view text);
void SetScreenSizeProvider(std::function<ScreenSize()> provider);

}  // namespace triage::platform
