// SysLogin's credential formats: the current credential text, the legacy text and the user
// password digest, and the deployment settings they read from Deploy.INI.

#include "login/SysLoginCredentials.h"

#include "base/error.h"
#include "base/ini.h"
#include "base/text.h"
#include "crypto/Des.h"
#include "crypto/md5.h"
#include "platform/files.h"
#include "platform/secrets.h"

namespace triage {

namespace {

constexpr char kDeploySection[] = "DEPLOY";
// DecodeLegacyCredential maps a legacy text that decodes to exactly this to the empty password.
constexpr char kEmptyPasswordSecret[] = "1234567890";

// Starts from a default-constructed DeploySettings and lets the file override it key by key.
// Nothing is validated here; LoadDeploy does that before handing the settings out.
DeploySettings ReadDeployFile(std::string_view settings_folder) {
  const IniFile ini = platform::LoadIniFile(platform::JoinSettingsPath(
      settings_folder.empty() ? platform::SettingsFolder() : std::string(settings_folder),
      "Deploy.INI"));
  DeploySettings settings;
  for (const DeployKey& key : DeployKeys()) {
    std::string& field = settings.*key.field;
    field = ini.ReadString(kDeploySection, key.name, field);  // absent keys keep their defaults
  }
  return settings;
}

}  // namespace

// The one table tying key names to their members. ReadDeployFile and WipeDeploy both walk it, so a
// new field without a row here would be neither read nor wiped.
const std::vector<DeployKey>& DeployKeys() {
  using S = DeploySettings;
  static const std::vector<DeployKey> keys = {
      {"CredentialKey", &S::CredentialKey},
      {"LegacyCredentialKey", &S::LegacyCredentialKey},
      {"EmptyPasswordMarker", &S::EmptyPasswordMarker},
      {"DefaultFirstName", &S::DefaultFirstName},
      {"DefaultFirstNameSalt", &S::DefaultFirstNameSalt},
      {"DefaultFirstPass", &S::DefaultFirstPass},
      {"DefaultFirstPassSalt", &S::DefaultFirstPassSalt},
      {"LegacyOrder5", &S::LegacyOrder5},
      {"LegacyOrder4", &S::LegacyOrder4},
      {"LegacyOrder3", &S::LegacyOrder3},
      {"LegacyKeyCycle", &S::LegacyKeyCycle},
  };
  return keys;
}

namespace {

// The text names the key and the broken rule but leaves out the value, so the error carries no
// deployment setting.
[[noreturn]] void InvalidDeployValue(std::string_view key, std::string_view rule) {
  throw Error("Deploy.INI: the value of key " + std::string(key) + " of section DEPLOY " +
              std::string(rule));
}

void CheckPermutation(const std::string& order, std::size_t size, std::string_view key) {
  bool seen[10] = {};
  bool valid = order.size() == size;
  for (std::size_t i = 0; valid && i < size; ++i) {
    const int digit = order[i] - '0';
    // The range test has to come before seen[digit], which it keeps inside the array. For size 4,
    // "1322" fails at its last digit because 2 was already seen.
    valid = digit >= 1 && digit <= static_cast<int>(size) && !seen[digit];
    if (valid) seen[digit] = true;
  }
  if (!valid) {
    InvalidDeployValue(key, "is not a permutation of the digits 1 to " + std::to_string(size));
  }
}

// The salt field's key, and the key of the secret's pieces derived from a salt. DES takes the
// first 8 bytes of the 32 digits, that is the first four digest bytes.
const std::string& CredentialKey(const DeploySettings& deploy) {
  return RequireDeployKey(deploy.CredentialKey, "CredentialKey");
}
std::string BlockKey(std::string_view salt) {
  // The hex text itself serves as the key, so its case matters: lower-case letters are other key
  // bytes and would decipher to something else.
  return UpperAscii(Md5ToHex(Md5OfText(salt)));
}

std::string EncipherHex(std::string_view text, std::string_view key) {
  return UpperAscii(DesEncryptHexString(text, key));
}

std::string BeforeFirstNul(std::string text) {
  // Without a NUL, find gives npos; min turns that into the size, where erase removes nothing
  // instead of throwing.
  text.erase(std::min(text.find('\0'), text.size()));
  return text;
}

// Characters [start, start + count) of `text`, clipped at its end; empty for count <= 0.
std::string_view Cut(std::string_view text, long long start, long long count) {
  if (count <= 0 || start >= static_cast<long long>(text.size())) return {};
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  return 63;  // "/" and everything else, "=" included where the last group does not end on it
}

}  // namespace

DeploySettings LoadDeploy(std::string_view settings_folder) {
  DeploySettings settings = ReadDeployFile(settings_folder);
  try {
    ValidateDeploy(settings);
  } catch (const Error&) {
    // The caller never receives these settings when validation fails, so they are wiped here
    // before the error goes on.
    WipeDeploy(settings);
    throw;
  }
  return settings;
}

void WipeDeploy(DeploySettings& settings) {
  for (const DeployKey& key : DeployKeys()) platform::WipeSecret(settings.*key.field);
}

// Guards the index arithmetic of the legacy decoder: valid orders stay inside their group, a
// non-empty cycle avoids a modulo by zero, and the digits 1 to 8 fit the eight bytes of a DES
// block. The credential keys are not checked here but where they are used, through
// RequireDeployKey.
void ValidateDeploy(const DeploySettings& settings) {
  CheckPermutation(settings.LegacyOrder5, 5, "LegacyOrder5");
  CheckPermutation(settings.LegacyOrder4, 4, "LegacyOrder4");
  CheckPermutation(settings.LegacyOrder3, 3, "LegacyOrder3");
  if (settings.LegacyKeyCycle.empty()) InvalidDeployValue("LegacyKeyCycle", "is empty");
  for (char c : settings.LegacyKeyCycle) {
    if (c < '1' || c > '8') {
      InvalidDeployValue("LegacyKeyCycle", "holds a character other than the digits 1 to 8");
    }
  }
}

const std::string& RequireDeployKey(const std::string& value, std::string_view key_name) {
  if (value.empty()) {
    throw Error("Deploy.INI: key " + std::string(key_name) + " of section DEPLOY is missing");
  }
  return value;
}

std::string EncodeCredential(std::string_view salt_text, std::string_view secret_text,
                             const DeploySettings& deploy) {
  const std::string salt = Trim(salt_text);
  std::string secret = Trim(secret_text);
  // A longer salt yields the empty text rather than an error, and does so before CredentialKey is
  // required.
  if (salt.size() > 8) return {};

  std::string text = EncipherHex(salt, CredentialKey(deploy));
  // Only the first 24 bytes count. The second Trim removes a blank that the cut may have left at
  // the end.
  if (secret.size() > 24) secret = Trim(std::string_view(secret).substr(0, 24));
  const std::string key = BlockKey(salt);
  const std::string_view pieces(secret);
  text += "====";
  // A secret of 20 bytes is enciphered as pieces of 8, 8 and 4; an empty one still gives this one
  // piece.
  text += EncipherHex(pieces.substr(0, 8), key);  // the first piece always exists
  if (pieces.size() > 8) text += EncipherHex(pieces.substr(8, 8), key);
  if (pieces.size() > 16) text += EncipherHex(pieces.substr(16), key);
  text += "++++";
  return text;
}

void DecodeCredential(std::string_view text, std::string& salt, std::string& secret,
                      const DeploySettings& deploy) {
  secret.clear();
  const std::size_t separator = text.find("====");
  const std::size_t terminator = text.find("++++");
  // Positions from 1, 0 when absent, so that the field arithmetic reads as the format does.
  const long long a = separator == std::string_view::npos ? 0 : separator + 1;
  const long long b = terminator == std::string_view::npos ? 0 : terminator + 1;

  const std::string_view salt_field = a > 1 ? text.substr(0, a - 1) : std::string_view();
  // Number of hex digits between the two marks. With "====" at index 16 and "++++" at index 36, a
  // is 17, b is 37 and m is 16: one piece, starting at index 20. A missing "++++" makes m
  // negative, and Cut then returns empty pieces.
  const long long m = b - a - 4;
  const long long start = a + 3;  // position a + 4, from 0
  const std::string_view first = Cut(text, start, std::min(m, 16LL));
  const std::string_view second = Cut(text, start + 16, std::min(m - 16, 16LL));
  const std::string_view third = Cut(text, start + 32, m - 32);

  // The salt comes first because the key of the pieces is derived from it. A NUL left at its end
  // would change the MD5 and so the key.
  salt = BeforeFirstNul(DesDecryptHexString(salt_field, CredentialKey(deploy)));
  const std::string key = BlockKey(salt);
  std::string plain = DesDecryptHexString(first, key);
  if (!second.empty()) plain += DesDecryptHexString(second, key);
  if (!third.empty()) plain += DesDecryptHexString(third, key);
  secret = BeforeFirstNul(std::move(plain));
}

// Permutes the text in groups of five, then a rest of four or three by its own order; a rest of
// one or two stays as it is. 13 characters split into 5, 5 and 3, and 7 into 5 and 2 untouched.
std::string LegacyRegroup(std::string_view text, const DeploySettings& settings) {
  ValidateDeploy(settings);
  std::string out(text);
  std::size_t at = 0;
  const auto regroup = [&](const std::string& order) {
    // Reads from `text` and writes to `out`, so no character is overwritten before it is used. An
    // order beginning with 3 puts the group's third character first.
    for (std::size_t i = 0; i < order.size(); ++i) out[at + i] = text[at + (order[i] - '1')];
    at += order.size();
  };
  while (text.size() - at >= 5) regroup(settings.LegacyOrder5);
  if (text.size() - at == 4) regroup(settings.LegacyOrder4);
  if (text.size() - at == 3) regroup(settings.LegacyOrder3);
  return out;
}

std::string LegacyBase64Decode(std::string_view text) {
  std::string padded(text);
  if (padded.size() % 4 == 2) padded += "==";
  if (padded.size() % 4 == 3) padded += "=";
  const std::size_t groups = padded.size() / 4;
  // A length of 4n + 1 cannot be padded to a full group, so its last character is decoded
  // separately below.
  const bool lone_last = padded.size() % 4 == 1;

  std::string out;
  out.reserve(groups * 3 + 1);
  for (std::size_t g = 0; g < groups; ++g) {
    const char* c = padded.data() + 4 * g;
    const std::uint32_t bits = Base64Value(c[0]) << 18 | Base64Value(c[1]) << 12 |
                               Base64Value(c[2]) << 6 | Base64Value(c[3]);
    int bytes = 3;
    // Only a closing group is shortened by its padding. "QUI" becomes "QUI=", whose third
    // character is no "=", so two bytes come out: "AB".
    if (g + 1 == groups && !lone_last) bytes = c[2] == '=' ? 1 : c[3] == '=' ? 2 : 3;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(bits >> (16 - 8 * i)));
  }
  // The lone character supplies the upper six bits of one more byte; "Q" (16) gives 64.
  if (lone_last) out.push_back(static_cast<char>(Base64Value(padded.back()) << 2));
  return out;
}

