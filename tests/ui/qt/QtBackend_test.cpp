// The qt backend on Qt's offscreen platform: the behaviours every backend shows alike
// (tests/support/backend_behaviours.h), then photos, partial repaints, the text cache, the
// widget's border and geometry, modal boxes and their timeouts, watched descriptors and fonts.

#include "ui/qt/QtBackend.h"

#include <gtest/gtest.h>

#include <chrono>

#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/files.h"
#include "tests/support/backend_behaviours.h"
#include "tests/support/paint_scenes.h"
#include "tests/support/qt_app.h"
#include "tests/support/qt_pixels.h"
#include "tests/support/scratch.h"
#include "ui/Application.h"
#include "ui/qt/QtGrab.h"
#include "ui/qt/TextCache.h"

namespace triage::ui {
namespace {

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
  QtBackendTest() { test::UseQtBackend(app_); }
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

// The Qt backend for the behaviours every backend shows alike.
struct QtTraits {
  static std::unique_ptr<Backend> Make() { return MakeQtBackend(test::QtArgc(), test::QtArgv()); }
  static test::PixelView Take(const Window& window) { return View(GrabWindow(window)); }
  static void SaveSnapshot(const Window& window, const std::string& gbk_path) {
    SaveWindowSnapshot(window, gbk_path);
  }
  static test::PixelView ReadPng(const std::string& gbk_path) {
    return View(QImage(QString::fromStdString(GbkToUtf8(gbk_path))));
  }
  static bool ShownOnScreen(const Window& window) { return WidgetOf(window)->isVisible(); }
  static void CloseAsTheSystemDoes(const Window& window) { WidgetOf(window)->close(); }
  static std::optional<std::string> OpenBoxText() {
    const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return std::nullopt;
    return box->text().toStdString();
  }
  static void PressOk() { QApplication::activeModalWidget()->close(); }
  static void QuitLoop(int code) { QApplication::exit(code); }
};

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

  // Cleared and loaded again: the kept picture, the file not read again.
  const auto kept = images[0]->GetPicture();
  const auto time = std::filesystem::last_write_time(path);
  images[0]->Clear();
  images[0]->LoadFromFile(Utf8ToGbk(path));
  EXPECT_EQ(images[0]->GetPicture(), kept);
  // Written over with bytes that are no picture, its size and time put back as they were: read
  // anew all the same (the file's change time moved on), and refused.
  const std::string bytes = test::ReadFile(path);
  const platform::FileStamp before = *platform::FileStampOf(Utf8ToGbk(path));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {  // until the system's coarse clock of change times has moved on
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dir.Write("D1.bmp", std::string(bytes.size(), 'x'));
    std::filesystem::last_write_time(path, time);
  } while (platform::FileStampOf(Utf8ToGbk(path))->changed == before.changed &&
           std::chrono::steady_clock::now() < give_up);
  images[0]->Clear();
  EXPECT_THROW(images[0]->LoadFromFile(Utf8ToGbk(path)), Error);

  // A file written anew is read and decoded anew.
  QImage other = portrait.mirrored(true, false);
  ASSERT_TRUE(other.save(QString::fromStdString(path), "BMP"));
  std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
  images[0]->LoadFromFile(Utf8ToGbk(path));
  EXPECT_NE(images[0]->GetPicture(), kept);
  EXPECT_EQ(images[0]->GetPicture()->Width(), 48);
  EXPECT_TRUE(test::PixelIs(View(GrabWindow(window)), 10, 10, View(other).at(0, 0)));
}

// Records the region of every paint event a window's widget receives, and compares what the
// screen shows (the backing store, painted bit by bit) with a paint of the whole window.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(const Window& window) : window_(window), widget_(WidgetOf(window)) {
    widget_->installEventFilter(this);
  }
  // The paints since the last call, once the window has taken its damage and painted it
  // (the damage is taken after the handler that made the changes, then painted).
  std::vector<QRegion> Painted() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return std::exchange(regions_, {});
  }
  // The pixels in which the screen differs from a paint of the whole window.
  int DifferingFromWhole() {
    const QImage screen = widget_->screen()
                              ->grabWindow(widget_->winId())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage whole = GrabWindow(window_).convertToFormat(QImage::Format_RGB32);
    regions_.clear();  // the grab's own paint
    if (screen.size() != whole.size()) return -1;
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
      for (int x = 0; x < whole.width(); ++x) differing += screen.pixel(x, y) != whole.pixel(x, y);
    }
    return differing;
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      regions_.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }

 private:
  const Window& window_;
  QWidget* widget_;
  std::vector<QRegion> regions_;
};

