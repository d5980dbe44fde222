#pragma once
// md5: the MD5 message digest of RFC 1321 over byte texts, in steps (Md5Begin, Md5Add, Md5End)
// or at once (Md5OfText), and the lower-case hexadecimal form of a digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace triage {

// The 16 digest bytes: the chaining words A, B, C, D, each least significant byte first.
using Md5Digest = std::array<std::uint8_t, 16>;

// The running state of one digest, owned by its caller. States share nothing, so digests may
// run on any thread.
struct Md5State {
  std::uint32_t ChainWords[4];  // A, B, C, D
  std::uint32_t BitLength[2];   // message bits taken in, modulo 2^64; low word first
  std::uint8_t InputBlock[64];  // input not yet processed; at most 63 bytes pending
};

// Sets `state` to the initial chaining words, a bit length of 0 and a zeroed input block.
void Md5Begin(Md5State& state);

// Advances `state` over `count` bytes at `bytes` (which may be null when count is 0).
void Md5Add(Md5State& state, const void* bytes, std::size_t count);

// Completes the digest (0x80, zero fill to 56 mod 64, the 64-bit bit length little-endian) and
// returns it; the whole state is zero afterwards and must be begun again before further use.
Md5Digest Md5End(Md5State& state);

// The digest of all bytes of `text`, without any terminator.
Md5Digest Md5OfText(std::string_view text);

// 32 characters, two per digest byte, high half first, digits "0"-"9" and lower-case "a"-"f".
std::string Md5ToHex(const Md5Digest& digest);

}  // namespace triage
