// What calls say: number words, digits in room names and queue numbers, names masked by XMXS,
// the polyphonic surnames' readings and the call template.

#include "display/speech_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/error.h"
#include "base/gbk.h"

namespace triage {
namespace {

// Checks how numbers, names, rooms and whole calls turn into spoken Chinese, from single number
// words up to a filled template. The text functions work on GBK while the literals here are UTF-8,
// so Chinese arguments go through Utf8ToGbk first and results come back through this helper before
// they are compared. The later tests build on the earlier ones: SayCall's expected sentences
// combine number words, masked names and surname readings. Failure output carries the input text,
// which identifies the table row.
std::string U(const std::string& gbk) {
  return GbkToUtf8(gbk);
}

TEST(NumberWords, ReadAsChineseWordsWithoutLeadingZeros) {
  struct Case {
    const char* digits;
    const char* words;
  };
  // A leading ten drops its one (10 is 十, 110000 is 十一万), but after a higher digit it stays: 110
  // is 一百一十 and 10010 is 一万零一十. A run of skipped places gives a single 零, as in 100000005, 一亿零五.
  for (const Case& c :
       {Case{"0", "零"},
        {"000", "零"},
        {"5", "五"},
        {"05", "五"},
        {"005", "五"},
        {"10", "十"},
        {"12", "十二"},
        {"012", "十二"},
        {"20", "二十"},
        {"99", "九十九"},
        {"100", "一百"},
        {"101", "一百零一"},
        {"105", "一百零五"},
        {"110", "一百一十"},
        {"115", "一百一十五"},
        {"999", "九百九十九"},
        {"1000", "一千"},
        {"1001", "一千零一"},
        {"1010", "一千零一十"},
        {"1100", "一千一百"},
        {"10000", "一万"},
        {"10005", "一万零五"},
        {"10010", "一万零一十"},
        {"100010", "十万零一十"},
        {"110000", "十一万"},
        {"1234567", "一百二十三万四千五百六十七"},
        {"100000005", "一亿零五"},
        {"100001000", "一亿零一千"},
        {"1000000000000", "一万亿"},
        {"1200000000000", "一万二千亿"},
        {"9999999999999999", "九千九百九十九万九千九百九十九亿九千九百九十九万九千九百九十九"}}) {
    EXPECT_EQ(U(NumberWords(c.digits)), c.words) << c.digits;
  }
}

TEST(NumberWords, TextsThatAreNoNumberFail) {
  // The last text has 17 digits; the 16 nines above are still read, so the limit lies between
  // them.
  for (const char* digits : {"", "1a", "-5", " 5", "12345678901234567"}) {
    EXPECT_THROW(NumberWords(digits), Error) << digits;
  }
}

TEST(DigitsAsWords, DigitRunsBecomeWordsAndTheRestStays) {
  struct Case {
    const char* text;
    const char* said;
  };
  // Each run is converted by itself, so 3楼12诊室 reads 三 and 十二. The 18-digit run is too long for
  // NumberWords and is spoken digit by digit instead of failing.
  for (const Case& c : {Case{"内科二诊室", "内科二诊室"},
                        {"内科2诊室", "内科二诊室"},
                        {"诊室105", "诊室一百零五"},
                        {"3楼12诊室", "三楼十二诊室"},
                        {"A012", "A十二"},
                        {"特05", "特五"},
                        {"", ""},
                        {"123456789012345678", "一二三四五六七八九零一二三四五六七八"}}) {
    EXPECT_EQ(U(DigitsAsWords(Utf8ToGbk(c.text))), c.said) << c.text;
  }
}

TEST(SpokenPatientName, XmxsHidesWithMou) {
  struct Case {
    const char* name;
    NameDisplay display;
    const char* said;
  };
  // Masking counts characters and knows no compound surnames: 欧阳娜娜 keeps 欧 and the last 娜. A
  // two-character name has no inner part, so its second character is hidden, and a single
  // character stays.
  for (const Case& c : {Case{"王秀兰", NameDisplay::kFull, "王秀兰"},
                        {"王秀兰", NameDisplay::kInnerHidden, "王某兰"},
                        {"王秀兰", NameDisplay::kFirstOnly, "王某某"},
                        {"王秀兰", NameDisplay::kHidden, ""},
                        {"张三", NameDisplay::kInnerHidden, "张某"},
                        {"张三", NameDisplay::kFirstOnly, "张某"},
                        {"欧阳娜娜", NameDisplay::kInnerHidden, "欧某某娜"},
                        {"李", NameDisplay::kFirstOnly, "李"}}) {
    EXPECT_EQ(U(SpokenPatientName(Utf8ToGbk(c.name), c.display)), c.said) << c.name;
  }
}

TEST(SurnameReading, PolyphonicSurnamesGetTheirReadingOnlyAtTheStart) {
  struct Case {
    const char* text;
    const char* reading;
  };
  // The reading replaces the surname and stands between blanks. 单于某 must match the compound
  // surname, not 单 followed by 于, while 长江 stays because 长 alone has no reading.
  for (const Case& c : {Case{"曾某兰", " zeng1 某兰"},
                        {"单田芳", " shan4 田芳"},
                        {"解某", " xie4 某"},
                        {"仇某某", " qiu2 某某"},
                        {"区某", " ou1 某"},
                        {"查某", " zha1 某"},
                        {"朴某", " piao2 某"},
                        {"乐某", " yue4 某"},
                        {"重某", " chong2 某"},
                        {"盖某", " ge3 某"},
                        {"缪某", " miao4 某"},
                        {"尉迟某", " yu4 chi2 某"},
                        {"万俟某", " mo4 qi2 某"},
                        {"长孙某", " zhang3 sun1 某"},
                        {"单于某", " chan2 yu2 某"},
                        {"单", " shan4 "},
                        {"王曾", "王曾"},
                        {"长江", "长江"},
                        {"", ""}}) {
    EXPECT_EQ(U(WithSurnameReading(Utf8ToGbk(c.text))), c.reading) << c.text;
  }
}

TEST(SurnameReading, TableHoldsEachSurnameOnceCompoundOnesFirst) {
  std::set<std::string> seen;
  bool single_seen = false;
  for (const SurnameReading& row : SurnameReadings()) {
    EXPECT_TRUE(seen.insert(row.surname).second) << row.surname;
    // A Chinese character takes two bytes in GBK, so more than two bytes means a compound surname.
    const bool compound = Utf8ToGbk(row.surname).size() > 2;
    if (!compound) single_seen = true;
    EXPECT_FALSE(compound && single_seen) << row.surname << " after a single surname";
  }
  for (const char* required : {"曾", "单", "解", "仇", "区", "查", "朴", "乐", "重", "盖", "缪",
                               "尉迟", "万俟", "长孙", "单于"}) {
    EXPECT_TRUE(seen.count(required)) << required;
  }
}

TEST(SayCall, TemplateFilledWithPeriodNumberNameAndRoom) {
  struct Case {
    const char* template_text;
    CallFacts call;
    NameDisplay names;
    const char* text;
    const char* reading;
  };
  const CallFacts wu{"08:30:00", "05", "吴佳怡", "内科二诊室", "李医生"};
  const CallFacts zeng{"15:00:00", "105", "曾秀兰", "外科3诊室", "单明"};
  // {号} becomes the period of the day, the number in words and 号: 15:00:00 with 105 gives 下午一百零五号.
  // A hidden name leaves nothing behind, and an unknown placeholder stays as written. The two
  // results differ where a patient's or doctor's surname has a reading.
  const Case cases[] = {
      {"请{号}{姓名}到{诊室}就诊", wu, NameDisplay::kFull, "请上午五号吴佳怡到内科二诊室就诊",
       "请上午五号吴佳怡到内科二诊室就诊"},
      {"请{号}{姓名}到{诊室}就诊", zeng, NameDisplay::kInnerHidden,
       "请下午一百零五号曾某兰到外科三诊室就诊", "请下午一百零五号 zeng1 某兰到外科三诊室就诊"},
      {"请{号}{姓名}到{诊室}就诊", zeng, NameDisplay::kHidden, "请下午一百零五号到外科三诊室就诊",
       "请下午一百零五号到外科三诊室就诊"},
      {"{医生}医生请{号}", zeng, NameDisplay::kFull, "单明医生请下午一百零五号",
       " shan4 明医生请下午一百零五号"},
      {"{号}{号}{未知}", CallFacts{"12:00:00", "110", "", "", ""}, NameDisplay::kFull,
       "午间一百一十号午间一百一十号{未知}", "午间一百一十号午间一百一十号{未知}"},
      {"", wu, NameDisplay::kFull, "", ""},
  };
  for (const Case& c : cases) {
    CallFacts gbk{c.call.period_time, c.call.number, Utf8ToGbk(c.call.patient),
                  Utf8ToGbk(c.call.room), Utf8ToGbk(c.call.doctor)};
    const SpokenCall said = SayCall(Utf8ToGbk(c.template_text), gbk, c.names);
    EXPECT_EQ(U(said.text), c.text) << c.template_text;
    EXPECT_EQ(U(said.reading), c.reading) << c.template_text;
  }
  EXPECT_EQ(U(DefaultCallTemplate()), "请{号}{姓名}到{诊室}就诊");
}

TEST(SayCall, BracesInsideGbkCharactersAreNoPlaceholder) {
  // 亄 is 81 7B in GBK: its trail byte is '{'. Followed by the bytes of "号}" it must not be
  // taken for the placeholder.
  const std::string gbk = Utf8ToGbk("亄");
  ASSERT_EQ(gbk, "\x81\x7b");
  // The bytes are now 81 7B, then 号 and }, so a search byte by byte would find {号} starting at the
  // trail byte.
  const std::string template_text = gbk + Utf8ToGbk("号}");
  const SpokenCall said =
      SayCall(template_text, CallFacts{"08:00:00", "1", "", "", ""}, NameDisplay::kFull);
  EXPECT_EQ(said.text, template_text);
}

}  // namespace
}  // namespace triage
