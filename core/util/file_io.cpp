/*
 * Reads whole files and replaces files by writing a temporary sibling and renaming it over the
 * target, with raw POSIX calls. AtomicFile holds the state: its descriptor and temporary name
 * record what still has to be cleaned up, and a step that returns false has gone through fail(),
 * which keeps the error and drops both. Callers can therefore chain open, write, sync and commit
 * with && and read error() after the first false. PreparedFile stops that chain before the rename,
 * while writeFileAtomically runs it through.
 */
#include "core/util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/util/write_fault.h"

namespace parlivo::util {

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
  // The size is only a hint for reserve; the loop reads until read() returns 0, so a file that
  // grows or reports size 0 is still read to its end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    content.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // A read error midway also gives false, and the part already read is dropped.
      content.clear();
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

// "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string dirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

// Resets both members after use, so open(), fail() and the destructor can call it repeatedly.
void AtomicFile::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
}

bool AtomicFile::fail(const std::string& what, int err) {
  m_errno = err;
  m_error = what + ": " + errnoText(err);
  discard();
  return false;
}

bool AtomicFile::open(const std::string& path, unsigned mode) {
  discard();
  m_path = path;
  m_error.clear();
  m_errno = 0;
  m_synced = false;
  if (int e = writeFault(WriteStep::Open, path))
    return fail("cannot create a temporary file in " + dirOf(path), e);
  std::string tmpl = path + ".tmpXXXXXX";
  // mkostemp writes the real name into tmpl; only after success is it copied to m_temp, so
  // discard() unlinks nothing it did not create.
  m_fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (m_fd < 0) return fail("cannot create a temporary file in " + dirOf(path), errno);
  m_temp = tmpl;
  struct stat st {};
  mode_t m = static_cast<mode_t>(mode);
  // The mask drops the file type bits: 0100644 becomes 0644.
  if (::stat(path.c_str(), &st) == 0) m = st.st_mode & 07777;
  ::fchmod(m_fd, m);
  return true;
}

bool AtomicFile::write(std::string_view bytes) {
  if (m_fd < 0) return fail("cannot write " + m_path, EBADF);
  if (int e = writeFault(WriteStep::Write, m_path)) return fail("cannot write " + m_path, e);
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(m_fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot write " + m_path, errno);
    // write() may take fewer bytes than asked: if 4 of 10 go out, the next round starts at offset
    // 4 with 6 left.
    off += static_cast<size_t>(n);
  }
  // New bytes make an earlier fsync insufficient, so commit() will sync again.
  m_synced = false;
  return true;
}

bool AtomicFile::sync() {
  if (m_fd < 0) return fail("cannot write " + m_path, EBADF);
  if (int e = writeFault(WriteStep::Sync, m_path)) return fail("cannot write " + m_path, e);
  if (::fsync(m_fd) != 0) return fail("cannot write " + m_path, errno);
  m_synced = true;
  return true;
}

bool AtomicFile::commit() {
  if (!m_synced && !sync()) return false;
  ::close(m_fd);
  m_fd = -1;
  if (int e = writeFault(WriteStep::Rename, m_path)) return fail("cannot replace " + m_path, e);
  if (::rename(m_temp.c_str(), m_path.c_str()) != 0) return fail("cannot replace " + m_path, errno);
  // The temporary name is gone after the rename; clearing it leaves discard() nothing to unlink.
  m_temp.clear();
  int dfd = ::open(dirOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool PreparedFile::prepare(const std::string& path, const std::string& content, std::string* error,
                           unsigned mode) {
  m_path = path;
  m_prepared = m_file.open(path, mode) && m_file.write(content) && m_file.sync();
  if (!m_prepared && error) *error = m_file.error();
  return m_prepared;
}

bool PreparedFile::commit(std::string* error) {
  if (!m_prepared) {
    if (error) *error = "nothing prepared for " + m_path;
    return false;
  }
  // Cleared before the attempt, so a prepared file can be committed only once, even if the rename
  // fails.
  m_prepared = false;
  if (m_file.commit()) return true;
  if (error) *error = m_file.error();
  return false;
}

bool writeFileAtomically(const std::string& path, const std::string& content, std::string* error,
                         unsigned mode) {
  AtomicFile f;
  if (f.open(path, mode) && f.write(content) && f.commit()) return true;
  if (error) *error = f.error();
  return false;
}

int createFileIfMissing(const std::string& path, unsigned mode) {
  if (int e = writeFault(WriteStep::Open, path)) return e;
  // Without O_TRUNC existing content survives, and the mode applies only when the file is created.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool createPrivateFolders(const std::string& path, std::string* error) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return true;
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    if (error) *error = "cannot create folder " + p + ": " + errnoText(ENOTDIR);
    return false;
  }
  const size_t slash = p.rfind('/');
  // Parents come first: for "/a/b/c" with only "/a" present, the inner call makes "/a/b", then
  // this one makes "c".
  if (slash != std::string::npos && slash > 0 && !createPrivateFolders(p.substr(0, slash), error))
    return false;
  // EEXIST is accepted because another process may create the folder between stat and mkdir.
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create folder " + p + ": " + errnoText(errno);
    return false;
  }
  return true;
}

}  // namespace parlivo::util
