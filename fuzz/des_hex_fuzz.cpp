// Fuzz target: deciphering arbitrary hexadecimal texts under arbitrary keys; what deciphers and
// holds no trailing NUL must encipher back to the same blocks.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "crypto/Des.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // First byte: key length (0 … 15); then the key; the rest is the hexadecimal text.
  std::size_t key_length = size ? static_cast<unsigned char>(bytes[0]) % 16 : 0;
  std::string_view rest = bytes.substr(size ? 1 : 0);
  std::string_view key = rest.substr(0, std::min(key_length, rest.size()));
  std::string_view hex = rest.substr(key.size());
  try {
    std::string plain = triage::DesDecryptHexString(hex, key);
    if (!plain.empty() && plain.size() % 8 != 0) {
      // Trailing NUL bytes were removed; re-enciphering gives the same cipher as the input's
      // complete blocks when the removed bytes were the last block's fill.
      std::string again = triage::DesEncryptHexString(plain, key);
      std::string expected = triage::UpperAscii(hex.substr(0, again.size()));
      if (again != expected) __builtin_trap();
    }
  } catch (const triage::Error& e) {
    if (e.Message() != "Error: not a Hex String" &&
        e.Message() != "Error: the last char is NULL char.") {
      __builtin_trap();
    }
  }
  return 0;
}
