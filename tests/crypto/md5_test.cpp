// The md5 unit: the RFC 1321 test suite, the lengths around the last block's completion,
// chunked input, the state after Md5End, and OpenSSL as a second opinion on random texts.

#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "tests/support/reference_crypto.h"

namespace triage {
namespace {

// The reference library's digest (OpenSSL, or libgcrypt on Windows) in the unit's hex form.
std::string OpenSslMd5Hex(std::string_view text) {
  // The reference digest is copied as 16 raw bytes and then printed by Md5ToHex, so both sides of
  // a comparison share one hex printer. An error in that printer would cancel out here, and only
  // the tests with literal digests can show it.
  const std::string digest = test::ReferenceMd5(text);
  Md5Digest ours{};
  std::memcpy(ours.data(), digest.data(), ours.size());
  return Md5ToHex(ours);
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  // A fixed mt19937 seed yields the same sequence on each platform, so a failing text comes back
  // on the next run.
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(Md5, Rfc1321TestSuite) {
  const std::pair<std::string, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, hex] : suite) EXPECT_EQ(Md5ToHex(Md5OfText(text)), hex) << text;
}

TEST(Md5, LengthsAroundTheLastBlockCompletion) {
  std::mt19937 random(7);
  // Padding needs one 0x80 byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block, while
  // 56 spills into a second. 119 and 120 are the same edge one block later.
  for (std::size_t size : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u}) {
    const std::string text = RandomBytes(random, size);
    EXPECT_EQ(Md5ToHex(Md5OfText(text)), OpenSslMd5Hex(text)) << size;
    const std::string letters(size, 'a');
    EXPECT_EQ(Md5ToHex(Md5OfText(letters)), OpenSslMd5Hex(letters)) << size;
  }
}

TEST(Md5, ChunkedInputGivesTheDigestOfOneCall) {
  std::mt19937 random(11);
  const std::string text = RandomBytes(random, 1000);
  const std::string whole = Md5ToHex(Md5OfText(text));
  for (int trial = 0; trial < 200; ++trial) {
    // Each trial starts from a fresh state, because Md5End leaves the previous one zeroed.
    Md5State state;
    Md5Begin(state);
    std::size_t at = 0;
    while (at < text.size()) {
      // Chunk sizes from 0 to 130 cross the 64-byte blocks in every way.
      const std::size_t n = std::min<std::size_t>(random() % 131, text.size() - at);
      // A draw of 0 adds nothing and leaves the position where it was, so empty calls in
      // mid-stream are tested too. The minimum above keeps the last chunk within the text.
      Md5Add(state, text.data() + at, n);
      at += n;
    }
    ASSERT_EQ(Md5ToHex(Md5End(state)), whole) << "trial " << trial;
  }
}

TEST(Md5, AgreesWithOpenSslOnRandomTexts) {
  std::mt19937 random(13);
  for (int i = 0; i < 2000; ++i) {
    const std::string text = RandomBytes(random, random() % 300);
    ASSERT_EQ(Md5ToHex(Md5OfText(text)), OpenSslMd5Hex(text)) << "size " << text.size();
  }
}

TEST(Md5, StateAfterBeginAndEnd) {
  Md5State state;
  // Filling the state with a non-zero pattern first proves that Md5Begin sets these fields itself
  // and does not rely on memory that happened to be zero.
  std::memset(&state, 0xAB, sizeof state);
  Md5Begin(state);
  EXPECT_EQ(state.ChainWords[0], 0x67452301u);
  EXPECT_EQ(state.ChainWords[3], 0x10325476u);
  EXPECT_EQ(state.BitLength[0], 0u);
  EXPECT_EQ(state.BitLength[1], 0u);
  for (std::uint8_t byte : state.InputBlock) ASSERT_EQ(byte, 0);

  Md5Add(state, "abc", 3);
  // The counter holds bits, not bytes: 3 bytes give 24.
  EXPECT_EQ(state.BitLength[0], 24u);
  EXPECT_EQ(Md5ToHex(Md5End(state)), "900150983cd24fb0d6963f7d28e17f72");
  // The state is read as raw bytes, so the check covers the chain words, counters and buffered
  // text alike. The digest has to be taken out before the state is wiped.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&state);
  for (std::size_t i = 0; i < sizeof state; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
}

TEST(Md5, BitLengthCarriesIntoTheHighWord) {
  Md5State state;
  Md5Begin(state);
  state.BitLength[0] = 0xFFFFFE00;  // a multiple of 512 bits: nothing pending
  // One 64-byte block adds 512 bits: 0xFFFFFE00 + 0x200 = 0x100000000, which leaves 0 in the low
  // word and carries 1 into the high one.
  const std::string block(64, 'x');
  Md5Add(state, block.data(), block.size());
  EXPECT_EQ(state.BitLength[0], 0u);
  EXPECT_EQ(state.BitLength[1], 1u);
}

TEST(Md5, HexFormIsLowerCaseWithLeadingZeros) {
  Md5Digest digest{};
  // 0x0A needs a leading zero and 0xF0 a trailing one, so a printer that drops either digit gives
  // a shorter text.
  digest[0] = 0x0A;
  digest[1] = 0xF0;
  digest[15] = 0x01;
  EXPECT_EQ(Md5ToHex(digest), "0af00000000000000000000000000001");
  const std::string hex = Md5ToHex(Md5OfText("\xB2\xE2\xCA\xD4"));  // GBK bytes above 0x7F
  EXPECT_EQ(hex, OpenSslMd5Hex("\xB2\xE2\xCA\xD4"));
  EXPECT_EQ(hex.size(), 32u);
}

}  // namespace
}  // namespace triage
