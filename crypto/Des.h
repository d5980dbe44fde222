#pragma once
// Des: single DES (FIPS 46-3) in electronic-codebook mode, with the text interface the credential
// formats use: key text rule, NUL-byte fill of the last block and the hexadecimal cipher form.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace triage {

// One 64-bit block (or key) of DES, bit 1 of the standard being the most significant bit of
// byte 0.
using DesBlock = std::array<std::uint8_t, 8>;

// The 16 round subkeys of 48 bits, 6 bytes each, most significant bit first.
using DesSubkeyTable = std::array<std::array<std::uint8_t, 6>, 16>;

// The process-wide subkey table. It starts zeroed; every text operation below overwrites it
// through DesMakeSubkeys, and DesCryptBlock reads it. Since the table is shared, DES operations
// must never run at the same time (they all run on the GUI thread; there is no lock).
extern DesSubkeyTable DesSubkeys;

// The direction of DesCryptBlock: Encrypt applies the subkeys 1 … 16, Decrypt 16 … 1.
enum class DesMode : int { Encrypt = 0, Decrypt = 1 };

// Fills DesSubkeys from the 64-bit key (PC-1, the left-shift schedule, PC-2). The lowest bit of
// every key byte is a parity position that PC-1 drops; parity is never examined.
void DesMakeSubkeys(const DesBlock& key);

// Enciphers (Encrypt) or deciphers (Decrypt) one block with whatever DesSubkeys holds now.
DesBlock DesCryptBlock(DesMode mode, const DesBlock& input);

// The DES key of a key text: its first 8 bytes, a shorter text extended with NUL bytes.
DesBlock DesKeyFromText(std::string_view key);

// The cipher of `text` under the key text `key`: the text is filled with NUL bytes up to a
// multiple of 8 bytes (none when it already is one, the empty text included) and every block is
// enciphered by itself. Raises Error "Error: the last char is NULL char." when `text` is not
// empty and ends with a NUL byte, before anything else happens.
std::string DesEncryptString(std::string_view text, std::string_view key);

// The plain text of `cipher` under `key`: every complete 8-byte block deciphered (trailing bytes
// of an incomplete block are ignored), then every NUL byte at the end removed. Never fails.
std::string DesDecryptString(std::string_view cipher, std::string_view key);

// DesEncryptString written as hexadecimal text: two digits per byte, high half first, digits
// "0"-"9" and "A"-"F". Raises as DesEncryptString.
std::string DesEncryptHexString(std::string_view text, std::string_view key);

// DesDecryptString of the bytes written in `hex`: the text is read in pairs from its start (an
// odd last character is ignored), digits of either case. Raises Error "Error: not a Hex String"
// when a pair holds any other character; nothing is deciphered then.
std::string DesDecryptHexString(std::string_view hex, std::string_view key);

// The value of a text of hexadecimal digits of either case, on 32 bits (higher digits shift out);
// the empty text gives 0. Raises Error "Error: not a Hex String" on any other character.
std::int32_t HexStringToInt(std::string_view text);

}  // namespace triage
