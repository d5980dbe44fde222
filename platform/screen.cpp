// The primary screen's size: the user-interface backend's answer, or 1920 x 1080.

#include "platform/screen.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace triage::platform {
namespace {

// The one slot SetScreenSizeProvider writes and PrimaryScreenSize reads; as a function-local
// static it is built on first use, so static initialisation order does not matter.
std::function<ScreenSize()>& Provider() {
  static std::function<ScreenSize()> provider;
  return provider;
}

}  // namespace

ScreenSize PrimaryScreenSize() {
  if (Provider()) {
    // Asked afresh on each call; a zero or negative side falls through to the default.
    ScreenSize size = Provider()();
    if (size.width > 0 && size.height > 0) return size;
  }
  return {1920, 1080};
}

#ifdef _WIN32
namespace {

// `found` carries the address of SystemPrimaryScreen's optional; returning FALSE ends the
// enumeration.
BOOL CALLBACK TakePrimary(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY)) {
    *reinterpret_cast<std::optional<ScreenSize>*>(found) = ScreenSize{
        info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::optional<ScreenSize> SystemPrimaryScreen() {
  SetProcessDPIAware();
  std::optional<ScreenSize> found;
  EnumDisplayMonitors(nullptr, nullptr, TakePrimary, reinterpret_cast<LPARAM>(&found));
  if (found && (found->width <= 0 || found->height <= 0)) found.reset();
  return found;
}
#else
std::optional<ScreenSize> SystemPrimaryScreen() {
  return std::nullopt;
}
#endif

std::optional<ScreenSize> ParseScreenSize(std::string_view text) {
  std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  auto parse = [](std::string_view digits) -> int {
    // Zero marks bad digits, refused below; six digits at most (999999) cannot overflow the int.
    if (digits.empty() || digits.size() > 6) return 0;
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return 0;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  // "1920x1080" splits at index 4; in "1x2x3" the right half "2x3" fails on its 'x'.
  ScreenSize size{parse(text.substr(0, x)), parse(text.substr(x + 1))};
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  return size;
}

// An empty function restores the 1920 x 1080 default.
void SetScreenSizeProvider(std::function<ScreenSize()> provider) {
  Provider() = std::move(provider);
}

}  // namespace triage::platform
