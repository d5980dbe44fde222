// The display for a long day: ten windows on the demonstration HIS, its simulator moving the
// queues meanwhile, 100,000 rounds of ticks on the headless backend. Resident memory grows by
// less than 2 MiB from the first 1,000 rounds to the end (a fall is no fault: the kernel
// reclaims mapped library pages when other work needs memory), no file descriptor or
// SQLite allocation (statements, page cache) accumulates, and every tick turns the page as
// the rotation says. On Windows the memory is the working set and the descriptors are the
// process's handles, less the sections of SQLite's wal-index. Registered for the development build
// only (ASan makes it too slow).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/his_JK.h"
#include "base/gbk.h"
#include "display/UntFZ.h"
#include "platform/files.h"
#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "ui/Application.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#include <winternl.h>
#endif

namespace triage {
namespace {

constexpr long kRounds = 100000;
constexpr long kWarmRounds = 1000;

#ifdef _WIN32

long ResidentKiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

// One entry of the system's handle table (SystemHandleInformation).
struct SystemHandleEntry {
  ULONG owner_process_id;
  BYTE object_type;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};

struct SystemHandleTable {
  ULONG count;
  SystemHandleEntry first;
};

// Whether `handle` is a section of an SQLite wal-index (the "-shm" file). SQLite maps that
// file in 32 KiB regions, one section handle each, and keeps them until the connection closes;
// their number follows the write-ahead log's length, not the rounds. On POSIX the regions are
// mappings, which hold no descriptor.
bool IsWalIndexSection(HANDLE handle) {
  using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  static const auto query_object = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (query_object == nullptr) return false;
  constexpr ULONG kObjectNameInformation = 1, kObjectTypeInformation = 2;
  alignas(UNICODE_STRING) char buffer[4096];
  auto text = [&](ULONG what) -> std::wstring {
    if (query_object(handle, what, buffer, sizeof buffer, nullptr) != 0) return {};
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    if (name->Buffer == nullptr) return {};
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
  };
  if (text(kObjectTypeInformation) != L"Section") return false;
  const std::wstring name = text(kObjectNameInformation);
  return name.size() >= 4 && name.compare(name.size() - 4, 4, L"-shm") == 0;
}

// The handles of this process in the system's handle table, apart from wal-index sections.
// The table and not GetProcessHandleCount: Wine answers that with 0 (it keeps no count per
// process) but lists every handle in the table.
long OpenDescriptors() {
  using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  constexpr ULONG kSystemHandleInformation = 16;
  constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<char> buffer(1 << 20);
  LONG status;
  while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                         nullptr)) == kInfoLengthMismatch) {
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return -1;
  ULONG count = 0;
  std::memcpy(&count, buffer.data(), sizeof count);
  // The entries follow the count, aligned as the table's own layout aligns them.
  const auto* entries = reinterpret_cast<const SystemHandleEntry*>(
      buffer.data() + offsetof(SystemHandleTable, first));
  long mine = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (entries[i].owner_process_id != GetCurrentProcessId()) continue;
    const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(entries[i].value));
    if (!IsWalIndexSection(handle)) ++mine;
  }
  return mine;
}

#else

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

