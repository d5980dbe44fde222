// Files by GBK Windows-style paths, and the settings folder.

#include "platform/files.h"

#include <gtest/gtest.h>

#include "base/gbk.h"
#include "tests/support/scratch.h"

namespace triage::platform {
namespace {

TEST(Files, BackslashesAreSeparatorsAndGbkNamesAreConverted) {
  EXPECT_EQ(NativePath(".\\BMP\\731.bmp").string(), "./BMP/731.bmp");
  EXPECT_EQ(NativePath(GBK("照片\\张三.jpg")).string(), "照片/张三.jpg");

  test::ScratchDir dir;
  dir.Write("照片/张三.jpg", "JPEG");
  std::string gbk_path = Utf8ToGbk(dir.Path().string()) + GBK("\\照片\\张三.jpg");
  EXPECT_TRUE(FileExists(gbk_path));
  EXPECT_EQ(ReadWholeFile(gbk_path).value_or(""), "JPEG");
  EXPECT_FALSE(FileExists(Utf8ToGbk(dir.Path().string()) + GBK("\\照片")));  // a folder
  EXPECT_FALSE(ReadWholeFile(Utf8ToGbk(dir.File("missing"))).has_value());
}

TEST(Files, IniFilesLoadFromTheSettingsFolder) {
  test::ScratchDir dir;
  dir.Write("Login.INI", "[FZ]\r\nMODE=2\r\n");
  SetSettingsFolder(Utf8ToGbk(dir.Path().string()));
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

}  // namespace
}  // namespace triage::platform
