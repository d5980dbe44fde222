// Des: the DES block cipher of FIPS 46-3 step by step (permutations, expansion, S-boxes, key
// schedule, cipher function f), and the text and hexadecimal interface around it.

#include "crypto/Des.h"

#include <cstddef>

#include "base/error.h"
#include "base/text.h"

namespace triage {

DesSubkeyTable DesSubkeys{};

namespace {

// The tables of FIPS 46-3. Entry i names the input bit (from 1, most significant first) that
// becomes output bit i + 1.
// clang-format off
constexpr std::array<std::uint8_t, 64> kIp = {
    58, 50, 42, 34, 26, 18, 10,  2,
    60, 52, 44, 36, 28, 20, 12,  4,
    62, 54, 46, 38, 30, 22, 14,  6,
    64, 56, 48, 40, 32, 24, 16,  8,
    57, 49, 41, 33, 25, 17,  9,  1,
    59, 51, 43, 35, 27, 19, 11,  3,
    61, 53, 45, 37, 29, 21, 13,  5,
    63, 55, 47, 39, 31, 23, 15,  7
};

constexpr std::array<std::uint8_t, 64> kFp = {
    40,  8, 48, 16, 56, 24, 64, 32,
    39,  7, 47, 15, 55, 23, 63, 31,
    38,  6, 46, 14, 54, 22, 62, 30,
    37,  5, 45, 13, 53, 21, 61, 29,
    36,  4, 44, 12, 52, 20, 60, 28,
    35,  3, 43, 11, 51, 19, 59, 27,
    34,  2, 42, 10, 50, 18, 58, 26,
    33,  1, 41,  9, 49, 17, 57, 25
};

constexpr std::array<std::uint8_t, 48> kE = {
    32,  1,  2,  3,  4,  5,
     4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32,  1
};

constexpr std::array<std::uint8_t, 32> kP = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25
};

constexpr std::array<std::uint8_t, 56> kPc1 = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4
};

constexpr std::array<std::uint8_t, 48> kPc2 = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32
};
// clang-format on

constexpr std::array<std::uint8_t, 16> kShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes S1 … S8, each 4 rows of 16 columns.
constexpr std::uint8_t kSBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Applies a permutation table to the `in_width` low bits of `in`.
template <std::size_t N>
constexpr std::uint64_t Permute(std::uint64_t in, int in_width,
                                const std::array<std::uint8_t, N>& table) {
  std::uint64_t out = 0;
  for (std::uint8_t position : table) out = (out << 1) | ((in >> (in_width - position)) & 1);
  return out;
}

// A permutation of a block on the cipher's path, looked up a byte at a time: the table is
// linear in the input bits, so the result is the OR of the images of the input's bytes. The
// key schedule runs once per key and applies its tables bit by bit.
template <int InWidth>
struct BytewisePermutation {
  static constexpr int kBytes = InWidth / 8;
  std::uint64_t image[kBytes][256] = {};

  template <std::size_t N>
  constexpr explicit BytewisePermutation(const std::array<std::uint8_t, N>& table) {
    for (int byte = 0; byte < kBytes; ++byte) {
      for (int value = 0; value < 256; ++value) {
        const std::uint64_t in = static_cast<std::uint64_t>(value) << (InWidth - 8 - 8 * byte);
        image[byte][value] = Permute(in, InWidth, table);
      }
    }
  }

  constexpr std::uint64_t operator()(std::uint64_t in) const {
    std::uint64_t out = 0;
    for (int byte = 0; byte < kBytes; ++byte)
      out |= image[byte][(in >> (InWidth - 8 - 8 * byte)) & 0xFF];
    return out;
  }
};

constexpr BytewisePermutation<64> kIpLookup(kIp);
constexpr BytewisePermutation<64> kFpLookup(kFp);
constexpr BytewisePermutation<32> kELookup(kE);
constexpr BytewisePermutation<32> kPLookup(kP);

// The S-boxes indexed by the raw 6-bit group: the outer bits b1 b6 choose the row, the inner
// bits b2 … b5 the column.
struct SBoxBySixBits {
  std::uint8_t value[8][64] = {};
  constexpr SBoxBySixBits() {
    for (int box = 0; box < 8; ++box) {
      for (int six = 0; six < 64; ++six) {
        const int row = ((six >> 4) & 2) | (six & 1);
        const int column = (six >> 1) & 0xF;
        value[box][six] = kSBoxes[box][row][column];
      }
    }
  }
};
constexpr SBoxBySixBits kSBoxBySix;

std::uint64_t InitialPermutation(std::uint64_t block) {
  return kIpLookup(block);
}
std::uint64_t FinalPermutation(std::uint64_t block) {
  return kFpLookup(block);
}

// E: the 32-bit half block to 48 bits.
std::uint64_t Expansion(std::uint32_t half) {
  return kELookup(half);
}

// The eight S-boxes over the 48-bit input, S1 on the most significant six bits.
std::uint32_t SBoxLookup(std::uint64_t bits48) {
  std::uint32_t out = 0;
  for (int box = 0; box < 8; ++box) {
    out = (out << 4) | kSBoxBySix.value[box][(bits48 >> (42 - 6 * box)) & 0x3F];
  }
  return out;
}

std::uint32_t PermutationP(std::uint32_t bits32) {
  return static_cast<std::uint32_t>(kPLookup(bits32));
}

