// The built display against settings files that are wrong in every way a site can get them
// wrong: each integer key invalid in turn, absurd tile sizes, a huge file, random bytes, a FIFO
// in place of a file. The display ends with a clear error or runs a sane window; it never
// crashes or hangs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/display_site.h"

namespace triage {
namespace {

using test::DisplaySite;
using test::Lines;
using ::testing::HasSubstr;

// The --inspect lines of a run that printed one after start-up and one per round.
std::vector<std::string> InspectLines(const test::ProcessResult& run) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(run.out)) {
    if (line.rfind("{\"tick\": ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Runs the display headless for `rounds` rounds, timed.
test::ProcessResult RunTimed(const DisplaySite& site, int rounds, double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  test::ProcessResult run =
      site.RunDisplay({"--headless", "--ticks", std::to_string(rounds), "--inspect"});
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

TEST(SettingsFaults, EachInvalidIntegerKeyStopsStartUpWithAClearError) {
  std::vector<std::string> keys = {"FBLX", "FBLY", "SX", "SY", "INTERVAL", "MAX", "YCSJ"};
  for (int k = 1; k <= 10; ++k) keys.push_back("XSPH" + std::to_string(k));
  for (int k = 1; k <= 6; ++k) keys.push_back("SIZE" + std::to_string(k));
  for (const char* bad : {"q9", "", "99999999999", "0x"}) {
    for (const std::string& key : keys) {
      DisplaySite site;
      site.TenWindows().Set("FZ", key, bad);
      double seconds = 0;
      const test::ProcessResult run = RunTimed(site, 2, &seconds);
      const std::string quoted = "'" + std::string(bad) + "' is not a valid integer value";
      EXPECT_EQ(run.exit_code, 1) << key << "=" << bad << "\n" << run.err;
      EXPECT_THAT(run.err, HasSubstr(quoted)) << key << "=" << bad;
      const auto lines = InspectLines(run);
      ASSERT_EQ(lines.size(), 1u) << key << "=" << bad << "\n" << run.out.substr(0, 300);
      EXPECT_THAT(lines[0], HasSubstr("\"windows\": []")) << key;
      EXPECT_THAT(lines[0], HasSubstr(quoted)) << key << ": the box quotes the text";
      EXPECT_LT(seconds, 30) << key;
    }
  }
}

TEST(SettingsFaults, InvalidLoginKeysOfMainStillEndCleanly) {
  for (const char* key : {"LoginCount", "LoginInterval", "LoginTimeout", "QueryTimeout"}) {
    DisplaySite site;
    site.TenWindows().Set("MAIN", key, "many");
    double seconds = 0;
    const test::ProcessResult run = RunTimed(site, 2, &seconds);
    EXPECT_NE(run.exit_code, -1) << key << ": crashed\n" << run.err;
    EXPECT_THAT(run.err, HasSubstr("'many' is not a valid integer value")) << key;
    EXPECT_FALSE(InspectLines(run).empty()) << key;
    EXPECT_LT(seconds, 60) << key;
  }
}

TEST(SettingsFaults, ATileNoScreenCanHoldStopsStartUpNamingTheKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"FBLX", "100000"}, {"FBLY", "16385"}, {"FBLX", "2147483647"}};
  for (const auto& [key, size] : cases) {
    DisplaySite site;
    site.TenWindows().Set("FZ", key, size);
    double seconds = 0;
    const test::ProcessResult run = RunTimed(site, 2, &seconds);
    EXPECT_EQ(run.exit_code, 1) << key << "=" << size << "\n" << run.err;
    const std::string named = std::string(key) + "=" + size + ": more than 16384 pixels";
    EXPECT_THAT(run.err,
                HasSubstr("invalid settings: [FZ] " + std::string(key) + " in Login.INI: " + named))
        << key;
    const auto lines = InspectLines(run);
    ASSERT_EQ(lines.size(), 1u) << key << "=" << size;
    EXPECT_THAT(lines[0], HasSubstr("\"windows\": []")) << key;
    EXPECT_THAT(lines[0], HasSubstr(named)) << key << ": the box names the key";
  }
}

TEST(SettingsFaults, AbsurdTileSizesGiveWindowsThatRun) {
  for (const char* size : {"0", "-1", "16384"}) {
    DisplaySite site;
    site.TenWindows().Set("FZ", "FBLX", size).Set("FZ", "FBLY", size);
    double seconds = 0;
    const test::ProcessResult run = RunTimed(site, 3, &seconds);
    ASSERT_EQ(run.exit_code, 0) << size << "\n" << run.err;
    const auto lines = InspectLines(run);
    ASSERT_EQ(lines.size(), 4u) << size;
    for (const std::string& line : lines) {
      EXPECT_THAT(line, HasSubstr("\"window\": 10")) << size << ": all ten windows run";
      EXPECT_THAT(line, HasSubstr("\"boxes\": []")) << size;
    }
    const std::string width = std::string(size) == "-1" ? "0" : size;  // no negative extent
    EXPECT_THAT(lines.back(), HasSubstr("\"width\": " + width)) << size;
    EXPECT_LT(seconds, 30) << size;
  }
}

// A settings file of 10 MB: its keys are read as in a small one, in bounded time.
TEST(SettingsFaults, ATenMegabyteSettingsFileIsReadInBoundedTime) {
  DisplaySite site;
  site.TenWindows();
  std::string big = test::ReadFile(site.Folder() + "/Login.INI");
  // Five megabytes before the settings and five after: ten in all, under the 16 MB that the
  // display reads of a file.
  std::string filler = "[PADDING]\r\n";
  for (int i = 0; filler.size() < 5u * 1024 * 1024; ++i) {
    filler += "KEY" + std::to_string(i) + "=" + std::string(100, 'v') + "\r\n";
  }
  site.WriteLoginIni(filler + big + filler);
  double seconds = 0;
  const test::ProcessResult run = RunTimed(site, 2, &seconds);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto lines = InspectLines(run);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines.back(), HasSubstr("\"window\": 10"));
  EXPECT_LT(seconds, 60);
}

#ifndef _WIN32  // Windows has no FIFO in the file system.
// A settings or deployment file that is a FIFO is no file to read: the display starts as with
// an empty one and ends its rounds, never waiting for a writer. A watchdog looks every second
// whether a reader holds the FIFO open (only then does a writer's non-blocking open succeed):
// that reader waits for a writer, so the test fails, and the writer, closing at once, lets it
// go.
TEST(SettingsFaults, AFifoInPlaceOfASettingsFileIsNeverWaitedOn) {
  for (const char* name : {"Login.INI", "FirstLogin.INI", "Deploy.INI"}) {
    DisplaySite site;
    site.TenWindows();
    const std::string fifo = site.Folder() + "/" + name;
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << name;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int waits = 0;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      while (!ended.wait_for(lock, std::chrono::seconds(1), [&] { return done; })) {
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
          ++waits;
          close(writer);
        }
      }
    });
    double seconds = 0;
    const test::ProcessResult run = RunTimed(site, 2, &seconds);
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_one();
    watchdog.join();
    EXPECT_EQ(waits, 0) << name << ": start-up waited on the FIFO";
    // A file read as empty: the display runs without its keys or ends with the code of the start
    // that failed, never by a signal or a hang.
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1 || run.exit_code == 3) << name << "\n"
                                                                                << run.err;
    EXPECT_FALSE(InspectLines(run).empty()) << name;
    EXPECT_LT(seconds, 60) << name;
  }
}
#endif  // _WIN32

// Random bytes (no NUL: a file with one is refused as binary), then a settings file: the reader
// gets through the garbage; keys after it still count. (Random bytes alone leave the login
// without a server, which only waits.)
TEST(SettingsFaults, RandomBytesNeitherCrashNorHang) {
  std::mt19937 random(20240305);
  for (int round = 0; round < 4; ++round) {
    DisplaySite site;
    site.TenWindows();
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage) c = static_cast<char>(random() % 255 + 1);
    // Brackets, equals signs and line ends often, so sections and keys appear and break.
    for (std::size_t i = 0; i < garbage.size(); i += 37) garbage[i] = "[]=\r\n"[random() % 5];
    site.WriteLoginIni(garbage + "\r\n" + test::ReadFile(site.Folder() + "/Login.INI") + garbage);
    double seconds = 0;
    const test::ProcessResult run = RunTimed(site, 2, &seconds);
    EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code << "\n" << run.err;
    if (run.exit_code == 1) {
      EXPECT_THAT(run.err, HasSubstr("invalid settings: ")) << run.err;
    }
    EXPECT_FALSE(InspectLines(run).empty());
    EXPECT_LT(seconds, 60);
  }
}

}  // namespace
}  // namespace triage
