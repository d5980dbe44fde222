// Files by GBK Windows-style paths, and the settings folder.

#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include <filesystem>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/scratch.h"

namespace triage::platform {
namespace {

TEST(Files, BackslashesAreSeparatorsAndGbkNamesAreConverted) {
#ifdef _WIN32
  EXPECT_EQ(NativePath(".\\BMP\\731.bmp").wstring(), L".\\BMP\\731.bmp");
  EXPECT_EQ(NativePath(GBK("照片\\张三.jpg")).wstring(), L"照片\\张三.jpg");
  EXPECT_EQ(NativePathUtf8(GBK("C:\\照片\\张三.jpg")), "C:\\照片\\张三.jpg");
#else
  EXPECT_EQ(NativePath(".\\BMP\\731.bmp").string(), "./BMP/731.bmp");
  EXPECT_EQ(NativePath(GBK("照片\\张三.jpg")).string(), "照片/张三.jpg");
  EXPECT_EQ(NativePathUtf8(GBK("照片\\张三.jpg")), "照片/张三.jpg");
#endif

  // The scratch file is written through a path made from UTF-8, and found by its GBK name.
  test::ScratchDir dir;
  dir.Write("照片/张三.jpg", "JPEG");
  const std::string folder = Utf8ToGbk(Utf8FromPath(dir.Path()));
  std::string gbk_path = folder + GBK("\\照片\\张三.jpg");
  EXPECT_TRUE(FileExists(gbk_path));
  EXPECT_EQ(ReadWholeFile(gbk_path).value_or(""), "JPEG");
  EXPECT_TRUE(FileIdentity(gbk_path).has_value());
  EXPECT_EQ(FileIdentity(gbk_path), FileIdentity(folder + GBK("\\照片\\.\\张三.jpg")));
  EXPECT_NE(FileIdentity(gbk_path), FileIdentity(folder + GBK("\\照片")));
  EXPECT_FALSE(FileExists(folder + GBK("\\照片")));  // a folder
  EXPECT_FALSE(ReadWholeFile(Utf8ToGbk(dir.File("missing"))).has_value());
}

#ifndef _WIN32
// /proc, truncate to a sparse size and FIFOs are POSIX: these cases run on Linux only.
// Bytes this process has read through read() and the like so far.
long long BytesReadByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

TEST(Files, ReadingIsBoundedAndOfRegularFilesOnly) {
  test::ScratchDir dir;
  const std::string ten = Utf8ToGbk(dir.Write("ten.txt", "0123456789"));
  const struct {
    const char* what;
    std::string path;
    std::size_t limit;
    ReadStatus status;
  } cases[] = {
      {"at the limit", ten, 10, ReadStatus::kRead},
      {"one byte over", ten, 9, ReadStatus::kTooLarge},
      {"missing", Utf8ToGbk(dir.File("missing.txt")), 10, ReadStatus::kMissing},
      {"in a missing folder", Utf8ToGbk(dir.File("none/missing.txt")), 10, ReadStatus::kMissing},
      {"a folder", Utf8ToGbk(dir.Path().string()), 10, ReadStatus::kNotRegular},
      // A regular file whose size says 0 but which holds more: the read itself stops.
      {"longer than its size", "/proc/self/maps", 16, ReadStatus::kTooLarge},
  };
  for (const auto& c : cases) {
    const FileContent content = ReadFileBounded(c.path, c.limit);
    EXPECT_EQ(content.status, c.status) << c.what;
    EXPECT_EQ(content.bytes, c.status == ReadStatus::kRead ? "0123456789" : "") << c.what;
  }
  EXPECT_EQ(ReadWholeFile(ten, 9), std::nullopt);
  // A settings file over 16 MB is refused, naming the file.
  const std::string ini = dir.Write("Login.INI", "[FZ]\r\nMODE=2\r\n");
  EXPECT_EQ(LoadIniFile(Utf8ToGbk(ini)).ReadString("FZ", "MODE", ""), "2");
  ASSERT_EQ(truncate(ini.c_str(), static_cast<off_t>(kMaxFileBytes) + 1), 0);
  try {
    LoadIniFile(Utf8ToGbk(ini));
    ADD_FAILURE() << "a settings file over 16 MB was read";
  } catch (const Error& error) {
    EXPECT_EQ(error.Message(), Utf8ToGbk(ini) + ": it holds more than 16 MB: no settings file");
  }

  // A huge file is refused without being read.
  const std::string huge = dir.File("huge.jpg");
  const int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{3} << 30), 0);  // 3 GiB, sparse
  close(fd);
  const long long before = BytesReadByThisProcess();
  EXPECT_EQ(ReadFileBounded(Utf8ToGbk(huge), std::size_t{16} << 20).status, ReadStatus::kTooLarge);
  EXPECT_LT(BytesReadByThisProcess() - before, 64 * 1024);
}

