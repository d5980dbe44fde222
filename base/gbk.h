#pragma once
// GBK (code page 936) text: conversion to and from UTF-8 and UTF-16, and the GBK() literal helper.
// Every text inside the program is a GBK byte string; conversion happens only at the edges.

#include <string>
#include <string_view>

namespace triage {

// GBK -> UTF-8. A byte sequence that is no GBK character becomes U+FFFD; never fails.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 -> GBK. Invalid UTF-8 and characters GBK lacks become '?'; never fails.
std::string Utf8ToGbk(std::string_view utf8);

// GBK -> UTF-16. Invalid sequences become U+FFFD; never fails.
std::u16string GbkToUtf16(std::string_view gbk);

// UTF-16 -> GBK. Unpaired surrogates and characters GBK lacks become '?'; never fails.
std::string Utf16ToGbk(std::u16string_view utf16);

// The length of the strictly well-formed UTF-8 sequence starting at byte `at` of `text` (1 for
// ASCII, 2 to 4 for others); 0 when none starts there: a stray or cut-off byte, an overlong form
// (so GBK's "联通", C1 AA CD A8, is none), a surrogate or a code point beyond U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// Whether all of `text` is strictly well-formed UTF-8 holding at least one sequence of three or
// four bytes, as every Chinese character is in UTF-8: GBK text of Chinese characters is almost
// never that, so such a text was written as UTF-8.
bool IsWideUtf8(std::string_view text);

}  // namespace triage

// GBK("请进") is the GBK form of a UTF-8 source literal, converted once per call site on first
// use and kept for the life of the process. The result is a const std::string&.
#define GBK(utf8_literal)                                                   \
  ([]() -> const std::string& {                                             \
    static const std::string converted = ::triage::Utf8ToGbk(utf8_literal); \
    return converted;                                                       \
  }())
