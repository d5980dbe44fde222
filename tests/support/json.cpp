// The small JSON reader of the tests.

#include "tests/support/json.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace triage::test {

// Turns JSON text into a tree of Json values by recursive descent. Json::Parse hands the text to
// Document, which reads one Value; Value chooses by the next character and calls itself for
// members and elements. The reading methods share one offset, at_, which moves only forward, so
// each starts where the last one stopped. A fault raises std::runtime_error with that offset and
// no partial tree comes back. The parser holds just a view, so the text must outlive it, whereas
// the finished tree owns its strings.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // Only blanks may follow the value: "1 2" leaves at_ at 1 after the value, then fails at offset
  // 2.
  Json Document() {
    Json value = Value();
    Blanks();
    if (at_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
  }
  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Skips blanks first, so the character returned is the one at at_ and a caller may step over it
  // with ++at_. Raising at the end of the text keeps callers from indexing past it.
  char Peek() {
    Blanks();
    if (at_ >= text_.size()) Fail("unexpected end");
    return text_[at_];
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++at_;
  }
  // Moves at_ only on a match, so words can be tried in turn. Near the end substr gives a shorter
  // piece, which compares unequal. In "truex" the x is left over and the caller fails on it.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  Json Value() {
    Json value;
    const char c = Peek();
    if (c == '{') {
      value.kind_ = Json::Kind::kObject;
      ++at_;
      if (Peek() == '}') return ++at_, value;
      for (;;) {
        // Also reached after a comma, so the trailing comma of {"a":1,} fails here.
        if (Peek() != '"') Fail("expected a member name");
        std::string key = String();
        Expect(':');
        // A repeated name overwrites the earlier member: {"a":1,"a":2} keeps 2.
        value.object_[key] = Value();
        if (Peek() == ',') {
          ++at_;
          continue;
        }
        Expect('}');
        return value;
      }
    }
    if (c == '[') {
      value.kind_ = Json::Kind::kArray;
      ++at_;
      if (Peek() == ']') return ++at_, value;
      for (;;) {
        // For [1,] this call fails, as ']' starts no value.
        value.array_.push_back(Value());
        if (Peek() == ',') {
          ++at_;
          continue;
        }
        Expect(']');
        return value;
      }
    }
    if (c == '"') {
      value.kind_ = Json::Kind::kString;
      value.string_ = String();
      return value;
    }
    if (Word("true") || Word("false")) {
      value.kind_ = Json::Kind::kBool;
      value.bool_ = text_[at_ - 4] == 't';  // "true" or the end of "false"
      return value;
    }
    // A new Json is of kind kNull already.
    if (Word("null")) return value;
    // strtod needs a terminated string, which a view does not promise, hence the copy. The end
    // pointer tells how much was used: "12.5]" moves at_ by 4.
    const std::string rest(text_.substr(at_, 64));
    char* end = nullptr;
    value.number_ = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) Fail("unexpected character");
    value.kind_ = Json::Kind::kNumber;
    at_ += static_cast<std::size_t>(end - rest.c_str());
    return value;
  }

  // Appends one code point as one to four bytes, six bits in each byte after the first: 0x20AC
  // becomes E2 82 AC.
  void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  unsigned Hex4() {
    if (at_ + 4 > text_.size()) Fail("short \\u escape");
    const std::string digits(text_.substr(at_, 4));
    char* end = nullptr;
    const unsigned long code = std::strtoul(digits.c_str(), &end, 16);
    if (end != digits.c_str() + 4) Fail("bad \\u escape");
    at_ += 4;
    return static_cast<unsigned>(code);
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) Fail("unterminated string");
      const char c = text_[at_++];
      if (c == '"') return out;
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (at_ >= text_.size()) Fail("unterminated escape");
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned code = Hex4();
          if (code >= 0xD800 && code < 0xDC00 && Word("\\u")) {
            const unsigned low = Hex4();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          Utf8(code, out);
          break;
        }
        default:
          Fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

namespace {
[[noreturn]] void WrongKind(const char* wanted) {
  throw std::runtime_error(std::string("JSON: the value is not ") + wanted);
}
}  // namespace

Json Json::Parse(std::string_view text) {
  return JsonParser(text).Document();
}

bool Json::Bool() const {
  if (kind_ != Kind::kBool) WrongKind("a boolean");
  return bool_;
}
double Json::Number() const {
  if (kind_ != Kind::kNumber) WrongKind("a number");
  return number_;
}
// Tests the value, not the spelling: 3.0 and 3e2 pass, 2.5 raises.
long long Json::Int() const {
  if (kind_ != Kind::kNumber || number_ != std::floor(number_)) WrongKind("a whole number");
  return static_cast<long long>(number_);
}
const std::string& Json::String() const {
  if (kind_ != Kind::kString) WrongKind("a string");
  return string_;
}
const std::vector<Json>& Json::Array() const {
  if (kind_ != Kind::kArray) WrongKind("an array");
  return array_;
}
const std::map<std::string, Json>& Json::Object() const {
  if (kind_ != Kind::kObject) WrongKind("an object");
  return object_;
}
// The reference points into this object's map, so it must not outlive the Json. A value that is no
// object raises the kind error from Object() instead.
const Json& Json::operator[](const std::string& key) const {
  const auto& members = Object();
  const auto found = members.find(key);
  if (found == members.end()) throw std::runtime_error("JSON: no member \"" + key + "\"");
  return found->second;
}
bool Json::Has(const std::string& key) const {
  return Object().count(key) != 0;
}
const Json& Json::operator[](std::size_t index) const {
  const auto& elements = Array();
  if (index >= elements.size()) throw std::runtime_error("JSON: index out of range");
  return elements[index];
}

// Each line is parsed by itself, so offsets in errors count from the start of that line and one
// bad line raises for the whole text.
std::vector<Json> ParseJsonLines(std::string_view text) {
  std::vector<Json> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a final newline, end is npos and substr takes all that is left.
    const std::string_view line = text.substr(0, end);
    if (line.find_first_not_of(" \r\t") != std::string_view::npos) {
      lines.push_back(Json::Parse(line));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace triage::test
