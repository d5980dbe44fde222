// The qt backend on Qt's offscreen platform: painting of the tree (background, frame, text,
// pictures, page panels over the greeting), picture errors, the loop and modal boxes.

#include "ui/qt/QtBackend.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/paint_scenes.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"
#include "ui/qt/QtGrab.h"

namespace triage::ui {
namespace {

int argc = 1;
char program[] = "QtBackend_test";
char* argv[] = {program, nullptr};

// The picture of a Qt image for the shared checks.
test::PixelView View(const QImage& image) {
  return {image.width(), image.height(), [image](int x, int y) {
            QColor c = image.pixelColor(x, y);
            return Rgb{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                       static_cast<uint8_t>(c.blue())};
          }};
}

class QtBackendTest : public ::testing::Test {
 protected:
  QtBackendTest() { app_.SetBackend(MakeQtBackend(argc, argv)); }
  Application app_;
};

TEST_F(QtBackendTest, PaintsBackgroundFrameTextAndPictures) {
  test::ScratchDir dir;
  test::PaintScene scene = test::BuildPaintScene(app_, dir);
  test::ExpectPaintScene(View(GrabWindow(scene.window)));

  // Cleared picture: the panel shows through.
  scene.photo.Clear();
  EXPECT_TRUE(test::PixelIs(View(GrabWindow(scene.window)), 40, 175, test::kSceneGrey));

  // The snapshot writes the same picture as a PNG.
  std::string png = dir.File("window1.png");
  SaveWindowSnapshot(scene.window, Utf8ToGbk(png));
  QImage saved(QString::fromStdString(png));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), QSize(400, 300));
  EXPECT_TRUE(test::PixelIs(View(saved), 1, 1, test::kSceneRed));
  EXPECT_TRUE(test::PixelIs(View(saved), 220, 175, {0, 192, 0}, 24));
}

TEST_F(QtBackendTest, CorruptPictureRaisesAndLeavesTheOldOne) {
  test::ScratchDir dir;
  test::ExpectCorruptPicturesRefused(app_, dir,
                                     [](const Window& w) { return View(GrabWindow(w)); });
}

TEST_F(QtBackendTest, FillingPagePanelCoversTheGreetingUntilHidden) {
  test::GreetingScene scene = test::BuildGreetingScene(app_);
  test::ExpectPageCoversGreeting(scene, [&] { return View(GrabWindow(scene.window)); });
}

TEST_F(QtBackendTest, WindowWidgetFollowsBorderAndGeometry) {
  Window& window = app_.CreateForm<Window>("w");
  window.SetCaption(GBK("分诊显示系统"));
  window.SetPosition(WindowPosition::kDesigned);
  window.SetBounds({512, 384, 512, 384});
  window.Show();
  QWidget* widget = WidgetOf(window);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->windowTitle(), QString::fromUtf8("分诊显示系统"));
  EXPECT_EQ(widget->size(), QSize(506, 359));
  EXPECT_FALSE(widget->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(widget->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(widget->windowFlags() & Qt::WindowCloseButtonHint);
  window.SetBorderStyle(BorderStyle::kNone);
  EXPECT_TRUE(widget->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(widget->geometry(), QRect(512, 384, 512, 384));
  window.Hide();
  EXPECT_FALSE(widget->isVisible());
}

// Runs `step` on the loop after `ms` milliseconds.
void Later(int ms, std::function<void()> step) {
  QTimer::singleShot(ms, qApp, std::move(step));
}

TEST_F(QtBackendTest, LoopEndsWhenTheMainWindowClosesOthersOnlyHide) {
  Window& main = app_.CreateForm<Window>("w1");
  Window& other = app_.CreateForm<Window>("w2");
  main.Show();
  other.Show();
  bool other_closed_while_running = false;
  Later(20, [&] { WidgetOf(other)->close(); });  // as the window system closes it
  Later(60, [&] {
    other_closed_while_running = !other.Visible() && main.Visible() && !app_.Terminated();
    WidgetOf(main)->close();
  });
  Later(5000, [&] { QApplication::exit(7); });  // a stuck loop fails instead of hanging
  app_.Run();
  EXPECT_TRUE(other_closed_while_running);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_FALSE(main.Visible());
}

TEST_F(QtBackendTest, TerminateBeforeRunReturnsAtOnce) {
  Window& window = app_.CreateForm<Window>("w");
  window.Show();
  bool loop_ran = false;
  Later(0, [&] {
    loop_ran = true;
    QApplication::exit(0);
  });
  app_.Terminate();
  app_.Run();
  EXPECT_FALSE(loop_ran);
}

TEST_F(QtBackendTest, OtherWindowsTimersTickWhileAMessageBoxIsOpen) {
  Window& first = app_.CreateForm<Window>("w1");
  Window& second = app_.CreateForm<Window>("w2");
  first.Show();
  second.Show();
  Timer& ticker = second.AddTimer("Timer1");
  ticker.SetInterval(10);
  int second_ticks = 0;
  ticker.SetOnTimer([&] { ++second_ticks; });

  Timer& opener = first.AddTimer("Timer1");
  opener.SetInterval(5);  // stays enabled during its own box: such ticks must be dropped
  int opener_runs = 0;
  int ticks_before_box = -1;
  int ticks_after_box = -1;
  opener.SetOnTimer([&] {
    ++opener_runs;
    ticks_before_box = second_ticks;
    app_.MessageBox("caption", "text", MessageIcon::kWarning);
    ticks_after_box = second_ticks;
    app_.Terminate();
  });

  // The test plays the user: it waits until the box is up and five ticks went by, then
  // presses OK.
  QTimer closer;
  int seen_at = -1;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    if (seen_at < 0) seen_at = second_ticks;
    if (second_ticks - seen_at >= 5) box->close();
  });
  closer.start(5);
  Later(10000, [&] { QApplication::exit(7); });
  ticker.SetEnabled(true);
  opener.SetEnabled(true);
  app_.Run();

  EXPECT_EQ(opener_runs, 1);
  EXPECT_GE(ticks_after_box - ticks_before_box, 5);
  std::vector<MessageBoxRecord> boxes = app_.TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, MessageIcon::kWarning);
}

