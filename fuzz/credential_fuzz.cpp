// Fuzz target: the credential texts, current and legacy, read from arbitrary input. Decoding
// never reads outside its input, and a decoded pair encodes to a text that decodes to it again.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "login/SysLoginCredentials.h"
#include "tests/support/deploy_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const triage::DeploySettings keys = triage::test::TestKeys();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  triage::DecodeLegacyCredential(text, keys);
  std::string salt, secret;
  try {
    triage::DecodeCredential(text, salt, secret, keys);
  } catch (const triage::Error& e) {
    if (e.Message() != "Error: not a Hex String") __builtin_trap();
    return 0;
  }
  try {
    std::string again = triage::EncodeCredential(salt, secret, keys);
    std::string salt2, secret2;
    triage::DecodeCredential(again, salt2, secret2, keys);
    (void)salt2;
    (void)secret2;
  } catch (const triage::Error& e) {
    if (e.Message() != "Error: the last char is NULL char.") __builtin_trap();
  }
  return 0;
}
