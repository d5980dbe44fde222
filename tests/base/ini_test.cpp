// The INI reader's Windows private-profile semantics.

#include "base/ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "tests/support/background_process.h"
#include "tests/support/display_site.h"
#include "tests/support/scratch.h"

namespace triage {
namespace {

// Gives INI texts to IniFile and checks what ReadString returns: a table with one rule per row,
// GBK bytes, and random files whose reads must match those of the Windows profile reader under
// Wine. The table and the random test pass "<default>" as fallback, so a missing key can be told
// from an empty value. The random test first builds its files and queries, then runs the Windows
// reader once for the whole list and matches answers to queries by position. The query text and
// the list of asked reads must therefore grow in step.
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
  // Rows are independent, as each builds its own reader; EXPECT_EQ lets the loop go on after a
  // mismatch, and the row's name tells which rule broke.
  for (const Case& c : cases) {
    IniFile ini(c.content);
    std::string got = ini.ReadString(c.section, c.key, "<default>");
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Expected values are GBK bytes too, so a reader that converted to UTF-8 would fail here. The
// blanks around JZMC and its value are trimmed, while the quotes around the YSCH value protect its
// trailing blank. The last two checks show that HasKey folds case like ReadString and is false for
// a key the section lacks.
TEST(IniFile, ReadsGbkValuesByteForByte) {
  std::string content = GBK("[FZ]\r\nMRXS=明远医院\r\nJZMC = 请进 \r\nYSCH=\"医师 \"\r\n");
  IniFile ini(content);
  EXPECT_EQ(ini.ReadString("FZ", "MRXS", ""), GBK("明远医院"));
  EXPECT_EQ(ini.ReadString("FZ", "JZMC", ""), GBK("请进"));
  EXPECT_EQ(ini.ReadString("FZ", "YSCH", ""), GBK("医师 "));
  EXPECT_TRUE(ini.HasKey("fz", "mrxs"));
  EXPECT_FALSE(ini.HasKey("FZ", "ZTYS"));
}

// UTF-16 code units of `utf8` text as bytes, little or big end first, after the mark.
std::string Utf16Bytes(const std::string& utf8, bool little) {
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : GbkToUtf16(Utf8ToGbk(utf8))) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += little ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

TEST(IniText, EachEncodingNotepadWritesIsReadAsGbk) {
  const std::string text = "[FZ]\r\nMRXS=示范人民医院\r\nBMPDIR=D:\\照片\\\r\n";
  const std::string gbk = Utf8ToGbk(text);
  const struct {
    const char* what;
    std::string bytes;
    IniEncoding encoding;
    std::string gbk;
  } cases[] = {
      {"GBK with CRLF", gbk, IniEncoding::kGbk, gbk},
      {"UTF-16 LE with BOM", Utf16Bytes(text, true), IniEncoding::kUtf16Le, gbk},
      {"UTF-16 BE with BOM", Utf16Bytes(text, false), IniEncoding::kUtf16Be, gbk},
      {"UTF-16 LE, odd last byte dropped", Utf16Bytes(text, true) + "A", IniEncoding::kUtf16Le,
       gbk},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + text, IniEncoding::kUtf8WithMark, gbk},
      {"UTF-8 without BOM", text, IniEncoding::kUtf8, gbk},
      {"ASCII", "[FZ]\nMODE=1\n", IniEncoding::kGbk, "[FZ]\nMODE=1\n"},
      // GBK's 联通 (C1 AA CD A8) has the pattern of UTF-8 sequences, in overlong form.
      {"GBK 联通 is no UTF-8", Utf8ToGbk("[FZ]\nMRXS=联通\n"), IniEncoding::kGbk,
       Utf8ToGbk("[FZ]\nMRXS=联通\n")},
      // GBK 医师 (D2 BD CA A6) is well-formed UTF-8 of two-byte sequences only, which no
      // Chinese text in UTF-8 is.
      {"GBK 医师 stays GBK", Utf8ToGbk("[FZ]\nYSCH=医师\n"), IniEncoding::kGbk,
       Utf8ToGbk("[FZ]\nYSCH=医师\n")},
      {"UTF-8 with a surrogate is GBK", "[FZ]\nA=\xED\xA0\x80\n", IniEncoding::kGbk,
       "[FZ]\nA=\xED\xA0\x80\n"},
      // Thai ก (U+0E01) and an emoji.
      {"UTF-8 that GBK lacks becomes ?", "[FZ]\nA=\xE0\xB8\x81\xF0\x9F\x98\x80\n",
       IniEncoding::kUtf8, "[FZ]\nA=??\n"},
      {"UTF-16 that GBK lacks becomes ?",
       std::string("\xFF\xFE"
                   "A\0=\0\x01\x0E",
                   8),
       IniEncoding::kUtf16Le, "A=?"},
      {"empty", "", IniEncoding::kGbk, ""},
  };
  for (const auto& c : cases) {
    const IniText decoded = DecodeIniBytes(c.bytes);
    EXPECT_EQ(decoded.encoding, c.encoding) << c.what;
    EXPECT_EQ(decoded.gbk, c.gbk) << c.what;
  }
  // Read whole: the keys of every encoding are those of the GBK file.
  for (const auto& c : cases) {
    if (c.gbk != gbk) continue;
    const IniFile ini(DecodeIniBytes(c.bytes).gbk);
    EXPECT_EQ(ini.ReadString("FZ", "MRXS", ""), Utf8ToGbk("示范人民医院")) << c.what;
    EXPECT_EQ(ini.ReadString("FZ", "BMPDIR", ""), Utf8ToGbk("D:\\照片\\")) << c.what;
  }
  EXPECT_STREQ(IniEncodingName(IniEncoding::kUtf16Be), "UTF-16 BE with BOM");
}

TEST(IniText, ANulCharacterIsNoText) {
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"NUL byte", std::string("[FZ]\nA=1\0\n", 10),
       "it holds a NUL character at byte 8: a binary file, no settings text"},
      {"NUL after a UTF-8 mark", std::string("\xEF\xBB\xBF\0", 4),
       "it holds a NUL character at byte 3: a binary file, no settings text"},
      {"NUL unit of UTF-16",
       std::string("\xFF\xFE"
                   "A\0\0\0",
                   6),
       "it holds a NUL character at byte 4: a binary file, no settings text"},
  };
  for (const auto& c : cases) {
    try {
      DecodeIniBytes(c.bytes);
      ADD_FAILURE() << c.what << " was read";
    } catch (const Error& error) {
      EXPECT_EQ(error.Message(), c.message) << c.what;
    }
  }
}

