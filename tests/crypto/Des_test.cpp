// The DES unit: published known-answer vectors, weak and semi-weak keys, agreement with
// OpenSSL's DES on random keys and blocks, the process-wide subkeys and the text interface.

#include "crypto/Des.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "base/error.h"
#include "tests/support/reference_crypto.h"

namespace triage {
namespace {

// Checks the DES unit against published vectors and a reference library, first block by block and
// then through the text functions. The helpers carry keys and blocks as 64-bit numbers and turn
// them into byte blocks and back. DesMakeSubkeys fills the process-wide DesSubkeys that
// DesCryptBlock works with, so a key must be set up before a block is processed, and a later key
// replaces it. The text functions set that same table from their key text. Their expected ciphers
// are put together from single reference blocks.
DesBlock BlockOf(std::uint64_t bits) {
  DesBlock block;
  // Fills from the last byte backwards, taking the lowest eight bits each time: 0x0123456789ABCDEF
  // gives 01 at index 0 and EF at index 7.
  for (int i = 7; i >= 0; --i, bits >>= 8) block[i] = static_cast<std::uint8_t>(bits);
  return block;
}

// The inverse of BlockOf: each step shifts the earlier bytes up, so the byte at index 0 ends as
// the highest.
std::uint64_t BitsOf(const DesBlock& block) {
  std::uint64_t bits = 0;
  for (std::uint8_t byte : block) bits = bits << 8 | byte;
  return bits;
}

// Sets the subkeys anew on every call, so the result does not depend on the key an earlier call
// left behind. Its own subkeys stay in place afterwards.
std::uint64_t Encrypt(std::uint64_t key, std::uint64_t plain) {
  DesMakeSubkeys(BlockOf(key));
  return BitsOf(DesCryptBlock(DesMode::Encrypt, BlockOf(plain)));
}

// The subkeys are made exactly as for Encrypt; only the mode passed to DesCryptBlock differs.
std::uint64_t Decrypt(std::uint64_t key, std::uint64_t cipher) {
  DesMakeSubkeys(BlockOf(key));
  return BitsOf(DesCryptBlock(DesMode::Decrypt, BlockOf(cipher)));
}

// Built from a pair of iterators, so NUL bytes in a key or block are kept and the string has eight
// bytes.
std::string BytesOf(std::uint64_t bits) {
  const DesBlock block = BlockOf(bits);
  return std::string(block.begin(), block.end());
}

// One block through the reference library (OpenSSL, or libgcrypt on Windows).
std::uint64_t OpenSslCrypt(std::uint64_t key, std::uint64_t input, bool encrypt) {
  const std::string out = test::ReferenceDesBlock(BytesOf(key), BytesOf(input), encrypt);
  DesBlock block;
  std::copy(out.begin(), out.end(), block.begin());
  return BitsOf(block);
}

// The cipher of a byte text as the reference gives it: NUL fill to whole blocks, ECB, first 8 key
// bytes of the key text (NUL-filled).
std::string OpenSslEncryptText(std::string text, std::string key) {
  // Rounds the length up to a multiple of eight: 0 stays 0, 1 becomes 8, 8 stays 8 and 9 becomes
  // 16.
  text.resize((text.size() + 7) / 8 * 8, '\0');
  // Cuts a longer key to eight bytes and fills a shorter one with NULs, in one call.
  key.resize(8, '\0');
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 8) {
    std::uint64_t block = 0, key_bits = 0;
    // The cast to an unsigned byte matters where char is signed: a byte such as 0xD6 would
    // otherwise be sign-extended and overwrite the bytes already gathered in the upper bits.
    for (int i = 0; i < 8; ++i) block = block << 8 | static_cast<std::uint8_t>(text[at + i]);
    for (int i = 0; i < 8; ++i) key_bits = key_bits << 8 | static_cast<std::uint8_t>(key[i]);
    const DesBlock cipher = BlockOf(OpenSslCrypt(key_bits, block, true));
    out.append(cipher.begin(), cipher.end());
  }
  return out;
}

// All three numbers are written with the first byte of the block highest, as BlockOf expects.
struct KnownAnswer {
  std::uint64_t key, plain, cipher;
};

// FIPS 81 (ECB example), NIST SP 800-17 / SP 800-20 (variable plaintext, variable key,
// permutation operation and substitution table tests) and the classic worked example.
const KnownAnswer kKnownAnswers[] = {
    {0x0123456789ABCDEF, 0x4E6F772069732074, 0x3FA40E8A984D4815},  // FIPS 81 "Now is t"
    {0x0123456789ABCDEF, 0x68652074696D6520, 0x6A271787AB8883F9},  // "he time "
    {0x0123456789ABCDEF, 0x666F7220616C6C20, 0x893D51EC4B563B53},  // "for all "
    {0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405},
    // Variable plaintext, key 01 01 … 01.
    {0x0101010101010101, 0x8000000000000000, 0x95F8A5E5DD31D900},
    {0x0101010101010101, 0x4000000000000000, 0xDD7F121CA5015619},
    {0x0101010101010101, 0x2000000000000000, 0x2E8653104F3834EA},
    {0x0101010101010101, 0x1000000000000000, 0x4BD388FF6CD81D4F},
    {0x0101010101010101, 0x0800000000000000, 0x20B9E767B2FB1456},
    {0x0101010101010101, 0x0400000000000000, 0x55579380D77138EF},
    {0x0101010101010101, 0x0200000000000000, 0x6CC5DEFAAF04512F},
    {0x0101010101010101, 0x0100000000000000, 0x0D9F279BA5D87260},
    {0x0101010101010101, 0x0080000000000000, 0xD9031B0271BD5A0A},
    // Variable key, plaintext 0.
    {0x8001010101010101, 0, 0x95A8D72813DAA94D},
    {0x4001010101010101, 0, 0x0EEC1487DD8C26D5},
    {0x2001010101010101, 0, 0x7AD16FFB79C45926},
    {0x1001010101010101, 0, 0xD3746294CA6A6CF3},
    {0x0801010101010101, 0, 0x809F5F873C1FD761},
    {0x0401010101010101, 0, 0xC02FAFFEC989D1FC},
    {0x0201010101010101, 0, 0x4615AA1D33E72F10},
    {0x0180010101010101, 0, 0x2055123350C00858},
    {0x0140010101010101, 0, 0xDF3B99D6577397C8},
    // Permutation operation, plaintext 0.
    {0x1046913489980131, 0, 0x88D55E54F54C97B4},
    {0x1007103489988020, 0, 0x0C0CC00C83EA48FD},
    {0x10071034C8980120, 0, 0x83BC8EF3A6570183},
    {0x1046103489988020, 0, 0xDF725DCAD94EA2E9},
    // Substitution table.
    {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x690F5B0D9A26939B},
    {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0x7A389D10354BD271},
    {0x07A1133E4A0B2686, 0x0248D43806F67172, 0x868EBB51CAB4599A},
    {0x3849674C2602319E, 0x51454B582DDF440A, 0x7178876E01F19B2A},
    {0x04B915BA43FEB5B6, 0x42FD443059577FA2, 0xAF37FB421F8C4095},
    {0x0113B970FD34F2CE, 0x059B5E0851CF143A, 0x86A560F10EC6D85B},
    {0x0170F175468FB5E6, 0x0756D8E0774761D2, 0x0CD3DA020021DC09},
    {0x43297FAD38E373FE, 0x762514B829BF486A, 0xEA676B2CB7DB2B7A},
    {0x07A7137045DA2A16, 0x3BDD119049372802, 0xDFD64A815CAF1A0F},
    {0x04689104C2FD3B2F, 0x26955F6835AF609A, 0x5C513C9C4886C088},
    {0x37D06BB516CB7546, 0x164D5E404F275232, 0x0A2AEEAE3FF4AB77},
    {0x1F08260D1AC2465E, 0x6B056E18759F5CCA, 0xEF1BF03E5DFA575A},
    {0x584023641ABA6176, 0x004BD6EF09176062, 0x88BF0DB6D70DEE56},
    {0x025816164629B007, 0x480D39006EE762F2, 0xA1F9915541020B56},
    {0x49793EBC79B3258F, 0x437540C8698F3CFA, 0x6FBF1CAFCFFD0556},
    {0x4FB05E1515AB73A7, 0x072D43A077075292, 0x2F22E49BAB7CA1AC},
    {0x49E95D6D4CA229BF, 0x02FE55778117F12A, 0x5A6B612CC26CCE4A},
    {0x018310DC409B26D6, 0x1D9D5C5018F728C2, 0x5F4C038ED12B2E41},
    {0x1C587F1C13924FEF, 0x305532286D6F295A, 0x63FAC0D034D9F793},
};

// Each vector is checked in both directions, and the trace prints key and plaintext in hexadecimal
// so that a failing one can be found in the table.
TEST(DesBlockCipher, KnownAnswerVectors) {
  for (const KnownAnswer& v : kKnownAnswers) {
    SCOPED_TRACE(testing::Message() << std::hex << "key " << v.key << " plain " << v.plain);
    EXPECT_EQ(Encrypt(v.key, v.plain), v.cipher);
    EXPECT_EQ(Decrypt(v.key, v.cipher), v.plain);
  }
}

// Checks the key schedule by itself, without the rounds. Each 48-bit subkey is stored as six full
// bytes, with round 1 at index 0 and round 16 at index 15.
TEST(DesBlockCipher, SubkeysOfTheWorkedExample) {
  DesMakeSubkeys(BlockOf(0x133457799BBCDFF1));
  const std::array<std::uint8_t, 6> k1 = {0x1B, 0x02, 0xEF, 0xFC, 0x70, 0x72};
  const std::array<std::uint8_t, 6> k16 = {0xCB, 0x3D, 0x8B, 0x0E, 0x17, 0xF5};
  EXPECT_EQ(DesSubkeys[0], k1);
  EXPECT_EQ(DesSubkeys[15], k16);
}

// Deciphering is enciphering with the subkeys in reverse order. A weak key gives sixteen equal
// subkeys, so enciphering twice restores the block; the keys of a semi-weak pair give each other's
// subkeys in reverse, so the second undoes the first.
TEST(DesBlockCipher, WeakKeysAreTheirOwnInverseAndSemiWeakPairsInvertEachOther) {
  const std::uint64_t weak[] = {0x0101010101010101, 0xFEFEFEFEFEFEFEFE, 0xE0E0E0E0F1F1F1F1,
                                0x1F1F1F1F0E0E0E0E};
  const std::uint64_t semi_weak[][2] = {
      {0x01FE01FE01FE01FE, 0xFE01FE01FE01FE01}, {0x1FE01FE00EF10EF1, 0xE01FE01FF10EF10E},
      {0x01E001E001F101F1, 0xE001E001F101F101}, {0x1FFE1FFE0EFE0EFE, 0xFE1FFE1FFE0EFE0E},
      {0x011F011F010E010E, 0x1F011F010E010E01}, {0xE0FEE0FEF1FEF1FE, 0xFEE0FEE0FEF1FEF1}};
  const std::uint64_t blocks[] = {0, 0x0123456789ABCDEF, 0xFFFFFFFFFFFFFFFF, 0x8000000000000001};
  for (std::uint64_t block : blocks) {
    for (std::uint64_t key : weak) {
      const std::uint64_t once = Encrypt(key, block);
      // The reference check is needed beside the inverse check: a cipher that returned its input
      // unchanged would pass the latter.
      EXPECT_EQ(once, OpenSslCrypt(key, block, true));
      EXPECT_EQ(Encrypt(key, once), block) << std::hex << key;
    }
    for (const auto& pair : semi_weak) {
      const std::uint64_t once = Encrypt(pair[0], block);
      EXPECT_EQ(once, OpenSslCrypt(pair[0], block, true));
      EXPECT_EQ(Encrypt(pair[1], once), block) << std::hex << pair[0];
    }
  }
}

// Both directions take the same random block, since any 64-bit value is valid input for
// deciphering too. The fixed seed repeats the same sequence, and the loop ends after five
// mismatches to keep the output of a broken cipher short.
TEST(DesBlockCipher, AgreesWithOpenSslOnRandomKeysAndBlocks) {
  std::mt19937_64 random(20240601);
  int mismatches = 0;
  for (int i = 0; i < 100000 && mismatches < 5; ++i) {
    const std::uint64_t key = random(), block = random();
    const std::uint64_t cipher = OpenSslCrypt(key, block, true);
    if (Encrypt(key, block) != cipher || Decrypt(key, block) != OpenSslCrypt(key, block, false)) {
      ++mismatches;
      ADD_FAILURE() << std::hex << "key " << key << " block " << block;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// No DesMakeSubkeys call appears here: the block deciphers correctly only because DesEncryptString
// left the subkeys of "key12345" in the shared table.
TEST(DesBlockCipher, TextOperationsLeaveTheirSubkeysForDesCryptBlock) {
  const std::string cipher = DesEncryptString("abcdefgh", "key12345");
  DesBlock block;
  std::copy(cipher.begin(), cipher.begin() + 8, block.begin());
  const DesBlock plain = DesCryptBlock(DesMode::Decrypt, block);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "abcdefgh");
}

// Gives two upper-case digits per byte, the form DesEncryptHexString is compared with. The casts
// keep the index within 0 to 15 where char is signed: 0xC3 gives "C3".
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (char c : bytes) {
    hex += digits[static_cast<std::uint8_t>(c) >> 4];
    hex += digits[static_cast<std::uint8_t>(c) & 0xF];
  }
  return hex;
}

// The lengths cover an empty text, a part of a block, exactly one block and one byte more. Texts
// and keys with NULs inside or with bytes above 0x7F show that both are handled as counted bytes
// and not as C strings.
TEST(DesText, CipherIsEcbOfTheNulFilledTextUnderTheFirstEightKeyBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string text, key;
  } cases[] = {
      {"", "anykey"},
      {"a", ""},
      {"8 bytes!", "short"},
      {"nine byte", "exactly8"},
      {"a longer text of several blocks\x01", "a key text longer than eight bytes"},
      {"in\0side"s, "\xC3\xDC\xC2\xEB"},  // GBK bytes in the key
      {"\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\xA1\xA3", "k\0y"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.text) + " / " + Hex(c.key));
    const std::string expected = OpenSslEncryptText(c.text, c.key);
    EXPECT_EQ(DesEncryptString(c.text, c.key), expected);
    EXPECT_EQ(DesEncryptHexString(c.text, c.key), Hex(expected));
    EXPECT_EQ(DesEncryptString(c.text, c.key).size(), (c.text.size() + 7) / 8 * 8);
    // The text comes back without its fill because no text in the table ends with a NUL; the NUL
    // inside "in side" stays.
    EXPECT_EQ(DesDecryptString(expected, c.key), c.text);
    EXPECT_EQ(DesDecryptHexString(Hex(expected), c.key), c.text);
  }
}

