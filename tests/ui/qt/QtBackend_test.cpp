// The qt backend on Qt's offscreen platform: painting of the tree (background, frame, text,
// pictures, page panels over the greeting), picture errors, the loop and modal boxes.

#include "ui/qt/QtBackend.h"

#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/paint_scenes.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"
#include "ui/qt/QtGrab.h"
#include "ui/qt/TextCache.h"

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
  // A window without border at the screen's corner, `width` x `height`, in `colour`.
  Window& BorderlessWindow(int width, int height, Color colour) {
    Window& window = app_.CreateForm<Window>("w");
    window.SetBorderStyle(BorderStyle::kNone);
    window.SetPosition(WindowPosition::kDesigned);
    window.SetBounds({0, 0, width, height});
    window.SetColor(colour);
    return window;
  }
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

TEST_F(QtBackendTest, APhotoIsDecodedOnceAndPaintsAsASmoothScaleOfIt) {
  test::ScratchDir dir;
  // A portrait with detail in every pixel, so that any other scaling shows.
  QImage portrait(48, 72, QImage::Format_RGB32);
  for (int y = 0; y < portrait.height(); ++y) {
    for (int x = 0; x < portrait.width(); ++x) {
      portrait.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y * 5) % 256, (y * 29) % 256));
    }
  }
  const std::string path = dir.File("D1.bmp");
  ASSERT_TRUE(portrait.save(QString::fromStdString(path), "BMP"));

  Window& window = BorderlessWindow(400, 300, 0x00404040);
  // Two boxes of one size and one of another; the last is cut by the window's edge.
  const Rect boxes[] = {{10, 10, 100, 150}, {120, 10, 100, 150}, {230, 100, 137, 211}};
  std::vector<Image*> images;
  for (const Rect& box : boxes) {
    Image& image = window.Add<Image>("Image" + std::to_string(images.size() + 1));
    image.SetBounds(box);
    image.LoadFromFile(Utf8ToGbk(path));
    images.push_back(&image);
  }
  window.Show();
  // Loaded once: every box holds the same decoded picture.
  EXPECT_EQ(images[0]->GetPicture(), images[1]->GetPicture());
  EXPECT_EQ(images[0]->GetPicture(), images[2]->GetPicture());

  QImage expected(400, 300, QImage::Format_RGB32);
  expected.fill(QColor(64, 64, 64));
  {
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const Rect& box : boxes) {
      painter.drawImage(QRect(box.left, box.top, box.width, box.height), portrait);
    }
  }
  for (int paint = 0; paint < 2; ++paint) {  // scaled on the first paint, kept for the second
    const QImage shot = GrabWindow(window).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), expected.size());
    EXPECT_TRUE(shot == expected) << "paint " << paint;
  }

  // Cleared and loaded again: the kept picture, the file not read again (its bytes are no
  // picture now, but its size and time are those of the picture).
  const auto kept = images[0]->GetPicture();
  const auto time = std::filesystem::last_write_time(path);
  const std::string bytes = test::ReadFile(path);
  dir.Write("D1.bmp", std::string(bytes.size(), 'x'));
  std::filesystem::last_write_time(path, time);
  images[0]->Clear();
  images[0]->LoadFromFile(Utf8ToGbk(path));
  EXPECT_EQ(images[0]->GetPicture(), kept);

  // A file written anew is read and decoded anew.
  QImage other = portrait.mirrored(true, false);
  ASSERT_TRUE(other.save(QString::fromStdString(path), "BMP"));
  std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
  images[0]->LoadFromFile(Utf8ToGbk(path));
  EXPECT_NE(images[0]->GetPicture(), kept);
  EXPECT_EQ(images[0]->GetPicture()->Width(), 48);
  EXPECT_TRUE(test::PixelIs(View(GrabWindow(window)), 10, 10, View(other).at(0, 0)));
}