long OpenDescriptors() {
  long n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

#endif

// SQLite's memory apart from its page cache (which holds more pages as the simulator adds
// patients, up to its bound): prepared statements left unfinalized would pile up here. With
// no page-cache buffer configured, every cached page counts as page-cache overflow.
long SqliteBytesBesidesCache() {
  int cache = 0, highest = 0;
  sqlite3_status(SQLITE_STATUS_PAGECACHE_OVERFLOW, &cache, &highest, 0);
  return static_cast<long>(sqlite3_memory_used()) - cache;
}

struct Snapshot {
  long rss_kib, fds, sqlite_bytes;
};

Snapshot Take() {
  return {ResidentKiB(), OpenDescriptors(), SqliteBytesBesidesCache()};
}

// TRIAGE_SOAK_ROUNDS shortens the run while working on it.
long Rounds() {
  const char* rounds = std::getenv("TRIAGE_SOAK_ROUNDS");
  return rounds && *rounds ? std::max(std::atol(rounds), kWarmRounds) : kRounds;
}

// The page the rotation must pick from the state before a tick (SFXSZS of the demo is "N").
int NextPage(const PageState& before) {
  const int page = before.CurrentPage + 1;
  if (page <= before.PageLimit) return page;
  return before.PageLimit == 0 ? 0 : 1;
}

TEST(Soak, TenWindowsForAHundredThousandRoundsStayFlatAndRotateRight) {
  test::DisplaySite site;
  site.TenWindows();
  test::BackgroundProcess simulator(test::TriageToolPath(),
                                    {"demo", "simulate", site.Folder(), "--every", "0.2"});
  Seams seams;
  seams.settings_folder = Utf8ToGbk(site.Folder());
  ui::Application& app = ui::App();
  app.SetAnswerMessageBoxesAtOnce(true);
  LoadSettings(seams);

  Snapshot warm{}, end{};
  long wrong_pages = 0, boxes = 0, ticks = 0;
  std::map<int, std::map<int, long>> pages_seen;  // window → page → ticks
  std::string first_wrong;
  const auto start = std::chrono::steady_clock::now();
  RunApplication(seams, [&] {
    std::vector<TFrmFZ*> windows;
    for (const auto& w : app.Windows()) {
      if (auto* form = dynamic_cast<TFrmFZ*>(w.get())) windows.push_back(form);
    }
    ASSERT_EQ(windows.size(), 10u);
    std::vector<PageState> before(windows.size());
    for (long round = 1; round <= Rounds(); ++round) {
      for (std::size_t i = 0; i < windows.size(); ++i) before[i] = windows[i]->Page();
      app.FireTimerRound();
      for (std::size_t i = 0; i < windows.size(); ++i) {
        const PageState& after = windows[i]->Page();
        ++ticks;
        ++pages_seen[windows[i]->Number()][after.CurrentPage];
        if (after.CurrentPage != NextPage(before[i]) || after.ShownPage != after.CurrentPage) {
          if (wrong_pages++ == 0) {
            first_wrong = "round " + std::to_string(round) + " window " +
                          std::to_string(windows[i]->Number()) + ": " + PageStateJson(before[i]) +
                          " -> " + PageStateJson(after);
          }
        }
      }
      for (const auto& box : app.TakeMessageBoxes()) {
        if (boxes++ < 3) ADD_FAILURE() << "round " << round << ": " << GbkToUtf8(box.text);
      }
      if (round == kWarmRounds) warm = Take();
    }
    end = Take();
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(simulator.Running()) << "the simulator ended early";
  simulator.Signal(SIGTERM);
#ifdef _WIN32
  // No signal reaches a Windows program from outside: it is terminated.
  EXPECT_EQ(simulator.Wait(std::chrono::seconds(10)), std::optional<int>(-1)) << simulator.Err();
#else
  EXPECT_EQ(simulator.Wait(std::chrono::seconds(10)), std::optional<int>(0)) << simulator.Err();
#endif

  std::printf(
#ifdef _WIN32
      "soak: %ld ticks in %.1f s; working set %ld -> %ld KiB, handles %ld -> %ld, SQLite bytes "
#else
      "soak: %ld ticks in %.1f s; RSS %ld -> %ld KiB, fds %ld -> %ld, SQLite bytes "
#endif
      "besides the page cache %ld -> %ld\n",
      ticks, seconds, warm.rss_kib, end.rss_kib, warm.fds, end.fds, warm.sqlite_bytes,
      end.sqlite_bytes);
  EXPECT_EQ(ticks, Rounds() * 10);
  EXPECT_EQ(wrong_pages, 0) << first_wrong;
  EXPECT_EQ(boxes, 0);
  EXPECT_LT(end.rss_kib - warm.rss_kib, 2048) << "resident memory grew";
  EXPECT_EQ(end.fds, warm.fds);
  EXPECT_LE(end.sqlite_bytes, warm.sqlite_bytes + 64 * 1024);
  for (const auto& [window, pages] : pages_seen) {
    EXPECT_GT(pages.count(1) ? pages.at(1) : 0, 0)
        << "window " << window << " never showed a doctor";
  }
}

}  // namespace
}  // namespace triage
