// Fuzz target: colour texts either parse to a value whose text form parses back to it, or fail
// with the integer conversion's error.

#include <cstdint>
#include <string>

#include "base/error.h"
#include "ui/Color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    triage::ui::Color color = triage::ui::ParseColor(text);
    if (triage::ui::ParseColor(triage::ui::ColorToText(color)) != color) __builtin_trap();
    triage::ui::PlainRgb(color);
  } catch (const triage::Error&) {
  }
  return 0;
}
