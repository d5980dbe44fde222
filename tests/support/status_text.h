#pragma once
// Reading a display's status file in tests: its samples by name and labels, and promtool's
// verdict on it.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace triage::test {

// The samples of a Prometheus text file: "name{labels}" as written (labels in their order,
// without spaces) to the value. Comment and blank lines are left out.
class StatusSamples {
 public:
  explicit StatusSamples(std::string_view text);

  // The sample written exactly as `key` ("triage_display_his_up" or
  // "triage_display_window_stale{window=\"1\",rooms=\"101\"}"), when there is one.
  std::optional<double> Get(const std::string& key) const;
  // The sample of metric `name` whose labels include window="k", when there is one (the first
  // such when a metric has more than one per window, as page does: use `extra` to pick,
  // e.g. "page=\"queue\"").
  std::optional<double> Window(std::string_view name, int k, std::string_view extra = {}) const;
  // The first sample of metric `name`, whatever its labels, when there is one: for the
  // display's own metrics, one sample each.
  std::optional<double> First(std::string_view name) const;
  // How many samples of metric `name` there are.
  int Count(std::string_view name) const;
  const std::map<std::string, double>& All() const { return samples_; }

 private:
  std::map<std::string, double> samples_;
};

// What `promtool check metrics` says of `text`: empty when it passes, else its complaint (or
// why it could not run). promtool comes with Debian's prometheus package.
std::string PromtoolComplaint(std::string_view text);

}  // namespace triage::test
