// The system's cryptography: the kernel's random source and libgcrypt on POSIX, CNG (bcrypt) on
// Windows.

#include "platform/system_crypto.h"

#include <climits>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <gcrypt.h>
#include <sys/random.h>

#include <cerrno>

#include "base/error.h"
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
  auto* next = static_cast<unsigned char*>(out);
  while (size > 0) {
    // Large requests may come back short, and a signal may interrupt the wait for the pool.
    const ssize_t got = getrandom(next, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    next += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

namespace {

// PBKDF2 through gcry_kdf_derive is there since 1.5, and the library makes itself thread-safe
// since 1.6.
constexpr char kMinimumLibgcrypt[] = "1.6.0";

// Starts libgcrypt once for the process and raises when the one loaded is too old. libgcrypt,
// rather than OpenSSL's libcrypto, because Qt's own dependencies (libsystemd) map it into every
// display anyway, whereas libcrypto would add resident pages of its own that stay for the life
// of the process.
void StartLibgcrypt() {
  // A function-local static: the first hash starts the library while any other caller waits.
  static const bool new_enough = [] {
    if (!gcry_check_version(kMinimumLibgcrypt)) return false;
    // Another library of this process may have finished the initialisation already; its
    // settings (secure memory among them) are left as they are. The hash itself never asks for
    // secure memory: libgcrypt uses it only when the password or the output already lies in it.
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    return true;
  }();
  if (!new_enough) {
    const char* loaded = gcry_check_version(nullptr);
    throw Error(std::string("the account hash needs libgcrypt ") + kMinimumLibgcrypt +
                " or newer; this system has " + (loaded ? loaded : "an unknown version"));
  }
}

}  // namespace

std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int iterations,
                             std::size_t length) {
  // libgcrypt takes no empty salt, and in FIPS mode refuses short passwords, salts and few rounds
  // as well: those give the empty text like every other failure.
  if (iterations < 1 || salt.empty() || length == 0) return {};
  StartLibgcrypt();
  std::string out(length, '\0');
  // An empty view may hold no pointer; libgcrypt wants one even for an empty password.
  const char* password_data = password.data() ? password.data() : "";
  if (gcry_kdf_derive(password_data, password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.data(),
                      salt.size(), static_cast<unsigned long>(iterations), out.size(),
                      out.data()) != 0) {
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
