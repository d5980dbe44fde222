// The INI reader's Windows private-profile semantics.

#include "base/ini.h"

#include <gtest/gtest.h>

#include "base/gbk.h"

namespace triage {
namespace {

TEST(IniFile, ReadsAsTheWindowsProfileReaderDoes) {
  struct Case {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::string expected;  // "<default>" when the default comes back
  } cases[] = {
      {"plain", "[FZ]\nMODE=1\n", "FZ", "MODE", "1"},
      {"names ignore case", "[fz]\nmode=1\n", "FZ", "Mode", "1"},
      {"names trimmed", "[ FZ ]\n  MODE  =1\n", "FZ", "MODE", "1"},
      {"missing section", "[MAIN]\nMODE=1\n", "FZ", "MODE", "<default>"},
      {"missing key", "[FZ]\nX=1\n", "FZ", "MODE", "<default>"},
      {"empty value is not the default", "[FZ]\nMODE=\n", "FZ", "MODE", ""},
      {"key without equals is no key", "[FZ]\nMODE\n", "FZ", "MODE", "<default>"},
      {"first equals splits", "[FZ]\nA=b=c\n", "FZ", "A", "b=c"},
      {"blanks around value", "[FZ]\nA=  v w \t\n", "FZ", "A", "v w"},
      {"double quotes", "[FZ]\nA=\" v \"\n", "FZ", "A", " v "},
      {"single quotes", "[FZ]\nA='v'\n", "FZ", "A", "v"},
      {"mixed quotes stay", "[FZ]\nA=\"x'\n", "FZ", "A", "\"x'"},
      {"one quote stays", "[FZ]\nA=\"\n", "FZ", "A", "\""},
      {"only one pair removed", "[FZ]\nA=\"\"v\"\"\n", "FZ", "A", "\"v\""},
      {"first section counts", "[FZ]\nA=1\n[FZ]\nA=2\nB=3\n", "FZ", "B", "<default>"},
      {"first key counts", "[FZ]\nA=1\nA=2\n", "FZ", "A", "1"},
      {"semicolon comment", "[FZ]\n;A=1\n", "FZ", "A", "<default>"},
      {"indented comment", "[FZ]\n  ;A=1\n", "FZ", "A", "<default>"},
      {"hash is no comment", "[FZ]\n#A=1\n", "FZ", "#A", "1"},
      {"inline semicolon kept", "[FZ]\nA=v ;c\n", "FZ", "A", "v ;c"},
      {"keys before sections", "A=1\n[FZ]\n", "FZ", "A", "<default>"},
      {"CR line ends", "[FZ]\rA=1\rB=2\r", "FZ", "B", "2"},
      {"CRLF line ends", "[FZ]\r\nA=1\r\nB=2\r\n", "FZ", "A", "1"},
      {"no final line end", "[FZ]\nA=1", "FZ", "A", "1"},
      {"UTF-8 byte-order mark skipped", "\xEF\xBB\xBF[FZ]\nA=1\n", "FZ", "A", "1"},
      {"value cut at 2047 bytes", "[FZ]\nA=" + std::string(3000, 'v') + "\n", "FZ", "A",
       std::string(2047, 'v')},
      {"empty file", "", "FZ", "A", "<default>"},
      {"unclosed header hides no section", "[MAIN]\nX=1\n[FZ\n[FZ]\nMODE=1\n", "FZ", "MODE", "1"},
      {"unclosed header opens no section", "[FZ\nMODE=1\n", "FZ", "MODE", "<default>"},
      {"lines after an unclosed header stay in their section", "[FZ]\n[MAIN\nMODE=1\n", "FZ",
       "MODE", "1"},
      {"unclosed header with equals is a key", "[FZ]\n[A=1\n", "FZ", "[A", "1"},
      {"name ends at the last bracket", "[F]Z]\nA=1\n", "F]Z", "A", "1"},
      {"no section up to the first bracket", "[F]Z]\nA=1\n", "F", "A", "<default>"},
      {"doubled bracket is part of the name", "[FZ]]\nA=1\n", "FZ", "A", "<default>"},
      {"text after the bracket ignored", "[FZ] ; display\nA=1\n", "FZ", "A", "1"},
      {"blanks inside brackets trimmed", "[\t FZ \t] \nA=1\n", "FZ", "A", "1"},
  };
  for (const Case& c : cases) {
    IniFile ini(c.content);
    std::string got = ini.ReadString(c.section, c.key, "<default>");
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(IniFile, ReadsGbkValuesByteForByte) {
  std::string content = GBK("[FZ]\r\nMRXS=明远医院\r\nJZMC = 请进 \r\nYSCH=\"医师 \"\r\n");
  IniFile ini(content);
  EXPECT_EQ(ini.ReadString("FZ", "MRXS", ""), GBK("明远医院"));
  EXPECT_EQ(ini.ReadString("FZ", "JZMC", ""), GBK("请进"));
  EXPECT_EQ(ini.ReadString("FZ", "YSCH", ""), GBK("医师 "));
  EXPECT_TRUE(ini.HasKey("fz", "mrxs"));
  EXPECT_FALSE(ini.HasKey("FZ", "ZTYS"));
}

}  // namespace
}  // namespace triage
