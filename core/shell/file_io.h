#pragma once
// The one place where whole files are read and atomically replaced.
#include <string>

namespace parlivo::shell {

// Reads a whole file. False when it cannot be opened (content left empty).
bool readWholeFile(const std::string& path, std::string& content);

// Replaces a file atomically: writes a temporary file in the same folder,
// fsyncs it, renames it over the target and fsyncs the folder. On failure
// the old file is untouched, the temporary file removed, *error set to
// "<what>: <strerror>" and false returned. mode applies to a new file.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error,
                         unsigned mode = 0644);

// Two-step atomic replace, for a file that must change together with
// others: prepare() writes and fsyncs the new content beside the target;
// commit() renames it over the target (and fsyncs the folder); a prepared
// file that is not committed is removed by the destructor.
class PreparedFile {
 public:
  PreparedFile() = default;
  ~PreparedFile();
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  bool prepare(const std::string& path, const std::string& content, std::string* error, unsigned mode = 0644);
  bool commit(std::string* error);

 private:
  std::string m_path;
  std::string m_temp;
};

// strerror for errno values, the only place it is called.
std::string errnoText(int err);

}  // namespace parlivo::shell
