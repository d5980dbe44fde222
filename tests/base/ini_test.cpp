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
  // Closed, unclosed and doubled brackets are mixed on purpose: the two readers must agree on
  // which lines open a section and which merely stay inside the current one.
  const char* const headers[] = {"[FZ]", "[FZ", "[ FZ ]", "[FZ]]",    "[F]Z]",    "[MAIN]", "[MAIN",
                                 "[fz]", "[",   "[]",     " [MAIN] ", "[FZ] ; x", "[FZ]x]", "[F]Z"};
  // No key, blank or value holds a ']', so a line such as "[A=1" can never close as a header and
  // has to be read as the key "[A".
  const char* const keys[] = {"MODE", "A", "B", "[A", "X Y", "a", "#A"};
  const char* const values[] = {"1",   "",     " 2 ",   "\"q\"", "'s'",      "\"x'",
                                "a=b", "v ;c", "\t3\t", "\"",    "\"\"v\"\""};
  const char* const others[] = {";comment", "", "   ", ";A=1", "\t;B=2"};
  // Some names are what a different bracket rule would give: "[F]Z]" is section "F]Z" when the
  // last bracket ends the name, but "F" when the first one does. Asking for both shows which rule
  // a reader follows.
  const char* const sections[] = {"FZ", "MAIN", "F]Z", "FZ]", "F", "fz", "F]Z]"};
  const char* const ends[] = {"\n", "\r\n", "\r"};
  const char* const blanks[] = {"", " ", "\t"};

  // The fixed seed makes a failure repeatable with the same build.
  std::mt19937 random(20240506);
  // Captures the generator by reference, so that each call advances the one sequence; a copy would
  // repeat the same choices.
  auto pick = [&random](const auto& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random)];
  };
  test::ScratchDir dir;
  std::string queries;
  // The content is stored with each query, so that a mismatch can be replayed through IniFile and
  // printed without reading the file again.
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> asked;
  for (int file = 0; file < 300; ++file) {
    const std::string end = pick(ends);
    // Every twentieth file, from file 0 on, starts with the UTF-8 byte-order mark.
    std::string content = file % 20 == 0 ? "\xEF\xBB\xBF" : "";
    const int lines = std::uniform_int_distribution<int>(1, 14)(random);
    for (int i = 0; i < lines; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 9)(random);
      // Of ten equally likely kinds, 0 to 2 give a header, 3 to 8 a key line and 9 a comment or
      // blank line, so most files have keys to find.
      if (kind < 3) {
        content += pick(headers);
      } else if (kind < 9) {
        content += std::string(pick(blanks)) + pick(keys) + pick(blanks) + "=" + pick(values);
      } else {
        content += pick(others);
      }
      // Lines are always separated, but the last one gets its line end only in files with an odd
      // number; the even ones test a file that stops in mid-line.
      if (i + 1 < lines || file % 2) content += end;
    }
    const std::string name = "f" + std::to_string(file) + ".ini";
    // Wine maps drive Z: to the root of the Linux file system, so the scratch file's path becomes
    // a Windows path once its slashes are turned.
    std::string windows_path = "Z:" + dir.Write(name, content);
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    for (const char* section : sections) {
      for (const char* key : keys) {
        // One query per line, its three fields split by tabs; no section or key name in the lists
        // holds a tab. 300 files with 7 sections and 7 keys each make 14700 reads.
        queries += windows_path + "\t" + section + "\t" + key + "\n";
        asked.push_back({content, {section, key}});
      }
    }
  }
  const std::string prefix = dir.File("wine");
  // One process answers all queries, which avoids starting Wine anew for each read.
  test::BackgroundProcess wine(
      TRIAGE_WINE, {TRIAGE_PROFILE_READER},
      // No Mono or Gecko installers in the fresh prefix.
      {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="}, queries);
  ASSERT_EQ(wine.WaitForExit(), 0) << wine.Err();
  // The Wine server of the scratch prefix would linger a few seconds: ended now.
  const std::filesystem::path server =
      std::filesystem::path(TRIAGE_WINE).parent_path() / "wineserver";
  // The same prefix is named again because it selects which Wine server is ended; servers of other
  // prefixes keep running.
  test::BackgroundProcess(server, {"-k"}, {"WINEPREFIX=" + prefix}).WaitForExit();

  std::string windows = wine.Out();
  // Windows line ends become plain ones. No generated value contains a CR, so no answer loses a
  // byte of its own.
  windows.erase(std::remove(windows.begin(), windows.end(), '\r'), windows.end());
  const std::vector<std::string> answers = test::Lines(windows);
  // Fatal on purpose: with a missing or extra answer, the loop below would compare reads with the
  // wrong answers or index past the end.
  ASSERT_EQ(answers.size(), asked.size());
  int differing = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& [content, query] = asked[i];
    const std::string ours = IniFile(content).ReadString(query.first, query.second, "<default>");
    if (ours == answers[i]) continue;
    // Only the first five mismatches are printed with their file, but all are counted for the
    // final check.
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

}  // namespace
}  // namespace triage
