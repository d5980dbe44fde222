#pragma once
// The headless backend: the component tree without a screen. Message boxes are answered at
// once (Application records them); timers run only when the caller fires them
// (Application::FireTimerRound, Timer::Fire); the loop returns at once.

#include <memory>
#include <string_view>

#include "ui/Backend.h"

namespace triage::ui {

// Pictures are checked, not drawn: a BMP must carry a consistent file and info header (a
// supported header size, positive width, non-zero height, 1/4/8/16/24/32 bits per pixel,
// pixel data inside the file); a JPEG must start with SOI, carry a frame header (SOFn) with
// non-zero size, reach start-of-scan through well-formed segments and hold an end-of-image
// marker after it (a file cut short is no picture). Anything else raises.
// `screen` is what PrimaryScreen reports (1920 x 1080 unless given).
std::unique_ptr<Backend> MakeHeadlessBackend(platform::ScreenSize screen = {1920, 1080});

// The size of a BMP or JPEG file from its bytes, by the checks above; raises triage::Error
// when they fail.
struct PictureSize {
  int width = 0;
  int height = 0;
};
PictureSize ProbePicture(std::string_view bytes);

}  // namespace triage::ui
