#pragma once
// A writer of the legacy credential format, which the program itself only reads: the inverse
// of DecodeLegacyCredential's three steps, so that round trips can be tested under any orders.

#include <string>
#include <string_view>

#include "login/SysLoginCredentials.h"

namespace triage::test {

// The legacy text of `secret` under the key, orders and cycle of `settings`: every byte j plus
// key byte cycle[j mod length], standard Base64 with "=" fill, then the characters of each group
// placed so that LegacyRegroup (output character i = input character order[i]) restores them.
std::string EncodeLegacyCredential(std::string_view secret, const DeploySettings& settings);

// Standard Base64 (RFC 4648) with "=" fill.
std::string Base64Encode(std::string_view bytes);

}  // namespace triage::test