// Random files of the forms sites write and mistype (sections closed, unclosed, doubled, with
// text after them; keys with blanks, quotes, '='; comments; the three line ends), read by the
// Windows profile reader under Wine and by ours. Lines without '=' (which Wine keeps as keys
// without value) are only section lines, blanks and comments, and no key of the queries starts
// with ';' or stands before every section: every key the display reads is one of these.
TEST(IniFile, ReadsRandomFilesAsTheWindowsReaderDoes) {
#ifdef _WIN32
  GTEST_SKIP()
      << "runs the Windows reader under Wine from Linux; the Windows build is that reader's host";
#endif
#if defined(TRIAGE_WINE) && defined(TRIAGE_PROFILE_READER)
  const char* const headers[] = {"[FZ]", "[FZ", "[ FZ ]", "[FZ]]",    "[F]Z]",    "[MAIN]", "[MAIN",
                                 "[fz]", "[",   "[]",     " [MAIN] ", "[FZ] ; x", "[FZ]x]", "[F]Z"};
  const char* const keys[] = {"MODE", "A", "B", "[A", "X Y", "a", "#A"};
  const char* const values[] = {"1",   "",     " 2 ",   "\"q\"", "'s'",      "\"x'",
                                "a=b", "v ;c", "\t3\t", "\"",    "\"\"v\"\""};
  const char* const others[] = {";comment", "", "   ", ";A=1", "\t;B=2"};
  const char* const sections[] = {"FZ", "MAIN", "F]Z", "FZ]", "F", "fz", "F]Z]"};
  const char* const ends[] = {"\n", "\r\n", "\r"};
  const char* const blanks[] = {"", " ", "\t"};

  std::mt19937 random(20240506);
  auto pick = [&random](const auto& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random)];
  };
  test::ScratchDir dir;
  std::string queries;
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> asked;
  for (int file = 0; file < 300; ++file) {
    const std::string end = pick(ends);
    std::string content = file % 20 == 0 ? "\xEF\xBB\xBF" : "";
    const int lines = std::uniform_int_distribution<int>(1, 14)(random);
    for (int i = 0; i < lines; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      if (kind < 3) {
        content += pick(headers);
      } else if (kind < 9) {
        content += std::string(pick(blanks)) + pick(keys) + pick(blanks) + "=" + pick(values);
      } else {
        content += pick(others);
      }
      if (i + 1 < lines || file % 2) content += end;
    }
    // Some files in the forms of Notepad's "Unicode" and "Unicode big endian".
    if (file % 20 == 5 || file % 20 == 10) content = Utf16Bytes(content, file % 20 == 5);
    const std::string name = "f" + std::to_string(file) + ".ini";
    std::string windows_path = "Z:" + dir.Write(name, content);
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    for (const char* section : sections) {
      for (const char* key : keys) {
        queries += windows_path + "\t" + section + "\t" + key + "\n";
        asked.push_back({content, {section, key}});
      }
    }
  }
  const std::string prefix = dir.File("wine");
  test::BackgroundProcess wine(
      TRIAGE_WINE, {TRIAGE_PROFILE_READER},
      // No Mono or Gecko installers in the fresh prefix.
      {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="}, queries);
  ASSERT_EQ(wine.WaitForExit(), 0) << wine.Err();
  // The Wine server of the scratch prefix would linger a few seconds: ended now.
  const std::filesystem::path server =
      std::filesystem::path(TRIAGE_WINE).parent_path() / "wineserver";
  test::BackgroundProcess(server, {"-k"}, {"WINEPREFIX=" + prefix}).WaitForExit();

  std::string windows = wine.Out();
  windows.erase(std::remove(windows.begin(), windows.end(), '\r'), windows.end());
  const std::vector<std::string> answers = test::Lines(windows);
  ASSERT_EQ(answers.size(), asked.size());
  int differing = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& [content, query] = asked[i];
    const std::string ours =
        IniFile(DecodeIniBytes(content).gbk).ReadString(query.first, query.second, "<default>");
    if (ours == answers[i]) continue;
    if (++differing <= 5) {
      ADD_FAILURE() << "[" << query.first << "] " << query.second << ": ours '" << ours
                    << "', Windows '" << answers[i] << "' in:\n"
                    << content;
    }
  }
  EXPECT_EQ(differing, 0) << "of " << asked.size() << " reads";
#else
  GTEST_SKIP() << "needs mingw-w64 (x86_64-w64-mingw32-gcc) and Wine";
#endif
}

