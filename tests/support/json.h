#pragma once
// A small JSON reader for what the programs print (--inspect lines): objects, arrays, strings
// (UTF-8, escapes decoded), numbers, true, false and null.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace triage::test {

class Json {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  // Parses one JSON text; raises std::runtime_error naming the offset of the first fault.
  static Json Parse(std::string_view text);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::kNull; }

  // The value's content; each raises std::runtime_error for a value of another kind.
  bool Bool() const;
  double Number() const;
  long long Int() const;  // a number without a fraction
  const std::string& String() const;
  const std::vector<Json>& Array() const;
  const std::map<std::string, Json>& Object() const;

  // Member `key` of an object (raises when it is missing) and whether it is there.
  const Json& operator[](const std::string& key) const;
  bool Has(const std::string& key) const;
  // Element `index` of an array (raises when it is out of range).
  const Json& operator[](std::size_t index) const;
  std::size_t size() const { return Array().size(); }

 private:
  friend class JsonParser;
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> array_;
  std::map<std::string, Json> object_;
};

// Every non-empty line of `text` parsed as one JSON value.
std::vector<Json> ParseJsonLines(std::string_view text);

}  // namespace triage::test