TEST_F(QtBackendTest, FillingPagePanelCoversTheGreetingUntilHidden) {
  test::GreetingScene scene = test::BuildGreetingScene(app_);
  test::ExpectPageCoversGreeting(scene, [&] { return View(GrabWindow(scene.window)); });
}

// Records the region of every paint event a widget receives.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
  std::vector<QRegion> regions;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
};

TEST_F(QtBackendTest, OnlyWhatChangedIsRepaintedAndTheScreenShowsTheWholePicture) {
  Window& window = BorderlessWindow(400, 300, 0x0099CC00);
  auto& header = window.Add<Panel>("Panel5");
  header.SetHeight(60);
  header.SetAlign(Align::kTop);
  Label& title = window.Add<Label>("Label1", &header);
  title.SetCaption(GBK("内科一诊室"));
  title.SetFont({GBK("黑体"), 30, true, kClWhite});
  RichEdit& greeting = window.Add<RichEdit>("RichEdit1");
  greeting.SetAlign(Align::kClient);
  greeting.SetCaption(GBK("明远医院\r祝您健康"));
  greeting.SetFont({GBK("宋体"), 20, true, kClWhite});
  auto& page = window.Add<Panel>("Panel2");
  page.SetColor(0x00404040);
  page.SetAlign(Align::kNone);
  page.SetBounds({0, 60, 0, 240});
  std::vector<Label*> rows;
  for (int i = 0; i < 3; ++i) {
    auto& row = window.Add<Panel>("Panel" + std::to_string(6 + i), &page);
    row.SetHeight(80);
    row.SetAlign(Align::kTop);
    Label& label = window.Add<Label>("Label" + std::to_string(4 + i), &row);
    label.SetFont({GBK("黑体"), 40, true, 0x0000FFFF});
    label.SetCaption(GBK("上午1") + std::to_string(i) + GBK("号"));
    rows.push_back(&label);
  }
  window.Show();
  QWidget* widget = WidgetOf(window);
  PaintRecorder recorder(widget);
  QApplication::processEvents();
  // The paints of what changed since the last call.
  auto painted = [&] {
    QApplication::processEvents();
    std::vector<QRegion> regions = std::move(recorder.regions);
    recorder.regions.clear();
    return regions;
  };
  // What the screen shows (the backing store, painted bit by bit) is what a paint of the whole
  // window paints.
  auto screen_is_whole = [&] {
    const QImage screen = widget->screen()
                              ->grabWindow(widget->winId())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage whole = GrabWindow(window).convertToFormat(QImage::Format_RGB32);
    recorder.regions.clear();  // the grab's own paint
    return screen == whole;
  };
  using Regions = std::vector<QRegion>;
  painted();
  ASSERT_TRUE(screen_is_whole());

  // A caption changed: its label only.
  title.SetCaption(GBK("内科二诊室"));
  EXPECT_EQ(painted(), Regions{QRegion(0, 0, 400, 60)});
  EXPECT_TRUE(screen_is_whole());

  // The page docked over the greeting: the page; two rows changed on it: those rows.
  page.SetAlign(Align::kClient);
  EXPECT_EQ(painted(), Regions{QRegion(0, 60, 400, 240)});
  EXPECT_TRUE(screen_is_whole());
  rows[0]->SetCaption(GBK("上午21号"));
  rows[2]->SetFontColor(kClWhite);
  EXPECT_EQ(painted(), Regions{QRegion(0, 60, 400, 80) + QRegion(0, 220, 400, 80)});
  EXPECT_TRUE(screen_is_whole());

  // Nothing changed: nothing painted. The page undocked again: the greeting shows.
  rows[0]->SetCaption(GBK("上午21号"));
  EXPECT_EQ(painted(), Regions{});
  page.SetAlign(Align::kNone);
  page.SetWidth(0);
  EXPECT_EQ(painted(), Regions{QRegion(0, 60, 400, 240)});
  EXPECT_TRUE(screen_is_whole());

  // Outside every screen the window paints nothing; back on one it shows what changed.
  window.SetLeft(widget->screen()->geometry().right() + 100);
  painted();
  title.SetCaption(GBK("外科诊室"));
  greeting.SetCaption(GBK("欢迎"));
  EXPECT_EQ(painted(), Regions{});
  window.SetLeft(0);
  EXPECT_FALSE(painted().empty());
  EXPECT_TRUE(screen_is_whole());
}