std::string LegacyUnscramble(std::string_view bytes, const DeploySettings& settings) {
  ValidateDeploy(settings);
  const DesBlock key = DesKeyFromText(settings.LegacyCredentialKey);
  const std::string& cycle = settings.LegacyKeyCycle;
  std::string out(bytes);
  for (std::size_t j = 0; j < out.size(); ++j) {
    // Subtracts a key byte modulo 256, so 5 minus 10 gives 251. The cycle's digits pick the key
    // byte and repeat: with a cycle of "12", the third byte uses the first key byte again.
    out[j] =
        static_cast<char>(static_cast<std::uint8_t>(out[j]) - key[cycle[j % cycle.size()] - '1']);
  }
  return out;
}

std::string DecodeLegacyCredential(std::string_view text, const DeploySettings& deploy) {
  // Checked here because ValidateDeploy, which the steps below run, does not look at this key.
  RequireDeployKey(deploy.LegacyCredentialKey, "LegacyCredentialKey");
  std::string secret = LegacyUnscramble(LegacyBase64Decode(LegacyRegroup(text, deploy)), deploy);
  if (secret == kEmptyPasswordSecret) return {};
  return secret;
}

// The employee number salts the credential text, which is then hashed, so a password can only be
// checked by computing the digest again. Passwords that agree in their first 24 trimmed bytes give
// the same digest.
std::string UserPasswordDigest(int32_t number, std::string_view password,
                               const DeploySettings& deploy) {
  // Keeps the last eight digits, as EncodeCredential accepts no longer salt: 123456789 becomes
  // "23456789". Leading zeros vanish, so 100000005 gives "5".
  const std::string salt = std::to_string(number % 100000000);
  return UpperAscii(Md5ToHex(Md5OfText(EncodeCredential(salt, password, deploy))));
}

}  // namespace triage