QRegion United(const std::vector<QRegion>& regions) {
  QRegion all;
  for (const QRegion& region : regions) all += region;
  return all;
}

long long Area(const QRegion& region) {
  long long area = 0;
  for (const QRect& r : region) area += static_cast<long long>(r.width()) * r.height();
  return area;
}

QRect ToQRect(Rect r) {
  return QRect(r.left, r.top, r.width, r.height);
}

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
  PaintRecorder recorder(window);
  using Regions = std::vector<QRegion>;
  recorder.Painted();
  ASSERT_EQ(recorder.DifferingFromWhole(), 0);

  // A caption changed over the header's own colour: the ink of the old and the new text, within
  // the label.
  title.SetCaption(GBK("内科二诊室"));
  QRegion painted = United(recorder.Painted());
  EXPECT_FALSE(painted.isEmpty());
  EXPECT_TRUE(QRegion(0, 0, 400, 60).contains(painted.boundingRect()));
  EXPECT_LT(Area(painted), 400 * 60);
  EXPECT_EQ(recorder.DifferingFromWhole(), 0);

  // The grey page docked over the greeting: the whole page; two rows changed on it: their ink.
  page.SetAlign(Align::kClient);
  EXPECT_EQ(recorder.Painted(), Regions{QRegion(0, 60, 400, 240)});
  EXPECT_EQ(recorder.DifferingFromWhole(), 0);
  rows[0]->SetCaption(GBK("上午21号"));
  rows[2]->SetFontColor(kClWhite);
  painted = United(recorder.Painted());
  EXPECT_TRUE(painted.intersects(QRect(0, 60, 400, 80)));
  EXPECT_TRUE(painted.intersects(QRect(0, 220, 400, 80)));
  EXPECT_TRUE((QRegion(0, 60, 400, 80) + QRegion(0, 220, 400, 80))
                  .subtracted(painted)
                  .intersects(QRect(0, 60, 400, 240)));
  EXPECT_FALSE(painted.intersects(QRect(0, 140, 400, 80)));
  EXPECT_EQ(recorder.DifferingFromWhole(), 0);

  // Nothing changed: nothing painted. The page undocked again: the greeting shows.
  rows[0]->SetCaption(GBK("上午21号"));
  EXPECT_EQ(recorder.Painted(), Regions{});
  page.SetAlign(Align::kNone);
  page.SetWidth(0);
  EXPECT_EQ(recorder.Painted(), Regions{QRegion(0, 60, 400, 240)});
  EXPECT_EQ(recorder.DifferingFromWhole(), 0);

  // Outside every screen the window paints nothing; back on one it shows what changed.
  QWidget* widget = WidgetOf(window);
  window.SetLeft(widget->screen()->geometry().right() + 100);
  recorder.Painted();
  title.SetCaption(GBK("外科诊室"));
  greeting.SetCaption(GBK("欢迎"));
  EXPECT_EQ(recorder.Painted(), Regions{});
  window.SetLeft(0);
  EXPECT_FALSE(recorder.Painted().empty());
  EXPECT_EQ(recorder.DifferingFromWhole(), 0);
}

