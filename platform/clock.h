#pragma once
// Where the program reads the time, and the local time of a moment of the system clock, as the
// PC's time zone sets it.

#include <chrono>
#include <functional>

namespace triage::platform {

// The clocks a part of the program reads: `wall` for the times it shows and logs, `steady` for
// how long things take. Each defaults to the system's; `main` passes them down, tests give fixed
// or stepped ones.
struct Clock {
  std::function<std::chrono::system_clock::time_point()> wall = [] {
    return std::chrono::system_clock::now();
  };
  std::function<std::chrono::steady_clock::time_point()> steady = [] {
    return std::chrono::steady_clock::now();
  };
};

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month and day from 1
  int hour = 0, minute = 0, second = 0;
  long utc_offset_minutes = 0;  // local time minus UTC (+480 in China)
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point when);

}  // namespace triage::platform
