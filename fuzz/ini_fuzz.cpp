// Fuzz target: the INI reader over arbitrary bytes, read back through every key it holds.

#include <cstdint>
#include <string_view>

#include "base/ini.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  triage::IniFile ini(bytes);
  // Ask for the names the input itself mentions, so the lookups reach real entries.
  for (const std::string& line : triage::Split(bytes, '\n')) {
    std::string_view text = line;
    std::size_t equals = text.find('=');
    std::string key(text.substr(0, equals == std::string_view::npos ? text.size() : equals));
    std::string value = ini.ReadString("FZ", key, "default");
    if (value.size() > 2047) __builtin_trap();
    ini.HasKey(key, key);
  }
  return 0;
}