// Chinese settings in each encoding Notepad saves, read by the Windows profile reader of a
// Chinese Windows (code page 936) under Wine and by ours: the same GBK bytes, except that
// Windows takes UTF-8 without a mark for GBK bytes and shows other text, which is why the
// display warns about it.
TEST(IniFile, ReadsEachEncodingAsAChineseWindowsDoes) {
#ifdef _WIN32
  GTEST_SKIP()
      << "runs the Windows reader under Wine from Linux; the Windows build is that reader's host";
#endif
#if defined(TRIAGE_WINE) && defined(TRIAGE_PROFILE_READER)
  if (!std::filesystem::exists("/usr/share/i18n/locales/zh_CN")) {
    GTEST_SKIP() << "needs Debian's locales (scripts/deps windows) for a Chinese Wine";
  }
  test::ScratchDir dir;
  // Wine takes its ANSI code page from the Unix locale: a zh_CN locale of the test's own
  // (LOCPATH) gives code page 936 whatever the machine has generated.
  std::filesystem::create_directories(dir.File("locale"));
  test::BackgroundProcess made("localedef",
                               {"-i", "zh_CN", "-f", "UTF-8", dir.File("locale/zh_CN.UTF-8")});
  ASSERT_LE(made.WaitForExit(), 1) << made.Err();  // 1: warnings only
  ASSERT_TRUE(std::filesystem::exists(dir.File("locale/zh_CN.UTF-8/LC_CTYPE"))) << made.Err();

  const std::string texts[] = {
      "[FZ]\r\nMRXS=示范人民医院\r\nBMPDIR=D:\\分诊显示\\照片\r\nJZMC = \" 请进 \"\r\n",
      "[fz]\nmrxs='明远医院'\n[MAIN]\nSERVERNAME=sqlite:HIS.db\n",
      "[FZ]\rMRXS=联通\rYSCH=医师\r",
  };
  const char* const keys[] = {"MRXS", "BMPDIR", "JZMC", "YSCH", "SERVERNAME"};
  const char* const sections[] = {"FZ", "MAIN"};
  const struct {
    const char* name;
    std::string (*encode)(const std::string& utf8);
    bool windows_reads_gbk_bytes;  // Windows reads the UTF-8 bytes as they are
  } forms[] = {
      {"gbk", [](const std::string& t) { return Utf8ToGbk(t); }, false},
      {"utf16le", [](const std::string& t) { return Utf16Bytes(t, true); }, false},
      {"utf16be", [](const std::string& t) { return Utf16Bytes(t, false); }, false},
      {"utf8bom", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }, false},
      {"utf8", [](const std::string& t) { return t; }, true},
  };
  std::string queries;
  struct Asked {
    std::string bytes;
    const char* section;
    const char* key;
    bool raw;
    std::string form;
  };
  std::vector<Asked> asked;
  int number = 0;
  for (const std::string& text : texts) {
    for (const auto& form : forms) {
      const std::string bytes = form.encode(text);
      std::string windows_path = "Z:" + dir.Write("e" + std::to_string(number++) + ".ini", bytes);
      std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
      for (const char* section : sections) {
        for (const char* key : keys) {
          queries += windows_path + "\t" + section + "\t" + key + "\n";
          asked.push_back({bytes, section, key, form.windows_reads_gbk_bytes, form.name});
        }
      }
    }
  }
  const std::string prefix = dir.File("wine");
  test::BackgroundProcess wine(TRIAGE_WINE, {TRIAGE_PROFILE_READER},
                               {"WINEPREFIX=" + prefix, "WINEDEBUG=-all",
                                "WINEDLLOVERRIDES=mscoree,mshtml=", "LOCPATH=" + dir.File("locale"),
                                "LANG=zh_CN.UTF-8", "LC_ALL=zh_CN.UTF-8"},
                               queries);
  ASSERT_EQ(wine.WaitForExit(), 0) << wine.Err();
  const std::filesystem::path server =
      std::filesystem::path(TRIAGE_WINE).parent_path() / "wineserver";
  test::BackgroundProcess(server, {"-k"}, {"WINEPREFIX=" + prefix}).WaitForExit();

  std::string windows = wine.Out();
  windows.erase(std::remove(windows.begin(), windows.end(), '\r'), windows.end());
  const std::vector<std::string> answers = test::Lines(windows);
  ASSERT_EQ(answers.size(), asked.size());
  // The reader speaks code page 936: the first file's greeting comes back as GBK.
  ASSERT_EQ(answers[0], Utf8ToGbk("示范人民医院"));
  int compared = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const Asked& a = asked[i];
    const std::string ours =
        IniFile(DecodeIniBytes(a.bytes).gbk).ReadString(a.section, a.key, "<default>");
    if (a.raw) {
      // What the hospital's other programs make of it: never the Chinese text written.
      const bool chinese = std::any_of(
          ours.begin(), ours.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      if (chinese) {
        EXPECT_NE(ours, answers[i]) << a.form << " [" << a.section << "] " << a.key;
      }
    } else {
      EXPECT_EQ(ours, answers[i]) << a.form << " [" << a.section << "] " << a.key;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
#else
  GTEST_SKIP() << "needs mingw-w64 (x86_64-w64-mingw32-gcc) and Wine";
#endif
}

}  // namespace
}  // namespace triage
