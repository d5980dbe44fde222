// The built display's log names the cause of a failed start: the login stage that failed with
// the driver's or server's own words (no such data source or driver, no HIS file, a password the
// server refuses), and the key and file of an invalid setting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/gbk.h"
#include "db/sqlite/his_file.h"
#include "tests/support/display_site.h"

namespace triage {
namespace {

using ::testing::HasSubstr;

TEST(LogCauses, AFailedStartSaysWhyInOneLine) {
  const struct {
    const char* name;
    std::function<void(test::DisplaySite&)> arrange;
    int exit_code;
    std::vector<std::string> lines;  // each found within one line of the log
  } cases[] = {
      {"no such data source",
       [](test::DisplaySite& s) { s.Set("MAIN", "SERVERNAME", "NoSuchDsn"); },
       3,
       {"login stage 1 (bootstrap account): not connected: ", "Data source name not found"}},
      {"no such driver",
       [](test::DisplaySite& s) { s.Set("MAIN", "SERVERNAME", "DRIVER={No Such Driver};DB=x"); },
       3,
       {"login stage 1 (bootstrap account): not connected: ", "No Such Driver"}},
      {"no HIS file",
       [](test::DisplaySite& s) { s.Set("MAIN", "SERVERNAME", "sqlite:missing/HIS.db"); },
       3,
       {"login stage 1 (bootstrap account): not connected: ", "missing"}},
      // The HIS account's password changed on the server; the stored one no longer fits.
      {"password refused",
       [](test::DisplaySite& s) {
         db::sqlite::SetHisAccount(Utf8ToGbk(s.HisPath()), "HIS", "Changed-Elsewhere-1", 1000);
       },
       3,
       {"login stage 2 (HIS account): not connected: "}},
      {"integer key",
       [](test::DisplaySite& s) { s.Set("FZ", "INTERVAL", "abc"); },
       1,
       {"invalid settings: [FZ] INTERVAL in Login.INI: 'abc' is not a valid integer value"}},
      {"numbered key",
       [](test::DisplaySite& s) { s.Set("FZ", "XSPH2", "two"); },
       1,
       {"invalid settings: [FZ] XSPH2 in Login.INI: 'two'"}},
      {"colour key",
       [](test::DisplaySite& s) { s.Set("FZ", "BJYS", "clNoSuch"); },
       1,
       {"invalid settings: [FZ] BJYS in Login.INI: ", "clNoSuch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::DisplaySite site;
    site.Set("MAIN", "LoginInterval", "2");
    c.arrange(site);
    const std::string log = site.Dir().File("events.log");
    const test::ProcessResult run = site.RunDisplay({"--headless", "--ticks", "1", "--log", log});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    bool found = false;
    for (const std::string& line : test::Lines(test::ReadFile(log))) {
      bool all = true;
      for (const std::string& part : c.lines) all = all && line.find(part) != std::string::npos;
      found = found || all;
    }
    EXPECT_TRUE(found) << test::ReadFile(log);
  }
}

}  // namespace
}  // namespace triage
