#pragma once
// The command line and the standard streams of a console program, the same on every system:
// arguments as UTF-8 text, output as UTF-8 text that a Windows console shows as characters.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace triage::platform {

// The program's arguments after its name, as UTF-8 text. On POSIX these are `argv[1..argc)`
// as given (the locale of the shell is UTF-8); on Windows they are read from the wide command
// line, so characters outside the ANSI code page arrive whole, and `argv` is not used.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes stdout and stderr write their bytes unchanged (on Windows the C runtime would turn
// every "\n" into "\r\n"); nothing to do on POSIX. Call before the first output.
void UseBinaryConsoleOutput();

// Writes UTF-8 text to `stream` (stdout or stderr). When the stream is a Windows console, the
// text goes to it as characters (WriteConsoleW), so the console shows them in whatever code
// page it has; a file or pipe, and every stream on POSIX, gets the UTF-8 bytes unchanged.
// Anything the C runtime still holds for the stream is written first, so lines keep their order.
void Write(std::FILE* stream, std::string_view utf8);

// Write() of printf-formatted text.
#ifdef __MINGW32__
#define TRIAGE_PRINTF_FORMAT gnu_printf  // mingw's C++ runtime formats as the GNU library does
#else
#define TRIAGE_PRINTF_FORMAT printf
#endif
void Print(std::FILE* stream, const char* format, ...)
    __attribute__((format(TRIAGE_PRINTF_FORMAT, 2, 3)));

// Whether `stream` is a Windows console, which Write() hands characters rather than bytes;
// false on POSIX.
bool IsConsole(std::FILE* stream);

}  // namespace triage::platform
