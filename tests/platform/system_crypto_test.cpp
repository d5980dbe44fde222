// The system's cryptography: PBKDF2-HMAC-SHA256 against published vectors and an independent
// library, the first hashes of a process from several threads without OpenSSL, random bytes,
// comparison.

#include "platform/system_crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/reference_crypto.h"

namespace triage::platform {
namespace {

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  return hex;
}

TEST(SystemCrypto, Pbkdf2HmacSha256GivesThePublishedVectors) {
  struct Case {
    std::string password, salt;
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
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
       "89b69d0516f829893c696226650a8687"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length)), c.hex)
        << c.password << " " << c.iterations;
  }
  EXPECT_EQ(Pbkdf2HmacSha256("password", "salt", 0, 32), "");  // no rounds: nothing computed
}

// Lengths around one SHA-256 block and past it, one-byte and NUL-holding texts (libgcrypt, the
// reference on Windows, takes no empty salt).
TEST(SystemCrypto, Pbkdf2HmacSha256EqualsTheLinkedLibrary) {
  const std::string nul_password("\0pass\0", 6);
  struct Case {
    std::string password, salt;
    int iterations;
    std::size_t length;
  } cases[] = {
      {"p", "s", 1, 32},
      {"p", "salt", 3, 1},
      {"password", "S", 2, 31},
      {"password", "s", 1, 33},
      {nul_password, "x\0y", 7, 64},
      {std::string(200, 'p'), "NaCl", 50, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length)),
              Hex(test::ReferencePbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length)))
        << c.password.size() << " " << c.iterations << " " << c.length;
  }
}

#ifndef _WIN32
// An empty password is a key like any other, also as a view that holds no pointer; an empty salt
// is refused by libgcrypt and gives the empty text, as a failure does.
TEST(SystemCrypto, Pbkdf2HmacSha256TakesAnEmptyPasswordButNoEmptySalt) {
  const std::string empty_password = Hex(test::ReferencePbkdf2HmacSha256("", "salt", 2, 32));
  EXPECT_EQ(Hex(Pbkdf2HmacSha256(std::string_view(), "salt", 2, 32)), empty_password);
  EXPECT_EQ(Hex(Pbkdf2HmacSha256("", "salt", 2, 32)), empty_password);
  EXPECT_EQ(Pbkdf2HmacSha256("password", "", 2, 32), "");
  EXPECT_EQ(Pbkdf2HmacSha256("password", std::string_view(), 2, 32), "");
}

// This test's own process links OpenSSL for the reference; the helper links only the platform
// layer, as the display does, and starts libgcrypt itself.
TEST(SystemCrypto, FirstHashesFromSeveralThreadsAgreeAndMapNoOpenSsl) {
  const test::ProcessResult run =
      test::RunProcess(TRIAGE_PLATFORM_HELPER, {"pbkdf2", "geheim", "salz", "1000", "32"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string hash = Hex(test::ReferencePbkdf2HmacSha256("geheim", "salz", 1000, 32)) + "\n";
  EXPECT_EQ(run.out, hash + hash + hash + hash + "0\n");
  EXPECT_EQ(run.err, "") << "libgcrypt warns on standard error";
}
#endif

TEST(SystemCrypto, RandomBytesDifferFromDrawToDraw) {
  std::string a(32, '\0'), b(32, '\0');
  ASSERT_TRUE(RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(RandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::string(32, '\0'));
  EXPECT_TRUE(RandomBytes(nullptr, 0));
  // More than the kernel hands out in one call may come back in pieces: all of it is filled.
  std::string large(1 << 20, '\0');
  ASSERT_TRUE(RandomBytes(large.data(), large.size()));
  EXPECT_NE(large.substr(large.size() - 64), std::string(64, '\0'));
}

TEST(SystemCrypto, ConstantTimeEqualComparesEveryByte) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("xbc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
}

}  // namespace
}  // namespace triage::platform