// Keys of a pair must give the same cipher: short keys are filled with NULs, bytes after the
// eighth are ignored, and the lowest bit of each byte plays no part. So 'a' (0x61) and '`' (0x60)
// are the same key byte.
TEST(DesText, KeyTextRule) {
  using namespace std::string_literals;
  const std::string text = "same cipher?";
  const std::pair<std::string, std::string> equivalent[] = {
      {"", "\0\0\0\0\0\0\0\0"s},
      {"abc", "abc\0\0\0\0\0"s},
      {"abcdefgh", "abcdefghIGNORED"},
      {"abcdefgh", "`bcdefgi"},  // only the parity bits (lowest of each byte) differ
      {"\x01\x03\x05\x07", "\x00\x02\x04\x06"s},
  };
  for (const auto& [a, b] : equivalent) {
    EXPECT_EQ(DesEncryptHexString(text, a), DesEncryptHexString(text, b))
        << Hex(a) << " " << Hex(b);
  }
  // 'h' is 0x68 and 'j' is 0x6A: they differ in the second lowest bit, which does belong to the
  // key.
  EXPECT_NE(DesEncryptHexString(text, "abcdefgh"), DesEncryptHexString(text, "abcdefgj"));
}

TEST(DesText, EdgeCases) {
  using namespace std::string_literals;
  EXPECT_EQ(DesEncryptString("", "k"), "");
  EXPECT_EQ(DesEncryptHexString("", "k"), "");
  EXPECT_EQ(DesDecryptString("", "k"), "");
  EXPECT_EQ(DesDecryptString("1234567", "k"), "");  // no complete block
  // Eight bytes fill one block, which gives 16 digits; a ninth byte opens a second block and gives
  // 32.
  EXPECT_EQ(DesEncryptHexString("12345678", "k").size(), 16u);
  EXPECT_EQ(DesEncryptHexString("123456789", "k").size(), 32u);

  const std::string hex = DesEncryptHexString("first 8!second 8", "key");
  const std::string lower = [&] {
    std::string s = hex;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }();
  // Hexadecimal input may be in lower case, although the output is upper case.
  EXPECT_EQ(DesDecryptHexString(lower, "key"), "first 8!second 8");
  EXPECT_EQ(DesDecryptHexString(hex + "F", "key"), "first 8!second 8");  // odd digit ignored
  // The 20 digits are ten bytes: the first eight form a block, the other two are dropped without
  // an error.
  EXPECT_EQ(DesDecryptHexString(hex.substr(0, 16) + "0102", "key"), "first 8!");  // complete blocks
  EXPECT_EQ(DesDecryptString(DesEncryptString("a\0\0b"s, "k"), "k"), "a\0\0b"s);
  // The fill of the last block cannot be told from trailing NULs of a deciphered block.
  EXPECT_EQ(DesDecryptString(DesEncryptString("abcdefg\x01"s, "k"), "k"), "abcdefg\x01"s);
}

