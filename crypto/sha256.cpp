// sha256: FIPS 180-4 section 6.2 block by block, HMAC over it, PBKDF2 over HMAC.

#include "crypto/sha256.h"

#include <cstring>

namespace triage {
namespace {

// The first 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Valid for n from 1 to 31 only: n = 0 would shift left by 32, which is undefined for a 32-bit
// value. The calls here pass constants from 2 to 25.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

// A streaming digest: Add compresses each block as it fills, and End pads and finishes. Between
// calls used_ stays below 64, so there is room for at least one padding byte. The members are
// plain values, so a copy continues independently of its source; Hmac depends on that.
class Hasher {
 public:
  void Add(std::string_view bytes) {
    length_ += bytes.size();
    for (char c : bytes) {
      block_[used_++] = static_cast<std::uint8_t>(c);
      if (used_ == 64) {
        Compress();
        used_ = 0;
      }
    }
  }

  // Ends the object's use: padding goes through the same block and chaining words, so a later Add
  // or second End would not continue the message.
  Sha256Digest End() {
    const std::uint64_t bits = length_ * 8;
    // 0x80, zeros up to 56 bytes of the block, the length in bits big-endian.
    block_[used_++] = 0x80;
    // The length needs the last 8 bytes of a block. A 55-byte message gives used_ = 56 after the
    // 0x80 and fits in one block; a 56-byte message gives 57, so this block is zero-filled and
    // compressed and the length goes into a second one.
    if (used_ > 56) {
      std::memset(block_ + used_, 0, 64 - used_);
      Compress();
      used_ = 0;
    }
    std::memset(block_ + used_, 0, 56 - used_);
    // Most significant byte first: i = 0 shifts by 56, i = 7 by 0.
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Compress();
    Sha256Digest digest;
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 4; ++j)
        digest[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
    }
    return digest;
  }

 private:
  void Compress() {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      // The bytes are widened to unsigned 32 bits before shifting; promoted to plain int, a byte
      // of 0x80 or more shifted by 24 would reach the sign bit.
      w[i] = std::uint32_t{block_[4 * i]} << 24 | std::uint32_t{block_[4 * i + 1]} << 16 |
             std::uint32_t{block_[4 * i + 2]} << 8 | std::uint32_t{block_[4 * i + 3]};
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                  h = h_[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const std::uint32_t t2 =
          (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable takes its neighbour's old value before that neighbour is
      // overwritten, so e must be computed before d changes and a is written last.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The block's result is added to the previous chaining words, modulo 2^32, rather than
    // replacing them.
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  // The first 32 bits of the fractional parts of the square roots of the first 8 primes.
  std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t block_[64] = {};
  std::size_t used_ = 0;
  // Counts message bytes only; the padding written by End bypasses Add and so leaves it alone.
  std::uint64_t length_ = 0;
};

// Borrows the digest's bytes without copying, so the digest must outlive the view.
std::string_view View(const Sha256Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// HMAC with the key's inner and outer pads prepared once, for PBKDF2's many rounds.
class Hmac {
 public:
  explicit Hmac(std::string_view key) {
    // Declared outside the if because `key` may point into it until the pads are built.
    Sha256Digest hashed;
    if (key.size() > 64) {
      hashed = Sha256(key);
      key = View(hashed);
    }
    // Both pads are a full 64 bytes. A shorter key changes only its first key.size() bytes, which
    // equals padding the key with zeros.
    std::string inner(64, '\x36'), outer(64, '\x5c');
    for (std::size_t i = 0; i < key.size(); ++i) {
      inner[i] = static_cast<char>(inner[i] ^ key[i]);
      outer[i] = static_cast<char>(outer[i] ^ key[i]);
    }
    // Exactly one block is added to each hasher, so it is compressed at once and used_ returns to
    // 0. Of then starts from these saved states and spares two compressions per message.
    inner_.Add(inner);
    outer_.Add(outer);
  }
  // Works on copies of the prepared hashers, so one Hmac can serve many messages in turn.
  Sha256Digest Of(std::string_view message) const {
    Hasher inner = inner_;
    inner.Add(message);
    const Sha256Digest first = inner.End();
    Hasher outer = outer_;
    outer.Add(View(first));
    return outer.End();
  }

 private:
  Hasher inner_, outer_;
};

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  Hasher hasher;
  hasher.Add(bytes);
  return hasher.End();
}

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  return Hmac(key).Of(message);
}

std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, int iterations,
                             std::size_t length) {
  const Hmac hmac(password);
  std::string out;
  // Block numbers start at 1, as PBKDF2 requires. A length of 40 takes two blocks, 32 bytes from
  // the first and 8 from the second; a length of 0 gives an empty text.
  for (std::uint32_t block = 1; out.size() < length; ++block) {
    std::string first(salt);
    for (int shift = 24; shift >= 0; shift -= 8) first.push_back(static_cast<char>(block >> shift));
    Sha256Digest u = hmac.Of(first);
    Sha256Digest t = u;
    // The first round is already in u and t, so the loop starts at 1 and any count of 1 or less
    // yields that single round.
    for (int i = 1; i < iterations; ++i) {
      u = hmac.Of(View(u));
      for (std::size_t j = 0; j < t.size(); ++j) t[j] ^= u[j];
    }
    out.append(View(t).substr(0, length - out.size()));
  }
  return out;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  // Differences are gathered with OR and the loop runs to the end, so the position of the first
  // mismatch does not affect the time.
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace triage
