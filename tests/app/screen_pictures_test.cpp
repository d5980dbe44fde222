// What the built display shows on the screens hospitals have, on Qt's offscreen platform and
// headless: text measured in the pictures it saves (the greeting, the doctor page and the first
// queue page in the four-window and the full-tile modes, in the ordinary and combined show
// modes: every line of a label is one em high, lines follow one em apart, the ink of each line
// lies in its em box from the box's top, centred, and a band loses only what its font size
// makes it lose), and photo files that are no picture (reported once, no photo shown).

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QImage>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/display_site.h"
#include "tests/support/json.h"
#include "tests/support/scratch.h"

namespace triage {
namespace {

namespace fs = std::filesystem;
using test::Json;

// Mid-morning, so the called patient's 08:30 start reads "上午".
constexpr char kClock[] = "2024-05-06 10:00:00";

// Window 1 (rooms 101, 102, 103) gets one doctor on duty in room 101, a called patient with
// queue number A013 and a waiting one with A014.
constexpr char kQueueSql[] = R"(
  DELETE FROM SF_YSGHHB;
  DELETE FROM SF_HZBR00;
  INSERT INTO SF_YSGHHB VALUES (1002, '20240506', '08:00:00', '12:00:00', 101, '1');
  INSERT OR REPLACE INTO BM_BRXXB0 VALUES ('T1', '王秀兰'), ('T2', '丙三');
  INSERT INTO SF_HZBR00 VALUES ('T1', 1002, 101, '20240506', '08:30:00', '4', '1', 'A013', 1),
                               ('T2', 1002, 101, '20240506', '08:40:00', '0', '1', 'A014', 2);
)";

struct Screen {
  const char* mode;
  int width;
  int height;
};

// Ink: the white text over the background $0099CC00 (0, 204, 153), anti-aliased edges
// included; the red frame of the four-window mode is none.
bool IsInk(QRgb pixel) {
  return qRed(pixel) >= 96 && qGreen(pixel) >= 180;
}

struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }   // one past the last column
  int bottom() const { return top + height; }  // one past the last row
};

// The rows [top, bottom) and columns of ink inside `box`; empty (top == bottom) when none.
struct Ink {
  int top = 0, bottom = 0, left = 0, right = 0;
  bool empty() const { return top >= bottom; }
};
Ink InkIn(const QImage& image, Box box) {
  Ink ink{box.bottom(), box.top, box.right(), box.left};
  for (int y = std::max(0, box.top); y < std::min(image.height(), box.bottom()); ++y) {
    for (int x = std::max(0, box.left); x < std::min(image.width(), box.right()); ++x) {
      if (!IsInk(image.pixel(x, y))) continue;
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y + 1);
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x + 1);
    }
  }
  return ink;
}

// The caption's lines as the display breaks them ("\r", "\r\n" or "\n").
std::vector<std::string> CaptionLines(const std::string& caption) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '\r' || caption[i] == '\n') {
      if (caption[i] == '\r' && i + 1 < caption.size() && caption[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += caption[i];
    }
  }
  return lines;
}

bool Blank(const std::string& line) {
  return line.find_first_not_of(' ') == std::string::npos;
}