TEST(DesText, Failures) {
  using namespace std::string_literals;
  // Turns the outcome into a text, so that one comparison covers both whether an Error was thrown
  // and what it says.
  const auto message = [](auto&& operation) -> std::string {
    try {
      operation();
    } catch (const Error& e) {
      return e.Message();
    }
    return "(no error)";
  };
  const std::string null_last = "Error: the last char is NULL char.";
  const std::string not_hex = "Error: not a Hex String";
  // A text ending in NUL is refused before enciphering, even when it fills no whole block, because
  // deciphering could not tell that NUL from the fill.
  EXPECT_EQ(message([] { DesEncryptString("abc\0"s, "k"); }), null_last);
  EXPECT_EQ(message([] { DesEncryptHexString("\0"s, "k"); }), null_last);
  EXPECT_EQ(message([] { DesEncryptString("12345678\0"s, "k"); }), null_last);
  EXPECT_EQ(message([] { DesDecryptHexString("0G", "k"); }), not_hex);
  EXPECT_EQ(message([] { DesDecryptHexString("00112233445566 7", "k"); }), not_hex);
  // Seventeen characters: the last one has no partner and is ignored without being checked, so
  // even '-' passes. In the 16 characters above, the blank belongs to a pair and is refused.
  EXPECT_EQ(message([] { DesDecryptHexString("0011223344556677-", "k"); }), "(no error)");
  EXPECT_EQ(message([] { HexStringToInt("1x"); }), not_hex);
  EXPECT_EQ(message([] { HexStringToInt("+1"); }), not_hex);

  // The subkeys are untouched when a hexadecimal text is refused before deciphering.
  DesMakeSubkeys(BlockOf(0x0123456789ABCDEF));
  // A copy of the table, so that the comparison below would notice any subkey changed by the
  // refused call.
  const DesSubkeyTable before = DesSubkeys;
  // The bad digits come last, after seven valid bytes, so the whole text has to be checked before
  // the subkeys of "other key" are made.
  EXPECT_EQ(message([] { DesDecryptHexString("00112233445566ZZ", "other key"); }), not_hex);
  EXPECT_EQ(DesSubkeys, before);
}

// An empty text counts as 0, and only the last eight digits remain of a longer one. The result is
// the 32-bit pattern read as a signed number, so "80000000" is INT32_MIN.
TEST(DesText, HexStringToInt) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"", 0},
      {"0", 0},
      {"ff", 255},
      {"FF", 255},
      {"a0", 160},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"FFFFFFFF", -1},
      {"80000000", INT32_MIN},
      {"123456789", 0x23456789},  // 32-bit arithmetic: the first digit shifts out
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(HexStringToInt(text), value) << text;
}

}  // namespace
}  // namespace triage
