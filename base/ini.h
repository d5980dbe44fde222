#pragma once
// The INI reader: Windows private-profile semantics over a GBK file's bytes.

#include <string>
#include <string_view>
#include <vector>

namespace triage {

// How the bytes of a settings file were taken, as Windows' profile reader takes them where it
// has a rule: a UTF-16 file with its byte-order mark is Unicode converted to GBK; a UTF-8 one
// with its mark is UTF-8 converted to GBK. Without a mark, a file that is strictly UTF-8 with
// Chinese characters (IsWideUtf8) is taken as UTF-8 too; anything else is GBK as it stands.
enum class IniEncoding { kGbk, kUtf8, kUtf8WithMark, kUtf16Le, kUtf16Be };

// The encoding's name for messages: "GBK", "UTF-8", "UTF-8 with BOM", "UTF-16 LE with BOM",
// "UTF-16 BE with BOM".
const char* IniEncodingName(IniEncoding encoding);

// True for the encodings the hospital's other programs, which read these files as GBK, do not
// read as the display does (UTF-8 with or without mark).
inline bool IsUtf8Encoding(IniEncoding encoding) {
  return encoding == IniEncoding::kUtf8 || encoding == IniEncoding::kUtf8WithMark;
}

// A settings file's text as GBK, and how its bytes were read.
struct IniText {
  IniEncoding encoding = IniEncoding::kGbk;
  std::string gbk;  // without any byte-order mark; characters GBK lacks are '?'
};

// Decodes a settings file's bytes (IniEncoding). Raises Error when they hold a NUL character
// (a NUL byte, or a NUL code unit of a UTF-16 file): no text file. A UTF-16 file's odd last
// byte is dropped, as Windows drops it.
IniText DecodeIniBytes(std::string_view bytes);

// An INI file parsed from its bytes. Section and key names compare without regard to ASCII case
// and are trimmed; only the first section of a name and the first key of a name in it count.
class IniFile {
 public:
  // An empty file: every read gives its default.
  IniFile() = default;
  // Parses `content`, the file's bytes (GBK). CR, LF and CRLF end lines alike. A UTF-8
  // byte-order mark at the very start is skipped. A line that starts with '[' and holds a ']'
  // opens the section named by the trimmed text up to its last ']'; one without ']' is an
  // ordinary line of the section it stands in (a key when it holds '=').
  explicit IniFile(std::string_view content);

  // The value of `key` in `section`, or `default_value` when the section or key is missing.
  // A line "k=" gives the empty text; blanks around the value are removed, then one pair of
  // enclosing quotes when the first and last characters are the same quote (' or "). Values
  // hold at most 2047 bytes; longer ones are cut. `default_value` is returned as given.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

  // True when `section` holds `key`.
  bool HasKey(std::string_view section, std::string_view key) const;

 private:
  struct Entry {
    std::string key;    // as written, trimmed
    std::string value;  // raw text after the first '='
  };
  struct Section {
    std::string name;  // trimmed
    std::vector<Entry> entries;
  };
  const Entry* Find(std::string_view section, std::string_view key) const;
  std::vector<Section> sections_;
};

}  // namespace triage
