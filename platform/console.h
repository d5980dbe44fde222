#pragma once
// The command line and the standard streams of a console program, the same on every system:
// arguments as UTF-8 text, output written byte for byte.

#include <string>
#include <vector>

namespace triage::platform {

// The program's arguments after its name, as UTF-8 text. On POSIX these are `argv[1..argc)`
// as given (the locale of the shell is UTF-8); on Windows they are read from the wide command
// line, so characters outside the ANSI code page arrive whole, and `argv` is not used.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes stdout and stderr write their bytes unchanged (on Windows the C runtime would turn
// every "\n" into "\r\n"); nothing to do on POSIX. Call before the first output.
void UseBinaryConsoleOutput();

}  // namespace triage::platform
