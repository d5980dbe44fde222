// The qt backend: window widgets painting the component tree, Qt timers, modal boxes and
// picture decoding through QImage.

#include "ui/qt/QtBackend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QRawFont>
#include <QRegion>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextLayout>
#include <QTimer>
#include <cmath>
#include <map>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/files.h"
#include "ui/Application.h"
#include "ui/Headless.h"
#include "ui/TextLayout.h"
#include "ui/qt/QtGrab.h"

namespace triage::ui {
namespace {

QString ToQString(std::string_view gbk) {
  return QString::fromStdU16String(GbkToUtf16(gbk));
}

QColor ToQColor(Rgb rgb) {
  return QColor(rgb.red, rgb.green, rgb.blue);
}

class QtPicture : public Picture {
 public:
  explicit QtPicture(QImage image) : image_(std::move(image)) {}
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

// The em box of the face that draws Chinese text in `font` (the font itself, or the face Qt
// falls back to for Chinese): its typographic ascent and descent (OS/2 sTypoAscender and
// sTypoDescender, which CJK faces set to their ideographic em box), else its ascent and
// descent. Asked once per font: painting comes back to the same few.
struct EmBox {
  double ascent = 0;
  double descent = 0;
};

EmBox ChineseEmBox(const QFont& font) {
  static std::map<QString, EmBox> known;
  const QString key = font.key();
  if (auto found = known.find(key); found != known.end()) return found->second;
  QTextLayout layout(QString::fromUtf8("国"), font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  const QRawFont raw = runs.isEmpty() ? QRawFont::fromFont(font) : runs.front().rawFont();
  EmBox box{raw.ascent(), raw.descent()};
  const QByteArray os2 = raw.fontTable("OS/2");
  if (os2.size() >= 72) {
    auto int16_at = [&](int at) {
      return static_cast<int16_t>(static_cast<uint8_t>(os2[at]) << 8 |
                                  static_cast<uint8_t>(os2[at + 1]));
    };
    const int ascender = int16_at(68);
    const int descender = int16_at(70);
    if (ascender > 0 && descender <= 0) box = {double(ascender), double(-descender)};
  }
  known.emplace(key, box);
  return box;
}

// Panels, labels and rich-text areas fill every pixel of their rectangle; a picture box does
// not (it is empty, or shows its picture over its parent).
bool Opaque(const Control& control) {
  return control.Visible() && control.Kind() != ControlKind::kImage && control.Width() > 0 &&
         control.Height() > 0;
}

QRect RectOf(const Control& control, QPoint origin) {
  Rect b = control.Bounds();
  return QRect(origin.x() + b.left, origin.y() + b.top, b.width, b.height);
}

// Whether the opaque controls of `children` (placed relative to `origin`) cover all of `area`,
// so that filling `area` first would be painted over anyway.
bool CoveredByChildren(const QRect& area, const std::vector<Control*>& children, QPoint origin) {
  QRegion rest(area);
  for (const Control* child : children) {
    if (!Opaque(*child)) continue;
    rest -= RectOf(*child, origin);
    if (rest.isEmpty()) return true;
  }
  return false;
}

// Whether an opaque sibling above `z_order[i]` covers it entirely: a page panel docked to fill
// hides the greeting under it, and painting what is hidden is most of a page change's cost.
bool HiddenByLaterSibling(const std::vector<Control*>& z_order, std::size_t i) {
  const QRect rect = RectOf(*z_order[i], {});
  for (std::size_t j = i + 1; j < z_order.size(); ++j) {
    if (Opaque(*z_order[j]) && RectOf(*z_order[j], {}).contains(rect)) return true;
  }
  return false;
}

// The drawing of one window's tree, shared by the widget's paint and the snapshot. Nothing is
// painted that a later, opaque part paints over completely; the picture is the same.
class Painter {
 public:
  Painter(QPainter& painter, const Window& window) : p_(painter), window_(window) {}

  void PaintWindow() {
    window_.Layout();
    Rect client = window_.ClientRect();
    const QRect area(0, 0, client.width, client.height);
    if (!CoveredByChildren(area, window_.ZOrder(), {})) {
      p_.fillRect(area, Resolve(window_.GetColor()));
    }
    PaintChildren(window_.ZOrder(), 0, 0);
    if (window_.HasFrame()) PaintFrame(client.width, client.height);
  }

 private:
  QColor Resolve(Color color) const { return ToQColor(window_.App().ResolveColor(color)); }

  void PaintControl(const Control& control, int origin_x, int origin_y) {
    Rect b = control.Bounds();
    if (!control.Visible() || b.width <= 0 || b.height <= 0) return;
    QRect rect(origin_x + b.left, origin_y + b.top, b.width, b.height);
    p_.save();
    p_.setClipRect(rect, Qt::IntersectClip);
    const bool fill = !CoveredByChildren(rect, control.ZOrder(), rect.topLeft());
    switch (control.Kind()) {
      case ControlKind::kPanel:
        if (fill) p_.fillRect(rect, Resolve(control.GetColor()));
        break;
      case ControlKind::kLabel:
      case ControlKind::kRichEdit:
        if (fill) p_.fillRect(rect, Resolve(control.GetColor()));
        PaintText(static_cast<const TextControl&>(control), rect);
        break;
      case ControlKind::kImage:
        if (const auto& picture = static_cast<const ui::Image&>(control).GetPicture()) {
          p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
          p_.drawImage(rect, static_cast<const QtPicture&>(*picture).Image());
        }
        break;
    }
    PaintChildren(control.ZOrder(), rect.left(), rect.top());
    p_.restore();
  }

  void PaintChildren(const std::vector<Control*>& z_order, int origin_x, int origin_y) {
    for (std::size_t i = 0; i < z_order.size(); ++i) {
      if (!HiddenByLaterSibling(z_order, i)) PaintControl(*z_order[i], origin_x, origin_y);
    }
  }

  void PaintText(const TextControl& control, const QRect& rect) {
    const Font& font = control.GetFont();
    const QFont qfont = MakeFont(font);
    p_.setFont(qfont);
    p_.setPen(Resolve(font.color));
    const int em = FontPixelSize(font);
    const EmBox box = ChineseEmBox(qfont);
    // Each line is one em high: stop at the first that starts below the area.
    int index = 0;
    auto line_top = [&] { return LineTop(rect.top(), em, index); };
    auto baseline = [&] { return LineBaseline(line_top(), em, box.ascent, box.descent); };
    if (control.Kind() == ControlKind::kRichEdit) {
      // The greeting: every line centred on its own, a line wider than the area wrapped where
      // a line may break (between any two Chinese characters, at spaces otherwise).
      QTextOption option;
      option.setWrapMode(QTextOption::WordWrap);
      for (const std::string& paragraph : CaptionLines(control.Caption())) {
        if (line_top() > rect.bottom()) return;
        if (paragraph.empty()) {
          ++index;
          continue;
        }
        QTextLayout layout(ToQString(paragraph), qfont);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
          line.setLineWidth(rect.width());
          line.setPosition(QPointF((rect.width() - line.naturalTextWidth()) / 2,
                                   baseline() - rect.top() - line.ascent()));
          ++index;
        }
        layout.endLayout();
        layout.draw(&p_, rect.topLeft());
      }
      return;
    }
    // A label: one line per caption line, each centred on its own, no wrap; the clip cuts
    // what is wider than the label.
    QFontMetrics metrics(qfont);
    for (const std::string& line : CaptionLines(control.Caption())) {
      if (line_top() > rect.bottom()) break;
      QString text = ToQString(line);
      int x = rect.left() + (rect.width() - metrics.horizontalAdvance(text)) / 2;
      p_.drawText(QPoint(x, baseline()), text);
      ++index;
    }
  }

  QFont MakeFont(const Font& font) {
    // The font database is asked once per family; painting comes back to the same few.
    static std::map<std::string, QString> resolved;
    auto known = resolved.find(font.family);
    if (known == resolved.end()) {
      std::string family = ResolveFontFamily(font.family, [](std::string_view utf8) {
        return QFontDatabase::hasFamily(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
      });
      known = resolved.emplace(font.family, QString::fromStdString(family)).first;
    }
    QFont q;
    if (!known->second.isEmpty()) q.setFamily(known->second);
    // Points at 96 dots per inch, as the original screens are set up.
    q.setPixelSize(FontPixelSize(font));
    q.setBold(font.bold);
    return q;
  }

  void PaintFrame(int width, int height) {
    // The 6-pixel pen is centred on the outline, so its inner half shows.
    const int inside = Window::kFramePen / 2;
    QColor color = Resolve(window_.FrameColor());
    p_.fillRect(QRect(0, 0, width, inside), color);
    p_.fillRect(QRect(0, height - inside, width, inside), color);
    p_.fillRect(QRect(0, 0, inside, height), color);
    p_.fillRect(QRect(width - inside, 0, inside, height), color);
  }

  QPainter& p_;
  const Window& window_;
};

class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(Window& window) : window_(window) { setAttribute(Qt::WA_OpaquePaintEvent); }
  Window& Model() const { return window_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    Painter(painter, window_).PaintWindow();
  }
  void closeEvent(QCloseEvent* event) override {
    // The model decides: hide, or end the application for the main window.
    event->ignore();
    window_.Close();
  }

 private:
  Window& window_;
};

class QtWindowView : public WindowView {
 public:
  explicit QtWindowView(Window& window) : window_(window), widget_(window) {
    ApplyFlags();
    GeometryChanged();
    CaptionChanged();
  }
  ~QtWindowView() override { widget_.hide(); }

