#pragma once
// The INI reader: Windows private-profile semantics over a GBK file's bytes.

#include <string>
#include <string_view>
#include <vector>

namespace triage {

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
