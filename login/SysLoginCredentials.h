#pragma once
// SysLogin's credential formats: the current credential text, the legacy text and the user
// password digest, and the installation's deployment settings they need (Deploy.INI).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace triage {

// Section DEPLOY of Deploy.INI in the settings folder: the installation's values that have no
// built-in default. Never printed, shown or logged.
struct DeploySettings {
  std::string CredentialKey;
  std::string LegacyCredentialKey;
  std::string EmptyPasswordMarker;
  std::string DefaultFirstName, DefaultFirstNameSalt;
  std::string DefaultFirstPass, DefaultFirstPassSalt;
  std::string LegacyOrder5 = "12345", LegacyOrder4 = "1234", LegacyOrder3 = "123";
  std::string LegacyKeyCycle = "12345678";
};

// One key of Deploy.INI's section DEPLOY and the field of DeploySettings that holds it.
struct DeployKey {
  std::string_view name;
  std::string DeploySettings::*field;
};
// Every key of Deploy.INI, in the order of its description: the one list that the loader reads
// and check-config shows. A key's built-in value is its field's in DeploySettings{}.
const std::vector<DeployKey>& DeployKeys();

// The deployment settings of Deploy.INI in `settings_folder` (GBK; empty: the platform layer's
// settings folder), read now; a missing file or key leaves the built-in values. Nothing keeps
// them: they are the caller's, to pass to the operations below and to wipe (WipeDeploy) once
// nothing needs them. Raises Error naming the key (never its value) for an invalid order or
// cycle.
DeploySettings LoadDeploy(std::string_view settings_folder);
// Overwrites every value of `settings` in place and leaves it empty: none of the keys may stay
// in memory once nothing needs them.
void WipeDeploy(DeploySettings& settings);

// Raises Error naming the key (never its value) when an order of `settings` is not a
// permutation of the digits 1 … n or LegacyKeyCycle is empty or holds a digit outside 1 … 8.
void ValidateDeploy(const DeploySettings& settings);

// `value` itself, the value of the DEPLOY key `key_name`; raises Error "Deploy.INI: key
// KEY_NAME of section DEPLOY is missing" when it is empty. Settings without a built-in value
// (the keys, the bootstrap defaults, the marker) go through this before use.
const std::string& RequireDeployKey(const std::string& value, std::string_view key_name);

// Texts are GBK byte strings; lengths and cuts count bytes, and a cut may divide a double-byte
// character. The operations use the process-wide DES subkeys, so they run on one thread only.
// Those that need the deployment settings are given them (`deploy`, valid as ValidateDeploy
// checks).

// The credential text of `salt` and `secret` (both trimmed): the salt under CredentialKey,
// "====", the secret's pieces of 8 bytes (at most 24 bytes, trimmed again after the cut) under
// the key derived from the salt, "++++". The empty text when the trimmed salt is longer than 8
// bytes. Raises "Error: the last char is NULL char." when a piece ends with a NUL byte, and
// Error when CredentialKey is missing.
std::string EncodeCredential(std::string_view salt, std::string_view secret,
                             const DeploySettings& deploy);

// Reads a credential text: `salt` and `secret` receive its salt and secret, each cut before its
// first NUL byte. A text without "====" and "++++" gives two empty texts; anything after the
// terminator is ignored; hexadecimal digits of either case are read. Raises "Error: not a Hex
// String" for a field holding another character (`secret` is empty then; `salt` is untouched
// when the salt field was at fault), and Error when CredentialKey is missing.
void DecodeCredential(std::string_view text, std::string& salt, std::string& secret,
                      const DeploySettings& deploy);

// The secret of a legacy credential text: LegacyRegroup, LegacyBase64Decode, LegacyUnscramble;
// the empty text for the empty-password secret "1234567890". Any text decodes; only a missing
// LegacyCredentialKey or invalid orders raise Error.
std::string DecodeLegacyCredential(std::string_view text, const DeploySettings& deploy);

// The steps of DecodeLegacyCredential under explicit settings (each validates them first).
// LegacyRegroup rearranges the characters of consecutive groups of 5 (then one last group of 4
// or 3; a last 1 or 2 characters stay) by the group size's order: output character i is input
// character order[i]. LegacyUnscramble subtracts from byte j (from 0), modulo 256, the byte
// cycle[j mod length] (from 1) of LegacyCredentialKey, a key shorter than 8 bytes read as
// filled with NUL bytes.
std::string LegacyRegroup(std::string_view text, const DeploySettings& settings);
std::string LegacyUnscramble(std::string_view bytes, const DeploySettings& settings);

// Base64 decoding as the legacy format does it: "=" fill added for a length of remainder 2 or
// 3 mod 4; characters outside "A"-"Z", "a"-"z", "0"-"9", "+" count 63; only the last group's
// "=" characters shorten the result. A length of remainder 1 mod 4 (no valid Base64) decodes
// its groups of four as usual, and the lone last character gives one more byte: its six bits
// followed by two zero bits. Nothing outside the text is read, and a non-empty text always
// gives a non-empty result.
std::string LegacyBase64Decode(std::string_view text);

// 32 upper-case hexadecimal digits: the MD5 digest of EncodeCredential(S, password), S being
// the decimal text of number % 100000000 (truncating, so negative numbers keep their sign).
std::string UserPasswordDigest(int32_t number, std::string_view password,
                               const DeploySettings& deploy);

}  // namespace triage
