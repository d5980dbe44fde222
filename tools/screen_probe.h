#pragma once
// The primary screen as the display would find it on this machine, asked of the platform by a
// tool that has no window of its own (check-config).

#include <optional>

#include "platform/screen.h"

namespace triage::tools {

// The primary screen's size as the display's backend reports it here and now: on Windows the
// system's primary monitor (platform::SystemPrimaryScreen, the win32 backend's answer); on
// Linux Qt's primary screen (ui::QtPrimaryScreen, the qt backend's answer), asked in a child
// process so that a platform Qt cannot reach (no display server) ends only the child. Nothing
// when no screen can be asked here (no display, a build without Qt, an answer that does not
// come within seconds).
std::optional<platform::ScreenSize> PlatformScreen();

}  // namespace triage::tools