TEST_F(QtBackendTest, BoxesAnsweredAtOnceAndUnrecordedOnRequest) {
  app_.SetAnswerMessageBoxesAtOnce(true);
  app_.MessageBox("c", "shown to nobody", MessageIcon::kError);  // would block if shown
  app_.SetRecordMessageBoxes(false);
  app_.MessageBox("c", "not kept", MessageIcon::kError);
  std::vector<MessageBoxRecord> boxes = app_.TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "shown to nobody");
}

TEST_F(QtBackendTest, WatchedDescriptorWakesTheLoopAndActivatesAWindow) {
  Window& window = app_.CreateForm<Window>("w");
  window.Show();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0;
  app_.WatchDescriptor(fds[0], [&] {
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    ++calls;
    window.Activate();
    throw Error("escapes the handler");  // shown in the error box, the loop goes on
  });
  app_.SetAnswerMessageBoxesAtOnce(true);
  Later(10, [&] { ASSERT_EQ(write(fds[1], "r", 1), 1); });
  Later(100, [&] { app_.Terminate(); });
  Later(5000, [&] { QApplication::exit(7); });
  app_.Run();
  EXPECT_EQ(calls, 1);
  std::vector<MessageBoxRecord> boxes = app_.TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "escapes the handler.");
  close(fds[0]);
  close(fds[1]);
}

TEST_F(QtBackendTest, ReportsThePrimaryScreen) {
  platform::ScreenSize size = app_.GetBackend().PrimaryScreen();
  QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_EQ(size.width, screen.width());
  EXPECT_EQ(size.height, screen.height());
  EXPECT_GT(size.width, 0);
  EXPECT_EQ(platform::PrimaryScreenSize().width, size.width);
}

}  // namespace
}  // namespace triage::ui

namespace triage::ui {
namespace {

TEST_F(QtBackendTest, ChineseFamiliesFallBackToInstalledNotoFonts) {
  auto installed = [](std::string_view utf8) {
    return QFontDatabase::hasFamily(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
  };
  ASSERT_TRUE(installed("Noto Sans CJK SC")) << "fonts-noto-cjk is part of the test setup";
  EXPECT_EQ(ResolveFontFamily(GBK("黑体"), installed),
            installed("黑体") ? "黑体" : "Noto Sans CJK SC");
  EXPECT_EQ(ResolveFontFamily(GBK("宋体"), installed),
            installed("宋体") ? "宋体" : "Noto Serif CJK SC");
}

}  // namespace
}  // namespace triage::ui
