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

}  // namespace triage

// GBK("请进") is the GBK form of a UTF-8 source literal, converted once per call site on first
// use and kept for the life of the process. The result is a const std::string&.
#define GBK(utf8_literal)                                                   \
  ([]() -> const std::string& {                                             \
    static const std::string converted = ::triage::Utf8ToGbk(utf8_literal); \
    return converted;                                                       \
  }())
