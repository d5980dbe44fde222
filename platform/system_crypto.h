#pragma once
// The operating system's cryptography for the embedded HIS's accounts: random bytes and
// PBKDF2-HMAC-SHA256 (on POSIX the kernel's getrandom and libgcrypt, which Qt's dependencies map
// into the display anyway; CNG's bcrypt on Windows).

#include <cstddef>
#include <string>
#include <string_view>

namespace triage::platform {

// Fills `out` with `size` bytes from the system's cryptographic random source. False (and `out`
// unspecified) when the source fails.
bool RandomBytes(void* out, std::size_t size);

// PBKDF2 with HMAC-SHA256 over `password` and `salt`, `iterations` rounds (at least 1), giving
// `length` bytes; the empty text when the system cannot compute it (on POSIX also for an empty
// salt, which libgcrypt does not take). Safe to call from several threads. On POSIX raises
// triage::Error, saying so, when the libgcrypt loaded is older than the hash needs.
std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int iterations,
                             std::size_t length);

// Compares two byte texts in time that depends only on their length.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace triage::platform
