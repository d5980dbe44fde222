#pragma once
// The display's health as monitoring reads it: a plain model of what the status file says, and
// its text in the Prometheus text exposition format (what node_exporter's and windows_exporter's
// textfile collectors serve).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace triage {

// The page a window shows, as the `page` label names it.
enum class ShownPageKind { kGreeting, kDoctor, kQueue };

// One display window. Nothing here names a person: the doctor by number only, the queue by its
// count.
struct WindowStatus {
  using Wall = std::chrono::system_clock::time_point;
  int window = 0;     // 1 … 10
  std::string rooms;  // its room list, GBK
  std::optional<Wall> last_good_refresh;
  std::uint64_t refresh_failures = 0;
  bool stale = false;
  ShownPageKind page = ShownPageKind::kGreeting;
  std::optional<std::int64_t> doctor_number;  // the doctor on duty's staff number
  int rows_shown = 0;
  std::optional<Wall> last_call;    // when the window last saw a new call
  std::uint64_t announcements = 0;  // calls it announced (said aloud or written as sound)
};

struct StatusModel {
  using Wall = std::chrono::system_clock::time_point;
  std::string display;  // the display's first room list (ZSBH1, GBK), which tells it from
                        // another display of the same PC
  std::string version;  // the program's version
  Wall start;           // when the process started
  Wall written;         // when this status was taken
  bool his_up = false;
  std::uint64_t his_reconnects = 0;
  std::vector<WindowStatus> windows;
  std::optional<std::uint64_t> resident_bytes;
};

// The metric names, for the writer and for readers of the file (triage-tool status).
namespace metric {
inline constexpr std::string_view kBuildInfo = "triage_display_build_info";
inline constexpr std::string_view kStartTime = "triage_display_start_time_seconds";
inline constexpr std::string_view kStatusTime = "triage_display_status_time_seconds";
inline constexpr std::string_view kHisUp = "triage_display_his_up";
inline constexpr std::string_view kHisReconnects = "triage_display_his_reconnects_total";
inline constexpr std::string_view kLastGood = "triage_display_window_last_good_refresh_seconds";
inline constexpr std::string_view kFailures = "triage_display_window_refresh_failures_total";
inline constexpr std::string_view kStale = "triage_display_window_stale";
inline constexpr std::string_view kPage = "triage_display_window_page";
inline constexpr std::string_view kDoctor = "triage_display_window_doctor_number";
inline constexpr std::string_view kRows = "triage_display_window_rows_shown";
inline constexpr std::string_view kLastCall = "triage_display_window_last_call_seconds";
inline constexpr std::string_view kAnnouncements = "triage_display_window_announcements_total";
inline constexpr std::string_view kResident = "triage_display_resident_memory_bytes";
}  // namespace metric

// The `page` label's value of `page`: "greeting", "doctor" or "queue".
std::string_view PageLabel(ShownPageKind page);

// A label value as the text format writes it between quotes: backslash, double quote and line
// feed escaped (\\, \", \n); UTF-8 given, UTF-8 returned.
std::string EscapeLabelValue(std::string_view utf8);

// The whole file: every metric with its # HELP and # TYPE lines, every sample labelled
// display="ZSBH1" (so that the files of two displays of one PC, served by one collector, never
// hold the same series), per-window metrics also window="k" and rooms="…" (UTF-8), times as
// Unix seconds. A time not known yet (no good
// refresh, no call seen) is written as 0; a window without a doctor on duty has doctor number
// 0. UTF-8, lines ended by "\n".
std::string PrometheusText(const StatusModel& model);

}  // namespace triage