// Every shown panel and label of `window` filled in turn in its colour, each cut by its
// parents' rectangles, over the window's colour: the plainest paint of a tree without text,
// pictures or frame.
QImage FilledInTurn(const Window& window) {
  const Rect client = window.ClientRect();
  QImage image(client.width, client.height, QImage::Format_RGB32);
  auto colour = [&](Color c) {
    const Rgb rgb = window.App().ResolveColor(c);
    return QColor(rgb.red, rgb.green, rgb.blue);
  };
  image.fill(colour(window.GetColor()));
  QPainter painter(&image);
  std::function<void(const std::vector<Control*>&, QPoint, const QRect&)> fill =
      [&](const std::vector<Control*>& z_order, QPoint origin, const QRect& parent_clip) {
        for (const Control* control : z_order) {
          const QRect rect = ToQRect(control->Bounds()).translated(origin);
          if (!control->Visible() || rect.isEmpty()) continue;
          const QRect clip = rect & parent_clip;
          if (control->Kind() != ControlKind::kImage) {
            painter.fillRect(clip, colour(control->GetColor()));
          }
          fill(control->ZOrder(), rect.topLeft(), clip);
        }
      };
  fill(window.ZOrder(), {}, image.rect());
  return image;
}

// A control of `Kind` in `window` under `parent`, not docked, at `bounds`, in `colour`.
template <typename Kind>
Kind* Placed(Window& window, const std::string& name, Control* parent, Rect bounds, Color colour) {
  auto& control = window.Add<Kind>(name, parent);
  control.SetAlign(Align::kNone);
  control.SetBounds(bounds);
  control.SetColor(colour);
  return &control;
}

// Only the parts of a control that no opaque child covers are filled: the picture, painted
// whole and painted by its damage after each change, is still every control filled in turn,
// with children reaching out of their parent, an empty picture box and a hidden and an empty
// panel letting their parent show, a panel its child covers entirely, and siblings overlapping.
TEST_F(QtBackendTest, FillingWhatNoChildCoversPaintsEveryControlFilledInTurn) {
  Window& window = BorderlessWindow(320, 200, 0x00336699);
  Panel* page = Placed<Panel>(window, "Panel1", nullptr, {20, 20, 220, 150}, 0x0000A000);
  Label* corner = Placed<Label>(window, "Label1", page, {10, 10, 80, 60}, 0x000000C0);
  Placed<Label>(window, "Label2", page, {170, 110, 100, 80}, 0x00C0C000);  // out of the page
  Placed<ui::Image>(window, "Image1", page, {30, 80, 60, 50}, 0x00FFFFFF);
  Panel* hidden = Placed<Panel>(window, "Panel2", page, {100, 10, 60, 60}, 0x00FFFFFF);
  hidden->SetVisible(false);
  Placed<Panel>(window, "Panel3", page, {120, 80, 0, 40}, 0x00FFFFFF);
  Panel* covered = Placed<Panel>(window, "Panel4", page, {100, 20, 60, 50}, 0x00808080);
  Placed<Label>(window, "Label3", covered, {0, 0, 60, 50}, 0x00404080);
  Panel* over = Placed<Panel>(window, "Panel5", page, {50, 40, 80, 40}, 0x00FF00FF);
  Placed<Label>(window, "Label4", nullptr, {250, 0, 70, 200}, 0x00008080);
  ASSERT_FALSE(window.HasFrame());
  window.Show();
  PaintRecorder recorder(window);
  recorder.Painted();
  const std::vector<std::function<void()>> changes = {
      [] {},
      [&] { page->SetColor(0x00A0A0A0); },
      [&] { over->SetColor(0x00FFFF00); },
      [&] { corner->SetLeft(60); },
      [&] { covered->SetVisible(false); },
      [&] { hidden->SetVisible(true); },
      [&] { window.SetColor(0x00102030); },
  };
  for (std::size_t change = 0; change < changes.size(); ++change) {
    changes[change]();
    recorder.Painted();
    EXPECT_EQ(recorder.DifferingFromWhole(), 0) << "change " << change;
    EXPECT_EQ(test::DifferingPixels(GrabWindow(window).convertToFormat(QImage::Format_RGB32),
                                    FilledInTurn(window)),
              0)
        << "change " << change;
  }
}