TEST(Files, AFifoNamedLoginIniIsRefusedWithoutWaiting) {
  test::ScratchDir dir;
  const std::string fifo = dir.File("Login.INI");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto loading = std::async(std::launch::async, [&] {
    try {
      return LoadIniFile(Utf8ToGbk(fifo)).ReadString("FZ", "MODE", "absent");
    } catch (const Error& error) {
      return error.Message();
    }
  });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the stuck reader go (a writer that closes at once), then fail.
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    ADD_FAILURE() << "reading a FIFO waited for a writer";
  }
  EXPECT_EQ(loading.get(), Utf8ToGbk(fifo) + ": it is a FIFO (named pipe), not a file");
  EXPECT_EQ(ReadFileBounded(Utf8ToGbk(fifo), 100).status, ReadStatus::kNotRegular);
}
#endif  // _WIN32

// On both systems: a folder is never read, and a file within the limit is read whole.
TEST(Files, AFolderIsNoRegularFileAndASmallFileReadsWhole) {
  test::ScratchDir dir;
  EXPECT_EQ(ReadFileBounded(Utf8ToGbk(Utf8FromPath(dir.Path())), 10).status,
            ReadStatus::kNotRegular);
  const FileContent ten = ReadFileBounded(Utf8ToGbk(dir.Write("ten.txt", "0123456789")), 10);
  EXPECT_EQ(ten.status, ReadStatus::kRead);
  EXPECT_EQ(ten.bytes, "0123456789");
}

TEST(Files, IniFilesLoadFromTheSettingsFolder) {
  test::ScratchDir dir;
  dir.Write("Login.INI", "[FZ]\r\nMODE=2\r\n");
  const std::string folder = Utf8ToGbk(Utf8FromPath(dir.Path()));
  EXPECT_EQ(LoadIniFile(JoinSettingsPath(folder, "Login.INI")).ReadString("FZ", "MODE", ""), "2");
  EXPECT_EQ(LoadIniFile(JoinSettingsPath(folder, "None.INI")).ReadString("FZ", "MODE", "d"), "d");
  EXPECT_EQ(JoinSettingsPath("C:\\x\\", "a.ini"), "C:\\x\\a.ini");
  EXPECT_EQ(JoinSettingsPath("C:\\x", "a.ini"), "C:\\x\\a.ini");
  EXPECT_EQ(SettingsFolder(), ExecutableFolder());
  EXPECT_EQ(ExecutableName(), "platform_test");
}

TEST(Files, Utf8TextAndPathsConvertBothWays) {
  for (const std::string utf8 : {"plain.txt", "照片/张三.jpg", "€ \xF0\x9F\x98\x80.bin"}) {
    EXPECT_EQ(Utf8FromPath(PathFromUtf8(utf8)), utf8);
  }
#ifdef _WIN32
  EXPECT_EQ(PathFromUtf8("照片").wstring(), L"照片");
#endif
  // Written through a UTF-8 path, the file is there under its GBK name and no other.
  test::ScratchDir dir;
  const std::string written = dir.Write("医院.txt", "x");
  EXPECT_EQ(written, Utf8FromPath(dir.Path() / PathFromUtf8("医院.txt")));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(Utf8FromPath(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"医院.txt"});
}

}  // namespace
}  // namespace triage::platform
