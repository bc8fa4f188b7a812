#pragma once
// The one place where whole files are read and atomically replaced. Every
// write asks the fault point (core/util/write_fault.h) before it opens,
// writes, fsyncs and renames, with the path of the file being replaced, so
// tests can make any step fail as a full disk or an I/O error would.
//
// Modes: a new file gets the mode asked for (0600 by default: the profile
// and data folders hold private mail and sealed passwords); a file that
// exists keeps its own mode when it is replaced.
#include <string>
#include <string_view>

namespace parlivo::util {

// Reads a whole file. False when it cannot be opened (content left empty).
bool readWholeFile(const std::string& path, std::string& content);

// A file written in pieces beside its target and renamed over it on commit.
// Nothing is visible at the target until commit() succeeds; dropped without
// commit, it removes its temporary file. On a failure, error() is
// "<what>: <strerror>" and errnoValue() the errno behind it.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool open(const std::string& path, unsigned mode = 0600);
  bool write(std::string_view bytes);
  // Fsyncs the temporary file (the content is durable but not yet visible).
  bool sync();
  // sync() when not done yet, then renames over the target and fsyncs the folder.
  bool commit();

  const std::string& error() const { return m_error; }
  int errnoValue() const { return m_errno; }
  const std::string& path() const { return m_path; }

 private:
  bool fail(const std::string& what, int err);
  void discard();
  std::string m_path;
  std::string m_temp;
  std::string m_error;
  int m_errno = 0;
  int m_fd = -1;
  bool m_synced = false;
};

// Replaces a file atomically: writes a temporary file in the same folder,
// fsyncs it, renames it over the target and fsyncs the folder. On failure
// the old file is untouched, the temporary file removed, *error set to
// "<what>: <strerror>" and false returned.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error,
                         unsigned mode = 0600);

// Two-step atomic replace, for a file that must change together with
// others: prepare() writes and fsyncs the new content beside the target;
// commit() renames it over the target (and fsyncs the folder); a prepared
// file that is not committed is removed by the destructor.
class PreparedFile {
 public:
  PreparedFile() = default;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  bool prepare(const std::string& path, const std::string& content, std::string* error, unsigned mode = 0600);
  bool commit(std::string* error);

 private:
  std::string m_path;
  AtomicFile m_file;
  bool m_prepared = false;
};

// Creates an empty file when none exists (an existing one is kept as it
// is). 0, or the errno value of the failure.
int createFileIfMissing(const std::string& path, unsigned mode = 0600);

// Creates a folder and its missing parents with mode 0700 (private to the
// user); folders that exist keep their mode. False with *error set when the
// folder cannot be made.
bool createPrivateFolders(const std::string& path, std::string* error = nullptr);

// strerror for errno values, the only place it is called.
std::string errnoText(int err);

}  // namespace parlivo::util
