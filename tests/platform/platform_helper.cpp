// A program of its own for the platform tests (arguments are UTF-8):
//   platform_helper args A B ...   prints every argument after "args", each followed by "\n"
//   platform_helper hold NAME      holds the single-instance marker NAME until it is ended:
//                                  prints "y" when it holds it, "n" when another process does
//   platform_helper pbkdf2 PASSWORD SALT ITERATIONS LENGTH
//                                  (POSIX) hashes from four threads at once, the process's
//                                  first hashes: prints each thread's hash in hex, then
//                                  whether an OpenSSL library (libcrypto, libssl) is mapped
//                                  (0 or 1), one line each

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