  void Invalidate() override { widget_.update(); }

  void GeometryChanged() override {
    if (border_ != window_.GetBorderStyle()) ApplyFlags();
    Rect outer = window_.Bounds();
    Rect client = window_.ClientRect();
    // The widget is the client area. Without a border it is the outer rectangle itself; with
    // one, Qt places a top-level widget by its frame's corner.
    bool placed = window_.Position() == WindowPosition::kDesigned;
    if (border_ == BorderStyle::kNone && placed) {
      widget_.setGeometry(outer.left, outer.top, client.width, client.height);
      return;
    }
    widget_.resize(client.width, client.height);
    if (placed) widget_.move(outer.left, outer.top);
  }

  void CaptionChanged() override { widget_.setWindowTitle(ToQString(window_.Caption())); }

  void VisibilityChanged() override { widget_.setVisible(window_.Visible()); }

  void Activate() override {
    if (widget_.isMinimized()) {
      widget_.showNormal();
    } else {
      widget_.raise();
    }
    widget_.activateWindow();
  }

  QWidget& Widget() { return widget_; }

 private:
  void ApplyFlags() {
    border_ = window_.GetBorderStyle();
    Qt::WindowFlags flags = Qt::Window;
    if (border_ == BorderStyle::kNone) {
      flags |= Qt::FramelessWindowHint;
    } else {
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    }
    // setWindowFlags hides a shown widget; show it again where it was.
    bool shown = widget_.isVisible();
    widget_.setWindowFlags(flags);
    if (shown) widget_.show();
  }

