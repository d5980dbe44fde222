#pragma once
// Scratch folders and files for tests, and where the test data and the built programs lie.

#include <filesystem>
#include <string>
#include <string_view>

namespace triage::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The path of `name` (UTF-8) inside the folder, as UTF-8 text (on Windows too).
  std::string File(std::string_view name) const;
  // Writes `bytes` to `name` inside the folder (creating subfolders) and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// The folder tests/data of the source tree (TRIAGE_TEST_DATA overrides it).
std::filesystem::path TestDataDir();
// The build's top folder, where tools/ and app/ hold the executables (TRIAGE_BINARY_DIR
// overrides it).
std::filesystem::path BinaryDir();

// Reads a whole file; empty when it cannot be read. A path given as text is UTF-8.
std::string ReadFile(const std::filesystem::path& path);
std::string ReadFile(std::string_view utf8_path);
inline std::string ReadFile(const std::string& utf8_path) {
  return ReadFile(std::string_view(utf8_path));
}
inline std::string ReadFile(const char* utf8_path) {
  return ReadFile(std::string_view(utf8_path));
}

}  // namespace triage::test
