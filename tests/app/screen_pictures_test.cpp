// What the built display shows on the screens hospitals have, on Qt's offscreen platform and
// headless: text measured in the pictures it saves (the greeting, the doctor page and the first
// queue page in every layout mode on the common screens, portrait included, in every show mode,
// with long and compound names: every line of a label is one em high, lines follow one em
// apart, the ink of each line lies in its em box from the box's top, centred, and every line is
// whole inside its label, drawn smaller where its size does not fit), the sizes of the layout
// examples kept where they fit, and photo files that are no picture (reported once, no photo
// shown).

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

// Names that are long or compound, or Latin with descenders, for the room, the doctor, the
// title and the called patient (window 1's room 101, doctor 1002, category 2, patient T1).
struct Names {
  const char* room;
  const char* doctor;
  const char* title;
  const char* patient;
};
constexpr Names kLongNames{"心血管内科专家诊室", "阿卜杜热依木·买买提",
                           "主任医师、教授、博士生导师", "阿卜杜热依木·买买提"};
constexpr Names kLatinNames{"Cardiology Jpq", "Gupta Yvonne", "Physician (pj)", "Jiang Qingyu"};

std::string NamesSql(const Names& names) {
  return std::string("UPDATE BM_CKBM00 SET CKMC00 = '") + names.room +
         "' WHERE CKBH00 = 101;"
         "UPDATE BM_YGBM00 SET ZWXM00 = '" +
         names.doctor +
         "' WHERE YGBH00 = 1002;"
         "UPDATE BM_YSLB00 SET YSLBMC = '" +
         names.title +
         "' WHERE YSLB00 = '2';"
         "UPDATE BM_BRXXB0 SET BRXM00 = '" +
         names.patient + "' WHERE BRID00 = 'T1';";
}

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

// A screen, a show mode (SFXSZS) and the names shown.
using ScreenCase = std::tuple<Screen, const char*, Names>;

class ScreenTextTest : public SiteTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    const auto& [screen, show, names] = GetParam();
    site_->Set("FZ", "MODE", screen.mode).Set("FZ", "SFXSZS", show);
    // Fifteen characters of hospital name.
    site_->Set("FZ", "MRXS", "心血管病专科医院门诊部欢迎您光");
    Sql(kQueueSql);
    Sql(NamesSql(names));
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
  int asked;       // the em of the font size the layout gives
  int ink_top;     // rows below the line's top
  int ink_bottom;  // one past the last ink row, below the line's top
  int visible;     // rows of the line inside the label
};

// The em the backend drew control `c` at, as --inspect reports it.
int DrawnEm(const Json& c) {
  if (!c["font"].Has("drawn_em")) throw std::runtime_error("no drawn_em for " + c["name"].String());
  return int(c["font"]["drawn_em"].Int());
}

