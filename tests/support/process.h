#pragma once
// Running a built program of the project from a test: given arguments and standard input,
// capturing standard output, standard error and the exit code.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace triage::test {

struct ProcessResult {
  int exit_code = -1;  // the program's exit status; -1 when it did not exit normally
  std::string out;     // everything written to standard output
  std::string err;     // everything written to standard error
};

// Runs `program` with `args` (no shell is involved), feeding it `input` on standard input.
ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::string_view input = {});

// The built triage-tool of this build tree.
std::filesystem::path TriageToolPath();

}  // namespace triage::test
