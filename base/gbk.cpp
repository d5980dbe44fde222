// GBK text conversion through iconv (the code-page API takes its place in the Win32 build).

#include "base/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace triage {
namespace {

// How many bytes of `rest` (never empty) an unconvertible sequence at its start takes.
using SkipLength = std::size_t (*)(std::string_view rest);

// Converts `input` from `from` to `to`. A sequence iconv cannot convert is skipped by
// `skip` bytes and `replacement` (already in the target encoding) takes its place, so every
// input gives an output and nothing is read outside it.
// The conversion descriptors of one thread, opened on first use and kept: opening one costs
// more than converting a statement's text, and the display converts several on every refresh.
class Descriptors {
 public:
  ~Descriptors() {
    for (const Entry& entry : entries_) iconv_close(entry.cd);
  }
  // The descriptor from `from` to `to` (names of static storage), reset to its initial state;
  // (iconv_t)-1 when iconv has no such conversion.
  iconv_t Get(const char* to, const char* from) {
    for (const Entry& entry : entries_) {
      if (entry.to == to && entry.from == from) {
        iconv(entry.cd, nullptr, nullptr, nullptr, nullptr);
        return entry.cd;
      }
    }
    iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1)) entries_.push_back({to, from, cd});
    return cd;
  }

 private:
  struct Entry {
    const char* to;
    const char* from;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

std::string Convert(const char* to, const char* from, std::string_view input, SkipLength skip,
                    std::string_view replacement) {
  std::string output;
  if (input.empty()) return output;
  thread_local Descriptors descriptors;
  iconv_t cd = descriptors.Get(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return output;
  output.reserve(input.size() * 2);
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  char buffer[4096];
  while (in_left > 0) {
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    std::size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    output.append(buffer, sizeof buffer - out_left);
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ (no such character) or EINVAL (a sequence cut at the end of the input).
    std::size_t length = std::min(skip({in, in_left}), in_left);
    in += length;
    in_left -= length;
    output.append(replacement);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* out = buffer;
  std::size_t out_left = sizeof buffer;
  iconv(cd, nullptr, nullptr, &out, &out_left);
  output.append(buffer, sizeof buffer - out_left);
  return output;
}

std::size_t OneByte(std::string_view) {
  return 1;
}
std::size_t OneUnit(std::string_view) {
  return 2;
}

// A well-formed UTF-8 character is skipped whole (one '?' for a character GBK lacks), any
// other byte by itself.
std::size_t Utf8Character(std::string_view rest) {
  auto lead = static_cast<unsigned char>(rest[0]);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                                                      : 1;
  if (length > rest.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

std::string_view AsBytes(std::u16string_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

// iconv's "GBK" is code page 936 as Windows has it, but for the euro sign; CP936 matches it
// byte for byte where glibc has it.
const char* GbkName() {
  static const char* name = [] {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "GBK";
    iconv_close(cd);
    return "CP936";
  }();
  return name;
}

// GBK and UTF-8 agree on ASCII, which most statement texts and numbers are.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  return Convert("UTF-8", GbkName(), gbk, OneByte, "\xEF\xBF\xBD");
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Convert(GbkName(), "UTF-8", utf8, Utf8Character, "?");
}

std::u16string GbkToUtf16(std::string_view gbk) {
  std::string bytes = Convert("UTF-16LE", GbkName(), gbk, OneByte, std::string_view("\xFD\xFF", 2));
  std::u16string result(bytes.size() / 2, u'\0');
  std::memcpy(result.data(), bytes.data(), result.size() * 2);
  return result;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  return Convert(GbkName(), "UTF-16LE", AsBytes(utf16), OneUnit, "?");
}

}  // namespace triage
