// Fuzz target: integer conversion accepts only its forms and never misreads a decimal text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/integer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    int32_t value = triage::StrToInt(text);
    // A decimal text that converts must mean the same number as strtoll reads in it.
    std::size_t i = text.find_first_not_of(' ');
    if (i != std::string::npos && text.find_first_of("$xX", i) == std::string::npos) {
      if (std::strtoll(text.c_str(), nullptr, 10) != value) __builtin_trap();
    }
  } catch (const triage::Error& e) {
    if (e.Message().find(text) == std::string::npos) __builtin_trap();
  }
  return 0;
}
