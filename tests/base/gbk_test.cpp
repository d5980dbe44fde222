// GBK conversion to and from UTF-8 and UTF-16, with replacement of what cannot be converted.

#include "base/gbk.h"

#include <gtest/gtest.h>

namespace triage {
namespace {

TEST(Gbk, LiteralHelperGivesCodePage936Bytes) {
  EXPECT_EQ(GBK("请进"), "\xC7\xEB\xBD\xF8");
  EXPECT_EQ(GBK("祝您健康").size(), 8u);
  EXPECT_EQ(GBK("abc"), "abc");
  // One conversion per call site: the same object every time.
  auto at = []() -> const std::string* { return &GBK("显示系统"); };
  EXPECT_EQ(at(), at());
}

TEST(Gbk, RoundTripsThroughUtf8AndUtf16) {
  const std::string utf8 = "分诊显示系统 A012 号 \xE2\x80\x94 请稍候";  // em dash is in GBK
  std::string gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  std::u16string wide = GbkToUtf16(gbk);
  EXPECT_EQ(wide.substr(0, 2), u"分诊");
  EXPECT_EQ(Utf16ToGbk(wide), gbk);
}

TEST(Gbk, InvalidInputGetsADefinedReplacement) {
  struct Case {
    std::string gbk;
    std::string utf8;
  } cases[] = {
      {"\xFF", "\xEF\xBF\xBD"},    // no GBK lead byte
      {"a\xC7", "a\xEF\xBF\xBD"},  // lead byte cut off at the end
      {"\xC7\xEB\xFF", "\xE8\xAF\xB7\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
  EXPECT_EQ(Utf8ToGbk("x\xF0\x9F\x98\x80y"), "x?y");  // an emoji GBK lacks: one '?'
  EXPECT_EQ(Utf8ToGbk("\xC3"), "?");                  // cut UTF-8 sequence
  EXPECT_EQ(Utf8ToGbk("\x80\x80"), "??");             // stray continuation bytes
  EXPECT_EQ(GbkToUtf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(Utf16ToGbk(u"a\xD800"
                       u"b"),
            "a?b");  // unpaired surrogate
  EXPECT_EQ(GbkToUtf8(""), "");
}

}  // namespace
}  // namespace triage
