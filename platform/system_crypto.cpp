// The system's cryptography: the kernel's random source and OpenSSL's libcrypto (loaded at the
// first hash) on POSIX, CNG (bcrypt) on Windows.

#include "platform/system_crypto.h"

#include <climits>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#else
#include <dlfcn.h>
#include <openssl/evp.h>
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

// The two entry points of libcrypto the hash needs. The library is opened at the first hash
// rather than linked: its 3.5 MB would stay resident in every display, and only the embedded
// HIS's accounts need it. The declarations of OpenSSL's header give the types; nothing of it is
// linked.
struct Libcrypto {
  decltype(&PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
};

Libcrypto OpenLibcrypto() {
  constexpr const char* kName = "libcrypto.so.3";
  // Never closed: libcrypto keeps itself loaded anyway, and the hash may be asked again.
  void* library = dlopen(kName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    throw Error(std::string("the account hash needs OpenSSL's ") + kName +
                " (package libssl3), which cannot be loaded: " + (why ? why : "unknown reason"));
  }
  Libcrypto lib;
  lib.pbkdf2 = reinterpret_cast<decltype(lib.pbkdf2)>(dlsym(library, "PKCS5_PBKDF2_HMAC"));
  lib.sha256 = reinterpret_cast<decltype(lib.sha256)>(dlsym(library, "EVP_sha256"));
  if (!lib.pbkdf2 || !lib.sha256) {
    throw Error(std::string(kName) + " has no PKCS5_PBKDF2_HMAC or EVP_sha256");
  }
  return lib;
}

const Libcrypto& LoadedLibcrypto() {
  // A load that raised is tried again at the next hash.
  static const Libcrypto lib = OpenLibcrypto();
  return lib;
}

}  // namespace

std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int iterations,
                             std::size_t length) {
  if (iterations < 1 || password.size() > INT_MAX || salt.size() > INT_MAX || length > INT_MAX) {
    return {};
  }
  const Libcrypto& lib = LoadedLibcrypto();
  std::string out(length, '\0');
  if (lib.pbkdf2(password.data(), static_cast<int>(password.size()),
                 reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                 iterations, lib.sha256(), static_cast<int>(out.size()),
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