TEST_F(QtBackendTest, TextFromTheCacheIsThePictureQtPaints) {
  if (!QFontDatabase::hasFamily("Noto Sans CJK SC")) GTEST_SKIP() << "no CJK font installed";
  Window& window = BorderlessWindow(960, 540, 0x0099CC00);
  auto& header = window.Add<Panel>("Panel5");
  header.SetHeight(150);
  header.SetAlign(Align::kTop);
  // Two lines, the second one cut by the label's bottom; the first wider than the label.
  Label& title = window.Add<Label>("Label1", &header);
  title.SetCaption(GBK("内科一诊室内科一诊室内科\r王秀兰 请进"));
  title.SetFont({GBK("黑体"), 72, true, kClWhite});
  // The greeting: a line that wraps, an empty one and one more, all within the area (at the
  // larger size of the last state they run out of it).
  RichEdit& greeting = window.Add<RichEdit>("RichEdit1");
  greeting.SetAlign(Align::kClient);
  greeting.SetCaption(GBK("明远医院门诊部欢迎您光临\r\r祝您健康 A012"));
  greeting.SetFont({GBK("宋体"), 70, true, 0x0000FFFF});
  window.Show();
  auto picture = [&] { return GrabWindow(window).convertToFormat(QImage::Format_RGB32); };
  auto differing = [](const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
  };
  // Each state painted by Qt itself, then twice through the cache (filled, then kept).
  for (int state = 0; state < 3; ++state) {
    if (state == 1) title.SetFontColor(0x00FF00FF);
    if (state == 2) greeting.SetFontSize(90);
    SetTextCacheEnabled(false);
    const QImage reference = picture();
    SetTextCacheEnabled(true);
    for (int paint = 0; paint < 2; ++paint) {
      const std::size_t blends = SharedTextCache().Blends();
      const QImage cached = picture();
      EXPECT_GT(SharedTextCache().Blends(), blends) << "not painted from kept masks";
      ASSERT_EQ(cached.size(), reference.size());
      EXPECT_EQ(differing(cached, reference), 0) << "state " << state << " paint " << paint;
    }
  }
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

// Boxes with and without a timeout on real timers: a box whose time runs out closes as if
// OK had been pressed and no sooner; one without stays until the test, playing the user,
// closes it; one closed by hand before its time leaves no timer behind to close the next.
TEST_F(QtBackendTest, BoxesCloseThemselvesAfterTheirTimeoutOnly) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    milliseconds timeout;
    int hand_after_ms;  // the user closes it after this long; -1: nobody does
    BoxEnd end;
    milliseconds at_least, below;
  };
  const Case cases[] = {
      {"closes itself", milliseconds(400), -1, BoxEnd::kByItself, milliseconds(400),
       milliseconds(3000)},
      {"stays without a timeout", milliseconds(0), 900, BoxEnd::kClosed, milliseconds(900),
       milliseconds(4000)},
      {"closed by hand first", milliseconds(20000), 150, BoxEnd::kClosed, milliseconds(150),
       milliseconds(3000)},
      {"next box after an early close", milliseconds(0), 900, BoxEnd::kClosed, milliseconds(900),
       milliseconds(4000)},
  };
  Window& window = app_.CreateForm<Window>("w");
  window.Show();
  Later(30000, [&] { QApplication::exit(7); });  // a stuck box fails instead of hanging
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTimer hand;
    Clock::time_point opened{};
    QObject::connect(&hand, &QTimer::timeout, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      if (opened == Clock::time_point{}) opened = Clock::now();
      if (c.hand_after_ms >= 0 && Clock::now() - opened >= milliseconds(c.hand_after_ms)) {
        box->close();
      }
    });
    hand.start(10);
    app_.SetMessageBoxTimeout(c.timeout);
    const Clock::time_point start = Clock::now();
    const BoxEnd end = app_.MessageBox("caption", c.name, MessageIcon::kError);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    EXPECT_EQ(end, c.end);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
    EXPECT_NE(opened, Clock::time_point{}) << "the box was never on the screen";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  EXPECT_EQ(app_.TakeMessageBoxes().size(), std::size(cases));
}

