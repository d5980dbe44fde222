// The floor of the process benchmark: the cost of ten empty Qt windows with nothing in them.
//   floor_window [--windows N] [--size WxH] [--seconds S]
// Opens N (default 10) frameless windows of W x H (default 1920x1080) side by side, as the
// display places its full-size tiles, and ends after S seconds (default 60).

#include <QApplication>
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
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--windows") == 0) {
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
    auto widget = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    widget->setGeometry((k % 5) * width, (k / 5) * height, width, height);
    widget->show();
    shown.push_back(std::move(widget));
  }
  QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
  return app.exec();
}
