// The command line as UTF-8 and standard output byte for byte, seen from another process.

#include "platform/console.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace triage::platform {
namespace {

TEST(Console, ArgumentsArriveAsUtf8AndLinesEndInOneByte) {
  // Characters outside any ANSI code page, spaces, quotes and backslashes come through as given.
  const std::vector<std::string> args = {
      "一二三四五", "a b", "say \"hi\"", "back\\slash\\", "trailing\\\\", "", "€ \xF0\x9F\x98\x80"};
  std::vector<std::string> command = {"args"};
  command.insert(command.end(), args.begin(), args.end());
  const test::ProcessResult run = test::RunProcess(TRIAGE_PLATFORM_HELPER, command);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::string expected;
  for (const std::string& arg : args) expected += arg + "\n";
  EXPECT_EQ(run.out, expected);  // no "\r\n" anywhere
}

#ifndef _WIN32
// On Windows the arguments come from the wide command line; the test above covers them.
TEST(Console, ArgumentsSkipTheProgramName) {
  char program[] = "program", first[] = "first", second[] = "";
  char* argv[] = {program, first, second, nullptr};
  EXPECT_EQ(Utf8Arguments(3, argv), (std::vector<std::string>{"first", ""}));
  EXPECT_EQ(Utf8Arguments(1, argv), std::vector<std::string>{});
}
#endif

#ifdef _WIN32
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  return hex;
}

// A console of the helper's own, read back cell by cell: the characters arrive whatever the
// console's code page, while the redirected standard output is left to byte-for-byte writing.
TEST(Console, AConsoleShowsTheCharactersOfTheText) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain ASCII", "plain ASCII"},
      {"C:\\分诊显示\\display.log", "C:\\分诊显示\\display.log"},
      {"第一次连接数据库失败！", "第一次连接数据库失败！"},
      {"€ £ é", "€ £ é"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},  // no UTF-8: one replacement character
  };
  std::vector<std::string> command = {"console"};
  for (const Case& c : cases) command.push_back(Hex(c.text));
  const test::ProcessResult run = test::RunProcess(TRIAGE_PLATFORM_HELPER, command);
  if (run.exit_code == 3) GTEST_SKIP() << "Wine makes a working console only on an X display";
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(run.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), cases.size() + 2) << run.out;
  EXPECT_EQ(lines[0], "1");  // the console is one
  EXPECT_EQ(lines[1], "0");  // the pipe to this test is none
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(lines[i + 2], cases[i].shown) << "text " << i;
  }
}
#endif

}  // namespace
}  // namespace triage::platform
