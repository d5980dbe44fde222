// The primary screen's size and the --screen text.

#include "platform/screen.h"

#include <gtest/gtest.h>

namespace triage::platform {
namespace {

TEST(Screen, ParsesWidthByHeight) {
  struct Case {
    const char* text;
    int width, height;  // 0, 0: rejected
  } cases[] = {
      {"1920x1080", 1920, 1080},
      {"800X600", 800, 600},
      {"1x1", 1, 1},
      {"0x600", 0, 0},
      {"800x", 0, 0},
      {"x600", 0, 0},
      {"80 0x6", 0, 0},
      {"-8x6", 0, 0},
      {"1234567x1", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    auto size = ParseScreenSize(c.text);
    // Rejected rows carry width 0, so the width alone says whether a value is due: "0x600" must
    // give no value at all, not a size of 0 by 600.
    EXPECT_EQ(size.has_value(), c.width > 0) << c.text;
    // EXPECT_EQ does not stop the test, so an empty result must not be dereferenced here.
    if (size) {
      EXPECT_EQ(size->width, c.width);
      EXPECT_EQ(size->height, c.height);
    }
  }
}

TEST(Screen, TheProvidersSizeElseFullHd) {
  SetScreenSizeProvider([] { return ScreenSize{1024, 768}; });
  EXPECT_EQ(PrimaryScreenSize().width, 1024);
  EXPECT_EQ(PrimaryScreenSize().height, 768);
  SetScreenSizeProvider([] { return ScreenSize{0, 768}; });  // a backend without a screen
  EXPECT_EQ(PrimaryScreenSize().width, 1920);
  // The provider outlasts each call, so the empty one also keeps the lambda above from reaching
  // later tests in this process.
  SetScreenSizeProvider({});
  EXPECT_EQ(PrimaryScreenSize().height, 1080);
}

}  // namespace
}  // namespace triage::platform
