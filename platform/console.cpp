// The command line as UTF-8 and binary standard streams.

#include "platform/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdio>
#endif

namespace triage::platform {

#ifdef _WIN32

namespace {

// Hands the program its arguments as UTF-8 and keeps output bytes unchanged. On Windows the wide
// command line is split and converted piece by piece; elsewhere argv is copied and the streams
// need no change.
std::string WideToUtf8(const wchar_t* wide) {
  // With length -1 the size includes the closing NUL: "abc" gives 4 and is cut to 3 below, an
  // empty text gives 1, a failure 0.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(size) - 1);
  return utf8;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

void UseBinaryConsoleOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // With argc 0 the range is empty instead of starting past its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseBinaryConsoleOutput() {}

#endif

}  // namespace triage::platform
