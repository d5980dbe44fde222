// The status model's text: label values escaped as the text format wants them, every metric
// with its help and type, values where the model has them; checked by promtool too.

#include "app/status_metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/gbk.h"
#include "tests/support/status_text.h"

namespace triage {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Backslash, quote and newline each gain one backslash, while the comma and the UTF-8 text pass
// unchanged. The mixed case guards the order of the steps: backslash, quote, newline are three
// characters and must become six, so a backslash added for one of them must not be escaped again.
TEST(StatusMetrics, LabelValuesAreEscaped) {
  const struct {
    const char* given;
    const char* written;
  } cases[] = {
      {"101,102", "101,102"},        {"a\\b", "a\\\\b"},        {"say \"3\"", "say \\\"3\\\""},
      {"two\nlines", "two\\nlines"}, {"\\\"\n", "\\\\\\\"\\n"}, {"诊室", "诊室"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeLabelValue(c.given), c.written) << c.given;
}

// Window 1 has its fields filled; window 2 sets only its number, rooms and stale flag, so the
// tests also see what is written for values left at their defaults.
StatusModel TwoWindows() {
  using namespace std::chrono;
  StatusModel model;
  model.version = "1.2.3";
  model.display = "101,102";
  // The four times of the model differ (start, then 50, 99 and 100 seconds later), so a metric
  // that took the wrong one fails its comparison.
  model.start = system_clock::time_point(seconds(1799000000));
  model.written = system_clock::time_point(seconds(1799000100));
  model.his_up = true;
  model.his_reconnects = 2;
  model.resident_bytes = 12345678;
  WindowStatus one;
  one.window = 1;
  one.rooms = "101,102";
  one.last_good_refresh = system_clock::time_point(seconds(1799000099));
  one.refresh_failures = 7;
  one.page = ShownPageKind::kQueue;
  one.doctor_number = 1002;
  one.rows_shown = 3;
  one.last_call = system_clock::time_point(seconds(1799000050));
  one.announcements = 4;
  WindowStatus two;
  two.window = 2;
  // Rooms are whatever the site wrote: GBK text with a quote and a backslash.
  two.rooms = Utf8ToGbk("急诊\"A\\1");
  two.stale = true;
  model.windows = {one, two};
  return model;
}

TEST(StatusMetrics, TheTextHoldsEveryMetricOnceWithItsHelpAndTypeAndTheModelsValues) {
  const std::string text = PrometheusText(TwoWindows());
  // An empty complaint means promtool accepted the text.
  EXPECT_EQ(test::PromtoolComplaint(text), "") << text;
  const test::StatusSamples s(text);
  const std::string own = "display=\"101,102\"";
  // Keys are compared as written in the text, label order included. The page samples cut off the
  // closing brace to append their own label.
  const std::string one = "{" + own + ",window=\"1\",rooms=\"101,102\"}";
  // The GBK rooms are expected back as UTF-8, then escaped: the quote and the backslash each carry
  // one more backslash in the text.
  const std::string two = "{" + own + ",window=\"2\",rooms=\"急诊\\\"A\\\\1\"}";
  const struct {
    std::string key;
    double value;
  } samples[] = {
      {"triage_display_build_info{" + own + ",version=\"1.2.3\"}", 1},
      {"triage_display_start_time_seconds{" + own + "}", 1799000000},
      {"triage_display_status_time_seconds{" + own + "}", 1799000100},
      {"triage_display_his_up{" + own + "}", 1},
      {"triage_display_his_reconnects_total{" + own + "}", 2},
      {"triage_display_resident_memory_bytes{" + own + "}", 12345678},
      {"triage_display_window_last_good_refresh_seconds" + one, 1799000099},
      {"triage_display_window_last_good_refresh_seconds" + two, 0},
      {"triage_display_window_refresh_failures_total" + one, 7},
      {"triage_display_window_stale" + one, 0},
      {"triage_display_window_stale" + two, 1},
      {"triage_display_window_page" + one.substr(0, one.size() - 1) + ",page=\"queue\"}", 1},
      {"triage_display_window_page" + one.substr(0, one.size() - 1) + ",page=\"greeting\"}", 0},
      {"triage_display_window_page" + two.substr(0, two.size() - 1) + ",page=\"greeting\"}", 1},
      {"triage_display_window_doctor_number" + one, 1002},
      {"triage_display_window_doctor_number" + two, 0},
      {"triage_display_window_rows_shown" + one, 3},
      {"triage_display_window_last_call_seconds" + one, 1799000050},
      {"triage_display_window_last_call_seconds" + two, 0},
      {"triage_display_window_announcements_total" + one, 4},
      {"triage_display_window_announcements_total" + two, 0},
  };
  // Exact comparison of doubles holds here because the values are whole numbers far below 2^53.
  for (const auto& sample : samples) EXPECT_EQ(s.Get(sample.key), sample.value) << sample.key;
  // 6 process-wide samples, 8 per-window metrics, page three times.
  EXPECT_EQ(s.All().size(), 6u + 2 * (8 + 2));
  // Each family's help and type come once, before its samples.
  for (const auto& [key, value] : s.All()) {
    const std::string name = key.substr(0, key.find('{'));
    // The space after the name keeps a family from matching a longer name that begins with it.
    const std::size_t help = text.find("# HELP " + name + " ");
    const std::size_t type = text.find("# TYPE " + name + " ");
    ASSERT_NE(help, std::string::npos) << name;
    EXPECT_EQ(text.find("# HELP " + name + " ", help + 1), std::string::npos) << name;
    // A missing type is npos, the largest size, so it passes this line but fails the next one.
    EXPECT_LT(help, type);
    // The leading newline ties the key to the start of a line, where its sample stands.
    EXPECT_LT(type, text.find("\n" + key + " ")) << key;
  }
}

TEST(StatusMetrics, AnUnknownMemoryIsLeftOutAndNoWindowLeavesTheFamiliesEmpty) {
  StatusModel model = TwoWindows();
  model.windows.clear();
  model.resident_bytes.reset();
  const std::string text = PrometheusText(model);
  EXPECT_EQ(test::PromtoolComplaint(text), "") << text;
  // The search covers the whole text, so an unset memory must drop the help and type lines as well
  // as the sample.
  EXPECT_THAT(text, Not(HasSubstr("resident_memory")));
  EXPECT_THAT(text, Not(HasSubstr("window=")));
  EXPECT_THAT(text, HasSubstr("triage_display_his_up{display=\"101,102\"} 1\n"));
  // Window families, by contrast, keep their type line even with no samples.
  EXPECT_THAT(text, HasSubstr("# TYPE triage_display_window_stale gauge\n"));
}

}  // namespace
}  // namespace triage
