// The built display's status file and triage-tool status on it: the file in every state a
// wall can be in, checked by promtool and read back; the tool's table and exit codes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/display_site.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/status_text.h"

namespace triage {
namespace {

namespace fs = std::filesystem;
using test::StatusSamples;
using ::testing::HasSubstr;

constexpr const char* kStale = "triage_display_window_stale";
constexpr const char* kLastGood = "triage_display_window_last_good_refresh_seconds";
constexpr const char* kPage = "triage_display_window_page";
constexpr const char* kDoctor = "triage_display_window_doctor_number";
constexpr const char* kRows = "triage_display_window_rows_shown";
constexpr const char* kFailures = "triage_display_window_refresh_failures_total";

void Sql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "") << " in " << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

test::ProcessResult Tool(const std::vector<std::string>& args) {
  return test::RunProcess(test::TriageToolPath(), args);
}

// One state of the wall: how the site is set up, what the display's exit code is, what the
// file says and what triage-tool status makes of it.
struct WallState {
  const char* name;
  std::function<void(test::DisplaySite&)> arrange;
  int display_exit;
  double his_up;
  int windows;  // windows in the file
  double stale;
  const char* page;  // the page every window shows
  bool doctor;       // every window names a doctor on duty (known from a good refresh)
  int tool_exit;
};

TEST(StatusFile, EveryStateOfTheWallParsesWithPromtoolAndSaysWhatTheWallShows) {
  const WallState states[] = {
      {"healthy", [](test::DisplaySite&) {}, 0, 1, 4, 0, "queue", true, 0},
      // The queue table gone: every window's refresh fails from the first on, over a link that
      // stays up.
      {"stale", [](test::DisplaySite& site) { Sql(site.HisPath(), "DROP TABLE SF_HZBR00"); }, 0, 1,
       4, 1, "doctor", false, 1},
      // Nobody on duty today: the greeting only, and nothing wrong.
      {"greeting only",
       [](test::DisplaySite& site) { Sql(site.HisPath(), "DELETE FROM SF_YSGHHB"); }, 0, 1, 4, 0,
       "greeting", false, 0},
      // No HIS when the display starts: the login fails, no window opens.
      {"no HIS at start",
       [](test::DisplaySite& site) {
         site.Set("MAIN", "SERVERNAME", "sqlite:missing/HIS.db").Set("MAIN", "LoginInterval", "2");
       },
       3, 0, 0, 0, "", false, 1},
  };
  for (const WallState& state : states) {
    SCOPED_TRACE(state.name);
    test::DisplaySite site;
    state.arrange(site);
    const std::string file = site.Dir().File("status/triage-display.prom");
    const double before = Now();
    const test::ProcessResult run =
        site.RunDisplay({"--headless", "--ticks", "4", "--status", file});
    EXPECT_EQ(run.exit_code, state.display_exit) << run.err;
    const std::string text = test::ReadFile(file);
    ASSERT_FALSE(text.empty()) << "no status file";
    EXPECT_EQ(test::PromtoolComplaint(text), "") << text;
    EXPECT_FALSE(fs::exists(file + ".tmp")) << "the temporary file is left behind";
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    const StatusSamples s(text);
    EXPECT_EQ(s.First("triage_display_his_up"), state.his_up);
    EXPECT_EQ(s.Count("triage_display_build_info"), 1);
    EXPECT_GE(*s.First("triage_display_start_time_seconds"), before - 2);
    EXPECT_GT(s.First("triage_display_resident_memory_bytes").value_or(0), 1 << 20);
    EXPECT_EQ(s.Count(kStale), state.windows);
    EXPECT_EQ(s.Count(kPage), 3 * state.windows);
    for (int k = 1; k <= state.windows; ++k) {
      SCOPED_TRACE("window " + std::to_string(k));
      EXPECT_EQ(s.Get(std::string(kStale) + "{display=\"101,102,103\",window=\"" +
                      std::to_string(k) + "\",rooms=\"" + test::kDemoRoomGroups[k - 1] + "\"}"),
                state.stale);
      EXPECT_EQ(s.Window(kPage, k, "page=\"" + std::string(state.page) + "\""), 1);
      int shown = 0;
      for (const char* page : {"greeting", "doctor", "queue"}) {
        shown += static_cast<int>(s.Window(kPage, k, "page=\"" + std::string(page) + "\"").value());
      }
      EXPECT_EQ(shown, 1) << "one page at a time";
      if (state.stale != 0) {
        EXPECT_EQ(s.Window(kLastGood, k), 0) << "never good";
        EXPECT_GE(s.Window(kFailures, k), 4) << "every tick failed";
      } else {
        EXPECT_GE(s.Window(kLastGood, k), before - 2);
        EXPECT_LE(s.Window(kLastGood, k), Now() + 1);
        EXPECT_EQ(s.Window(kFailures, k), 0);
      }
      EXPECT_EQ(s.Window(kDoctor, k).value() > 0, state.doctor);
      if (state.page == std::string("queue")) {
        EXPECT_GT(s.Window(kRows, k), 0);
      }
    }

    const test::ProcessResult tool = Tool({"status", file});
    EXPECT_EQ(tool.exit_code, state.tool_exit) << tool.out << tool.err;
    for (int k = 1; k <= state.windows; ++k) {
      EXPECT_THAT(tool.out, HasSubstr(test::kDemoRoomGroups[k - 1]));
    }
    EXPECT_THAT(tool.out, HasSubstr(state.his_up != 0 ? "HIS up" : "HIS down"));
    if (state.stale != 0) {
      EXPECT_THAT(tool.out, HasSubstr("STALE"));
    }
  }
}

TEST(StatusFile, TheToolSaysOldForAFileThatStoppedChangingAndRefusesWhatItCannotRead) {
  test::DisplaySite site;
  const std::string file = site.Dir().File("triage-display.prom");
  ASSERT_EQ(site.RunDisplay({"--headless", "--ticks", "1", "--status", file}).exit_code, 0);
  EXPECT_EQ(Tool({"status", file}).exit_code, 0);

  // The display stopped writing two minutes ago: its windows said they were current then.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(2));
  const test::ProcessResult old = Tool({"status", file});
  EXPECT_EQ(old.exit_code, 1) << old.out;
  EXPECT_THAT(old.out, HasSubstr("OLD"));
  // Just under a minute is still current.
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(50));
  EXPECT_EQ(Tool({"status", file}).exit_code, 0);

  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"status", site.Dir().File("missing.prom")}, 1},
      {{"status", site.Dir().Write("other.prom", "# TYPE x gauge\nx 1\n")}, 1},
      {{"status"}, 2},
      {{"status", file, file}, 2},
  };
  for (const auto& c : cases) {
    const test::ProcessResult r = Tool(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.size() << " " << r.out << r.err;
  }
}

}  // namespace
}  // namespace triage
