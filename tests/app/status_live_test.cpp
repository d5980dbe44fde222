// The status file of a display running with real timers on Qt's offscreen platform: a reader
// racing its rewrites, an outage of the embedded HIS followed in the stale flags and the last
// good times, a display stopped with SIGSTOP whose file stops changing, node_exporter's textfile
// collector serving it, and the window pictures.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "tests/support/environment.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/status_text.h"

namespace triage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::BackgroundProcess;
using test::PollUntil;
using test::StatusSamples;
using ::testing::HasSubstr;

constexpr const char* kStale = "triage_display_window_stale";
constexpr const char* kLastGood = "triage_display_window_last_good_refresh_seconds";
constexpr const char* kFailures = "triage_display_window_refresh_failures_total";
constexpr int kWindows = 4;  // the demonstration site's

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

fs::path DisplayPath() {
  return test::ProgramPath(test::BinaryDir() / "app", "triage-display");
}

// Every window's value of `metric` in `s`; empty when a window has none.
std::vector<double> EveryWindow(const StatusSamples& s, const char* metric) {
  std::vector<double> values;
  for (int k = 1; k <= kWindows; ++k) {
    const std::optional<double> v = s.Window(metric, k);
    if (!v) return {};
    values.push_back(*v);
  }
  return values;
}

bool AllAre(const StatusSamples& s, const char* metric, double value) {
  const std::vector<double> values = EveryWindow(s, metric);
  if (values.empty()) return false;
  for (double v : values) {
    if (v != value) return false;
  }
  return true;
}

// The demonstration site ticking every second, its boxes closing after one, and the display
// running on it with a status file until the test ends.
class StatusLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.Set("FZ", "INTERVAL", "1").Set("FZ", "TSSJ", "1");
    fs::create_directories(Folder());
  }

  fs::path Folder() const { return site_.Dir().Path() / "textfile"; }
  std::string File() const { return site_.Dir().File("textfile/triage-display.prom"); }
  std::string His() const { return site_.HisPath(); }

  void Start(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--config", site_.Folder(), "--status", File()};
    args.insert(args.end(), more.begin(), more.end());
    display_.emplace(DisplayPath(), args, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(PollUntil([&] { return Healthy(StatusSamples(test::ReadFile(File()))); }, 60s))
        << "never healthy: " << test::ReadFile(File()) << display_->Err();
  }

  static bool Healthy(const StatusSamples& s) {
    return s.First("triage_display_his_up") == 1.0 && AllAre(s, kStale, 0);
  }

  StatusSamples Status() const { return StatusSamples(test::ReadFile(File())); }

  test::DisplaySite site_;
  std::optional<BackgroundProcess> display_;
};

TEST_F(StatusLiveTest, AReaderLoopingOverTheFileWhileTheDisplayRewritesItNeverSeesAPartOfIt) {
  Start();
  std::set<double> versions;
  long reads = 0;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    const std::string text = test::ReadFile(File());
    ++reads;
    ASSERT_EQ(text.rfind("# HELP triage_display_build_info ", 0), 0u) << text;
    ASSERT_EQ(text.back(), '\n') << text;
    // The last family is the resident memory, whose sample ends the file.
    const std::size_t last = text.rfind('\n', text.size() - 2);
    ASSERT_EQ(text.compare(last + 1, 37, "triage_display_resident_memory_bytes{"), 0) << text;
    const StatusSamples s(text);
    ASSERT_EQ(s.Count(kStale), kWindows);
    versions.insert(s.First("triage_display_status_time_seconds").value());
  }
  EXPECT_GE(versions.size(), 3u) << "the file was rewritten while it was read, " << reads
                                 << " reads";
  EXPECT_GT(reads, 100);
}

