#pragma once
// The local time of a moment of the system clock, as the PC's time zone sets it.

#include <chrono>

namespace triage::platform {

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month and day from 1
  int hour = 0, minute = 0, second = 0;
  long utc_offset_minutes = 0;  // local time minus UTC (+480 in China)
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point when);

}  // namespace triage::platform
