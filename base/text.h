#pragma once
// Byte-level text rules shared by every layer: trimming, ASCII case, hexadecimal digits and GBK
// byte length.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace triage {

// Removes leading and trailing bytes with codes 0 to 32 (blanks and control characters, NUL
// included). Bytes of double-byte characters are never touched (their lead byte is >= 0x81).
std::string Trim(std::string_view text);

// Changes every byte 'a' … 'z' to 'A' … 'Z', wherever it stands; every other byte stays as it is.
// A GBK trail byte is a letter byte in some characters (癮 is B0 61) and is then changed like
// any other: the text is treated as bytes, not as characters. Upper-casing serves names and
// hexadecimal digits, which are ASCII.
std::string UpperAscii(std::string_view text);

// Whether `a` and `b` are equal when the bytes 'a' … 'z' count as 'A' … 'Z' (byte-wise, as
// UpperAscii compares them).
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The value 0 … 15 of a hexadecimal digit of either case; -1 for any other byte.
int HexDigitValue(char c);

// Length in bytes (1 or 2) of the GBK character at byte `at` (below text.size()): 2 for a lead
// byte 0x81 … 0xFE with a byte after it, else 1. Stepping by it never cuts a character in half.
inline std::size_t GbkCharacterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  return lead >= 0x81 && lead <= 0xFE && at + 1 < text.size() ? 2 : 1;
}

// Length in bytes of a GBK text (a Chinese character counts 2).
inline std::size_t GbkLength(std::string_view text) {
  return text.size();
}

// Splits at every occurrence of `separator`; an empty text gives one empty item.
std::vector<std::string> Split(std::string_view text, char separator);

}  // namespace triage
