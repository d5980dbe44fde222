// Scratch folders and files for tests.

#include "tests/support/scratch.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/files.h"

namespace triage::test {

// Gives a test a folder of its own and reads and writes files as raw bytes. The constructor makes
// the folder, File and Write resolve names inside it, and the destructor deletes it. Names cross
// between UTF-8 text and native paths through platform/files.h.
ScratchDir::ScratchDir() {
  std::random_device rd;
  for (;;) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("triage-test-" + std::to_string(rd()) + std::to_string(rd()));
    // Returns false when the name is taken, and the loop draws another; other failures throw and
    // so end the loop.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::File(std::string_view name) const {
  return platform::Utf8FromPath(path_ / platform::PathFromUtf8(name));
}

std::string ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  auto target = path_ / platform::PathFromUtf8(name);
  std::filesystem::create_directories(target.parent_path());
  // Binary mode keeps CRLF and GBK bytes as given.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return platform::Utf8FromPath(target);
}

static std::filesystem::path FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable set to empty text counts as unset.
  return platform::PathFromUtf8(value && *value ? value : fallback);
}

std::filesystem::path TestDataDir() {
  return FromEnvironment("TRIAGE_TEST_DATA", TRIAGE_TEST_DATA_DIR);
}
std::filesystem::path BinaryDir() {
  return FromEnvironment("TRIAGE_BINARY_DIR", TRIAGE_BUILD_DIR);
}

std::string ReadFile(std::string_view utf8_path) {
  return ReadFile(platform::PathFromUtf8(utf8_path));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace triage::test
