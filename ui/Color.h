#pragma once
// Colours: the 32-bit $00BBGGRR values of the settings file, their texts (colour names and
// integers), and their resolution to red, green and blue for drawing.

#include <cstdint>
#include <string>
#include <string_view>

namespace triage::ui {

// A colour value: lowest byte red, then green, then blue ($00BBGGRR). When the top bit is set
// the value names a system colour: its lowest byte is the system colour's index (0 … 24).
using Color = int32_t;

inline constexpr Color kClBlack = 0x000000;
inline constexpr Color kClMaroon = 0x000080;
inline constexpr Color kClGreen = 0x008000;
inline constexpr Color kClOlive = 0x008080;
inline constexpr Color kClNavy = 0x800000;
inline constexpr Color kClPurple = 0x800080;
inline constexpr Color kClTeal = 0x808000;
inline constexpr Color kClGray = 0x808080;
inline constexpr Color kClSilver = 0xC0C0C0;
inline constexpr Color kClRed = 0x0000FF;
inline constexpr Color kClLime = 0x00FF00;
inline constexpr Color kClYellow = 0x00FFFF;
inline constexpr Color kClBlue = 0xFF0000;
inline constexpr Color kClFuchsia = 0xFF00FF;
inline constexpr Color kClAqua = 0xFFFF00;
inline constexpr Color kClWhite = 0xFFFFFF;
inline constexpr Color kClNone = 0x1FFFFFFF;

// System colours: the top bit plus the index.
inline constexpr Color kSystemColorFlag = static_cast<Color>(0x80000000u);
inline constexpr Color SystemColor(int index) {
  return kSystemColorFlag | (index & 0xFF);
}
inline constexpr bool IsSystemColor(Color color) {
  return color < 0;
}
inline constexpr Color kClWindow = SystemColor(5);
inline constexpr Color kClWindowText = SystemColor(8);
inline constexpr Color kClBtnFace = SystemColor(15);
inline constexpr int kSystemColorCount = 25;

// The colour of a text: when `text` equals, ignoring ASCII case, one of the 17 colour names
// ("clBlack" … "clNone") or the 25 system colour names ("clScrollBar" … "clInfoBk"), that
// name's value; otherwise the text converted by StrToInt (decimal or "$"/"0x" hexadecimal).
// A text that is neither raises triage::Error with StrToInt's message (the caller adds what it
// was reading).
Color ParseColor(std::string_view text);

// "$00BBGGRR": "$" and the value as eight upper-case hexadecimal digits ("$0099CC00",
// "$80000005" for clWindow).
std::string ColorToText(Color color);

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Red, green and blue of a plain (non-system) value: its three low bytes. clNone gives white.
Rgb PlainRgb(Color color);

// The Windows default of system colour `index` (0 … 24); black for any other index. The
// headless backend draws with these; the qt backend uses the platform palette where it has a
// counterpart.
Rgb DefaultSystemRgb(int index);

}  // namespace triage::ui
