#pragma once
// Byte-level text rules shared by every layer: trimming, ASCII upper-casing and GBK byte length.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace triage {

// Removes leading and trailing bytes with codes 0 to 32 (blanks and control characters, NUL
// included). Bytes of double-byte characters are never touched (their lead byte is >= 0x81).
std::string Trim(std::string_view text);

// Changes 'a' … 'z' to 'A' … 'Z'; every other byte, trail bytes of GBK characters included,
// stays as it is.
std::string UpperAscii(std::string_view text);

// Length in bytes of a GBK text (a Chinese character counts 2).
inline std::size_t GbkLength(std::string_view text) {
  return text.size();
}

// Splits at every occurrence of `separator`; an empty text gives one empty item.
std::vector<std::string> Split(std::string_view text, char separator);

}  // namespace triage
