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

}  // namespace
}  // namespace triage::platform
