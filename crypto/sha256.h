#pragma once
// sha256: the SHA-256 digest of FIPS 180-4, HMAC-SHA-256 (RFC 2104) and PBKDF2 with
// HMAC-SHA-256 (RFC 8018), over byte texts. Pure functions: no state is shared.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace triage {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of all bytes of `bytes`.
Sha256Digest Sha256(std::string_view bytes);

// The HMAC-SHA-256 of `message` under `key` (a key longer than 64 bytes is hashed first).
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

// `length` bytes derived from `password` and `salt` by PBKDF2 with HMAC-SHA-256 in
// `iterations` rounds (at least 1; 0 is taken as 1). `length` may exceed one digest.
std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int iterations,
                             std::size_t length);

// Whether the two byte texts are equal, in a time that depends only on their lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace triage
