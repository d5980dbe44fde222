// Files replaced whole: content, permissions whatever the umask, no temporary file left, the
// old content kept when the new cannot be written, and a reader racing the writer.

#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/error.h"
#include "tests/support/scratch.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace triage::platform {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
  test::ScratchDir dir;
  const fs::path file = dir.Path() / u8"状态" / "triage-display.prom";
  fs::create_directories(file.parent_path());
  WriteFileAtomically(file, "first\n");
  EXPECT_EQ(test::ReadFile(file), "first\n");
  const std::string large(3 << 20, 'x');  // more than one write call
  WriteFileAtomically(file, large);
  EXPECT_EQ(test::ReadFile(file), large);
  WriteFileAtomically(file, "");
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_FALSE(fs::exists(TemporaryBeside(file)));
  EXPECT_EQ(TemporaryBeside(file).parent_path(), file.parent_path());
}

#ifndef _WIN32
TEST(AtomicFile, IsWorldReadableWhateverTheUmask) {
  test::ScratchDir dir;
  const fs::path file = dir.Path() / "status.prom";
  const mode_t previous = umask(077);
  WriteFileAtomically(file, "x 1\n");
  umask(previous);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}
#endif

TEST(AtomicFile, AFileThatCannotBeWrittenKeepsTheOldContentAndSaysWhy) {
  test::ScratchDir dir;
  // The folder is missing: nothing can be written there.
  try {
    WriteFileAtomically(dir.Path() / "missing" / "status.prom", "x 1\n");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(e.Message().find("status.prom"), std::string::npos) << e.Message();
  }
  // The target is a folder: the rename fails and the temporary file goes.
  const fs::path target = dir.Path() / "status.prom";
  fs::create_directories(target / "inside");
  EXPECT_THROW(WriteFileAtomically(target, "x 1\n"), Error);
  EXPECT_FALSE(fs::exists(TemporaryBeside(target)));
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

// A reader opening the file in a tight loop while it is rewritten sees one whole version or
// the other, never a mix or a part. On Windows an open that does not share deletion (as the C
// runtime's does not) is refused while the rename runs: the reader's open fails and it reads
// again, as a collector's next scrape does; it still never reads a part. A reader that holds
// the file nearly all the time can make a replacement give up: the display then writes again
// at its next round (and logs it), so here the writer counts such rounds and goes on.
TEST(AtomicFile, AReaderNeverSeesAPartOfAFile) {
  test::ScratchDir dir;
  const fs::path file = dir.Path() / "status.prom";
  const std::string a(64 << 10, 'a');
  const std::string b(96 << 10, 'b');
  WriteFileAtomically(file, a);
  std::atomic<bool> done{false};
  std::atomic<int> written{0}, given_up{0};
  std::thread writer([&] {
    for (int i = 0; i < 400; ++i) {
      try {
        WriteFileAtomically(file, i % 2 ? a : b);
        ++written;
      } catch (const Error&) {
        ++given_up;
      }
    }
    done = true;
  });
  long reads = 0, refused = 0, bad = 0, as = 0, bs = 0;
  while (!done) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
      ++refused;
      continue;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::string seen = content.str();
    ++reads;
    if (seen == a) {
      ++as;
    } else if (seen == b) {
      ++bs;
    } else {
      ++bad;
    }
  }
  writer.join();
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_GT(as, 0);
  EXPECT_GT(bs, 0);
#ifndef _WIN32
  EXPECT_EQ(refused, 0) << "a rename never hides the file";
  EXPECT_EQ(given_up, 0);
#else
  EXPECT_GT(written, given_up) << "replacements given up under a reader that never lets go";
#endif
}

}  // namespace
}  // namespace triage::platform