// A window laid out as the display's: a header, the greeting, a doctor page (photo, name,
// room, the patient called in) and a queue page of rows, both in the window's colour and
// hidden (undocked, width 0), and a red band at the bottom, hidden. Texts in yellow 黑体.
struct DemoWindow {
  static constexpr Color kBackground = 0x00663300;
  Window& window;
  Label& title;
  RichEdit& greeting;
  Panel& doctor_page;
  Image& photo;
  std::vector<Label*> doctor;  // name, room, called in
  Panel& queue_page;
  std::vector<Panel*> bands;
  std::vector<Label*> rows;
  Panel& stale;

  void ShowPage(Panel& page) {
    for (Panel* p : {&doctor_page, &queue_page}) {
      p->SetAlign(Align::kNone);
      p->SetWidth(0);
    }
    page.SetAlign(Align::kClient);
  }
};

// Three labels of one line each (painted with their background in one go) across `parent`,
// 90 pixels high from 55 down: in the parent's colour, in one of their own, and one that a
// window narrower than 990 pixels cuts.
std::vector<Label*> AddSingleLineLabels(Window& window, Panel& parent) {
  std::vector<Label*> singles;
  for (int i = 0; i < 3; ++i) {
    Label& single = window.Add<Label>("Single" + std::to_string(i), &parent);
    single.SetAlign(Align::kNone);
    single.SetBounds({20 + 330 * i, 55, 300, 90});
    single.SetCaption(Utf8ToGbk(i == 0 ? "下午55号" : i == 1 ? "钱秀兰" : "请稍候 gy"));
    single.SetFont({GBK("黑体"), 52, true, i == 1 ? 0x00000000 : kClWhite});
    if (i == 1) single.SetColor(0x0000CCFF);
    singles.push_back(&single);
  }
  return singles;
}

DemoWindow BuildDemoWindow(Window& window, const std::string& photo_path) {
  const Font text{GBK("黑体"), 40, true, 0x0000FFFF};
  auto& header = window.Add<Panel>("Panel5");
  header.SetHeight(70);
  header.SetAlign(Align::kTop);
  Label& title = window.Add<Label>("Label0", &header);
  title.SetFont(text);
  title.SetCaption(GBK("内科门诊"));
  // Labels of one line each, cut by the header's bottom.
  AddSingleLineLabels(window, header);
  RichEdit& greeting = window.Add<RichEdit>("RichEdit1");
  greeting.SetAlign(Align::kClient);
  greeting.SetFont({GBK("宋体"), 50, true, 0x0000FFFF});
  greeting.SetCaption(GBK("明远医院\r祝您健康"));
  const int page_height = window.ClientHeight() - 70;
  // Three bands in `page`, two at its top `height` high and one filling the rest, each filled
  // by a label.
  auto add_bands = [&](Panel& page, int first_panel, int first_label, int height,
                       std::vector<Panel*>& bands, std::vector<Label*>& labels) {
    for (int i = 0; i < 3; ++i) {
      auto& band = window.Add<Panel>("Panel" + std::to_string(first_panel + i), &page);
      band.SetAlign(i < 2 ? Align::kTop : Align::kClient);
      band.SetHeight(height);
      Label& label = window.Add<Label>("Label" + std::to_string(first_label + i), &band);
      label.SetFont(text);
      bands.push_back(&band);
      labels.push_back(&label);
    }
  };

  auto& doctor_page = window.Add<Panel>("Panel1");
  doctor_page.SetColor(DemoWindow::kBackground);
  doctor_page.SetBounds({0, 70, 0, page_height});
  auto& left = window.Add<Panel>("Panel9", &doctor_page);
  left.SetAlign(Align::kLeft);
  left.SetWidth(200);
  Image& photo = window.Add<Image>("Image1", &left);
  photo.SetBounds({20, 30, 160, 220});
  photo.LoadFromFile(Utf8ToGbk(photo_path));
  auto& right = window.Add<Panel>("Panel10", &doctor_page);
  right.SetAlign(Align::kClient);
  std::vector<Panel*> doctor_bands;
  std::vector<Label*> doctor;
  add_bands(right, 11, 1, 110, doctor_bands, doctor);
  doctor[0]->SetCaption(GBK("王秀兰 主任医师"));
  doctor[1]->SetCaption(GBK("内科一诊室"));
  doctor[2]->SetCaption(GBK("请 A012 号\r张伟 进"));

  auto& queue_page = window.Add<Panel>("Panel2");
  queue_page.SetColor(DemoWindow::kBackground);
  queue_page.SetBounds({0, 70, 0, page_height});
  std::vector<Panel*> bands;
  std::vector<Label*> rows;
  add_bands(queue_page, 6, 4, 150, bands, rows);
  for (int i = 0; i < 3; ++i) {
    rows[i]->SetCaption(GBK("请 A0") + std::to_string(13 + i) + GBK(" 号 稍候"));
  }

  auto& stale = window.Add<Panel>("PanelStale");
  stale.SetAlign(Align::kBottom);
  stale.SetHeight(60);
  stale.SetColor(0x000000FF);
  Label& warning = window.Add<Label>("LabelStale", &stale);
  warning.SetFont({GBK("黑体"), 24, true, kClWhite});
  warning.SetCaption(GBK("数据未更新"));
  stale.SetVisible(false);
  return {window, title, greeting, doctor_page, photo, doctor, queue_page, bands, rows, stale};
}