// Boxes of several windows open over one another, as when every window's refresh fails at
// once: each closes itself, the later one first, and the first returns once the later box
// has gone; the windows' timers go on meanwhile.
TEST_F(QtBackendTest, BoxesOpenedOverOneAnotherAllCloseThemselves) {
  using std::chrono::milliseconds;
  app_.SetMessageBoxTimeout(milliseconds(700));
  Window& first = app_.CreateForm<Window>("w1");
  Window& second = app_.CreateForm<Window>("w2");
  first.Show();
  second.Show();
  std::vector<std::string> events;
  BoxEnd first_end = BoxEnd::kAnswered, second_end = BoxEnd::kAnswered;
  Timer& opener = first.AddTimer("Timer1");
  opener.SetInterval(10);
  opener.SetOnTimer([&] {
    opener.SetEnabled(false);
    events.push_back("first opens");
    first_end = app_.MessageBox("w1", "first", MessageIcon::kError);
    events.push_back("first returns");
    app_.Terminate();
  });
  Timer& later = second.AddTimer("Timer1");
  later.SetInterval(300);
  later.SetOnTimer([&] {
    later.SetEnabled(false);
    events.push_back("second opens");
    second_end = app_.MessageBox("w2", "second", MessageIcon::kError);
    events.push_back("second returns");
  });
  Timer& ticker = second.AddTimer("Timer2");
  ticker.SetInterval(20);
  int ticks = 0;
  ticker.SetOnTimer([&] { ++ticks; });
  opener.SetEnabled(true);
  later.SetEnabled(true);
  ticker.SetEnabled(true);
  Later(15000, [&] { QApplication::exit(7); });
  const auto start = std::chrono::steady_clock::now();
  app_.Run();
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(events, (std::vector<std::string>{"first opens", "second opens", "second returns",
                                              "first returns"}));
  EXPECT_EQ(first_end, BoxEnd::kByItself);
  EXPECT_EQ(second_end, BoxEnd::kByItself);
  // The second box opened about 300 ms in and stays 700 ms; Qt's coarse timers, the tick's and
  // the box's alike, may each fire up to 5 % early.
  EXPECT_GE(took, milliseconds(950));
  EXPECT_LT(took, milliseconds(8000));
  EXPECT_GT(ticks, 10);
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

// What Qt's platform plugins say when their screen connection breaks, just before they end
// the process, reaches the handler once; other warnings do not.
TEST_F(QtBackendTest, TheWarningOfABrokenScreenConnectionReachesTheHandlerOnce) {
  std::vector<std::string> lost;
  app_.SetOnScreenLost([&] { lost.push_back("lost"); });
  qWarning("QFont::setPixelSize: Pixel size <= 0 (0)");
  EXPECT_TRUE(lost.empty());
  qWarning("The X11 connection broke (error 1). Did the X11 server die?");
  EXPECT_EQ(lost.size(), 1u);
  qWarning("The X11 connection broke: I/O error (code 1)");  // Xlib's handler after it
  EXPECT_EQ(lost.size(), 1u);
  app_.SetOnScreenLost([&] { lost.push_back("wayland"); });
  qWarning("The Wayland connection broke. Did the Wayland compositor die?");
  EXPECT_EQ(lost, (std::vector<std::string>{"lost", "wayland"}));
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