// The demonstration site with only window 1 open (rooms 101, 102, 103), the server clock set,
// and the call text 请进诊室.
class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TRIAGE_SYSDATE", kClock, 1);
    site_ = std::make_unique<test::DisplaySite>();
    site_->Set("FZ", "JZMC", "请进诊室").Set("FZ", "FBLAUTO", "Y");
    for (int k = 2; k <= 4; ++k) site_->Set("FZ", "XSPH" + std::to_string(k), "0");
  }

  void Sql(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(site_->HisPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  test::ScratchDir scratch_;
  std::unique_ptr<test::DisplaySite> site_;
};

class ScreenTextTest : public SiteTest,
                       public ::testing::WithParamInterface<std::tuple<Screen, const char*>> {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    const auto& [screen, show] = GetParam();
    site_->Set("FZ", "MODE", screen.mode).Set("FZ", "SFXSZS", show);
    Sql(kQueueSql);
  }

  // Runs the display for `ticks` rounds; the picture of window 1 and its last inspect object.
  std::pair<QImage, Json> Run(int ticks) const {
    const Screen& screen = std::get<0>(GetParam());
    const fs::path pictures = scratch_.Path() / ("ticks" + std::to_string(ticks));
    fs::create_directories(pictures);
    const test::ProcessResult run = site_->RunDisplay(
        {"--screen", std::to_string(screen.width) + "x" + std::to_string(screen.height), "--ticks",
         std::to_string(ticks), "--inspect", "--snapshot", pictures.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The inspect lines, among the lines naming the saved pictures.
    std::vector<Json> lines;
    for (const std::string& line : test::Lines(run.out)) {
      if (!line.empty() && line.front() == '{') lines.push_back(Json::Parse(line));
    }
    if (lines.empty()) throw std::runtime_error("no inspect line: " + run.err);
    QImage image(QString::fromStdString((pictures / "window-1.png").string()));
    if (image.isNull()) throw std::runtime_error("no picture: " + run.err);
    return {image.convertToFormat(QImage::Format_RGB32), lines.back()["windows"][0]};
  }
};

// The components of an inspect object by name, and a component's box in window coordinates.
std::map<std::string, const Json*> ByName(const Json& window) {
  std::map<std::string, const Json*> named;
  for (const Json& c : window["components"].Array()) named[c["name"].String()] = &c;
  return named;
}
Box WindowBox(const std::map<std::string, const Json*>& named, const std::string& name) {
  const Json& c = *named.at(name);
  Box box{int(c["left"].Int()), int(c["top"].Int()), int(c["width"].Int()), int(c["height"].Int())};
  for (const Json* up = &c; up->Has("parent");) {
    up = named.at((*up)["parent"].String());
    box.left += int((*up)["left"].Int());
    box.top += int((*up)["top"].Int());
  }
  return box;
}

// What one label's text looked like: per visible line, its ink relative to the line's box.
struct LineFigure {
  std::string label;
  int line;
  int em;
  int ink_top;     // rows below the line's top
  int ink_bottom;  // one past the last ink row, below the line's top
  int visible;     // rows of the line inside the label
};

// Checks every line of text control `name` in `image` and returns the figures of its lines.
// `wraps`: the greeting, whose lines are the caption's lines broken to the area's width.
std::vector<LineFigure> CheckText(const QImage& image,
                                  const std::map<std::string, const Json*>& named,
                                  const std::string& name, bool wraps) {
  std::vector<LineFigure> figures;
  const Json& c = *named.at(name);
  const Box label = WindowBox(named, name);
  const int em = int(std::lround(c["font"]["size"].Int() * 96.0 / 72.0));
  const std::vector<std::string> lines = CaptionLines(c["caption"].String());
  SCOPED_TRACE(name + " \"" + c["caption"].String() + "\", em " + std::to_string(em) + ", at (" +
               std::to_string(label.left) + ", " + std::to_string(label.top) + ") " +
               std::to_string(label.width) + " x " + std::to_string(label.height));
  // Rows of the label's ink: every ink row must lie in the em box of a line with text.
  const int boxes = (label.height + em - 1) / em;
  int last_ink_line = -1;
  for (int i = 0; i < boxes; ++i) {
    const int top = label.top + i * em;
    const int bottom = std::min(top + em, label.bottom());
    const Ink ink = InkIn(image, {label.left, top, label.width, bottom - top});
    const bool has_text = wraps || (i < int(lines.size()) && !Blank(lines[i]));
    if (!has_text) {
      EXPECT_TRUE(ink.empty()) << "ink in the box of line " << i << " without text, rows "
                               << ink.top - top << " to " << ink.bottom - top;
      continue;
    }
    if (ink.empty()) {
      // Only the greeting ends before its area does; a label's line with text shows.
      EXPECT_TRUE(wraps) << "line " << i << " shows no ink";
      if (wraps && last_ink_line < 0) ADD_FAILURE() << "the greeting shows no ink";
      if (wraps) break;
      continue;
    }
    if (wraps) {
      EXPECT_EQ(last_ink_line, i - 1) << "a blank line inside the greeting";
    }
    last_ink_line = i;
    figures.push_back({name, i, em, ink.top - top, ink.bottom - top, bottom - top});
    // The em box's top is the line's top: Chinese ink starts just below it, not a third of an
    // em lower, and stays inside the box (a gap before the next line).
    EXPECT_LE(ink.top - top, em / 6) << "line " << i << " starts low";
    if (top + em <= label.bottom()) {
      EXPECT_LE(ink.bottom - top, em - 1) << "line " << i << " reaches into the next line";
      EXPECT_GE(ink.bottom - top, em * 4 / 5) << "line " << i << " is cut short";
    } else {
      // The band ends inside the line: everything down to the band's end shows.
      EXPECT_GE(ink.bottom, bottom - em / 8) << "line " << i << " loses more than the band";
    }
    // Centred: checked on lines shown whole (a cut shows only part of the characters), without
    // blanks before or after (they are part of the centred line), narrower than the label.
    const std::string& text = wraps ? std::string("x") : lines[i];
    if (top + em <= label.bottom() && text.front() != ' ' && text.back() != ' ' &&
        ink.left > label.left + 1 && ink.right < label.right() - 1) {
      EXPECT_NEAR((ink.left + ink.right) / 2.0, label.left + label.width / 2.0, em / 10.0 + 1)
          << "line " << i << " is not centred";
    }
  }
  if (!wraps) {
    // Every line whose box starts inside the label shows; the others lie below the band.
    int expected = 0;
    for (int i = 0; i < int(lines.size()) && i * em < label.height; ++i) {
      if (!Blank(lines[i])) expected = i;
    }
    EXPECT_EQ(last_ink_line, expected) << "last line with ink";
  }
  return figures;
}

// No ink outside the given text controls and pictures.
void ExpectNoInkElsewhere(const QImage& image, const std::map<std::string, const Json*>& named,
                          const std::vector<std::string>& areas) {
  std::vector<Box> boxes;
  for (const std::string& name : areas) boxes.push_back(WindowBox(named, name));
  int stray = 0;
  QPoint first;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!IsInk(image.pixel(x, y))) continue;
      bool inside = false;
      for (const Box& b : boxes) {
        inside = inside || (x >= b.left && x < b.right() && y >= b.top && y < b.bottom());
      }
      if (!inside && stray++ == 0) first = QPoint(x, y);
    }
  }
  EXPECT_EQ(stray, 0) << "ink outside the labels, first at (" << first.x() << ", " << first.y()
                      << ")";
}