// A portrait with detail in every pixel, written to `path` as a BMP.
void WritePortrait(const std::string& path, int shift) {
  QImage portrait(48, 72, QImage::Format_RGB32);
  for (int y = 0; y < portrait.height(); ++y) {
    for (int x = 0; x < portrait.width(); ++x) {
      portrait.setPixel(x, y,
                        qRgb((x * 37 + y * 11 + shift) % 256, (x * y * 5) % 256, (y * 29) % 256));
    }
  }
  ASSERT_TRUE(portrait.save(QString::fromStdString(path), "BMP"));
}

TEST_F(QtBackendTest, PaintingOnlyTheDamageShowsWhatAWholePaintShows) {
  if (!QFontDatabase::hasFamily("Noto Sans CJK SC")) GTEST_SKIP() << "no CJK font installed";
  test::ScratchDir dir;
  const std::string photo_path = dir.File("D1.bmp");
  const std::string other_photo = dir.File("D2.bmp");
  WritePortrait(photo_path, 0);
  WritePortrait(other_photo, 101);
  Window& window = BorderlessWindow(960, 540, DemoWindow::kBackground);
  DemoWindow demo = BuildDemoWindow(window, photo_path);
  // Two labels placed by hand over the first queue row: a badge in a colour of its own and a
  // note in the row's colour, overlapping each other and the row's text.
  Label& badge = window.Add<Label>("LabelBadge", demo.bands[0]);
  badge.SetAlign(Align::kNone);
  badge.SetColor(0x0000A000);
  badge.SetFont({GBK("黑体"), 20, true, kClWhite});
  badge.SetCaption(GBK("急"));
  badge.SetBounds({40, 20, 80, 60});
  Label& note = window.Add<Label>("LabelNote", demo.bands[0]);
  note.SetAlign(Align::kNone);
  note.SetFont({GBK("黑体"), 20, true, 0x0000FFFF});
  note.SetCaption("Jiang Yq");  // Latin descenders reach below the line box
  note.SetBounds({90, 40, 260, 70});
  // Two empty picture boxes over everything, overlapping, each holding a photo: raising one
  // changes what shows where the photos overlap, though neither photo changed.
  std::vector<Image*> holders;
  for (int i = 0; i < 2; ++i) {
    Image& holder = window.Add<Image>("Holder" + std::to_string(i));
    holder.SetBounds({800 + 40 * i, 380 + 40 * i, 100, 120});
    Image& held = window.Add<Image>("Held" + std::to_string(i), &holder);
    held.SetBounds({0, 0, 100, 120});
    held.LoadFromFile(Utf8ToGbk(i ? other_photo : photo_path));
    holders.push_back(&holder);
  }
  window.Show();
  PaintRecorder recorder(window);
  recorder.Painted();
  ASSERT_EQ(recorder.DifferingFromWhole(), 0);

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"the doctor page docks over the greeting", [&] { demo.ShowPage(demo.doctor_page); }},
      {"the patient called in changes, to Latin with descenders",
       [&] { demo.doctor[2]->SetCaption("Jiang Yq\rgypsy"); }},
      {"the doctor's name grows", [&] { demo.doctor[0]->SetFontSize(48); }},
      {"another photo", [&] { demo.photo.LoadFromFile(Utf8ToGbk(other_photo)); }},
      {"the photo cleared", [&] { demo.photo.Clear(); }},
      {"the queue page replaces the doctor page", [&] { demo.ShowPage(demo.queue_page); }},
      {"a row's text turns white", [&] { demo.rows[1]->SetFontColor(kClWhite); }},
      {"the note moves over the badge",
       [&] {
         note.SetBounds({30, 30, 260, 70});
       }},
      {"the badge moves under the note's text", [&] { badge.SetLeft(120); }},
      {"the note goes under the row's label",
       [&] {
         note.SendToBack();
         demo.rows[0]->SetColor(DemoWindow::kBackground);
       }},
      {"the note comes to the front again", [&] { note.BringToFront(); }},
      {"the row under the badge changes its text", [&] { demo.rows[0]->SetCaption("Qjy A014"); }},
      {"the badge takes the row's colour", [&] { badge.SetColor(DemoWindow::kBackground); }},
      {"the badge leaves, undocked", [&] { badge.SetWidth(0); }},
      {"a row band changes colour", [&] { demo.bands[2]->SetColor(0x00008080); }},
      {"the band's label takes a colour of its own", [&] { demo.rows[2]->SetColor(0x00404040); }},
      {"the band's label follows its parent again", [&] { demo.rows[2]->SetParentColor(true); }},
      {"the band returns to the page's colour", [&] { demo.bands[2]->SetParentColor(true); }},
      {"a row hides", [&] { demo.rows[1]->SetVisible(false); }},
      {"the stale band shows", [&] { demo.stale.SetVisible(true); }},
      {"the page's colour changes", [&] { demo.queue_page.SetColor(0x00303030); }},
      {"the page back to the window's colour, the greeting changed beneath",
       [&] {
         demo.queue_page.SetColor(DemoWindow::kBackground);
         demo.greeting.SetCaption(GBK("欢迎光临\r明远医院"));
       }},
      {"the doctor page again, the stale band gone",
       [&] {
         demo.ShowPage(demo.doctor_page);
         demo.stale.SetVisible(false);
       }},
      {"the lower photo's holder comes to the front", [&] { holders[0]->BringToFront(); }},
      {"the window's colour changes", [&] { window.SetColor(0x00333333); }},
      {"the pages hide: the greeting shows",
       [&] {
         for (Panel* page : {&demo.doctor_page, &demo.queue_page}) {
           page->SetAlign(Align::kNone);
           page->SetWidth(0);
         }
       }},
      {"the greeting moves down", [&] { demo.title.Parent()->SetHeight(120); }},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_FALSE(recorder.Painted().empty()) << step.what;
    EXPECT_EQ(recorder.DifferingFromWhole(), 0) << step.what;
  }
}

