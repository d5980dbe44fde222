// Scanning a process's writable mappings through /proc/PID/mem.

#include "tests/support/process_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace triage::test {

// Searches another process's memory for given byte strings. It lists the mappings from the maps
// file, reads the readable and writable ones in chunks of 1 MiB, and collects the matches in a
// set, so the result is sorted and free of duplicates. An empty result means that memory was read
// and held none of the needles, while nullopt means that none could be read. The process is not
// stopped here, so its memory may change during the scan.
std::optional<std::vector<std::string>> FindInProcessMemory(
    pid_t pid, const std::vector<std::string>& needles) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  const int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) {
    if (mem >= 0) close(mem);
    return std::nullopt;
  }
  std::size_t longest = 0;
  for (const std::string& n : needles) longest = std::max(longest, n.size());
  std::set<std::string> found;
  bool read_any = false;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    // Writable mappings hold what the program made; read-only ones are files' contents.
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    const auto dash = range.find('-');
    unsigned long long begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const unsigned long long end = std::stoull(range.substr(dash + 1), nullptr, 16);
    std::string carry;  // the end of the previous chunk, for needles across chunk borders
    std::vector<char> chunk(1 << 20);
    while (begin < end) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<unsigned long long>(chunk.size(), end - begin));
      const ssize_t got = pread(mem, chunk.data(), want, static_cast<off_t>(begin));
      // A failed read ends this mapping only; the next one is still tried.
      if (got <= 0) break;
      read_any = true;
      std::string text = carry + std::string(chunk.data(), static_cast<std::size_t>(got));
      for (const std::string& n : needles) {
        if (text.find(n) != std::string::npos) found.insert(n);
      }
      // With a longest needle of 8 bytes, the last 8 are kept, enough for one split 7 and 1 across
      // the border.
      carry = text.substr(text.size() > longest ? text.size() - longest : 0);
      begin += static_cast<unsigned long long>(got);
    }
  }
  close(mem);
  // Opening the file can succeed although every read fails.
  if (!read_any) return std::nullopt;
  return std::vector<std::string>(found.begin(), found.end());
}

}  // namespace triage::test
