#pragma once
// The qt backend: one widget per window painting the component tree, Qt timers, modal
// QMessageBoxes, BMP and JPEG decoding through QImage. Needs a QApplication; MakeQtBackend
// makes one when none exists. This header itself includes no Qt header.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "ui/Backend.h"

namespace triage::ui {

// The qt backend. When no QApplication exists yet, one is made from `argc`/`argv` (which
// must outlive it) and owned by the backend; before that, when Qt is to run on X alone, raises
// triage::Error ("no X server: …") when the X server cannot be reached, where Qt would abort.
std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv);

// The primary screen's size as Qt reports it (its geometry, in the pixels the windows are
// placed in); nothing when Qt knows no screen. Needs a QGuiApplication. The backend's
// PrimaryScreen answers this, or 1920 x 1080 without a screen.
std::optional<platform::ScreenSize> QtPrimaryScreen();

// Saves a picture of the window's drawable area (the whole window when it has no border, its
// client area otherwise) as a PNG file at the GBK path, after any pending layout and paint.
// Raises triage::Error when the file cannot be written. The window must belong to an
// application on the qt backend.
void SaveWindowSnapshot(const Window& window, std::string_view gbk_path);

// What the backend keeps, shared by every window, so as not to paint the same again: the
// coverage of text lines (one byte a pixel). For the benchmark.
struct PaintCacheUse {
  std::size_t text_bytes = 0;
  std::size_t text_lines = 0;
};
PaintCacheUse PaintCaches();

}  // namespace triage::ui
