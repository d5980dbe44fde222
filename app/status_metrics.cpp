// The status model written in the Prometheus text exposition format.

#include "app/status_metrics.h"

#include <cstdio>

#include "base/gbk.h"

namespace triage {
namespace {

// Turns a StatusModel into one block of metrics text. PrometheusText walks the model and drives a
// Writer, which appends each metric's header and samples to a single string and hands it over at
// the end. GBK texts from the model are converted to UTF-8 first and escaped second: the second
// byte of a GBK character can equal a backslash, so escaping the raw bytes would split such
// characters. Label strings are built once per window and reused by index for every per-window
// metric.
long long Seconds(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

long long SecondsOr0(const std::optional<std::chrono::system_clock::time_point>& when) {
  return when ? Seconds(*when) : 0;
}

// Text only grows in call order, so each Family call must come directly before the samples of that
// metric; the format wants a metric's lines in one group.
class Writer {
 public:
  // The help text goes out unescaped, so it must hold no backslash or line feed.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    Append("# HELP ", name, " ", help, "\n# TYPE ", name, " ", type, "\n");
  }
  // One sample; `labels` is empty or the text between the braces.
  void Sample(std::string_view name, std::string_view labels, long long value) {
    // The longest value, -9223372036854775808, needs 20 characters and the terminating zero, so 32
    // bytes always suffice.
    char number[32];
    std::snprintf(number, sizeof number, "%lld", value);
    if (labels.empty()) {
      Append(name, " ", number, "\n");
    } else {
      Append(name, "{", labels, "} ", number, "\n");
    }
  }
  // Moves the text out, so this is the last call on a Writer.
  std::string Take() { return std::move(text_); }

 private:
  template <class... Parts>
  void Append(const Parts&... parts) {
    (text_.append(parts), ...);
  }
  std::string text_;
};

}  // namespace

std::string_view PageLabel(ShownPageKind page) {
  switch (page) {
    case ShownPageKind::kDoctor:
      return "doctor";
    case ShownPageKind::kQueue:
      return "queue";
    case ShownPageKind::kGreeting:
      break;
  }
  // Reached by kGreeting and by any value outside the enumeration, so a label is always returned.
  return "greeting";
}

std::string EscapeLabelValue(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Going byte by byte is enough in UTF-8, where every byte of a multi-byte character is 0x80 or
  // above and cannot match the three escaped ones. The input a\b becomes a\\b.
  for (char c : utf8) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string PrometheusText(const StatusModel& model) {
  Writer w;
  const std::string own = "display=\"" + EscapeLabelValue(GbkToUtf8(model.display)) + "\"";
  w.Family(metric::kBuildInfo, "gauge", "The display's version; always 1.");
  w.Sample(metric::kBuildInfo, own + ",version=\"" + EscapeLabelValue(model.version) + "\"", 1);
  w.Family(metric::kStartTime, "gauge", "When the display started, in Unix seconds.");
  w.Sample(metric::kStartTime, own, Seconds(model.start));
  w.Family(metric::kStatusTime, "gauge", "When the display wrote this status, in Unix seconds.");
  w.Sample(metric::kStatusTime, own, Seconds(model.written));
  w.Family(metric::kHisUp, "gauge",
           "1 while the link to the HIS is up, 0 before the login, after a failed one and while "
           "the link is lost.");
  w.Sample(metric::kHisUp, own, model.his_up ? 1 : 0);
  w.Family(metric::kHisReconnects, "counter", "How often the lost link to the HIS was made again.");
  w.Sample(metric::kHisReconnects, own, static_cast<long long>(model.his_reconnects));

  // The labels of each window, escaped once.
  std::vector<std::string> labels;
  // labels[i] belongs to model.windows[i]; the loops below rely on both having the same order and
  // length.
  labels.reserve(model.windows.size());
  for (const WindowStatus& window : model.windows) {
    labels.push_back(own + ",window=\"" + std::to_string(window.window) + "\",rooms=\"" +
                     EscapeLabelValue(GbkToUtf8(window.rooms)) + "\"");
  }
  // Writes the header once, then one sample per window with the number `value` picks from it.
  // Without windows only the header lines appear.
  const auto each = [&](std::string_view name, std::string_view type, std::string_view help,
                        auto value) {
    w.Family(name, type, help);
    for (std::size_t i = 0; i < model.windows.size(); ++i) {
      w.Sample(name, labels[i], value(model.windows[i]));
    }
  };
  each(metric::kLastGood, "gauge",
       "When the window's last good refresh was, in Unix seconds; 0 before the first.",
       [](const WindowStatus& s) { return SecondsOr0(s.last_good_refresh); });
  each(metric::kFailures, "counter", "Refreshes of the window that failed.",
       [](const WindowStatus& s) { return static_cast<long long>(s.refresh_failures); });
  each(metric::kStale, "gauge",
       "1 while the window's last refresh failed (it shows old data under a band), else 0.",
       [](const WindowStatus& s) { return s.stale ? 1LL : 0LL; });
  // Three samples per window instead of one, so `each` does not fit: a window on the doctor page
  // gives greeting 0, doctor 1, queue 0. A new page kind must join the list below, or a window
  // showing it would have 0 everywhere.
  w.Family(metric::kPage, "gauge", "1 for the page the window shows, 0 for the others.");
  for (std::size_t i = 0; i < model.windows.size(); ++i) {
    for (ShownPageKind page :
         {ShownPageKind::kGreeting, ShownPageKind::kDoctor, ShownPageKind::kQueue}) {
      w.Sample(metric::kPage, labels[i] + ",page=\"" + std::string(PageLabel(page)) + "\"",
               model.windows[i].page == page ? 1 : 0);
    }
  }
  each(metric::kDoctor, "gauge", "The staff number of the window's doctor on duty; 0 for none.",
       [](const WindowStatus& s) { return static_cast<long long>(s.doctor_number.value_or(0)); });
  each(metric::kRows, "gauge", "Queue rows the window's last good refresh showed.",
       [](const WindowStatus& s) { return static_cast<long long>(s.rows_shown); });
  each(metric::kLastCall, "gauge",
       "When the window last saw a new patient called in, in Unix seconds; 0 before the first.",
       [](const WindowStatus& s) { return SecondsOr0(s.last_call); });
  each(metric::kAnnouncements, "counter", "Calls the window announced.",
       [](const WindowStatus& s) { return static_cast<long long>(s.announcements); });
  // An unknown memory size leaves the metric out altogether, so it cannot be mistaken for a
  // reading of 0.
  if (model.resident_bytes) {
    w.Family(metric::kResident, "gauge", "The display process's resident memory in bytes.");
    w.Sample(metric::kResident, own, static_cast<long long>(*model.resident_bytes));
  }
  return w.Take();
}

}  // namespace triage
