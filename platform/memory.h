#pragma once
// Memory a process that runs for months gives back: the allocator's free pages, and the pages of
// font files it has mapped but no longer reads. glibc's thresholds are left as they are: a fixed
// mmap threshold (which also stops glibc raising it to the largest block freed) saves the display
// little memory and costs it CPU, its photo and text buffers then being mapped, faulted in and
// unmapped a few times a second.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace triage::platform {

// Gives the allocator's free pages back to the system (glibc's malloc_trim, also the free pages
// inside the heap and other threads' arenas). Elsewhere it does nothing.
void GiveFreeHeapBack();

// The process's resident memory in bytes (Linux: /proc/self/statm; Windows: the working set),
// or nothing where it cannot be read. One small read: cheap enough for once a second.
std::optional<std::uint64_t> ResidentMemoryBytes();

// Drops this process's mappings of the pages of the font files it has mapped read-only (files
// named *.ttf, *.otf, *.ttc, *.otc): the font engine maps a face's file whole and the kernel maps
// 64 KiB around every page a glyph is read from, while the lines made from them are kept
// elsewhere. The pages stay in the system's page cache and are mapped again from it when a glyph
// is read again; nothing the process wrote is dropped (a writable mapping is left alone). Linux
// only; elsewhere it does nothing.
//
// The font mappings are looked up in /proc/self/maps at the first release, then after 1, 2, 4 ...
// releases up to every `kRescan`th one (faces are opened as start-up paints, and a face opened
// later is found then; reading the list costs more than the rest of a release), and in between
// each is checked to be the same file at the same place before its pages are dropped. Not
// thread-safe: one object, on the thread that opens and closes fonts.
class FontPageRelease {
 public:
  static constexpr int kRescan = 64;

  void Release();

 private:
  struct Mapping {
    unsigned long start = 0;
    unsigned long end = 0;
    std::string path;
  };
  void Scan();
  std::vector<Mapping> mappings_;
  int since_scan_ = 0;
  int scan_every_ = 1;  // releases between scans, doubled after each scan up to kRescan
  bool scanned_ = false;
};

// Runs `release` at most once a period: at the first call, and later only when the period has
// passed since the call that ran it.
class PeriodicRelease {
 public:
  PeriodicRelease(std::chrono::steady_clock::duration period, std::function<void()> release)
      : period_(period), release_(std::move(release)) {}

  // True when this call ran the release (it was due at `now`).
  bool IfDue(std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::duration period_;
  std::function<void()> release_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace triage::platform
