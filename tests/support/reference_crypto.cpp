// DES, MD5 and PBKDF2 references from a library of the system: OpenSSL or libgcrypt.

#include "tests/support/reference_crypto.h"

#include <stdexcept>

#ifdef _WIN32
#include <gcrypt.h>
#else
#include <openssl/des.h>
#include <openssl/evp.h>
#endif

namespace triage::test {

#ifdef _WIN32

// Computes DES blocks, MD5 digests and PBKDF2 keys with a system library, so that tests have
// results to compare with which come from other code. Two sets of the same three functions stand
// here, and the preprocessor picks one: libgcrypt on Windows, OpenSSL elsewhere. They share no
// state beyond the library's own set-up, so they can be called in any order. Library failures end
// in std::runtime_error, and DES inputs that are not 8 bytes long in std::invalid_argument.
std::string ReferenceDesBlock(std::string_view key, std::string_view block, bool encrypt) {
  if (key.size() != 8 || block.size() != 8) throw std::invalid_argument("DES takes 8 bytes");
  // gcry_check_version also initialises libgcrypt, which must happen before other calls; the
  // static runs it once, on first use.
  static const bool initialised = gcry_check_version(nullptr) != nullptr;
  if (!initialised) throw std::runtime_error("libgcrypt did not start");
  gcry_cipher_hd_t cipher;
  if (gcry_cipher_open(&cipher, GCRY_CIPHER_DES, GCRY_CIPHER_MODE_ECB, 0) != 0) {
    throw std::runtime_error("libgcrypt has no DES");
  }
  // The tests use weak and semi-weak keys on purpose.
  gcry_cipher_ctl(cipher, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
  std::string out(8, '\0');
  gcry_error_t rc = gcry_cipher_setkey(cipher, key.data(), key.size());
  // Even with weak keys allowed, setkey reports GPG_ERR_WEAK_KEY after it has set the key, so this
  // one code counts as success. Another error skips the cipher call.
  if (gcry_err_code(rc) == GPG_ERR_WEAK_KEY) rc = 0;
  if (rc == 0) {
    rc = encrypt ? gcry_cipher_encrypt(cipher, out.data(), 8, block.data(), 8)
                 : gcry_cipher_decrypt(cipher, out.data(), 8, block.data(), 8);
  }
  // Closed before the check below, so the throw does not leak the handle.
  gcry_cipher_close(cipher);
  if (rc != 0) throw std::runtime_error(std::string("libgcrypt DES: ") + gcry_strerror(rc));
  return out;
}

std::string ReferenceMd5(std::string_view text) {
  std::string digest(16, '\0');
  gcry_md_hash_buffer(GCRY_MD_MD5, digest.data(), text.data(), text.size());
  return digest;
}

std::string ReferencePbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                      int iterations, std::size_t length) {
  // A flag of its own, since this function may run before the DES one.
  static const bool initialised = gcry_check_version(nullptr) != nullptr;
  if (!initialised) throw std::runtime_error("libgcrypt did not start");
  std::string out(length, '\0');
  const gcry_error_t rc = gcry_kdf_derive(
      password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.data(), salt.size(),
      static_cast<unsigned long>(iterations), out.size(), out.data());
  if (rc != 0) throw std::runtime_error(std::string("libgcrypt PBKDF2: ") + gcry_strerror(rc));
  return out;
}

#else

// OpenSSL's low-level DES is deprecated in OpenSSL 3 but remains the independent reference.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::string ReferenceDesBlock(std::string_view key, std::string_view block, bool encrypt) {
  if (key.size() != 8 || block.size() != 8) throw std::invalid_argument("DES takes 8 bytes");
  DES_cblock key_block, in, out;
  std::copy(key.begin(), key.end(), key_block);
  std::copy(block.begin(), block.end(), in);
  DES_key_schedule schedule;
  // The unchecked variant tests neither parity nor weak keys; the checking one would refuse keys
  // that the tests use.
  DES_set_key_unchecked(&key_block, &schedule);
  DES_ecb_encrypt(&in, &out, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  // The length is explicit because the block may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(out), 8);
}
#pragma GCC diagnostic pop

std::string ReferenceMd5(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest returns 1 on success; the size test makes sure the string below has exactly 16
  // bytes.
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr) != 1 || size != 16) {
    throw std::runtime_error("OpenSSL gave no MD5");
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string ReferencePbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                      int iterations, std::size_t length) {
  std::string out(length, '\0');
  // Lengths are passed explicitly, so zero bytes in the password or salt count as data.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    throw std::runtime_error("OpenSSL gave no PBKDF2");
  }
  return out;
}

#endif

}  // namespace triage::test
