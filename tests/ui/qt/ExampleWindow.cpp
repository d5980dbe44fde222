// A small display-like window built from the component tree, shown on a real X screen:
//   ui_example_window LEFT TOP WIDTH HEIGHT PICTURE OUT_PNG HOLD_MS
// It shows a borderless window titled "ui-example" at the given outer rectangle, reads the
// screen back after it is painted, checks the background, frame, text and picture pixels
// there, saves what it read as OUT_PNG, keeps the window up for HOLD_MS milliseconds (so that
// a script can look at it with xwininfo) and exits 0 when every check held, 1 otherwise.

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/gbk.h"
#include "ui/Application.h"
#include "ui/qt/QtBackend.h"

namespace ui = triage::ui;

namespace {

int failures = 0;

void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

bool Near(QColor got, int r, int g, int b, int tolerance = 0) {
  return std::abs(got.red() - r) <= tolerance && std::abs(got.green() - g) <= tolerance &&
         std::abs(got.blue() - b) <= tolerance;
}

int CountColor(const QImage& image, QRect area, QColor color) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += image.pixelColor(x, y) == color;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s LEFT TOP WIDTH HEIGHT PICTURE OUT_PNG HOLD_MS\n", argv[0]);
    return 2;
  }
  const int left = std::atoi(argv[1]), top = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const std::string picture = argv[5], out_png = argv[6];
  const int hold_ms = std::atoi(argv[7]);

  ui::Application& app = ui::App();
  app.SetBackend(ui::MakeQtBackend(argc, argv));

  ui::Window& window = app.CreateForm<ui::Window>("TFrmFZ");
  window.SetCaption("ui-example");
  window.SetColor(0x0099CC00);
  auto& header = window.Add<ui::Panel>("Panel5");
  header.SetHeight(35);
  header.SetAlign(ui::Align::kTop);
  auto& greeting = window.Add<ui::RichEdit>("RichEdit1");
  greeting.SetAlign(ui::Align::kClient);
  greeting.SetCaption(GBK("明远医院\r祝您健康"));
  auto& page = window.Add<ui::Panel>("Panel1");
  page.SetColor(0x0099CC00);
  page.SetAlign(ui::Align::kClient);  // the doctor page covers the greeting
  auto& photo_column = window.Add<ui::Panel>("Panel9", &page);
  auto& photo = window.Add<ui::Image>("Image1", &photo_column);
  photo.SetBounds({13, 40, width * 2 / 5, width * 3 / 5 / 2});
  photo_column.SetWidth(2 * 13 + width * 2 / 5);
  photo_column.SetAlign(ui::Align::kLeft);
  photo.LoadFromFile(triage::Utf8ToGbk(picture));
  auto& text_column = window.Add<ui::Panel>("Panel10", &page);
  text_column.SetAlign(ui::Align::kClient);
  auto& name_row = window.Add<ui::Panel>("Panel12", &text_column);
  name_row.SetHeight(height / 5);
  name_row.SetAlign(ui::Align::kTop);
  auto& name = window.Add<ui::Label>("Label2", &name_row);
  name.SetCaption(GBK("张医生"));
  name.SetFont({GBK("黑体"), 45, true, ui::kClWhite});

  window.SetBorderStyle(ui::BorderStyle::kNone);
  window.SetPosition(ui::WindowPosition::kDesigned);
  window.SetBounds({left, top, width, height});
  window.DrawFrame(ui::kClRed);
  window.Show();

  QTimer::singleShot(700, [&] {
    // What the X server shows at the window's place, not what the widget would paint.
    QImage shown =
        QGuiApplication::primaryScreen()->grabWindow(0, left, top, width, height).toImage();
    shown.save(QString::fromStdString(out_png), "PNG");
    Expect(shown.size() == QSize(width, height), "screen region read back");
    if (shown.size() == QSize(width, height)) {
      Expect(Near(shown.pixelColor(1, 1), 255, 0, 0), "frame top-left is red");
      Expect(Near(shown.pixelColor(width - 2, height - 2), 255, 0, 0), "frame bottom-right red");
      Expect(Near(shown.pixelColor(width / 2, 20), 0, 204, 153), "header band in $0099CC00");
      Expect(Near(shown.pixelColor(13 + 5, 35 + 40 + 5), 255, 0, 0), "photo's red half");
      Expect(Near(shown.pixelColor(13 + width * 2 / 5 - 5, 35 + 40 + 5), 0, 0, 255),
             "photo's blue half");
      int text_left = 2 * 13 + width * 2 / 5;
      QRect name_area(text_left, 35, width - text_left - 3, height / 5);
      Expect(CountColor(shown, name_area, Qt::white) > 50, "doctor's name drawn in white");
    }
    QTimer::singleShot(hold_ms, [&] { app.Terminate(); });
  });
  app.Run();
  app.Shutdown();
  return failures == 0 ? 0 : 1;
}