// PC-1: the 64-bit key to the 56 bits C0 D0, parity bits dropped.
std::uint64_t PermutedChoice1(std::uint64_t key) {
  return Permute(key, 64, kPc1);
}

// PC-2: the 56 bits Cn Dn to the 48-bit subkey Kn.
std::uint64_t PermutedChoice2(std::uint64_t cd) {
  return Permute(cd, 56, kPc2);
}

// Left rotation of a 28-bit key half.
std::uint32_t RotateHalf(std::uint32_t half, int count) {
  return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFF;
}

// The cipher function f(R, K).
std::uint32_t CipherFunction(std::uint32_t right, std::uint64_t subkey) {
  return PermutationP(SBoxLookup(Expansion(right) ^ subkey));
}

std::uint64_t BlockToBits(const DesBlock& block) {
  std::uint64_t bits = 0;
  for (std::uint8_t byte : block) bits = (bits << 8) | byte;
  return bits;
}

DesBlock BitsToBlock(std::uint64_t bits) {
  DesBlock block;
  for (int i = 7; i >= 0; --i, bits >>= 8) block[i] = static_cast<std::uint8_t>(bits);
  return block;
}

std::uint64_t SubkeyBits(int round) {
  std::uint64_t bits = 0;
  for (std::uint8_t byte : DesSubkeys[round]) bits = (bits << 8) | byte;
  return bits;
}

const char kNullLastChar[] = "Error: the last char is NULL char.";
const char kNotHex[] = "Error: not a Hex String";
const char kHexDigits[] = "0123456789ABCDEF";

// Runs every complete block of `bytes` through DesCryptBlock in `mode` with the current subkeys.
std::string CryptBlocks(DesMode mode, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 8 * 8);
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    DesBlock block;
    for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(bytes[at + i]);
    for (std::uint8_t byte : DesCryptBlock(mode, block)) out.push_back(static_cast<char>(byte));
  }
  return out;
}

}  // namespace

void DesMakeSubkeys(const DesBlock& key) {
  const std::uint64_t cd = PermutedChoice1(BlockToBits(key));
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & 0x0FFFFFFF;
  std::uint32_t d = static_cast<std::uint32_t>(cd) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    c = RotateHalf(c, kShifts[round]);
    d = RotateHalf(d, kShifts[round]);
    std::uint64_t subkey = PermutedChoice2((static_cast<std::uint64_t>(c) << 28) | d);
    for (int i = 5; i >= 0; --i, subkey >>= 8) {
      DesSubkeys[round][i] = static_cast<std::uint8_t>(subkey);
    }
  }
}

DesBlock DesCryptBlock(DesMode mode, const DesBlock& input) {
  const std::uint64_t permuted = InitialPermutation(BlockToBits(input));
  std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
  std::uint32_t right = static_cast<std::uint32_t>(permuted);
  for (int round = 0; round < 16; ++round) {
    const int subkey = mode == DesMode::Decrypt ? 15 - round : round;
    const std::uint32_t next = left ^ CipherFunction(right, SubkeyBits(subkey));
    left = right;
    right = next;
  }
  // The halves leave the last round swapped back: R16 L16 enters the final permutation.
  return BitsToBlock(FinalPermutation((static_cast<std::uint64_t>(right) << 32) | left));
}

DesBlock DesKeyFromText(std::string_view key) {
  DesBlock block{};
  for (std::size_t i = 0; i < block.size() && i < key.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(key[i]);
  }
  return block;
}

std::string DesEncryptString(std::string_view text, std::string_view key) {
  // A trailing NUL would be indistinguishable from the fill and lost on deciphering.
  if (!text.empty() && text.back() == '\0') throw Error(kNullLastChar);
  std::string filled(text);
  filled.resize((filled.size() + 7) / 8 * 8, '\0');
  DesMakeSubkeys(DesKeyFromText(key));
  return CryptBlocks(DesMode::Encrypt, filled);
}

std::string DesDecryptString(std::string_view cipher, std::string_view key) {
  DesMakeSubkeys(DesKeyFromText(key));
  std::string plain = CryptBlocks(DesMode::Decrypt, cipher);
  plain.erase(plain.find_last_not_of('\0') + 1);  // npos + 1 == 0 empties an all-NUL result
  return plain;
}

std::string DesEncryptHexString(std::string_view text, std::string_view key) {
  const std::string cipher = DesEncryptString(text, key);
  std::string hex;
  hex.reserve(cipher.size() * 2);
  for (char c : cipher) {
    const auto byte = static_cast<std::uint8_t>(c);
    hex.push_back(kHexDigits[byte >> 4]);
    hex.push_back(kHexDigits[byte & 0xF]);
  }
  return hex;
}

std::string DesDecryptHexString(std::string_view hex, std::string_view key) {
  std::string cipher;
  cipher.reserve(hex.size() / 2);
  for (std::size_t at = 0; at + 2 <= hex.size(); at += 2) {
    cipher.push_back(static_cast<char>(HexStringToInt(hex.substr(at, 2))));
  }
  return DesDecryptString(cipher, key);
}

std::int32_t HexStringToInt(std::string_view text) {
  std::uint32_t value = 0;  // unsigned, so that digits beyond the eighth shift out cleanly
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) throw Error(kNotHex);
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace triage
