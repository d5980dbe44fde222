#pragma once
// Deployment keys for tests: one full set of Deploy.INI's keys, and the text of a Deploy.INI
// that holds a set. Header only, so that the fuzz targets take it without the test library
// (their corpus was found under these keys: changing them changes what the corpus covers).

#include <string>

#include "login/SysLoginCredentials.h"

namespace triage::test {

// Every key of Deploy.INI set, each to a value of its own that no other text of a test holds,
// of the length its format takes (CredentialKey 14 characters, LegacyCredentialKey 8, salts of
// two): the bootstrap account LOGINUSER / boot-Pw7, and legacy orders and a key cycle (of four
// keys' bytes) other than their built-in values, so that a test sees each one used. A test changes
// in its copy what it needs otherwise.
inline DeploySettings TestKeys() {
  DeploySettings keys;
  keys.CredentialKey = "fuzz-key-14chr";
  keys.LegacyCredentialKey = "legacy-k";
  keys.EmptyPasswordMarker = "marker-14-char";
  keys.DefaultFirstName = "LOGINUSER";
  keys.DefaultFirstNameSalt = "nm";
  keys.DefaultFirstPass = "boot-Pw7";
  keys.DefaultFirstPassSalt = "pw";
  keys.LegacyOrder5 = "31524";
  keys.LegacyOrder4 = "2413";
  keys.LegacyOrder3 = "312";
  keys.LegacyKeyCycle = "3172";
  return keys;
}

// The text of a Deploy.INI (section DEPLOY, CRLF line ends) that holds every key of `keys`, in
// the order of DeployKeys().
inline std::string DeployIniText(const DeploySettings& keys) {
  std::string ini = "[DEPLOY]\r\n";
  for (const DeployKey& key : DeployKeys()) {
    ini += std::string(key.name) + "=" + keys.*key.field + "\r\n";
  }
  return ini;
}

}  // namespace triage::test
