// Colour texts: names, system colour names, integers, invalid texts, and the $00BBGGRR form.

#include "ui/Color.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace triage::ui {
namespace {

// Holds the colour conversions to literal tables in both directions: ParseColor takes text to a
// value, ColorToText takes a value to text, and PlainRgb and DefaultSystemRgb give the red, green
// and blue bytes. The calls are independent and share no state.
TEST(ColorTest, ParsesNamesIgnoringCaseAndIntegers) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  const Case cases[] = {
      {"clWhite", 0xFFFFFF},
      {"CLWHITE", 0xFFFFFF},
      {"clred", 0x0000FF},
      {"clBlue", 0xFF0000},
      {"clNavy", 0x800000},
      {"clSilver", 0xC0C0C0},
      {"clNone", 0x1FFFFFFF},
      {"clScrollBar", 0x80000000},
      {"clWindow", 0x80000005},
      {"clBtnFace", 0x8000000F},
      {"clInactiveCaptionText", 0x80000013},
      {"cl3DDkShadow", 0x80000015},
      {"clInfoBk", 0x80000018},
      {"$0099CC00", 0x0099CC00},
      {"255", 0xFF},
      {"  -1", 0xFFFFFFFF},
      {"0x8000000F", 0x8000000F},
      {"$80000005", 0x80000005},
  };
  for (const Case& c : cases) {
    // Compared as unsigned bit patterns, so "  -1" matches 0xFFFFFFFF.
    EXPECT_EQ(static_cast<uint32_t>(ParseColor(c.text)), c.value) << c.text;
  }
}

TEST(ColorTest, RejectsTextsThatAreNeitherNameNorInteger) {
  for (const char* text : {"two", "", "clWhite2", "cl White", "$1FFFFFFFF", "#FF0000"}) {
    try {
      ParseColor(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const Error& error) {
      // The message quotes the text unchanged, even when it is empty.
      EXPECT_EQ(error.Message(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(ColorTest, WritesEightHexDigitsAndSplitsBytes) {
  EXPECT_EQ(ColorToText(0x0099CC00), "$0099CC00");
  EXPECT_EQ(ColorToText(kClRed), "$000000FF");
  EXPECT_EQ(ColorToText(kClBtnFace), "$8000000F");
  EXPECT_EQ(ColorToText(-1), "$FFFFFFFF");
  // Red is the low byte: 0x0099CC00 splits into blue 0x99 = 153, green 0xCC = 204 and red 0.
  EXPECT_EQ(PlainRgb(0x0099CC00), (Rgb{0, 204, 153}));
  EXPECT_EQ(PlainRgb(kClRed), (Rgb{255, 0, 0}));
  // The index is a system colour's low byte: clBtnFace, 0x8000000F, gives 15.
  EXPECT_EQ(DefaultSystemRgb(15), (Rgb{212, 208, 200}));
  EXPECT_EQ(DefaultSystemRgb(5), (Rgb{255, 255, 255}));
  EXPECT_EQ(DefaultSystemRgb(25), (Rgb{0, 0, 0}));
}

}  // namespace
}  // namespace triage::ui
