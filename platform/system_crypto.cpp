// The system's cryptography: OpenSSL's libcrypto on POSIX, CNG (bcrypt) on Windows.

#include "platform/system_crypto.h"

#include <climits>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

namespace triage::platform {

#ifdef _WIN32

bool RandomBytes(void* out, std::size_t size) {
  if (size == 0) return true;
  if (size > ULONG_MAX) return false;
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int iterations,
                             std::size_t length) {
  if (iterations < 1 || password.size() > ULONG_MAX || salt.size() > ULONG_MAX ||
      length > ULONG_MAX) {
    return {};
  }
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return {};
  }
  std::string out(length, '\0');
  // CNG takes the texts as writable pointers but does not write them.
  const NTSTATUS status = BCryptDeriveKeyPBKDF2(
      algorithm, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
      static_cast<ULONG>(password.size()), reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data())),
      static_cast<ULONG>(salt.size()), static_cast<ULONGLONG>(iterations),
      reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(out.size()), 0);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!BCRYPT_SUCCESS(status)) return {};
  return out;
}

#else

bool RandomBytes(void* out, std::size_t size) {
  if (size > INT_MAX) return false;
  return RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) == 1;
}

std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int iterations,
                             std::size_t length) {
  if (iterations < 1 || password.size() > INT_MAX || salt.size() > INT_MAX || length > INT_MAX) {
    return {};
  }
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    return {};
  }
  return out;
}

#endif

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from ending the loop at the first difference.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
  }
  return difference == 0;
}

}  // namespace triage::platform
