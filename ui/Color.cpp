// Colour names, colour texts and the Windows default system colours.

#include "ui/Color.h"

#include <array>
#include <cstdio>

#include "base/integer.h"
#include "base/text.h"

namespace triage::ui {
namespace {

struct NamedColor {
  std::string_view name;
  Color value;
};

constexpr std::array<NamedColor, 17> kColorNames = {{
    {"clBlack", kClBlack},
    {"clMaroon", kClMaroon},
    {"clGreen", kClGreen},
    {"clOlive", kClOlive},
    {"clNavy", kClNavy},
    {"clPurple", kClPurple},
    {"clTeal", kClTeal},
    {"clGray", kClGray},
    {"clSilver", kClSilver},
    {"clRed", kClRed},
    {"clLime", kClLime},
    {"clYellow", kClYellow},
    {"clBlue", kClBlue},
    {"clFuchsia", kClFuchsia},
    {"clAqua", kClAqua},
    {"clWhite", kClWhite},
    {"clNone", kClNone},
}};

// In index order: the name at position i stands for system colour i.
constexpr std::array<std::string_view, kSystemColorCount> kSystemColorNames = {
    "clScrollBar",    "clBackground",  "clActiveCaption", "clInactiveCaption",
    "clMenu",         "clWindow",      "clWindowFrame",   "clMenuText",
    "clWindowText",   "clCaptionText", "clActiveBorder",  "clInactiveBorder",
    "clAppWorkSpace", "clHighlight",   "clHighlightText", "clBtnFace",
    "clBtnShadow",    "clGrayText",    "clBtnText",       "clInactiveCaptionText",
    "clBtnHighlight", "cl3DDkShadow",  "cl3DLight",       "clInfoText",
    "clInfoBk",
};

// The classic Windows defaults, index order.
constexpr std::array<Rgb, kSystemColorCount> kDefaultSystemRgb = {{
    {212, 208, 200}, {58, 110, 165},  {10, 36, 106},   {128, 128, 128}, {212, 208, 200},
    {255, 255, 255}, {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {255, 255, 255},
    {212, 208, 200}, {212, 208, 200}, {128, 128, 128}, {10, 36, 106},   {255, 255, 255},
    {212, 208, 200}, {128, 128, 128}, {128, 128, 128}, {0, 0, 0},       {212, 208, 200},
    {255, 255, 255}, {64, 64, 64},    {212, 208, 200}, {0, 0, 0},       {255, 255, 225},
}};

}  // namespace

Color ParseColor(std::string_view text) {
  for (const NamedColor& named : kColorNames) {
    if (EqualsIgnoringAsciiCase(text, named.name)) return named.value;
  }
  for (int i = 0; i < kSystemColorCount; ++i) {
    if (EqualsIgnoringAsciiCase(text, kSystemColorNames[i])) return SystemColor(i);
  }
  return StrToInt(text);
}

std::string ColorToText(Color color) {
  char text[16];
  std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(color));
  return text;
}

Rgb PlainRgb(Color color) {
  if (color == kClNone) return {255, 255, 255};
  auto bits = static_cast<uint32_t>(color);
  return {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>((bits >> 8) & 0xFF),
          static_cast<uint8_t>((bits >> 16) & 0xFF)};
}

Rgb DefaultSystemRgb(int index) {
  if (index < 0 || index >= kSystemColorCount) return {};
  return kDefaultSystemRgb[index];
}

}  // namespace triage::ui
