#pragma once
// Integer conversion of settings texts, with exactly the forms the settings file allows.

#include <cstdint>
#include <optional>
#include <string_view>

namespace triage {

// Converts `text` to a 32-bit signed integer. Valid forms: optional leading blanks, then either
// an optional sign and decimal digits within the 32-bit signed range, or a prefix "$", "x", "X",
// "0x" or "0X" followed by one to eight hexadecimal digits taken as a 32-bit pattern
// ("$FFFFFFFF" is -1). Anything else, the empty text included, raises Error with the message
// "'TEXT' is not a valid integer value", TEXT being the text as given.
int32_t StrToInt(std::string_view text);

// The value of `text` in the forms StrToInt accepts; nothing for any other text.
std::optional<int32_t> TryStrToInt(std::string_view text);

}  // namespace triage