TEST_F(StatusLiveTest, StaleFlagsAndLastGoodTimesFollowAnOutageOfTheHis) {
  const std::string log = site_.Dir().File("events.log");
  Start({"--log", log});
  const std::string away = His() + ".away";
  const double moved = Now();
  fs::rename(His(), away);
  ASSERT_TRUE(PollUntil(
      [&] {
        const StatusSamples s = Status();
        return AllAre(s, kStale, 1) && s.First("triage_display_his_up") == 0.0;
      },
      30s))
      << test::ReadFile(File());
  const StatusSamples during = Status();
  const std::vector<double> last_good = EveryWindow(during, kLastGood);
  ASSERT_EQ(last_good.size(), static_cast<std::size_t>(kWindows));
  for (double t : last_good) {
    EXPECT_LE(t, moved + 1) << "the last good refresh is from before the outage";
    EXPECT_GT(t, moved - 30);
  }
  EXPECT_EQ(test::RunProcess(test::TriageToolPath(), {"status", File()}).exit_code, 1);
  // The outage goes on: the times stay, the failures grow.
  std::this_thread::sleep_for(2500ms);
  const StatusSamples later = Status();
  EXPECT_EQ(EveryWindow(later, kLastGood), last_good);
  EXPECT_GT(later.Window(kFailures, 1), during.Window(kFailures, 1));
  EXPECT_EQ(later.First("triage_display_his_reconnects_total"), 0);

  const double restored = Now();
  fs::rename(away, His());
  ASSERT_TRUE(PollUntil([&] { return Healthy(Status()); }, 30s)) << test::ReadFile(File());
  const StatusSamples after = Status();
  const std::vector<double> good_again = EveryWindow(after, kLastGood);
  ASSERT_EQ(good_again.size(), static_cast<std::size_t>(kWindows));
  for (double t : good_again) EXPECT_GE(t, restored - 1);
  EXPECT_EQ(after.First("triage_display_his_reconnects_total"), 1);
  // The log says both, the loss with its reason and the return with the time between.
  const std::string logged = test::ReadFile(log);
  EXPECT_THAT(logged, HasSubstr("HIS link lost: HIS file "));
  const std::size_t again = logged.find("HIS link made again after ");
  ASSERT_NE(again, std::string::npos) << logged;
  const double between = std::atof(logged.c_str() + again + 26);
  EXPECT_GE(between, restored - moved - 3) << logged;
  EXPECT_LE(between, Now() - moved + 1) << logged;
  EXPECT_EQ(test::RunProcess(test::TriageToolPath(), {"status", File()}).exit_code, 0);
}

TEST_F(StatusLiveTest, TheFileStopsChangingWhileTheDisplayIsStopped) {
  Start();
  display_->Signal(SIGSTOP);
  // A write under way when the signal came has ended by now.
  std::this_thread::sleep_for(300ms);
  const std::string stopped = test::ReadFile(File());
  const auto stamp = fs::last_write_time(File());
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(test::ReadFile(File()), stopped);
  EXPECT_EQ(fs::last_write_time(File()), stamp);
  display_->Signal(SIGCONT);
  EXPECT_TRUE(PollUntil([&] { return test::ReadFile(File()) != stopped; }, 20s))
      << "the display writes again once it goes on";
}

// Calls said aloud (written as sound files here) are counted per window as the queues move on.
TEST_F(StatusLiveTest, CountsTheCallsEachWindowAnnounced) {
  site_.Set("FZ", "YYHJ", "Y");
  Start({"--speech-to", (site_.Dir().Path() / "speech").string()});
  const StatusSamples before = Status();
  ASSERT_EQ(before.Count("triage_display_window_announcements_total"), kWindows);
  BackgroundProcess simulate(test::TriageToolPath(),
                             {"demo", "simulate", site_.Folder(), "--every", "1"});
  const auto announced = [&] {
    const StatusSamples s = Status();
    double sum = 0;
    for (int k = 1; k <= kWindows; ++k) {
      sum += s.Window("triage_display_window_announcements_total", k).value_or(0);
    }
    return sum;
  };
  const double at_start = announced();
  EXPECT_TRUE(PollUntil([&] { return announced() > at_start; }, 60s))
      << test::ReadFile(File()) << display_->Err();
}

// One HTTP/1.0 GET of http://127.0.0.1:port/path: the body, or empty when nothing answered.
std::string HttpGet(int port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, n);
    }
  }
  close(fd);
  const std::size_t body = response.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : response.substr(body + 4);
}

// A loopback port nobody listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

