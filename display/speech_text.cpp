// What a call says: Chinese number words, masked names, surname readings and the YYMB
// template.

#include "display/speech_text.h"

#include <array>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"
#include "display/display_rules.h"

namespace triage {

namespace {

constexpr std::array<const char*, 10> kDigitWords = {"零", "一", "二", "三", "四",
                                                     "五", "六", "七", "八", "九"};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The words (UTF-8) of one four-digit group 1 … 9999. `highest`: no group stands before it,
// so 10 … 19 begin with 十 alone (十二, but 一百一十 and 十万零一十 keep theirs as said).
std::string GroupWords(int value, bool highest) {
  static constexpr std::array<const char*, 4> kUnits = {"", "十", "百", "千"};
  static constexpr std::array<int, 4> kPowers = {1, 10, 100, 1000};
  std::string words;
  bool zero_between = false;
  for (int position = 3; position >= 0; --position) {
    const int digit = value / kPowers[position] % 10;
    if (digit == 0) {
      // Zeros are said once, and only between two digits that are not zero.
      if (!words.empty()) zero_between = true;
      continue;
    }
    if (zero_between) words += kDigitWords[0];
    zero_between = false;
    const bool bare_ten = highest && words.empty() && position == 1 && digit == 1;
    if (!bare_ten) words += kDigitWords[digit];
    words += kUnits[position];
  }
  return words;
}

// The surnames whose reading as a name differs from the character's common reading, or that
// the speech engine reads wrongly; compound surnames first, so that 单于 is not read as 单.
constexpr SurnameReading kSurnames[] = {
    {"尉迟", "yu4 chi2"},  {"万俟", "mo4 qi2"},   {"长孙", "zhang3 sun1"}, {"单于", "chan2 yu2"},
    {"令狐", "ling2 hu2"}, {"澹台", "tan2 tai2"}, {"曾", "zeng1"},         {"单", "shan4"},
    {"解", "xie4"},        {"仇", "qiu2"},        {"区", "ou1"},           {"查", "zha1"},
    {"朴", "piao2"},       {"乐", "yue4"},        {"重", "chong2"},        {"盖", "ge3"},
    {"缪", "miao4"},       {"华", "hua4"},        {"任", "ren2"},          {"纪", "ji3"},
    {"覃", "qin2"},        {"翟", "zhai2"},       {"召", "shao4"},         {"员", "yun4"},
    {"繁", "po2"},         {"宓", "fu2"},         {"秘", "bi4"},           {"种", "chong2"},
};

// Whether the GBK `text` holds `placeholder` (GBK) at byte `at`, a character boundary.
bool HoldsAt(const std::string& text, std::size_t at, const std::string& placeholder) {
  return text.compare(at, placeholder.size(), placeholder) == 0;
}

}  // namespace

std::string NumberWords(std::string_view digits) {
  if (digits.empty()) throw Error("NumberWords: no digits");
  for (char c : digits) {
    if (!IsDigit(c)) throw Error("NumberWords: '" + std::string(digits) + "' is no number");
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return GBK("零");
  const std::string_view significant = digits.substr(first);
  if (significant.size() > 16) throw Error("NumberWords: more than sixteen digits");

  // Groups of four digits from the lowest: 个, 万, 亿, 万亿.
  static constexpr std::array<const char*, 4> kGroupUnits = {"", "万", "亿", "万亿"};
  std::vector<int> groups;
  for (std::size_t end = significant.size(); end > 0;) {
    const std::size_t begin = end >= 4 ? end - 4 : 0;
    groups.push_back(std::stoi(std::string(significant.substr(begin, end - begin))));
    end = begin;
  }
  std::string words;
  bool zero_between = false;
  for (std::size_t i = groups.size(); i-- > 0;) {
    const int group = groups[i];
    if (group == 0) {
      if (!words.empty()) zero_between = true;
      continue;
    }
    const bool highest = words.empty();
    // A group after a higher one that does not fill its thousands is read after a 零:
    // 一万零五, 一亿零五十.
    if (!highest && (zero_between || group < 1000)) words += kDigitWords[0];
    zero_between = false;
    words += GroupWords(group, highest);
    // 万亿 before a 亿 group of its own is said as 万 alone: 一万二千亿.
    words += i == 3 && groups[2] != 0 ? "万" : kGroupUnits[i];
  }
  return Utf8ToGbk(words);
}

std::string DigitsAsWords(const std::string& text) {
  std::string said;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!IsDigit(text[at])) {
      const std::size_t length = GbkCharacterLength(text, at);
      said.append(text, at, length);
      at += length;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end])) ++end;
    const std::string_view run(text.data() + at, end - at);
    const std::size_t first = run.find_first_not_of('0');
    if (first == std::string_view::npos || run.size() - first <= 16) {
      said += NumberWords(run);
    } else {
      // Too long to be a number anyone says: digit by digit.
      for (char c : run) said += Utf8ToGbk(kDigitWords[c - '0']);
    }
    at = end;
  }
  return said;
}

std::string SpokenPatientName(const std::string& name, NameDisplay display) {
  return ShownPatientName(name, display, GBK("某"));
}

std::span<const SurnameReading> SurnameReadings() {
  return kSurnames;
}

std::string WithSurnameReading(const std::string& text) {
  for (const SurnameReading& row : kSurnames) {
    const std::string surname = Utf8ToGbk(row.surname);
    if (text.compare(0, surname.size(), surname) == 0) {
      return " " + std::string(row.pinyin) + " " + text.substr(surname.size());
    }
  }
  return text;
}

std::string DefaultCallTemplate() {
  return GBK("请{号}{姓名}到{诊室}就诊");
}

SpokenCall SayCall(const std::string& template_text, const CallFacts& call, NameDisplay names) {
  const std::string number = PeriodName(call.period_time) + DigitsAsWords(call.number) + GBK("号");
  const std::string name = SpokenPatientName(call.patient, names);
  const std::string room = DigitsAsWords(call.room);
  struct Field {
    std::string placeholder;
    const std::string& text;
    const std::string& reading;
  };
  const std::string name_reading = WithSurnameReading(name);
  const std::string doctor_reading = WithSurnameReading(call.doctor);
  const Field fields[] = {{GBK("{号}"), number, number},
                          {GBK("{姓名}"), name, name_reading},
                          {GBK("{诊室}"), room, room},
                          {GBK("{医生}"), call.doctor, doctor_reading}};
  SpokenCall said;
  std::size_t at = 0;
  // Character by character: '{' is also a trail byte of some GBK characters.
  while (at < template_text.size()) {
    const Field* found = nullptr;
    for (const Field& field : fields) {
      if (HoldsAt(template_text, at, field.placeholder)) found = &field;
    }
    if (found) {
      said.text += found->text;
      said.reading += found->reading;
      at += found->placeholder.size();
      continue;
    }
    const std::size_t length = GbkCharacterLength(template_text, at);
    said.text.append(template_text, at, length);
    said.reading.append(template_text, at, length);
    at += length;
  }
  return said;
}

}  // namespace triage
