// The drawing of the component tree onto a canvas: painting order, what an opaque part above
// hides, the frame, where lines of text go (one em high and apart, centred) and wrapping.

#include "ui/Painting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gbk.h"
#include "ui/Application.h"
#include "ui/TextLayout.h"

namespace triage::ui {
namespace {

// Every character is 10 pixels wide, so widths are easy to reckon.
int TenEach(std::u16string_view text) {
  return static_cast<int>(text.size()) * 10;
}

TEST(WrapLineTest, BreaksBetweenChineseCharactersAndAfterSpaces) {
  const struct {
    const char* what;
    const char* utf8;
    int width;
    std::vector<const char*> pieces;
  } kCases[] = {
      {"fits", "明远医院", 40, {"明远医院"}},
      {"empty line stays one line", "", 40, {""}},
      {"between any two Chinese characters", "明远医院明远医院", 30, {"明远医", "院明远", "医院"}},
      {"after a space, the space dropped", "good day to you", 60, {"good", "day to", "you"}},
      {"a word wider than the line is cut", "abcdefgh", 30, {"abc", "def", "gh"}},
      {"Latin next to Chinese breaks between them", "abc明远", 30, {"abc", "明远"}},
      {"one character per piece at least", "明远", 5, {"明", "远"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::u16string line = GbkToUtf16(Utf8ToGbk(c.utf8));
    std::vector<std::u16string> want;
    for (const char* piece : c.pieces) want.push_back(GbkToUtf16(Utf8ToGbk(piece)));
    EXPECT_EQ(WrapLine(line, c.width, TenEach), want);
  }
}

// A canvas that records what it is asked to draw, with the clip in force at each call.
class RecordingCanvas : public Canvas {
 public:
  struct Call {
    std::string what;  // "fill", "line", "picture"
    Rect area;         // filled area, or the line's em box, or the picture's place
    Rect clip;
    Rgb color;
    std::u16string text;
  };
  std::vector<Call> calls;

  void Fill(const Rect& area, Rgb color) override {
    calls.push_back({"fill", area, Clip(), color, {}});
  }
  void PushClip(const Rect& area) override {
    Rect c = clips_.empty() ? area : Intersect(clips_.back(), area);
    clips_.push_back(c);
  }
  void PopClip() override { clips_.pop_back(); }
  void SetFont(const Font&, int em, Rgb color) override {
    em_ = em;
    color_ = color;
  }
  // Every character is half an em wide, its ink the em box but for a pixel all round.
  int TextWidth(std::u16string_view text) override {
    return static_cast<int>(text.size()) * em_ / 2;
  }
  LineMeasure MeasureLine(std::u16string_view text) override {
    const int width = TextWidth(text);
    if (text.empty()) return {0, 0, 0, 0, 0};
    return {width, 1, 1, width - 1, em_ - 1};
  }
  void DrawLine(int x, int y, std::u16string_view text) override {
    calls.push_back({"line", {x, y, TextWidth(text), em_}, Clip(), color_, std::u16string(text)});
  }
  void DrawPicture(const Rect& area, const Picture&) override {
    calls.push_back({"picture", area, Clip(), {}, {}});
  }

  std::vector<Call> Of(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.what == what) out.push_back(c);
    }
    return out;
  }

 private:
  static Rect Intersect(const Rect& a, const Rect& b) {
    const int l = std::max(a.left, b.left), t = std::max(a.top, b.top);
    const int r = std::min(a.left + a.width, b.left + b.width);
    const int btm = std::min(a.top + a.height, b.top + b.height);
    return {l, t, std::max(0, r - l), std::max(0, btm - t)};
  }
  Rect Clip() const { return clips_.empty() ? Rect{} : clips_.back(); }
  std::vector<Rect> clips_;
  int em_ = 0;
  Rgb color_;
};

class PaintingTest : public ::testing::Test {
 protected:
  PaintingTest() : window_(app_.CreateForm<Window>("TFrmFZ")) {
    window_.SetBorderStyle(BorderStyle::kNone);
    window_.SetBounds({0, 0, 400, 300});
    window_.SetColor(0x0099CC00);
  }
  Application app_;
  Window& window_;
};

constexpr Rgb kBackground{0, 204, 153};
constexpr Rgb kGrey{64, 64, 64};

TEST_F(PaintingTest, LabelLinesAreOneEmApartCentredAndMadeSmallerToFitTheLabel) {
  auto& row = window_.Add<Panel>("Panel6");
  row.SetBounds({0, 35, 400, 100});
  Label& label = window_.Add<Label>("Label4", &row);
  label.SetCaption(GBK("上午13号\r王秀兰\r请进诊室"));
  label.SetFont({GBK("黑体"), 22, true, kClWhite});  // 29 pixels: three lines fit in 100
  RecordingCanvas canvas;
  PaintWindow(window_, canvas);
  auto lines = canvas.Of("line");
  ASSERT_EQ(lines.size(), 3u);
  const int chars[] = {5, 3, 4};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].area.top, 35 + 29 * static_cast<int>(i));
    EXPECT_EQ(lines[i].area.height, 29);
    EXPECT_EQ(lines[i].area.left, (400 - chars[i] * 29 / 2) / 2);
    EXPECT_EQ(lines[i].clip, (Rect{0, 35, 400, 100}));
    EXPECT_EQ(lines[i].color, (Rgb{255, 255, 255}));
  }

  // At 30 points (40 pixels) three lines need 120 of the 100 rows: they are drawn at the
  // largest em that fits, 33, the model's size untouched.
  label.SetFont({GBK("黑体"), 30, true, kClWhite});
  RecordingCanvas smaller;
  PaintWindow(window_, smaller);
  lines = smaller.Of("line");
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].area.top, 35 + 33 * static_cast<int>(i));
    EXPECT_EQ(lines[i].area.height, 33);
    EXPECT_EQ(lines[i].area.left, (400 - chars[i] * 33 / 2) / 2);
  }
  EXPECT_EQ(FontPixelSize(label.GetFont()), 40);
}

