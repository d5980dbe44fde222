// A program of its own for the platform tests (arguments are UTF-8):
//   platform_helper args A B ...   prints every argument after "args", each followed by "\n"
//   platform_helper hold NAME      holds the single-instance marker NAME until it is ended:
//                                  prints "y" when it holds it, "n" when another process does
//   platform_helper pbkdf2 PASSWORD SALT ITERATIONS LENGTH
//                                  (POSIX) draws random bytes, then hashes: prints whether
//                                  libcrypto was mapped before the hash (0 or 1), whether after,
//                                  and the hash in hex, one line each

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

namespace {

#ifndef _WIN32
// Whether a mapping of this process is a file named libcrypto*.
bool LibcryptoMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libcrypto") != std::string::npos) return true;
  }
  return false;
}

int Pbkdf2(const std::vector<std::string>& args) {
  unsigned char salt[16];
  if (!triage::platform::RandomBytes(salt, sizeof salt)) return 3;
  const bool before = LibcryptoMapped();
  const std::string hash = triage::platform::Pbkdf2HmacSha256(
      args[1], args[2], std::atoi(args[3].c_str()), std::strtoul(args[4].c_str(), nullptr, 10));
  const bool after = LibcryptoMapped();
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : hash) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  std::printf("%d\n%d\n%s\n", before, after, hex.c_str());
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  triage::platform::UseBinaryConsoleOutput();
  const auto args = triage::platform::Utf8Arguments(argc, argv);
  if (!args.empty() && args[0] == "args") {
    for (std::size_t i = 1; i < args.size(); ++i) std::printf("%s\n", args[i].c_str());
    return 0;
  }
#ifndef _WIN32
  if (args.size() == 5 && args[0] == "pbkdf2") return Pbkdf2(args);
#endif
  if (args.size() != 2 || args[0] != "hold") return 2;
  triage::platform::SingleInstance held(triage::Utf8ToGbk(args[1]));
  std::fputs(held.AlreadyRunning() ? "n" : "y", stdout);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