TEST_F(StatusLiveTest, NodeExporterServesTheFileAndAnOutageShowsWithinTwoTicks) {
  const fs::path exporter = "/usr/bin/prometheus-node-exporter";
  ASSERT_TRUE(fs::exists(exporter)) << "scripts/deps installs prometheus-node-exporter";
  Start();
  // A second display of the same PC, on other rooms, writes its file into the same folder.
  test::DisplaySite other;
  other.Set("FZ", "ZSBH1", "301,302,303");
  ASSERT_EQ(other
                .RunDisplay({"--headless", "--ticks", "1", "--status",
                             (Folder() / "triage-display-2.prom").string()})
                .exit_code,
            0);
  const int port = FreePort();
  BackgroundProcess node(exporter, {"--collector.disable-defaults", "--collector.textfile",
                                    "--collector.textfile.directory=" + Folder().string(),
                                    "--web.listen-address=127.0.0.1:" + std::to_string(port)});
  std::string served;
  ASSERT_TRUE(PollUntil(
      [&] {
        served = HttpGet(port, "/metrics");
        return served.find("triage_display_window_stale") != std::string::npos;
      },
      30s))
      << node.Err();
  // The collector read both files without complaint and serves them as they are, each
  // display's series apart.
  EXPECT_THAT(served, HasSubstr("node_textfile_scrape_error 0"));
  EXPECT_THAT(served, HasSubstr("triage_display_his_up{display=\"101,102,103\"} 1"));
  EXPECT_THAT(served, HasSubstr("triage_display_his_up{display=\"301,302,303\"} 1"));
  EXPECT_THAT(served, HasSubstr("node_textfile_mtime_seconds{file="));
  EXPECT_TRUE(Healthy(StatusSamples(served))) << served;
  EXPECT_EQ(test::PromtoolComplaint(served), "") << served;

  fs::rename(His(), His() + ".away");
  std::optional<StatusSamples> first;
  ASSERT_TRUE(PollUntil(
      [&] {
        const StatusSamples s(HttpGet(port, "/metrics"));
        if (s.Window(kStale, 1) != 1.0) return false;
        first = s;
        return true;
      },
      30s))
      << node.Err();
  // The first scrape that shows the outage: the window had failed on one tick, at most two.
  EXPECT_GE(first->Window(kFailures, 1), 1);
  EXPECT_LE(first->Window(kFailures, 1), 2);
}

QImage Picture(const fs::path& file) {
  return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// The pictures are the windows' snapshots: one on the screen, one placed beyond every screen
// (slot 3 of a tile row starts at x 1920 of a 1920 x 1080 screen), each written whole.
TEST(StatusPictures, EachIsTheWindowsSnapshotOnScreenOrOff) {
  test::DisplaySite site;
  site.TenWindows(960, 540);
  for (int k = 1; k <= 10; ++k) site.Set("FZ", "XSPH" + std::to_string(k), "0");
  site.Set("FZ", "XSPH1", "1").Set("FZ", "XSPH3", "3");
  const fs::path pictures = site.Dir().Path() / "pictures";
  const fs::path snapshots = site.Dir().Path() / "snapshots";
  // Nothing between the two: the pictures of start-up and of the end show what the snapshots
  // after no tick show.
  const test::ProcessResult run = site.RunDisplay(
      {"--screen", "1920x1080", "--ticks", "0", "--snapshot", snapshots.string(),
       "--status-pictures", pictures.string(), "--status", site.Dir().File("status.prom")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (int k : {1, 3}) {
    SCOPED_TRACE("window " + std::to_string(k));
    const std::string name = "window-" + std::to_string(k) + ".png";
    const QImage picture = Picture(pictures / name);
    const QImage snapshot = Picture(snapshots / name);
    ASSERT_FALSE(picture.isNull());
    ASSERT_FALSE(snapshot.isNull());
    EXPECT_GT(picture.width(), 900) << "the client area of a 960 x 540 window";
    EXPECT_TRUE(picture == snapshot) << "the picture differs from the window's snapshot";
    EXPECT_FALSE(fs::exists(pictures / (name + ".tmp")));
  }
  EXPECT_FALSE(fs::exists(pictures / "window-2.png"));
}

// While the display runs: every window's picture comes within seconds (one window a second),
// and none is written again within the minute.
TEST_F(StatusLiveTest, EveryWindowsPictureComesAndIsNotRewrittenWithinTheMinute) {
  const fs::path pictures = site_.Dir().Path() / "pictures";
  Start({"--status-pictures", pictures.string()});
  const auto all_there = [&] {
    for (int k = 1; k <= kWindows; ++k) {
      if (!fs::exists(pictures / ("window-" + std::to_string(k) + ".png"))) return false;
    }
    return true;
  };
  ASSERT_TRUE(PollUntil(all_there, 30s)) << display_->Err();
  std::vector<fs::file_time_type> stamps;
  for (int k = 1; k <= kWindows; ++k) {
    const fs::path file = pictures / ("window-" + std::to_string(k) + ".png");
    EXPECT_FALSE(Picture(file).isNull()) << file;
    stamps.push_back(fs::last_write_time(file));
  }
  std::this_thread::sleep_for(3s);
  for (int k = 1; k <= kWindows; ++k) {
    EXPECT_EQ(fs::last_write_time(pictures / ("window-" + std::to_string(k) + ".png")),
              stamps[k - 1])
        << "window " << k;
  }
}

}  // namespace
}  // namespace triage
