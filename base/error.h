#pragma once
// The one error type of the program: database layer, cipher units and integer conversion raise
// it, and every statement site catches it. Its message is GBK text.

#include <exception>
#include <string>

namespace triage {

class Error : public std::exception {
 public:
  // `message` is GBK text; it is kept as given.
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The GBK message text.
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace triage
