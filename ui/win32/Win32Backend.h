#pragma once
// The win32 backend: one top-level window per window, painted with GDI into an off-screen
// bitmap and copied in one blit, SetTimer timers, MessageBoxW boxes that may close themselves,
// BMP and JPEG decoding and PNG snapshots through the Windows Imaging Component. Windows only;
// this header itself includes no Windows header.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/Backend.h"

namespace triage::ui {

// The win32 backend. Makes the process aware of the screen's real pixels (no scaling by the
// system), so the geometry the layer computes is the geometry shown, and closes a console window
// that the system made for this process alone.
std::unique_ptr<Backend> MakeWin32Backend();

// Saves a picture of the window's drawable area (the whole window when it has no border, its
// client area otherwise) as a PNG file at the GBK path, painted afresh. Raises triage::Error when
// the file cannot be written. The window must belong to an application on the win32 backend.
void SaveWindowSnapshot(const Window& window, std::string_view gbk_path);

// The native window of `window` (an HWND), or nullptr when it is not on the win32 backend.
void* NativeWindowOf(const Window& window);

// A picture of a window's drawable area: rows top-down, one 0x00RRGGBB value per pixel.
struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The window's drawable area painted afresh, as the snapshot saves it; empty (0 × 0) when the
// window is not on the win32 backend.
WindowPixels RenderWindow(const Window& window);

}  // namespace triage::ui