TEST_F(QtBackendTest, APageDockedOverItsOwnColourRepaintsItsInkNotThePanel) {
  if (!QFontDatabase::hasFamily("Noto Sans CJK SC")) GTEST_SKIP() << "no CJK font installed";
  test::ScratchDir dir;
  const std::string photo_path = dir.File("D1.bmp");
  WritePortrait(photo_path, 0);
  Window& window = BorderlessWindow(960, 540, DemoWindow::kBackground);
  DemoWindow demo = BuildDemoWindow(window, photo_path);
  window.Show();
  PaintRecorder recorder(window);
  demo.ShowPage(demo.doctor_page);
  recorder.Painted();
  const QRect page = ToQRect(demo.doctor_page.Bounds());
  // Pages turn: doctor to queue, queue to doctor, each time the ink of the texts that go and
  // come, and the photo: less than half the page (repainting whole changes repaints all of it).
  for (Panel* next : {&demo.queue_page, &demo.doctor_page, &demo.queue_page}) {
    demo.ShowPage(*next);
    const QRegion painted = United(recorder.Painted());
    EXPECT_FALSE(painted.isEmpty());
    EXPECT_TRUE(page.contains(painted.boundingRect()));
    EXPECT_LT(Area(painted) * 2, static_cast<long long>(page.width()) * page.height())
        << next->Name();
    EXPECT_EQ(recorder.DifferingFromWhole(), 0) << next->Name();
  }
}

