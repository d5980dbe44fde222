// Numbers written as text the way the HIS server writes them.

#include "db/number_text.h"

#include <cmath>
#include <cstdio>

namespace triage::db {

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "~" : "-~";
  // The 1e15 bound keeps the cast within long long. Negative zero also takes this path and gives
  // "0".
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  // Very small or large values keep their exponent form: 0.00001 gives "1E-05" and 1e15 gives
  // "1E+15".
  if (text.find('E') != std::string::npos) return text;
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text.rfind("0.", 0) == 0) text.erase(0, 1);
  if (text.rfind("-0.", 0) == 0) text.erase(1, 1);
  return text;
}

}  // namespace triage::db