  Window& window_;
  WindowWidget widget_;
  BorderStyle border_ = BorderStyle::kSingle;
};

class QtTimerView : public TimerView {
 public:
  explicit QtTimerView(Timer& timer) : timer_(timer) {
    QObject::connect(&qtimer_, &QTimer::timeout, [this] { timer_.Fire(); });
  }
  void Changed() override {
    if (!timer_.Enabled()) {
      qtimer_.stop();
      return;
    }
    // Enabling or changing the interval starts a full interval afresh.
    qtimer_.start(std::max(1, timer_.Interval()));
  }

 private:
  Timer& timer_;
  QTimer qtimer_;
};

class QtBackend : public Backend {
 public:
  QtBackend(int& argc, char** argv) {
    if (!QApplication::instance()) owned_ = std::make_unique<QApplication>(argc, argv);
  }
  std::string_view Name() const override { return "qt"; }

  std::unique_ptr<WindowView> CreateWindowView(Window& window) override {
    return std::make_unique<QtWindowView>(window);
  }
  std::unique_ptr<TimerView> CreateTimerView(Timer& timer) override {
    return std::make_unique<QtTimerView>(timer);
  }

  void WatchDescriptor(int fd, std::function<void()> on_readable) override {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, std::move(on_readable));
    notifiers_.push_back(std::move(notifier));
  }

