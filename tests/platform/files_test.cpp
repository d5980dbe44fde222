// Files by GBK Windows-style paths, and the settings folder.

#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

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

TEST(Files, IniFilesLoadFromTheSettingsFolder) {
  test::ScratchDir dir;
  dir.Write("Login.INI", "[FZ]\r\nMODE=2\r\n");
  SetSettingsFolder(Utf8ToGbk(Utf8FromPath(dir.Path())));
  EXPECT_EQ(
      LoadIniFile(JoinSettingsPath(SettingsFolder(), "Login.INI")).ReadString("FZ", "MODE", ""),
      "2");
  EXPECT_EQ(
      LoadIniFile(JoinSettingsPath(SettingsFolder(), "None.INI")).ReadString("FZ", "MODE", "d"),
      "d");
  EXPECT_EQ(JoinSettingsPath("C:\\x\\", "a.ini"), "C:\\x\\a.ini");
  EXPECT_EQ(JoinSettingsPath("C:\\x", "a.ini"), "C:\\x\\a.ini");
  SetSettingsFolder("");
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