std::string Figures(const std::vector<LineFigure>& figures) {
  std::ostringstream out;
  for (const LineFigure& f : figures) {
    out << "  " << f.label << " line " << f.line << ": em " << f.em << ", ink rows " << f.ink_top
        << " to " << f.ink_bottom << " of " << f.visible << " shown\n";
  }
  return out.str();
}

TEST_P(ScreenTextTest, EveryLineSitsInItsEmBoxInsideItsLabel) {
  const bool combined = std::string(std::get<1>(GetParam())) == "YY";
  std::vector<LineFigure> all;

  // The greeting, before the first tick.
  {
    SCOPED_TRACE("greeting");
    auto [image, window] = Run(0);
    const auto named = ByName(window);
    ASSERT_EQ(window["page"]["ShownPage"].Int(), 0);
    auto figures = CheckText(image, named, "RichEdit1", true);
    EXPECT_GE(figures.size(), 2u) << "hospital name and 祝您健康";
    ExpectNoInkElsewhere(image, named, {"RichEdit1"});
    all.insert(all.end(), figures.begin(), figures.end());
  }
  // The doctor page.
  {
    SCOPED_TRACE("doctor page");
    auto [image, window] = Run(1);
    const auto named = ByName(window);
    ASSERT_EQ(window["page"]["ShownPage"].Int(), 1);
    for (const char* label : {"Label1", "Label2", "Label3"}) {
      auto figures = CheckText(image, named, label, false);
      all.insert(all.end(), figures.begin(), figures.end());
    }
    ExpectNoInkElsewhere(image, named, {"Label1", "Label2", "Label3", "Image1"});
  }
  // The first queue page: 上午13号 / 王秀兰 / 请进诊室, or in the combined mode the room and
  // doctor, the call line and the waiting list.
  {
    SCOPED_TRACE("queue page");
    auto [image, window] = Run(2);
    const auto named = ByName(window);
    ASSERT_EQ(window["page"]["ShownPage"].Int(), 2);
    const std::string headline = (*named.at("Label4"))["caption"].String();
    if (combined) {
      EXPECT_EQ(headline, "内科一诊室\r李秀英");
      EXPECT_EQ((*named.at("Label6"))["caption"].String(), "13 王秀兰\r      请进\r");
    } else {
      EXPECT_EQ(headline, "上午13号");
      EXPECT_EQ((*named.at("Label6"))["caption"].String(), "王秀兰");
      EXPECT_EQ((*named.at("Label5"))["caption"].String(), "请进诊室");
    }
    for (const char* label : {"Label4", "Label6", "Label5"}) {
      auto figures = CheckText(image, named, label, false);
      all.insert(all.end(), figures.begin(), figures.end());
    }
    ExpectNoInkElsewhere(image, named, {"Label4", "Label6", "Label5"});
  }
  std::cout << Figures(all);
}

