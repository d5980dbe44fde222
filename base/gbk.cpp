// GBK text conversion: iconv on POSIX, the code-page API (code page 936) on Windows.

#include "base/gbk.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#include <vector>
#endif

namespace triage {
namespace {

// GBK and UTF-8 agree on ASCII, which most statement texts and numbers are.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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

#ifdef _WIN32

constexpr UINT kGbk = 936;

// The UTF-16 of one GBK character (`bytes` of one or two bytes); nothing when code page 936
// has no such character.
bool GbkCharacter(std::string_view bytes, wchar_t& out) {
  return MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(),
                             static_cast<int>(bytes.size()), &out, 1) == 1;
}

// UTF-8 decoded by the same rule the POSIX build's iconv applies: a character that is not
// well formed (overlong, a surrogate, beyond U+10FFFF, cut off) or that lies beyond the basic
// plane, where GBK has nothing, becomes one '?'.
std::u16string Utf8ToUtf16ForGbk(std::string_view utf8) {
  std::u16string wide;
  wide.reserve(utf8.size());
  while (!utf8.empty()) {
    const std::size_t length = Utf8Character(utf8);
    const auto lead = static_cast<unsigned char>(utf8[0]);
    char32_t code = lead;
    if (length == 1) {
      if (lead >= 0x80) code = u'?';
    } else {
      code = lead & (0xFF >> (length + 1));
      for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (utf8[i] & 0x3F);
      const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (code < smallest || code > 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) code = u'?';
    }
    wide.push_back(static_cast<char16_t>(code));
    utf8.remove_prefix(length);
  }
  return wide;
}

// UTF-16 (always well formed here: it comes from code page 936) -> UTF-8.
std::string Utf16ToUtf8(std::u16string_view wide) {
  if (wide.empty()) return {};
  const auto* in = reinterpret_cast<const wchar_t*>(wide.data());
  const int n = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, in, n, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, in, n, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string wide;
  if (gbk.empty()) return wide;
  // Text of valid characters only, the usual case, converts in one call; the system refuses
  // the whole text when any sequence is invalid, which is then found character by character.
  const int n = static_cast<int>(gbk.size());
  int size = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), n, nullptr, 0);
  if (size > 0) {
    wide.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), n,
                        reinterpret_cast<wchar_t*>(wide.data()), size);
    return wide;
  }
  while (!gbk.empty()) {
    wchar_t c;
    const auto lead = static_cast<unsigned char>(gbk[0]);
    if (lead >= 0x81 && gbk.size() >= 2 && GbkCharacter(gbk.substr(0, 2), c)) {
      wide.push_back(static_cast<char16_t>(c));
      gbk.remove_prefix(2);
    } else {
      wide.push_back(GbkCharacter(gbk.substr(0, 1), c) ? static_cast<char16_t>(c) : u'\uFFFD');
      gbk.remove_prefix(1);
    }
  }
  return wide;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  std::string gbk;
  if (utf16.empty()) return gbk;
  const auto* in = reinterpret_cast<const wchar_t*>(utf16.data());
  const int n = static_cast<int>(utf16.size());
  // No best fit: a character GBK lacks becomes '?', never a look-alike.
  BOOL replaced = FALSE;
  int size = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, in, n, nullptr, 0, "?", &replaced);
  if (size > 0 && !replaced) {
    gbk.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, in, n, gbk.data(), size, "?", nullptr);
    return gbk;
  }
  // One unit at a time, so that every unpaired surrogate or missing character is one '?'.
  for (int i = 0; i < n; ++i) {
    char bytes[2];
    replaced = FALSE;
    const bool surrogate = in[i] >= 0xD800 && in[i] <= 0xDFFF;
    const int length = surrogate ? 0
                                 : WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, in + i, 1, bytes,
                                                       sizeof bytes, "?", &replaced);
    if (length <= 0 || replaced) {
      gbk.push_back('?');
    } else {
      gbk.append(bytes, static_cast<std::size_t>(length));
    }
  }
  return gbk;
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  return Utf16ToUtf8(GbkToUtf16(gbk));
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Utf16ToGbk(Utf8ToUtf16ForGbk(utf8));
}

}  // namespace triage

#else  // iconv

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

#endif  // _WIN32

namespace triage {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (at >= text.size()) return 0;
  const unsigned char lead = byte(at);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  if (length >= 3) {
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    const unsigned char second = byte(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
      return 0;
    }
  }
  return length;
}

bool IsWideUtf8(std::string_view text) {
  bool wide = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    wide = wide || length >= 3;
    i += length;
  }
  return wide;
}

}  // namespace triage