TEST_F(QtBackendTest, TextFromTheCacheIsThePictureQtPaints) {
  if (!QFontDatabase::hasFamily("Noto Sans CJK SC")) GTEST_SKIP() << "no CJK font installed";
  Window& window = BorderlessWindow(960, 540, 0x0099CC00);
  auto& header = window.Add<Panel>("Panel5");
  header.SetHeight(150);
  header.SetAlign(Align::kTop);
  // Two lines, made smaller to fit the label (the first wider than the label at first).
  Label& title = window.Add<Label>("Label1", &header);
  title.SetCaption(GBK("内科一诊室内科一诊室内科\r王秀兰 请进"));
  title.SetFont({GBK("黑体"), 72, true, kClWhite});
  // The greeting: a line that wraps, an empty one and one more, all within the area (at the
  // larger size of the last state they run out of it).
  // Labels of one line each.
  const std::vector<Label*> singles = AddSingleLineLabels(window, header);
  RichEdit& greeting = window.Add<RichEdit>("RichEdit1");
  greeting.SetAlign(Align::kClient);
  greeting.SetCaption(GBK("明远医院门诊部欢迎您光临\r\r祝您健康 A012"));
  greeting.SetFont({GBK("宋体"), 70, true, 0x0000FFFF});
  window.Show();
  auto picture = [&] { return GrabWindow(window).convertToFormat(QImage::Format_RGB32); };
  // Each state painted by Qt itself, then twice through the cache (filled, then kept). The
  // title's lines are laid out once per caption, font and size: another caption, a smaller
  // label, another font and the first caption again must each show their own layout.
  const std::vector<std::function<void()>> states = {
      [] {},
      [&] { title.SetFontColor(0x00FF00FF); },
      [&] { greeting.SetFontSize(90); },
      [&] { title.SetCaption(GBK("王秀兰 请进\r内科一诊室")); },
      // Still above the 64 pixels up to which Qt keeps glyph images itself: the cache's part.
      [&] { header.SetHeight(140); },
      [&] { title.SetFontSize(60); },
      [&] { title.SetCaption(GBK("内科一诊室内科一诊室内科\r王秀兰 请进")); },
      [&] {
        singles[0]->SetCaption(GBK("下午56号"));
        singles[1]->SetFontColor(kClWhite);
        singles[2]->SetColor(0x00303030);
      },
  };
  for (std::size_t state = 0; state < states.size(); ++state) {
    states[state]();
    SetTextCacheEnabled(false);
    const QImage reference = picture();
    SetTextCacheEnabled(true);
    for (int paint = 0; paint < 2; ++paint) {
      const std::size_t blends = SharedTextCache().Blends();
      const QImage cached = picture();
      EXPECT_GT(SharedTextCache().Blends(), blends) << "not painted from kept masks";
      ASSERT_EQ(cached.size(), reference.size());
      EXPECT_EQ(test::DifferingPixels(cached, reference), 0)
          << "state " << state << " paint " << paint;
    }
  }
}

TEST_F(QtBackendTest, WindowWidgetFollowsBorderAndGeometry) {
  Window& window = test::CaptionedWindow(app_);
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

namespace triage::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, BackendBehaviour, ui::QtTraits);
}  // namespace triage::test
