/*
 * Reads whole files and replaces files so that readers see either the old content or the new, not
 * a partly written mix. Writing has two steps: writeTemp fills and syncs a temporary file beside
 * the target, then renameInto moves it over the target. writeFileAtomically runs both at once,
 * while PreparedFile keeps them apart, so a caller can finish the writing first and commit later.
 */
#include "core/shell/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace parlivo::shell {

std::string errnoText(int err) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* s = strerror_r(err, buf, sizeof buf);
  return s ? std::string(s) : std::string("error ") + std::to_string(err);
}

bool readWholeFile(const std::string& path, std::string& content) {
  content.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The size is only a hint for reserving memory; the loop reads until end of file, so pipes and
  // files that report size 0 work too.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      content.clear();
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

static std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

// Writes content to a new temporary file beside path and fsyncs it.
bool writeTemp(const std::string& path, const std::string& content, std::string* error, unsigned mode,
               std::string& tempOut) {
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = what + ": " + errnoText(err);
    return false;
  };
  // The temporary file sits in the target's directory because rename cannot cross file systems.
  // mkostemp overwrites the X characters, so tmpl then holds the real name.
  std::string tmpl = path + ".tmpXXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot create a temporary file in " + dirOf(path), errno);
  struct stat st {};
  mode_t m = static_cast<mode_t>(mode);
  // An existing target passes its permission bits on to the new file; mode applies only when there
  // is none.
  if (::stat(path.c_str(), &st) == 0) m = st.st_mode & 07777;
  ::fchmod(fd, m);
  size_t off = 0;
  while (off < content.size()) {
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close and unlink may overwrite it.
      int e = errno;
      ::close(fd);
      ::unlink(tmpl.c_str());
      return fail("cannot write " + path, e);
    }
    // write may accept fewer bytes than asked, so the loop continues from the new offset.
    off += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete content.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail("cannot write " + path, e);
  }
  ::close(fd);
  tempOut = tmpl;
  return true;
}

bool renameInto(const std::string& temp, const std::string& path, std::string* error) {
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    if (error) *error = "cannot replace " + path + ": " + errnoText(e);
    return false;
  }
  // Syncing the directory makes the rename itself durable. A failure here is not reported, since
  // the new content is already in place.
  int dfd = ::open(dirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace

PreparedFile::~PreparedFile() {
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

bool PreparedFile::prepare(const std::string& path, const std::string& content, std::string* error, unsigned mode) {
  // Preparing again discards a temporary file that was not committed.
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
  m_path = path;
  return writeTemp(path, content, error, mode, m_temp);
}

bool PreparedFile::commit(std::string* error) {
  if (m_temp.empty()) {
    if (error) *error = "nothing prepared for " + m_path;
    return false;
  }
  std::string temp = m_temp;
  // renameInto either moves or removes the temporary file, so ownership ends here and the
  // destructor has nothing to unlink. After a failed commit, prepare must run again.
  m_temp.clear();
  return renameInto(temp, m_path, error);
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error,
                         unsigned mode) {
  std::string temp;
  if (!writeTemp(path, content, error, mode, temp)) return false;
  return renameInto(temp, path, error);
}

}  // namespace parlivo::shell
