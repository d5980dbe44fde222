// Memory given back: when, the heap's free pages (with glibc), and the pages of mapped font files
// (on Linux).

#include "platform/memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#if defined(__GLIBC__)
#include <unistd.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>

#include "tests/support/scratch.h"
#endif

namespace triage::platform {
namespace {

using std::chrono::seconds;

int releases = 0;
void CountRelease() {
  ++releases;
}

TEST(PeriodicRelease, RunsAtMostOnceAPeriod) {
  const std::chrono::steady_clock::time_point start{seconds(1000)};
  releases = 0;
  PeriodicRelease release(seconds(60), CountRelease);
  struct Step {
    int at;  // seconds after start
    bool due;
  } const steps[] = {
      {0, true}, {0, false}, {59, false}, {60, true}, {61, false}, {119, false}, {500, true},
  };
  for (const Step& step : steps) {
    const int before = releases;
    EXPECT_EQ(release.IfDue(start + seconds(step.at)), step.due) << step.at;
    EXPECT_EQ(releases - before, step.due ? 1 : 0) << step.at;
  }
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// The sanitizers bring an allocator of their own, which the trim does not reach.

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(GiveFreeHeapBack, GivesTheHeapsFreePagesBack) {
  // 32 MiB of small blocks on the heap, all freed but the last, which keeps the top of the heap
  // where it is: only a trim returns the pages below it.
  std::vector<char*> blocks;
  for (int i = 0; i < 32 * 1024; ++i) {
    blocks.push_back(static_cast<char*>(std::malloc(1000)));
    for (int k = 0; k < 1000; k += 64) blocks.back()[k] = 1;
  }
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
  const long before = ResidentKiB();
  GiveFreeHeapBack();
  const long after = ResidentKiB();
  std::free(blocks.back());
  EXPECT_LT(after, before - 16 * 1024) << "resident KiB before " << before << ", after " << after;
}
#endif

#if defined(__linux__)
// Resident KiB of the mapping that starts at `start`, from /proc/self/smaps; -1 when none does.
long MappingResidentKiB(const void* start) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool ours = false;
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      ours = from == reinterpret_cast<unsigned long>(start);
      continue;
    }
    if (ours && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

constexpr std::size_t kMappedBytes = 1 << 20;

// A file of `kMappedBytes` whose every page differs from the others.
std::string Pattern() {
  std::string pattern(kMappedBytes, '\0');
  for (std::size_t i = 0; i < kMappedBytes; ++i) pattern[i] = static_cast<char>(i * 7 + i / 4096);
  return pattern;
}

// Maps the file `path` private, read-only unless `writable`, and reads every page of it.
char* MapAndRead(const std::string& path, bool writable) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  void* at = mmap(nullptr, kMappedBytes, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_PRIVATE,
                  fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) return nullptr;
  auto* bytes = static_cast<char*>(at);
  volatile char sum = 0;
  for (std::size_t i = 0; i < kMappedBytes; i += 4096) sum = sum + bytes[i];
  return bytes;
}

TEST(FontPageRelease, DropsTheMappedPagesOfFontFilesOnly) {
  const std::string pattern = Pattern();
  test::ScratchDir dir;
  struct Case {
    const char* name;
    bool writable;  // mapped private and written to
    bool released;
  } const cases[] = {
      {"NotoSansCJK-Bold.ttc", false, true},
      {"DejaVuSans.TTF", false, true},
      {"face.otf", false, true},
      {"photo.bmp", false, false},
      {"ttf", false, false},  // no extension
      {"changed.ttf", true, false},
  };
  struct Mapped {
    const Case* c;
    char* bytes;
  };
  std::vector<Mapped> mapped;
  for (const Case& c : cases) {
    char* bytes = MapAndRead(dir.Write(c.name, pattern), c.writable);
    ASSERT_NE(bytes, nullptr) << c.name;
    if (c.writable) bytes[5] = 'X';
    ASSERT_GE(MappingResidentKiB(bytes), 1000) << c.name;
    mapped.push_back({&c, bytes});
  }
  FontPageRelease release;
  // The first release finds the fonts in the process's list, the second checks them again.
  for (int round = 0; round < 2; ++round) {
    release.Release();
    for (const Mapped& m : mapped) {
      const long resident = MappingResidentKiB(m.bytes);
      if (m.c->released) {
        EXPECT_EQ(resident, 0) << m.c->name << " round " << round;
      } else {
        EXPECT_GE(resident, 1000) << m.c->name << " round " << round;
      }
      // Read again, a dropped page comes back from the file; a written one keeps what was
      // written.
      std::string expected = pattern;
      if (m.c->writable) expected[5] = 'X';
      EXPECT_EQ(std::memcmp(m.bytes, expected.data(), kMappedBytes), 0) << m.c->name;
    }
  }
  for (const Mapped& m : mapped) munmap(m.bytes, kMappedBytes);
}

TEST(FontPageRelease, LeavesMemoryPutWhereAFontWasAloneAndFindsFontsOpenedLater) {
  const std::string pattern = Pattern();
  test::ScratchDir dir;
  char* font = MapAndRead(dir.Write("closed.ttf", pattern), false);
  ASSERT_NE(font, nullptr);
  FontPageRelease release;
  release.Release();
  EXPECT_EQ(MappingResidentKiB(font), 0);

  // The face is closed and the allocator gets its place (in one step, so that no other thread
  // takes it in between): what it writes there must stay.
  void* heap = mmap(font, kMappedBytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  ASSERT_EQ(heap, font);
  std::memset(heap, 'H', kMappedBytes);
  char* later = MapAndRead(dir.Write("later.otf", pattern), false);
  ASSERT_NE(later, nullptr);
  release.Release();
  // A dropped page of anonymous memory would read back as zeros.
  const std::string written(kMappedBytes, 'H');
  EXPECT_EQ(std::memcmp(heap, written.data(), kMappedBytes), 0);

  // A face opened since the list was read is found when it is read again.
  for (int i = 0; i < FontPageRelease::kRescan && MappingResidentKiB(later) > 0; ++i) {
    release.Release();
  }
  EXPECT_EQ(MappingResidentKiB(later), 0);
  EXPECT_EQ(std::memcmp(heap, written.data(), kMappedBytes), 0);
  munmap(heap, kMappedBytes);
  munmap(later, kMappedBytes);
}
#endif

}  // namespace
}  // namespace triage::platform
