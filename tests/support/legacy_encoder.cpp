// A writer of the legacy credential format for tests: scramble, Base64, inverse regrouping.

#include "tests/support/legacy_encoder.h"

#include <cstdint>

namespace triage::test {

// Builds a stored credential from a plain secret: key bytes are added, the sum goes through
// Base64Encode, and the characters are then moved within groups. The settings must be the ones the
// reader uses, or the round trip fails.
std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      bits = bits << 8 | (i < n ? static_cast<std::uint8_t>(bytes[at + i]) : 0u);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // n input bytes give n + 1 characters: "M" becomes "TQ==".
      out.push_back(i <= n ? kAlphabet[(bits >> (18 - 6 * i)) & 0x3F] : '=');
    }
  }
  return out;
}

std::string EncodeLegacyCredential(std::string_view secret, const DeploySettings& settings) {
  std::string key = settings.LegacyCredentialKey;
  // Cuts or zero-pads the key to eight bytes, so cycle digits '1' to '8' stay inside it.
  key.resize(8, '\0');
  const std::string& cycle = settings.LegacyKeyCycle;
  std::string scrambled(secret);
  for (std::size_t j = 0; j < scrambled.size(); ++j) {
    // The sum wraps at 256: 200 + 100 is stored as 44.
    scrambled[j] = static_cast<char>(static_cast<std::uint8_t>(scrambled[j]) +
                                     static_cast<std::uint8_t>(key[cycle[j % cycle.size()] - '1']));
  }

  const std::string plain = Base64Encode(scrambled);
  std::string text = plain;
  std::size_t at = 0;
  const auto place = [&](const std::string& order) {
    for (std::size_t i = 0; i < order.size(); ++i) text[at + (order[i] - '1')] = plain[at + i];
    at += order.size();
  };
  while (plain.size() - at >= 5) place(settings.LegacyOrder5);
  // Twelve characters split into 5 + 5 + 2; a rest of one or two stays as copied.
  if (plain.size() - at == 4) place(settings.LegacyOrder4);
  if (plain.size() - at == 3) place(settings.LegacyOrder3);
  return text;
}

}  // namespace triage::test