TEST_F(PaintingTest, GreetingWrapsWithTheSameLinePitch) {
  RichEdit& greeting = window_.Add<RichEdit>("RichEdit1");
  greeting.SetAlign(Align::kClient);
  std::string first;
  for (int i = 0; i < 12; ++i) first += GBK("明远医院");
  greeting.SetCaption(first + "\r" + GBK("祝您健康"));
  greeting.SetFont({GBK("宋体"), 15, true, kClWhite});  // 20 pixels
  RecordingCanvas canvas;
  PaintWindow(window_, canvas);
  const auto lines = canvas.Of("line");
  ASSERT_EQ(lines.size(), 3u);  // 400 pixels hold 40 of the 48 characters
  EXPECT_EQ(lines[0].text.size(), 40u);
  EXPECT_EQ(lines[0].area.left, 0);
  EXPECT_EQ(lines[1].text.size(), 8u);
  EXPECT_EQ(lines[1].area.left, 160);
  EXPECT_EQ(lines[1].area.top, 20);
  EXPECT_EQ(lines[2].area.top, 40);
  EXPECT_EQ(lines[2].text, GbkToUtf16(GBK("祝您健康")));
  EXPECT_EQ(lines[2].area.left, 180);
}

TEST_F(PaintingTest, OpaquePartsHideWhatLiesUnderThemAndTheFrameComesLast) {
  auto& header = window_.Add<Panel>("Panel5");
  header.SetHeight(35);
  header.SetAlign(Align::kTop);
  RichEdit& greeting = window_.Add<RichEdit>("RichEdit1");
  greeting.SetAlign(Align::kClient);
  greeting.SetCaption(GBK("祝您健康"));
  auto& page = window_.Add<Panel>("Panel2");
  page.SetColor(0x00404040);
  page.SetAlign(Align::kClient);
  Image& photo = window_.Add<Image>("Image1", &page);
  photo.SetBounds({20, 80, 80, 120});
  window_.DrawFrame(kClRed);

  RecordingCanvas canvas;
  PaintWindow(window_, canvas);
  // The header and the page cover the window, so its colour is never filled; the page covers
  // the greeting, so no line of it is drawn; the empty picture box draws nothing.
  const auto fills = canvas.Of("fill");
  ASSERT_EQ(fills.size(), 2u + 4u);
  EXPECT_EQ(fills[0].area, (Rect{0, 0, 400, 35}));
  EXPECT_EQ(fills[0].color, kBackground);
  EXPECT_EQ(fills[1].area, (Rect{0, 35, 400, 265}));
  EXPECT_EQ(fills[1].color, kGrey);
  for (std::size_t i = 2; i < fills.size(); ++i) EXPECT_EQ(fills[i].color, (Rgb{255, 0, 0}));
  EXPECT_EQ(fills[2].area, (Rect{0, 0, 400, 3}));
  EXPECT_EQ(fills[5].area, (Rect{397, 0, 3, 300}));
  EXPECT_TRUE(canvas.Of("line").empty());
  EXPECT_TRUE(canvas.Of("picture").empty());

  // Hidden again, the page lets the greeting and the window colour show.
  page.SetAlign(Align::kNone);
  page.SetWidth(0);
  window_.ClearFrame();
  RecordingCanvas again;
  PaintWindow(window_, again);
  ASSERT_EQ(again.Of("line").size(), 1u);
  EXPECT_EQ(again.Of("line")[0].area.top, 35);
  EXPECT_EQ(again.Of("fill").back().area, (Rect{0, 35, 400, 265}));
  EXPECT_EQ(again.Of("fill").back().color, kBackground);
}

}  // namespace
}  // namespace triage::ui
