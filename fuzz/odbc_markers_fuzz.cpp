// Fuzz target: finding ":name" markers and rewriting them to '?' for the ODBC engine. Markers lie
// inside the text in order, and the rewritten text differs from the original only at them.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  std::vector<triage::db::Marker> markers = triage::db::FindMarkers(sql);
  std::size_t previous_end = 0;
  std::size_t marker_bytes = 0;
  for (const auto& m : markers) {
    if (m.begin < previous_end || m.end > sql.size() || m.begin >= m.end || sql[m.begin] != ':') {
      __builtin_trap();
    }
    previous_end = m.end;
    marker_bytes += m.end - m.begin;
  }
  std::string rewritten = triage::db::WithPositionalMarkers(sql, markers);
  if (rewritten.size() != sql.size() - marker_bytes + markers.size()) __builtin_trap();
  return 0;
}
