// md5: RFC 1321 step by step — the four auxiliary functions and rounds, the sine-derived
// constants, the completion of the last block — and the hexadecimal digest form.

#include "crypto/md5.h"

#include <cstring>

namespace triage {

namespace {

// T[i] = floor(2^32 * |sin(i + 1)|), RFC 1321 section 3.4.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left-rotation amounts of the four steps of each round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Works bit by bit as a choice: where x has a 1 the result takes y's bit, elsewhere z's. G makes
// the same kind of choice with z as the selector.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & y) | (~x & z);
}
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & z) | (y & ~z);
}
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x ^ y ^ z;
}
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return y ^ (x | ~z);
}

// `n` must stay within 1 to 31, since a shift by 32 is undefined; the amounts in kShift run from 4
// to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Processes one 64-byte block into the chaining words.
void Transform(std::uint32_t chain[4], const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Assembling the word from bytes, lowest first, gives the same value on any host and needs no
    // alignment: 01 02 03 04 becomes 0x04030201.
    x[i] = static_cast<std::uint32_t>(block[4 * i]) |
           static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  }
  std::uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16, i = step % 16;
    std::uint32_t mixed;
    int word;
    switch (round) {
      case 0:
        mixed = F(b, c, d);
        word = i;
        break;
      case 1:
        mixed = G(b, c, d);
        // Every round reads each of the 16 words once, because the multipliers 5, 3 and 7 are odd.
        // Here i = 3 gives 16 % 16, word 0.
        word = (5 * i + 1) % 16;
        break;
      case 2:
        mixed = H(b, c, d);
        word = (3 * i + 5) % 16;
        break;
      default:
        mixed = I(b, c, d);
        word = (7 * i) % 16;
        break;
    }
    // Computed before the registers move, as it needs the old a and b. The sums wrap modulo 2^32
    // by design.
    const std::uint32_t next =
        b + RotateLeft(a + mixed + x[word] + kSine[step], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  chain[0] += a;
  chain[1] += b;
  chain[2] += c;
  chain[3] += d;
}

}  // namespace

void Md5Begin(Md5State& state) {
  state.ChainWords[0] = 0x67452301;
  state.ChainWords[1] = 0xefcdab89;
  state.ChainWords[2] = 0x98badcfe;
  state.ChainWords[3] = 0x10325476;
  state.BitLength[0] = state.BitLength[1] = 0;
  std::memset(state.InputBlock, 0, sizeof state.InputBlock);
}

void Md5Add(Md5State& state, const void* bytes, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // The fill level of InputBlock is not stored but derived from the length: after 70 bytes, 560
  // bits >> 3 is 70, and 70 & 0x3F leaves 6 pending.
  const std::size_t pending = (state.BitLength[0] >> 3) & 0x3F;

  const std::uint64_t bits = static_cast<std::uint64_t>(count) << 3;  // modulo 2^64, as the RFC
  const std::uint32_t low = state.BitLength[0] + static_cast<std::uint32_t>(bits);
  // A sum smaller than the old low word means it wrapped, so 1 is carried. The comparison needs
  // the old value, hence the store comes after it.
  state.BitLength[1] += static_cast<std::uint32_t>(bits >> 32) + (low < state.BitLength[0] ? 1 : 0);
  state.BitLength[0] = low;

  std::size_t used = 0;
  // With 60 bytes pending and 140 added, 4 complete the buffered block, two blocks are read
  // straight from the input, and the last 8 go to the start of InputBlock.
  if (pending + count >= 64) {
    used = 64 - pending;
    std::memcpy(state.InputBlock + pending, in, used);
    Transform(state.ChainWords, state.InputBlock);
    for (; used + 64 <= count; used += 64) Transform(state.ChainWords, in + used);
    if (used < count) std::memcpy(state.InputBlock, in + used, count - used);
  } else if (count > 0) {
    // Reached only with a nonzero count, so an empty text with a null data pointer never gets to
    // memcpy.
    std::memcpy(state.InputBlock + pending, in, count);
  }
}

Md5Digest Md5End(Md5State& state) {
  // Saved before the fill is added, because Md5Add counts the fill bytes in BitLength too.
  std::uint8_t length[8];
  for (int i = 0; i < 8; ++i) {
    length[i] = static_cast<std::uint8_t>(state.BitLength[i / 4] >> (8 * (i % 4)));
  }
  const std::size_t pending = (state.BitLength[0] >> 3) & 0x3F;
  static constexpr std::uint8_t kFill[64] = {0x80};
  // Fills up to 56 bytes modulo 64, leaving room for the 8 length bytes. With 10 pending it adds
  // 46; with 60 it adds 60 and spills into another block. At least one byte is added, so the 0x80
  // mark is always present.
  Md5Add(state, kFill, pending < 56 ? 56 - pending : 120 - pending);
  Md5Add(state, length, sizeof length);

  Md5Digest digest;
  for (int i = 0; i < 16; ++i) {
    digest[i] = static_cast<std::uint8_t>(state.ChainWords[i / 4] >> (8 * (i % 4)));
  }
  // The state is left zeroed, chaining words included, so it needs Md5Begin before another digest.
  std::memset(&state, 0, sizeof state);
  return digest;
}

Md5Digest Md5OfText(std::string_view text) {
  Md5State state;
  Md5Begin(state);
  Md5Add(state, text.data(), text.size());
  return Md5End(state);
}

std::string Md5ToHex(const Md5Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (std::uint8_t byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

}  // namespace triage
