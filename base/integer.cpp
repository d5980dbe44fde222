// Integer conversion of settings texts: decimal within the 32-bit range, or a hexadecimal
// prefix and one to eight digits taken as a 32-bit pattern.

#include "base/integer.h"

#include <string>

#include "base/error.h"
#include "base/text.h"

namespace triage {

// StrToInt only wraps TryStrToInt and turns an empty result into an Error, so both accept the same
// texts. The parser skips leading spaces, tries the hexadecimal prefixes first and otherwise reads
// signed decimal.
int32_t StrToInt(std::string_view text) {
  if (std::optional<int32_t> value = TryStrToInt(text)) return *value;
  throw Error("'" + std::string(text) + "' is not a valid integer value");
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view rest = text.substr(i);

  std::size_t prefix = 0;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }
  if (prefix > 0) {
    std::string_view digits = rest.substr(prefix);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    uint32_t pattern = 0;
    for (char c : digits) {
      int d = HexDigitValue(c);
      if (d < 0) return std::nullopt;
      // Eight digits at four bits each just fill the pattern, so "$80000000" becomes -2147483648.
      pattern = pattern << 4 | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(pattern);
  }

  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing on long texts. 2147483648
    // itself must pass, since a minus sign may still make it valid.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  // Without a minus sign, 2147483648 is rejected here.
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace triage
