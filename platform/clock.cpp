// Local time through the C library's time zone rules.

#include "platform/clock.h"

#include <ctime>

namespace triage::platform {

// Breaks a moment into local calendar fields and the offset from UTC, which is read from tm_gmtoff
// or, on Windows, measured with two mktime calls.
LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  LocalTime result;
#ifdef _WIN32
  localtime_s(&local, &seconds);
  std::tm utc{};
  gmtime_s(&utc, &seconds);
  // mktime reads both as local time; without the same daylight-saving flag the summer hour would
  // be missing from the difference.
  utc.tm_isdst = local.tm_isdst;
  result.utc_offset_minutes =
      static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)) / 60);
#else
  localtime_r(&seconds, &local);
  result.utc_offset_minutes = local.tm_gmtoff / 60;
#endif
  result.year = local.tm_year + 1900;
  result.month = local.tm_mon + 1;
  result.day = local.tm_mday;
  result.hour = local.tm_hour;
  result.minute = local.tm_min;
  result.second = local.tm_sec;
  return result;
}

}  // namespace triage::platform
