#pragma once
// SysLogin's credential formats: the current credential text, the legacy text and the user
// password digest, and the installation's deployment settings they need (Deploy.INI).

#include <cstdint>
#include <string>
#include <string_view>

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

// The deployment settings, loaded from Deploy.INI of platform::SettingsFolder() on first use and
// kept. Raises Error naming the key (never its value) for an invalid order or cycle.
const DeploySettings& Deploy();
// Replaces the loaded settings (tests, and a tool given --config).
void SetDeploy(const DeploySettings& settings);
void ReloadDeploy();  // forgets the loaded settings; the next Deploy() reads the file again

std::string EncodeCredential(std::string_view salt, std::string_view secret);
void DecodeCredential(std::string_view text, std::string& salt, std::string& secret);
std::string DecodeLegacyCredential(std::string_view text);
std::string UserPasswordDigest(int32_t number, std::string_view password);

}  // namespace triage
