// Trimming, ASCII upper-casing and splitting of GBK byte strings.

#include "base/text.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/gbk.h"

namespace triage {
namespace {

TEST(Trim, RemovesCodesZeroToThirtyTwoAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {std::string("\0\x1f a b \x20\0", 9), "a b"},
      {"\x21x\x21", "\x21x\x21"},
      {"  " + GBK("明远医院") + "  ", GBK("明远医院")},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.in), c.out) << c.in;
}

TEST(Trim, KeepsDoubleByteCharactersWhoseTrailByteIsLow) {
  // GBK trail bytes start at 0x40, so no trail byte is ever a blank; the lead byte >= 0x81.
  std::string text = GBK("号");
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(Trim(" " + text + " "), text);
}

TEST(GbkCharacterLength, DoubleByteCharactersAreOneCharacter) {
  struct Case {
    std::string text;
    std::vector<std::size_t> lengths;  // of the characters, stepping from the start
  } cases[] = {
      {GBK("王秀兰"), {2, 2, 2}},
      {"A" + GBK("号") + "1", {1, 2, 1}},
      {"\x81\x40\xFE\xFE", {2, 2}},  // the lowest and highest pair
      {"\x80\x40", {1, 1}},          // 0x80 and 0xFF lead no pair
      {"\xFF\x40", {1, 1}},
      {GBK("王") + "\xC0", {2, 1}},  // a lead byte at the end stands alone
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < c.text.size(); at += lengths.back()) {
      lengths.push_back(GbkCharacterLength(c.text, at));
    }
    EXPECT_EQ(lengths, c.lengths) << GbkToUtf8(c.text);
  }
}

TEST(UpperAscii, ChangesOnlyAToZ) {
  EXPECT_EQ(UpperAscii("abz AZ 09_@[`{"), "ABZ AZ 09_@[`{");
  // 0xC4 0xE3 ("你") contains no ASCII letter byte; both bytes stay.
  EXPECT_EQ(UpperAscii(GBK("你a")), GBK("你") + "A");
  // 癮 is B0 61: its trail byte is 'a' and is changed like any other byte.
  ASSERT_EQ(GBK("癮"), "\xB0\x61");
  EXPECT_EQ(UpperAscii(GBK("癮")), "\xB0\x41");
}

TEST(EqualsIgnoringAsciiCase, ComparesBytesWithLettersFolded) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c : {Case{"ckbh01", "CKBH01", true}, Case{"ZsBh", "zSbH", true},
                        Case{"", "", true}, Case{"abc", "abcd", false}, Case{"[", "{", false},
                        Case{"@", "`", false}, Case{"a1", "A2", false}}) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(HexDigitValue, ReadsBothCasesAndRefusesTheRest) {
  const std::string digits = "0123456789abcdef";
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(HexDigitValue(digits[v]), v);
    EXPECT_EQ(HexDigitValue(UpperAscii(digits.substr(v, 1))[0]), v);
  }
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xB0'}) EXPECT_EQ(HexDigitValue(c), -1);
}

TEST(Split, KeepsEmptyItems) {
  EXPECT_EQ(Split("", ','), std::vector<std::string>{""});
  EXPECT_EQ(Split("101, 102,,", ','), (std::vector<std::string>{"101", " 102", "", ""}));
}

}  // namespace
}  // namespace triage
