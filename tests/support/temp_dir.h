/*
 * Makes a uniquely named folder under the system's temporary path when a TempDir is built and
 * deletes the whole tree with the object; two free functions read and write whole files in binary.
 */
#pragma once
// A temporary folder for one test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace parlivo::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlivo-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a buffer it may change.
    char* made = ::mkdtemp(tmpl.data());
    m_path = made ? std::string(made) + "/" : std::string();
  }
  ~TempDir() {
    // With an error code, remove_all does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, with a trailing "/".
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + name; }

 private:
  std::string m_path;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace parlivo::testing
