// Integer conversion of settings texts.

#include "base/integer.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace triage {
namespace {

// Runs tables of texts through both StrToInt and TryStrToInt, which must accept the same forms.
// Hexadecimal digits give a 32-bit pattern, so "$FFFFFFFF" is -1, while a decimal must fit the
// signed range.
TEST(StrToInt, AcceptsTheDecimalAndHexadecimalForms) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-7", -7},
      {"   12", 12},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$0099CC00", 0x0099CC00},
      {"x1f", 31},
      {"X1F", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"$80000000", INT32_MIN},
      {"$1", 1},
      {"  $ff", 255},
      {"$0000000F", 15},
      {"0x7FFFFFFF", INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    EXPECT_EQ(TryStrToInt(c.text), c.value) << c.text;
  }
}

// The rows mark the limits: blanks may lead but not trail, a tab is no blank, hexadecimal takes no
// sign and at most eight digits.
TEST(StrToInt, RejectsEverythingElseQuotingTheText) {
  const char* invalid[] = {
      "",    " ",    "two",        "12 ",         "1 2",
      "+",   "-",    "2147483648", "-2147483649", "99999999999999999999",
      "$",   "0x",   "x",          "$123456789",  "0x123456789",
      "$FG", "-$1",  "+0x1",       "1e3",         "\t5",
      "1.0", "0x 1",
  };
  for (const char* text : invalid) {
    EXPECT_EQ(TryStrToInt(text), std::nullopt) << text;
    try {
      StrToInt(text);
      // Reached only if StrToInt returned; the failure is not fatal, so the remaining texts are
      // still tried.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

}  // namespace
}  // namespace triage
