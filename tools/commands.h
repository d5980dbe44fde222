#pragma once
// The sub-commands of triage-tool. Each takes the arguments after its own name and returns the
// process's exit code: 0 done, 1 bad input or invalid settings, 2 bad command line.

#include <string>
#include <vector>

namespace triage::tools {

using Args = std::vector<std::string>;

int RunCredentialCommand(const Args& args);   // credential_command.cpp
int RunCheckConfigCommand(const Args& args);  // check_config_command.cpp
int RunSqlCommand(const Args& args);          // sql_command.cpp
int RunDemoCommand(const Args& args);         // demo_command.cpp
int RunStatusCommand(const Args& args);       // status_command.cpp

}  // namespace triage::tools
