#pragma once
// The painting tests every screen backend passes: the windows they paint, and what the pictures
// of those windows must show. A backend's test builds a scene, takes the window's picture its
// own way and hands it over as a PixelView.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/Application.h"
#include "ui/Color.h"
#include "ui/Components.h"

namespace triage::test {

class ScratchDir;

// A picture of a window: its size and the colour of each pixel.
struct PixelView {
  int width = 0;
  int height = 0;
  std::function<ui::Rgb(int x, int y)> at;
};

inline constexpr ui::Rgb kSceneBackground{0, 204, 153};  // $0099CC00
inline constexpr ui::Rgb kSceneGrey{64, 64, 64};         // $00404040
inline constexpr ui::Rgb kSceneRed{255, 0, 0};
inline constexpr ui::Rgb kSceneWhite{255, 255, 255};

::testing::AssertionResult PixelIs(const PixelView& picture, int x, int y, ui::Rgb want,
                                   int tolerance = 0);
// The box around every pixel of `color` inside `area`; width 0 when there is none.
ui::Rect PixelsOf(const PixelView& picture, ui::Rect area, ui::Rgb color);

// A borderless 400 × 300 window in $0099CC00 with a 35-pixel header, a grey page holding a
// 100-pixel row whose label says "WWWW\rWW" (黑体 24, white), the test BMP stretched to
// (20, 115, 80, 120) and the test JPEG to (200, 115, 80, 120), and the red frame; shown.
struct PaintScene {
  ui::Window& window;
  ui::Image& photo;  // the BMP
};
PaintScene BuildPaintScene(ui::Application& app, const ScratchDir& dir);
// Frame, colours, the label's two lines and both pictures in `picture` of that scene.
void ExpectPaintScene(const PixelView& picture);

// Files that are no picture the display takes (cut BMP and JPEG files, a bad BMP header, GIF and
// PNG) loaded into a picture box that shows the test BMP: each raises an error naming the file
// and leaves the picture as it was. `take` takes the picture of the box's window.
void ExpectCorruptPicturesRefused(ui::Application& app, const ScratchDir& dir,
                                  const std::function<PixelView(const ui::Window&)>& take);

// A borderless 300 × 200 window in $0099CC00: a 35-pixel header, the greeting (宋体 20, white,
// a first line too wide for one line) filling the rest, and the hidden grey page Panel1.
struct GreetingScene {
  ui::Window& window;
  ui::Panel& page;
};
GreetingScene BuildGreetingScene(ui::Application& app);
// The page hidden, shown to fill, and hidden again over the greeting: the greeting shows, is
// covered, shows again. `take` takes the window's picture as it is now.
void ExpectPageCoversGreeting(const GreetingScene& scene, const std::function<PixelView()>& take);

// A borderless 1920 × 1000 window in $0099CC00 holding, side by side, texts in the boxes and
// sizes the display gives them on common screens where they do not fit as asked (a queue row
// of full-HD tiles, a long doctor's name, the outage band of a quarter window, a nine-character
// room, a compound title, two Latin lines with descenders, a greeting that wraps) and one that
// fits; white, shown.
struct FitScene {
  struct Text {
    ui::TextControl* control;
    bool fits;  // as asked: drawn at its own size
  };
  ui::Window& window;
  std::vector<Text> texts;
};
FitScene BuildFitScene(ui::Application& app);
// Every text of the scene whole inside its box (no ink on the box's outermost rows and columns,
// where the clip would cut it), and as large as it fits: a text that fits as asked at its
// own size, the others filling their box's height or width but for what the ink leaves.
void ExpectFitScene(const PixelView& picture, const FitScene& scene);

}  // namespace triage::test
