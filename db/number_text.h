#pragma once
// Numbers written as text the way the HIS server writes them, shared by the engines and the
// embedded server's SQL functions.

#include <string>

namespace triage::db {

// `value` as the server's to_char writes it: an integral value without decimals, others with
// at most 15 significant digits, no trailing zeros and no leading zero before the point
// (0.5 is ".5", -0.25 is "-.25").
std::string NumberText(double value);

}  // namespace triage::db
