#pragma once
// Independent references for the DES and MD5 tests: OpenSSL's libcrypto on POSIX, libgcrypt on
// Windows. Neither shares code with crypto/.

#include <string>
#include <string_view>

namespace triage::test {

// One DES-ECB block: `block` (8 bytes) under `key` (8 bytes, parity bits ignored, weak keys
// allowed), encrypted or decrypted. Raises std::runtime_error when the library refuses.
std::string ReferenceDesBlock(std::string_view key, std::string_view block, bool encrypt);

// The 16 bytes of the MD5 digest of `text`.
std::string ReferenceMd5(std::string_view text);

}  // namespace triage::test