  void RunLoop() override {
    if (quit_) return;
    QApplication::exec();
  }
  void Quit() override {
    quit_ = true;
    // exit, not quit: Qt 6's quit only posts a request, and timers would go on ticking until
    // it is handled. exit also ends the loop of an open modal box, as the end request of the
    // original platform does.
    QApplication::exit(0);
  }

  void ShowMessageBox(std::string_view caption, std::string_view text, MessageIcon icon) override {
    QMessageBox::Icon q = QMessageBox::NoIcon;
    switch (icon) {
      case MessageIcon::kError:
        q = QMessageBox::Critical;
        break;
      case MessageIcon::kWarning:
        q = QMessageBox::Warning;
        break;
      case MessageIcon::kInformation:
        q = QMessageBox::Information;
        break;
      case MessageIcon::kNone:
        break;
    }
    QString body;
    std::vector<std::string> lines = CaptionLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) body += QChar('\n');
      body += ToQString(lines[i]);
    }
    QMessageBox box(q, ToQString(caption), body, QMessageBox::Ok);
    box.exec();
  }

  std::shared_ptr<const Picture> DecodePicture(std::string_view bytes) override {
    // The same structural check as the headless backend first, so both agree on what is a
    // picture; then Qt's decoder.
    ProbePicture(bytes);
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size())) ||
        image.isNull()) {
      throw Error("the picture cannot be decoded");
    }
    return std::make_shared<QtPicture>(std::move(image));
  }

  Rgb SystemRgb(int index) const override {
    static const std::map<int, QPalette::ColorRole> roles = {
        {5, QPalette::Base},         {8, QPalette::Text},
        {13, QPalette::Highlight},   {14, QPalette::HighlightedText},
        {15, QPalette::Button},      {18, QPalette::ButtonText},
        {23, QPalette::ToolTipText}, {24, QPalette::ToolTipBase},
    };
    auto role = roles.find(index);
    if (role == roles.end()) return DefaultSystemRgb(index);
    QColor color = QApplication::palette().color(QPalette::Active, role->second);
    return {static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
            static_cast<uint8_t>(color.blue())};
  }

  platform::ScreenSize PrimaryScreen() const override {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {1920, 1080};
    QSize size = screen->geometry().size();
    return {size.width(), size.height()};
  }

 private:
  std::unique_ptr<QApplication> owned_;
  // After owned_, so they go before the application object.
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  bool quit_ = false;
};

}  // namespace

std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv) {
  return std::make_unique<QtBackend>(argc, argv);
}

QWidget* WidgetOf(const Window& window) {
  auto* view = dynamic_cast<QtWindowView*>(window.View());
  return view ? &view->Widget() : nullptr;
}

QImage GrabWindow(const Window& window) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return {};
  return widget->grab().toImage();
}

void SaveWindowSnapshot(const Window& window, std::string_view gbk_path) {
  QImage image = GrabWindow(window);
  if (image.isNull()) throw Error("the window is not on the qt backend");
  QString path = QString::fromStdString(platform::NativePath(gbk_path).string());
  if (!image.save(path, "PNG")) throw Error(GBK("无法保存窗口图片 ") + std::string(gbk_path));
}

}  // namespace triage::ui
