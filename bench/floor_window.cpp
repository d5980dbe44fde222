// The floor of the process benchmark: the cost of ten empty Qt windows with nothing in them.
//   floor_window [--windows N] [--size WxH] [--seconds S] [--text]
// Opens N (default 10) frameless windows of W x H (default 1920x1080) side by side, as the
// display places its full-size tiles, and ends after S seconds (default 60). With --text each
// window shows one line of CJK text in the display's largest font, drawn once: the floor of a
// program that draws such text at all (fonts loaded, glyphs rasterised).

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  int windows = 10;
  int width = 1920;
  int height = 1080;
  double seconds = 60;
  bool text = false;
  for (int i = 1; i < argc; i += 2) {
    if (std::strcmp(argv[i], "--text") == 0) {
      text = true;
      --i;
    } else if (i + 1 >= argc) {
      return 2;
    } else if (std::strcmp(argv[i], "--windows") == 0) {
      windows = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--size") == 0) {
      if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2) return 2;
    } else if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    } else {
      std::fputs("usage: floor_window [--windows N] [--size WxH] [--seconds S]\n", stderr);
      return 2;
    }
  }
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  std::vector<std::unique_ptr<QWidget>> shown;
  for (int k = 0; k < windows; ++k) {
    std::unique_ptr<QWidget> widget;
    if (text) {
      auto label = std::make_unique<QLabel>(QString::fromUtf8("\u5185\u79d1\u4e00\u8bca\u5ba4"));
      QFont font(QStringLiteral("Noto Sans CJK SC"));
      font.setPixelSize(133);  // 100 points at 96 dpi
      font.setBold(true);
      label->setFont(font);
      label->setWindowFlags(Qt::FramelessWindowHint);
      widget = std::move(label);
    } else {
      widget = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    }
    widget->setGeometry((k % 5) * width, (k / 5) * height, width, height);
    widget->show();
    shown.push_back(std::move(widget));
  }
  QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
  return app.exec();
}
