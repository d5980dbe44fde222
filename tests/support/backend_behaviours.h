#pragma once
// The behaviours every screen backend shows alike, as one typed test suite: painting of the
// shared scenes (texts made to fit their boxes among them), picture errors, the PNG snapshot, the
// loop and its end, timers during a box. A backend's test instantiates it with a type that gives
// the backend and the few things only the backend's own API can do:
//   static std::unique_ptr<ui::Backend> Make();
//   static test::PixelView Take(const ui::Window& w);          // the window's picture as painted
//   static void SaveSnapshot(const ui::Window& w, const std::string& gbk_path);
//   static test::PixelView ReadPng(const std::string& gbk_path);
//   static bool ShownOnScreen(const ui::Window& w);            // the system's own window shown
//   static void CloseAsTheSystemDoes(const ui::Window& w);     // the window system's close
//   static std::optional<std::string> OpenBoxText();           // UTF-8; nullopt: no box open
//   static void PressOk();                                     // on the open box
//   static void QuitLoop(int code);                            // ends the running loop
// Include it in one file of a test program, then
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, BackendBehaviour, Traits);

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/paint_scenes.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"

namespace triage::test {

// A shown window with the border, captioned 分诊显示系统, at its designed place (512, 384) and
// 512 x 384: what each backend's own test of border, caption and geometry starts from.
inline ui::Window& CaptionedWindow(ui::Application& app) {
  ui::Window& window = app.CreateForm<ui::Window>("w");
  window.SetCaption(GBK("分诊显示系统"));
  window.SetPosition(ui::WindowPosition::kDesigned);
  window.SetBounds({512, 384, 512, 384});
  window.Show();
  return window;
}

template <class Traits>
class BackendBehaviour : public ::testing::Test {
 protected:
  BackendBehaviour() { app_.SetBackend(Traits::Make()); }
  ui::Application app_;
};

TYPED_TEST_SUITE_P(BackendBehaviour);

TYPED_TEST_P(BackendBehaviour, PaintsBackgroundFrameTextAndPictures) {
  constexpr ui::Rgb kWhite{255, 255, 255};
  ScratchDir dir;
  PaintScene scene = BuildPaintScene(this->app_, dir);
  ui::Window& window = scene.window;
  const PixelView shot = TypeParam::Take(window);
  ExpectPaintScene(shot);
  const ui::Rect text = PixelsOf(shot, {3, 35, 394, 100}, kWhite);

  // Cleared picture: the panel shows through.
  scene.photo.Clear();
  EXPECT_TRUE(PixelIs(TypeParam::Take(window), 40, 175, kSceneGrey));

  // The snapshot writes the same picture as a PNG, under a Chinese file name too.
  for (const char* name : {"window1.png", "窗口1.png"}) {
    SCOPED_TRACE(name);
    const std::string png = Utf8ToGbk(dir.File(name));
    TypeParam::SaveSnapshot(window, png);
    const PixelView saved = TypeParam::ReadPng(png);
    ASSERT_EQ(saved.width, 400);
    ASSERT_EQ(saved.height, 300);
    EXPECT_TRUE(PixelIs(saved, 1, 1, kSceneRed));
    EXPECT_TRUE(PixelIs(saved, 40, 175, kSceneGrey));
    EXPECT_TRUE(PixelIs(saved, 220, 175, {0, 192, 0}, 24));
    EXPECT_EQ(PixelsOf(saved, {3, 35, 394, 100}, kWhite), text);
  }
  // A folder that does not exist: the error names the file.
  const std::string missing = Utf8ToGbk(dir.File("no-such-folder/w.png"));
  try {
    TypeParam::SaveSnapshot(window, missing);
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const Error& error) {
    EXPECT_NE(error.Message().find(missing), std::string::npos) << error.Message();
  }
}

TYPED_TEST_P(BackendBehaviour, CorruptPictureRaisesAndLeavesTheOldOne) {
  ScratchDir dir;
  ExpectCorruptPicturesRefused(this->app_, dir,
                               [](const ui::Window& w) { return TypeParam::Take(w); });
}

TYPED_TEST_P(BackendBehaviour, FillingPagePanelCoversTheGreetingUntilHidden) {
  GreetingScene scene = BuildGreetingScene(this->app_);
  ExpectPageCoversGreeting(scene, [&] { return TypeParam::Take(scene.window); });
}

TYPED_TEST_P(BackendBehaviour, EveryTextIsWholeAndAsLargeAsItFits) {
  const FitScene scene = BuildFitScene(this->app_);
  ExpectFitScene(TypeParam::Take(scene.window), scene);
}

TYPED_TEST_P(BackendBehaviour, LoopEndsWhenTheMainWindowClosesOthersOnlyHide) {
  ui::Application& app = this->app_;
  ui::Window& main = app.CreateForm<ui::Window>("w1");
  ui::Window& other = app.CreateForm<ui::Window>("w2");
  main.Show();
  other.Show();
  bool other_closed_while_running = false;
  ui::Timer& script = main.AddTimer("script");
  script.SetInterval(20);
  int step = 0;
  script.SetOnTimer([&] {
    if (step == 0) TypeParam::CloseAsTheSystemDoes(other);
    if (step == 3) {
      other_closed_while_running = !other.Visible() && !TypeParam::ShownOnScreen(other) &&
                                   main.Visible() && !app.Terminated();
      TypeParam::CloseAsTheSystemDoes(main);
    }
    if (step == 200) TypeParam::QuitLoop(7);  // a stuck loop fails instead of hanging
    ++step;
  });
  script.SetEnabled(true);
  app.Run();
  EXPECT_TRUE(other_closed_while_running);
  EXPECT_TRUE(app.Terminated());
  EXPECT_FALSE(main.Visible());
  EXPECT_LT(step, 200);
}

TYPED_TEST_P(BackendBehaviour, TerminateBeforeRunReturnsAtOnce) {
  ui::Application& app = this->app_;
  ui::Window& window = app.CreateForm<ui::Window>("w");
  window.Show();
  ui::Timer& timer = window.AddTimer("Timer1");
  timer.SetInterval(1);
  bool ticked = false;
  timer.SetOnTimer([&] { ticked = true; });
  timer.SetEnabled(true);
  app.Terminate();
  app.Run();
  EXPECT_FALSE(ticked);
}

TYPED_TEST_P(BackendBehaviour, OtherWindowsTimersTickWhileAMessageBoxIsOpen) {
  ui::Application& app = this->app_;
  ui::Window& first = app.CreateForm<ui::Window>("w1");
  ui::Window& second = app.CreateForm<ui::Window>("w2");
  first.Show();
  second.Show();
  ui::Timer& ticker = second.AddTimer("Timer1");
  ticker.SetInterval(10);
  int second_ticks = 0;
  int seen_at = -1;
  std::string box_text;
  ticker.SetOnTimer([&] {
    ++second_ticks;
    // The test plays the user: once the box is up and five ticks went by, it presses OK.
    const std::optional<std::string> open = TypeParam::OpenBoxText();
    if (!open) return;
    if (seen_at < 0) {
      seen_at = second_ticks;
      box_text = *open;
    }
    if (second_ticks - seen_at >= 5) TypeParam::PressOk();
  });

  ui::Timer& opener = first.AddTimer("Timer1");
  opener.SetInterval(5);  // stays enabled during its own box: such ticks must be dropped
  int opener_runs = 0;
  int ticks_before_box = -1;
  int ticks_after_box = -1;
  opener.SetOnTimer([&] {
    ++opener_runs;
    ticks_before_box = second_ticks;
    app.MessageBox("caption", GBK("第一行\r第二行"), ui::MessageIcon::kWarning);
    ticks_after_box = second_ticks;
    app.Terminate();
  });
  ui::Timer& guard = second.AddTimer("guard");
  guard.SetInterval(20000);
  guard.SetOnTimer([] { TypeParam::QuitLoop(7); });  // a stuck box fails instead of hanging
  guard.SetEnabled(true);
  ticker.SetEnabled(true);
  opener.SetEnabled(true);
  app.Run();

  EXPECT_EQ(opener_runs, 1);
  EXPECT_GE(ticks_after_box - ticks_before_box, 5);
  EXPECT_EQ(box_text, "第一行\n第二行");
  std::vector<ui::MessageBoxRecord> boxes = app.TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, ui::MessageIcon::kWarning);
}

REGISTER_TYPED_TEST_SUITE_P(BackendBehaviour, PaintsBackgroundFrameTextAndPictures,
                            CorruptPictureRaisesAndLeavesTheOldOne,
                            FillingPagePanelCoversTheGreetingUntilHidden,
                            EveryTextIsWholeAndAsLargeAsItFits,
                            LoopEndsWhenTheMainWindowClosesOthersOnlyHide,
                            TerminateBeforeRunReturnsAtOnce,
                            OtherWindowsTimersTickWhileAMessageBoxIsOpen);

}  // namespace triage::test