std::string ScreenName(const ::testing::TestParamInfo<std::tuple<Screen, const char*>>& info) {
  const auto& [screen, show] = info.param;
  return std::string("MODE") + screen.mode + "_" + std::to_string(screen.width) + "x" +
         std::to_string(screen.height) + "_" + show;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenTextTest,
    ::testing::Combine(::testing::Values(Screen{"0", 1024, 768}, Screen{"0", 1366, 768},
                                         Screen{"0", 1920, 1080}, Screen{"1", 1280, 720},
                                         Screen{"1", 1920, 1080}, Screen{"2", 1920, 1080}),
                       ::testing::Values("N", "YY")),
    ScreenName);

// Two doctors on duty in room 101 take turns, so every refresh loads the other's photo: 1001
// 王建国 with D1001.bmp and 1002 李秀英 with D1002.jpg, which the test breaks. No queue, so
// every tick shows the doctor page and refreshes it.
class PhotoFileTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    Sql(R"(
      DELETE FROM SF_YSGHHB;
      DELETE FROM SF_HZBR00;
      INSERT INTO SF_YSGHHB VALUES (1001, '20240506', '08:00:00', '12:00:00', 101, '1'),
                                   (1002, '20240506', '08:00:00', '12:00:00', 101, '1');
    )");
  }

  std::string Photo() const { return site_->Folder() + "/BMP/D1002.jpg"; }

  // Six rounds headless: the broken photo is reported once, with `why`, and never shown,
  // while the other doctor's photo is.
  void ExpectReportedOnceAndNeverShown(const std::string& why) const {
    const test::ProcessResult run = site_->RunDisplay({"--headless", "--ticks", "6", "--inspect"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    int reports = 0;
    for (const std::string& line : test::Lines(run.err)) {
      if (line.find("D1002.jpg") == std::string::npos) continue;
      ++reports;
      EXPECT_NE(line.find(why), std::string::npos) << line;
    }
    EXPECT_EQ(reports, 1) << run.err;
    std::map<std::string, int> seen;
    for (const Json& line : test::ParseJsonLines(run.out)) {
      const auto named = ByName(line["windows"][0]);
      if (line["windows"][0]["page"]["ShownPage"].Int() != 1) continue;
      const std::string doctor = (*named.at("Label2"))["caption"].String();
      const std::string picture = (*named.at("Image1"))["picture"].String();
      ++seen[doctor];
      if (doctor == "李秀英") {
        EXPECT_EQ(picture, "") << "tick " << line["tick"].Int();
      } else {
        EXPECT_NE(picture.find("D1001.bmp"), std::string::npos) << doctor;
      }
    }
    EXPECT_GE(seen["李秀英"], 2);
    EXPECT_GE(seen["王建国"], 2);
  }
};

TEST_F(PhotoFileTest, AJpegCutShortIsReportedOnceAndShowsNoPhoto) {
  const std::string jpeg = test::ReadFile(Photo());
  ASSERT_GT(jpeg.size(), 2000u);
  // Cut inside the scan data: the segments up to the scan are whole, the end-of-image is gone.
  site_->Dir().Write("site/BMP/D1002.jpg", jpeg.substr(0, jpeg.size() / 2));
  ExpectReportedOnceAndNeverShown("不是有效的 BMP 或 JPEG 图片");
}

TEST_F(PhotoFileTest, APhotoFileOver16MbIsReportedOnceAndShowsNoPhoto) {
  // The real picture with zeros after it (sparse), one byte over 16 MB: decodable, if read.
  ASSERT_EQ(truncate(Photo().c_str(), (off_t{16} << 20) + 1), 0);
  ExpectReportedOnceAndNeverShown("超过 16 MB");
}

}  // namespace
}  // namespace triage
