// Running a built program from a test to its end.

#include "tests/support/process.h"

#include "tests/support/background_process.h"
#include "tests/support/environment.h"
#include "tests/support/scratch.h"

namespace triage::test {

// Runs a program to its end on top of BackgroundProcess and finds the built tool's path; output is
// collected after WaitForExit, so RunProcess blocks for as long as the program runs.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::string_view input) {
  BackgroundProcess process(program, args, {}, input);
  ProcessResult result;
  result.exit_code = process.WaitForExit();
  result.out = process.Out();
  result.err = process.Err();
  return result;
}

std::filesystem::path TriageToolPath() {
  return ProgramPath(BinaryDir() / "tools", "triage-tool");
}

}  // namespace triage::test
