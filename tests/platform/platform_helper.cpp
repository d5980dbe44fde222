// A program of its own for the platform tests (arguments are UTF-8):
//   platform_helper args A B ...   prints every argument after "args", each followed by "\n"
//   platform_helper hold NAME      holds the single-instance marker NAME until it is ended:
//                                  prints "y" when it holds it, "n" when another process does
//   platform_helper pbkdf2 PASSWORD SALT ITERATIONS LENGTH
//                                  (POSIX) hashes from four threads at once, the process's
//                                  first hashes: prints each thread's hash in hex, then
//                                  whether an OpenSSL library (libcrypto, libssl) is mapped
//                                  (0 or 1), one line each
//   platform_helper console HEX...  (Windows) makes a console of its own and writes each text
//                                  (UTF-8 bytes in hex) to it with Write(), then prints, one
//                                  line each, whether Write() took the console for one and the
//                                  standard output for one (0 or 1), then what each text left in
//                                  the console's cells, as UTF-8; exit code 3 when no console
//                                  could be made

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/gbk.h"
#include "platform/console.h"
#include "platform/instance.h"
#include "platform/system_crypto.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

#ifndef _WIN32
// Whether a mapping of this process is a file named libcrypto* or libssl*.
bool OpenSslMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libcrypto") != std::string::npos || line.find("/libssl") != std::string::npos) {
      return true;
    }
  }
  return false;
}

int Pbkdf2(const std::vector<std::string>& args) {
  // The threads start together so that the library is started while others ask for it too.
  constexpr int kThreads = 4;
  std::string hashes[kThreads];
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (std::string& hash : hashes) {
    threads.emplace_back([&args, &hash, &waiting] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      hash = triage::platform::Pbkdf2HmacSha256(args[1], args[2], std::atoi(args[3].c_str()),
                                                std::strtoul(args[4].c_str(), nullptr, 10));
    });
  }
  for (std::thread& thread : threads) thread.join();
  static const char digits[] = "0123456789abcdef";
  for (const std::string& hash : hashes) {
    std::string hex;
    for (unsigned char c : hash) {
      hex += digits[c >> 4];
      hex += digits[c & 0xF];
    }
    std::printf("%s\n", hex.c_str());
  }
  std::printf("%d\n", OpenSslMapped());
  return 0;
}
#endif

#ifdef _WIN32
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

int Console(const std::vector<std::string>& args) {
  FreeConsole();
  if (!AllocConsole()) return 3;
  HANDLE buffer =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  // Wine makes a console that takes no output when it has no X display: said by exit code 3.
  if (buffer == INVALID_HANDLE_VALUE || !GetConsoleMode(buffer, &mode)) return 3;
  std::FILE* stream = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(buffer), 0), "wb");
  if (stream == nullptr) return 5;
  std::string report = std::to_string(triage::platform::IsConsole(stream)) + "\n" +
                       std::to_string(triage::platform::IsConsole(stdout)) + "\n";
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Each text on a line of its own, read back from where the cursor stood before it.
    CONSOLE_SCREEN_BUFFER_INFO before;
    GetConsoleScreenBufferInfo(buffer, &before);
    const COORD start{0, before.dwCursorPosition.Y};
    triage::platform::Write(stream, FromHex(args[i]));
    CONSOLE_SCREEN_BUFFER_INFO after;
    GetConsoleScreenBufferInfo(buffer, &after);
    const DWORD cells = after.dwCursorPosition.X;
    std::wstring wide(cells, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(buffer, wide.data(), cells, start, &read);
    wide.resize(read);
    std::string utf8(read * 4, '\0');
    utf8.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(read), utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, nullptr)));
    report += utf8;
    report += "\n";
    triage::platform::Write(stream, "\n");
  }
  std::fclose(stream);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  triage::platform::UseBinaryConsoleOutput();
  const auto args = triage::platform::Utf8Arguments(argc, argv);
  if (!args.empty() && args[0] == "args") {
    for (std::size_t i = 1; i < args.size(); ++i) triage::platform::Write(stdout, args[i] + "\n");
    return 0;
  }
#ifndef _WIN32
  if (args.size() == 5 && args[0] == "pbkdf2") return Pbkdf2(args);
#else
  if (!args.empty() && args[0] == "console") return Console(args);
#endif
  if (args.size() != 2 || args[0] != "hold") return 2;
  triage::platform::SingleInstance held(triage::Utf8ToGbk(args[1]));
  std::fputs(held.AlreadyRunning() ? "n" : "y", stdout);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