// Checks every line of text control `name` in `image` and returns the figures of its lines.
// `wraps`: the greeting, whose lines are the caption's lines broken to the area's width.
std::vector<LineFigure> CheckText(const QImage& image,
                                  const std::map<std::string, const Json*>& named,
                                  const std::string& name, bool wraps) {
  std::vector<LineFigure> figures;
  const Json& c = *named.at(name);
  const Box label = WindowBox(named, name);
  const int asked = int(std::lround(c["font"]["size"].Int() * 96.0 / 72.0));
  const int em = DrawnEm(c);
  std::vector<std::string> lines = CaptionLines(c["caption"].String());
  while (!lines.empty() && Blank(lines.back())) lines.pop_back();
  SCOPED_TRACE(name + " \"" + c["caption"].String() + "\", em " + std::to_string(em) + " of " +
               std::to_string(asked) + ", at (" + std::to_string(label.left) + ", " +
               std::to_string(label.top) + ") " + std::to_string(label.width) + " x " +
               std::to_string(label.height));
  EXPECT_LE(em, asked) << "drawn larger than asked";
  // Whole: no ink on the label's outermost rows and columns, where its clip would cut a line
  // that does not fit.
  const Ink all = InkIn(image, label);
  if (!all.empty()) {
    EXPECT_GT(all.left, label.left) << "ink cut on the left";
    EXPECT_LT(all.right, label.right()) << "ink cut on the right";
    EXPECT_GT(all.top, label.top - 1) << "ink above the label";
    EXPECT_LT(all.bottom, label.bottom()) << "ink cut at the bottom";
  }
  // Rows of the label's ink: every ink row must lie in the em box of a line with text.
  const int boxes = (label.height + em - 1) / em;
  int last_ink_line = -1;
  for (int i = 0; i < boxes; ++i) {
    const int top = label.top + i * em;
    const int bottom = std::min(top + em, label.bottom());
    const Ink ink = InkIn(image, {label.left, top, label.width, bottom - top});
    const bool has_text = wraps || (i < int(lines.size()) && !Blank(lines[i]));
    if (!has_text) {
      // Only the descenders of a line with text above may reach into it.
      const bool below_text = i > 0 && i - 1 < int(lines.size()) && !Blank(lines[i - 1]);
      EXPECT_TRUE(ink.empty() || (below_text && ink.bottom - top <= em / 4))
          << "ink in the box of line " << i << " without text, rows " << ink.top - top << " to "
          << ink.bottom - top;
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
    figures.push_back({name, i, em, asked, ink.top - top, ink.bottom - top, bottom - top});
    // The em box's top is the line's top: Chinese ink starts just below it, not a third of an
    // em lower; the box lies inside the label.
    EXPECT_LE(ink.top - top, em / 6) << "line " << i << " starts low";
    EXPECT_LE(top + em, label.bottom()) << "line " << i << " is lower than its label";
    EXPECT_GE(ink.bottom - top, em * 3 / 4) << "line " << i << " is cut short";
    // Centred: checked on lines without blanks before or after (they are part of the centred
    // line); the advance is centred, and Latin ink sits unevenly in it.
    const std::string& text = wraps ? std::string("x") : lines[i];
    if (text.front() != ' ' && text.back() != ' ') {
      EXPECT_NEAR((ink.left + ink.right) / 2.0, label.left + label.width / 2.0, em / 6.0 + 1)
          << "line " << i << " is not centred";
    }
  }
  if (!wraps) {
    // Every line with text shows.
    int expected = -1;
    for (int i = 0; i < int(lines.size()); ++i) {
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
    out << "  " << f.label << " line " << f.line << ": em " << f.em << " of " << f.asked
        << ", ink rows " << f.ink_top << " to " << f.ink_bottom << " of " << f.visible
        << " shown\n";
  }
  return out.str();
}

TEST_P(ScreenTextTest, EveryLineIsWholeInItsEmBoxInsideItsLabel) {
  const bool combined = std::string(std::get<1>(GetParam())) == "YY";
  const bool ordinary = std::string(std::get<1>(GetParam())) == "N";
  const Names& names = std::get<2>(GetParam());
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
      EXPECT_EQ(headline, std::string(names.room) + "\r" + names.doctor);
      EXPECT_NE((*named.at("Label6"))["caption"].String().find("13 "), std::string::npos);
    } else if (ordinary) {
      EXPECT_EQ(headline, "上午13号");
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

std::string ScreenName(const ::testing::TestParamInfo<ScreenCase>& info) {
  const auto& [screen, show, names] = info.param;
  return std::string("MODE") + screen.mode + "_" + std::to_string(screen.width) + "x" +
         std::to_string(screen.height) + "_" + show +
         (names.room == kLongNames.room ? "" : "_Latin");
}

// Every mode on the common screens and portrait full HD, in every show mode, with the long
// Chinese names; the Latin names in the ordinary and combined show modes on three screens.
std::vector<ScreenCase> ScreenCases() {
  std::vector<ScreenCase> cases;
  const std::pair<int, int> screens[] = {{1024, 768},  {1280, 720},  {1366, 768},
                                         {1920, 1080}, {3840, 2160}, {1080, 1920}};
  for (const char* mode : {"0", "1", "2"}) {
    for (const auto& [width, height] : screens) {
      for (const char* show : {"N", "Y", "YY"}) {
        cases.emplace_back(Screen{mode, width, height}, show, kLongNames);
      }
    }
    for (const auto& [width, height] : {screens[0], screens[3], screens[5]}) {
      for (const char* show : {"N", "YY"}) {
        cases.emplace_back(Screen{mode, width, height}, show, kLatinNames);
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenTextTest, ::testing::ValuesIn(ScreenCases()), ScreenName);

// The layout's own examples in MODE 2: where the sizes it gives fit, they are drawn exactly.
TEST_F(SiteTest, TheScaledLayoutsSizesAreDrawnExactlyWhereTheyFit) {
  site_->Set("FZ", "MODE", "2");
  Sql(kQueueSql);
  // The layout's sizes of the greeting (shown before the first tick), the room and the doctor
  // (the doctor page, after one) and the first queue row's headline (after two).
  const struct {
    int width, height;
    std::map<std::string, int> points[3];
  } kExamples[] = {
      {900, 700, {{{"RichEdit1", 130}}, {{"Label1", 70}, {"Label2", 90}}, {{"Label4", 100}}}},
      {1280, 1024, {{{"RichEdit1", 185}}, {{"Label1", 100}, {"Label2", 128}}, {{"Label4", 142}}}},
  };
  for (const auto& example : kExamples) {
    for (int ticks : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(example.width) + " x " + std::to_string(example.height) +
                   " after " + std::to_string(ticks) + " ticks");
      const fs::path pictures = scratch_.Path() / ("exact" + std::to_string(ticks));
      fs::create_directories(pictures);
      const test::ProcessResult run = site_->RunDisplay(
          {"--screen", std::to_string(example.width) + "x" + std::to_string(example.height),
           "--ticks", std::to_string(ticks), "--inspect", "--snapshot", pictures.string()});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      std::vector<Json> lines;
      for (const std::string& line : test::Lines(run.out)) {
        if (!line.empty() && line.front() == '{') lines.push_back(Json::Parse(line));
      }
      ASSERT_FALSE(lines.empty());
      const auto named = ByName(lines.back()["windows"][0]);
      ASSERT_EQ(lines.back()["windows"][0]["page"]["ShownPage"].Int(), ticks);
      for (const auto& [name, points] : example.points[ticks]) {
        const Json& c = *named.at(name);
        EXPECT_EQ(c["font"]["size"].Int(), points) << name;
        EXPECT_EQ(DrawnEm(c), int(std::lround(points * 96.0 / 72.0))) << name;
      }
    }
  }
}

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
