#pragma once
// What a call says: numbers as Chinese words, the patient's name masked by XMXS with 某, the
// polyphonic surnames with their reading for the speech engine, and the YYMB template filled.

#include <span>
#include <string>
#include <string_view>

#include "display/FzSettings.h"

namespace triage {

// The Chinese words (GBK) of the decimal digits `digits` (ASCII, at least one), leading zeros
// dropped: "05" 五, "12" 十二, "105" 一百零五, "110" 一百一十, "0" 零. Up to sixteen significant
// digits (万 and 亿 groups); Error for more or for a byte that is no digit.
std::string NumberWords(std::string_view digits);

// `text` (GBK) with every run of ASCII digits read as a number (NumberWords); everything else
// stays as written: "内科2诊室" 内科二诊室, "A012" A十二.
std::string DigitsAsWords(const std::string& text);

// A patient's name (GBK) as it is said: XMXS 0 whole, 1 and 2 with 某 for every character the
// screens hide (王秀兰 → 王某兰, 王某某), 3 nothing.
std::string SpokenPatientName(const std::string& name, NameDisplay display);

// `text` (GBK, the said text of a name) for the speech engine: when it begins with one of the
// polyphonic surnames of the table (the compound ones tried first), that surname becomes its
// reading in tone-numbered pinyin between blanks, which espeak-ng's cmn-latn-pinyin voice
// reads as written ("曾某兰" → " zeng1 某兰"); any other text is returned unchanged.
std::string WithSurnameReading(const std::string& text);

// One row of the surname table: the surname (UTF-8) and its reading.
struct SurnameReading {
  const char* surname;
  const char* pinyin;
};
// The whole table, compound surnames first.
std::span<const SurnameReading> SurnameReadings();

// One call to say, as the call statement gives it (GBK, trimmed).
struct CallFacts {
  std::string period_time;  // HZQSSJ, 'HH:MI:SS': gives the period name
  std::string number;       // the queue number as the screens show it (HZXHMC by the row rule)
  std::string patient;      // BRXM00
  std::string room;         // CKMC00: the room's name
  std::string doctor;       // ZWXM00: the doctor's name
};

// The texts of one announcement (GBK).
struct SpokenCall {
  std::string text;  // what is said, as a person reads it: 请上午五号曾某兰到内科二诊室就诊
  std::string reading;  // the same for the speech engine, surnames as their reading
};

// The default template of YYMB.
std::string DefaultCallTemplate();

// `call` in `template_text` (YYMB): {号} the period name, the number as words and 号 (上午五号);
// {姓名} the name by XMXS; {诊室} the room's name, digits as words; {医生} the doctor's name.
// Any other text, braces included, is said as written.
SpokenCall SayCall(const std::string& template_text, const CallFacts& call, NameDisplay names);

}  // namespace triage
