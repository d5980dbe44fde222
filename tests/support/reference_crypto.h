#pragma once
// Independent references for the DES, MD5 and PBKDF2 tests: OpenSSL's libcrypto on POSIX, libgcrypt
// on Windows. Neither shares code with crypto/.

#include <cstddef>
#include <string>
#include <string_view>

namespace triage::test {

// One DES-ECB block: `block` (8 bytes) under `key` (8 bytes, parity bits ignored, weak keys
// allowed), encrypted or decrypted. Raises std::runtime_error when the library refuses.
std::string ReferenceDesBlock(std::string_view key, std::string_view block, bool encrypt);

// The 16 bytes of the MD5 digest of `text`.
std::string ReferenceMd5(std::string_view text);

// PBKDF2-HMAC-SHA256 of `password` and `salt` over `iterations` rounds, `length` bytes, from the
// library linked here (not loaded the way platform/system_crypto.cpp loads it). Raises
// std::runtime_error when the library refuses.
std::string ReferencePbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                      int iterations, std::size_t length);

}  // namespace triage::test
