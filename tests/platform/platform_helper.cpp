// A program of its own for the platform tests (arguments are UTF-8):
//   platform_helper args A B ...   prints every argument after "args", each followed by "\n"
//   platform_helper hold NAME      holds the single-instance marker NAME until it is ended:
//                                  prints "y" when it holds it, "n" when another process does

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/gbk.h"
#include "platform/console.h"
#include "platform/instance.h"

int main(int argc, char** argv) {
  triage::platform::UseBinaryConsoleOutput();
  const auto args = triage::platform::Utf8Arguments(argc, argv);
  if (!args.empty() && args[0] == "args") {
    for (std::size_t i = 1; i < args.size(); ++i) std::printf("%s\n", args[i].c_str());
    return 0;
  }
  if (args.size() != 2 || args[0] != "hold") return 2;
  triage::platform::SingleInstance held(triage::Utf8ToGbk(args[1]));
  std::fputs(held.AlreadyRunning() ? "n" : "y", stdout);
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
