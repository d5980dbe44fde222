// The INI reader with Windows private-profile semantics.

#include "base/ini.h"

#include "base/error.h"
#include "base/gbk.h"
#include "base/text.h"

namespace triage {
namespace {

constexpr std::size_t kMaxValueBytes = 2047;

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The value as a reader returns it: blanks around it removed, then one pair of enclosing
// quotes when the first and last characters are the same quote, then cut to the buffer size.
std::string CleanValue(std::string_view raw) {
  std::string value = Trim(raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > kMaxValueBytes) value.resize(kMaxValueBytes);
  return value;
}

}  // namespace

IniFile::IniFile(std::string_view content) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  Section* current = nullptr;  // keys before the first section belong to none
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    // CR, LF and CRLF each end one line.
    pos = content.substr(end, 2) == "\r\n" ? end + 2 : end + 1;

    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      // The name runs to the last ']' of the line, so "[A]B]" names "A]B" and whatever follows
      // it is ignored. A line with no ']' opens no section: it is read as a key line of the
      // section it stands in, as Windows reads it, and does not hide a real header below it.
      std::size_t close = trimmed.rfind(']');
      if (close != std::string::npos) {
        sections_.push_back({Trim(std::string_view(trimmed).substr(1, close - 1)), {}});
        current = &sections_.back();
        continue;
      }
    }
    std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos || current == nullptr) continue;
    current->entries.push_back({Trim(std::string_view(trimmed).substr(0, equals)),
                                std::string(std::string_view(trimmed).substr(equals + 1))});
  }
}

const IniFile::Entry* IniFile::Find(std::string_view section, std::string_view key) const {
  std::string wanted_section = Trim(section);
  std::string wanted_key = Trim(key);
  for (const Section& s : sections_) {
    if (!SameNameIgnoringCase(s.name, wanted_section)) continue;
    // Only the first section of a name counts.
    for (const Entry& e : s.entries) {
      if (SameNameIgnoringCase(e.key, wanted_key)) return &e;
    }
    return nullptr;
  }
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  const Entry* entry = Find(section, key);
  return entry ? CleanValue(entry->value) : std::string(default_value);
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

const char* IniEncodingName(IniEncoding encoding) {
  switch (encoding) {
    case IniEncoding::kGbk:
      return "GBK";
    case IniEncoding::kUtf8:
      return "UTF-8";
    case IniEncoding::kUtf8WithMark:
      return "UTF-8 with BOM";
    case IniEncoding::kUtf16Le:
      return "UTF-16 LE with BOM";
    case IniEncoding::kUtf16Be:
      return "UTF-16 BE with BOM";
  }
  return "GBK";
}

IniText DecodeIniBytes(std::string_view bytes) {
  IniText text;
  const auto no_text = [](std::size_t at) {
    throw Error("it holds a NUL character at byte " + std::to_string(at) +
                ": a binary file, no settings text");
  };
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  if (little || bytes.substr(0, 2) == "\xFE\xFF") {
    text.encoding = little ? IniEncoding::kUtf16Le : IniEncoding::kUtf16Be;
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
      const auto first = static_cast<unsigned char>(bytes[at]);
      const auto second = static_cast<unsigned char>(bytes[at + 1]);
      const char16_t unit =
          static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
      if (unit == 0) no_text(at);
      wide.push_back(unit);
    }
    text.gbk = Utf16ToGbk(wide);
    return text;
  }
  if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) no_text(nul);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text.encoding = IniEncoding::kUtf8WithMark;
    text.gbk = Utf8ToGbk(bytes.substr(3));
  } else if (IsWideUtf8(bytes)) {
    text.encoding = IniEncoding::kUtf8;
    text.gbk = Utf8ToGbk(bytes);
  } else {
    text.gbk = std::string(bytes);
  }
  return text;
}

}  // namespace triage
