// The sha256 unit: the FIPS 180-4 examples, the lengths around the last block's completion,
// HMAC (RFC 4231) and PBKDF2 vectors, and OpenSSL as a second opinion on random texts.

#include "crypto/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>

namespace triage {
namespace {

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // The cast to unsigned comes before the shift, since a byte such as 0xBA may be a negative
    // char and would index before the table. As unsigned it gives 11 and 10, printed as "ba".
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

std::string Hex(const Sha256Digest& digest) {
  // The view borrows the digest's bytes only for the duration of the call, so nothing outlives the
  // argument.
  return Hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

TEST(Sha256Test, KnownDigests) {
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure prints the length and not the text, as one case is a million characters long.
  for (const auto& c : cases) EXPECT_EQ(Hex(Sha256(c.text)), c.hex) << c.text.size();
}

TEST(Sha256Test, AgreesWithOpenSslAroundTheBlockEndsAndOnRandomTexts) {
  std::mt19937 random(19);
  // Running through each length from 0 to 299 meets the padding edges at 55/56, 119/120, 183/184
  // and 247/248 without naming them.
  for (std::size_t size = 0; size < 300; ++size) {
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random() & 0xFF);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The same buffer and length serve the HMAC call below, so this digest has to be compared
    // before that call overwrites it.
    ASSERT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(Hex(Sha256(text)), Hex(std::string_view(reinterpret_cast<char*>(digest), length)))
        << size;
    // HMAC with keys shorter than, as long as and longer than a block.
    const std::string key = text.substr(0, size % 130);
    ASSERT_NE(
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length),
        nullptr);
    EXPECT_EQ(Hex(HmacSha256(key, text)),
              Hex(std::string_view(reinterpret_cast<char*>(digest), length)))
        << size;
  }
}

TEST(Sha256Test, HmacAndPbkdf2Vectors) {
  // RFC 4231 test cases 1 and 6 (a key longer than a block).
  EXPECT_EQ(Hex(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // At 131 bytes the key exceeds the 64-byte block, so HMAC replaces it by its 32-byte SHA-256
  // digest before padding.
  EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'),
                           "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  const struct {
    const char* password;
    const char* salt;
    int iterations;
    std::size_t length;
    const char* hex;
  } cases[] = {
      {"password", "salt", 1, 32,
       "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 2, 32,
       "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {"password", "salt", 4096, 32,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
  };
  for (const auto& c : cases) {
    // A length of 32 is exactly one HMAC output, so these cases test the iteration count alone: 1
    // has no chaining, 2 has the first chained round.
    EXPECT_EQ(Hex(Pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length)), c.hex)
        << c.iterations;
  }
  // More than one block, against OpenSSL.
  unsigned char out[80];
  // The 80 bytes asked for take three PBKDF2 blocks, 32 + 32 + 16, the last one cut short. The
  // lengths 9 and 5 are passed explicitly because both texts contain a zero byte.
  ASSERT_EQ(PKCS5_PBKDF2_HMAC("pass\0word", 9, reinterpret_cast<const unsigned char*>("sa\0lt"), 5,
                              1000, EVP_sha256(), sizeof out, out),
            1);
  // Without the explicit lengths the views would end at the zero byte and derive from "pass" and
  // "sa".
  EXPECT_EQ(Hex(Pbkdf2HmacSha256(std::string_view("pass\0word", 9), std::string_view("sa\0lt", 5),
                                 1000, sizeof out)),
            Hex(std::string_view(reinterpret_cast<char*>(out), sizeof out)));
}

TEST(Sha256Test, ConstantTimeEqualComparesWholeTexts) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual(std::string_view("a\0b", 3), std::string_view("a\0b", 3)));
  // The texts differ only after the zero byte, so a comparison that stops there as C strings do
  // would call them equal.
  EXPECT_FALSE(ConstantTimeEqual(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
  // A common prefix is not enough: texts of different lengths are unequal. These checks cover
  // results, not running time.
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
  EXPECT_FALSE(ConstantTimeEqual("xbc", "abc"));
}

}  // namespace
}  // namespace triage
