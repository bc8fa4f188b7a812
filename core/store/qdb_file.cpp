#include "core/store/qdb_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/store/qdb_errors.h"

namespace parlivo::store {
namespace {

QdbFaultHook& faultHook() {
  static QdbFaultHook hook;
  return hook;
}

// Fails the operation when the test hook asks for it.
void checkFault(QdbFileOp op, const std::string& path) {
  if (!faultHook()) return;
  const int err = faultHook()(op, path);
  if (err != 0) throw EQDBFileError::fromErrno(err, path);
}

[[noreturn]] void fail(const std::string& path) { throw EQDBFileError::fromErrno(errno, path); }

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(folder);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) throw EQDBFileError::fromErrno(err, folder);
}

}  // namespace

void setFaultHook(QdbFaultHook hook) { faultHook() = std::move(hook); }

QdbFile::~QdbFile() { close(); }

QdbFile::QdbFile(QdbFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

QdbFile& QdbFile::operator=(QdbFile&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

QdbFile QdbFile::openRead(const std::string& path) {
  checkFault(QdbFileOp::Open, path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  return QdbFile(fd, path);
}

QdbFile QdbFile::createUnique(const std::string& base) {
  checkFault(QdbFileOp::Create, base);
  std::string tmpl = base + ".XXXXXX";
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) fail(base);
  return QdbFile(fd, tmpl);
}

QdbFile QdbFile::createAnonymous(const std::string& folder) {
  checkFault(QdbFileOp::Create, folder);
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) return QdbFile(fd, std::string());
#endif
  // Fallback for file systems without O_TMPFILE: a named file, unlinked at once.
  std::string tmpl = folder + "/.qdbwork.XXXXXX";
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) fail(folder);
  ::unlink(tmpl.c_str());
  return QdbFile(fd, std::string());
}

int64_t QdbFile::size() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) fail(m_path);
  return st.st_size;
}

bool QdbFile::readAt(int64_t offset, void* buf, size_t n) const {
  checkFault(QdbFileOp::Read, m_path);
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(m_fd, p, n, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(m_path);
    }
    if (got == 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

void QdbFile::writeAt(int64_t offset, const void* buf, size_t n) {
  checkFault(QdbFileOp::Write, m_path);
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    const ssize_t put = ::pwrite(m_fd, p, n, offset);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(m_path);
    }
    p += put;
    n -= static_cast<size_t>(put);
    offset += put;
  }
}

void QdbFile::sync() {
  checkFault(QdbFileOp::Sync, m_path);
  if (::fsync(m_fd) != 0) fail(m_path);
}

void QdbFile::truncate(int64_t length) {
  checkFault(QdbFileOp::Truncate, m_path);
  if (::ftruncate(m_fd, length) != 0) fail(m_path);
}

void QdbFile::chmod(unsigned mode) {
  if (::fchmod(m_fd, static_cast<mode_t>(mode)) != 0) fail(m_path);
}

void QdbFile::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void QdbFile::renameOver(const std::string& target) {
  checkFault(QdbFileOp::Rename, target);
  if (::rename(m_path.c_str(), target.c_str()) != 0) fail(target);
  m_path = target;
  syncFolder(folderOf(target));
}

void QdbFile::unlinkPath() noexcept {
  if (!m_path.empty()) ::unlink(m_path.c_str());
}

QdbMapping::~QdbMapping() { reset(); }

QdbMapping::QdbMapping(QdbMapping&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

QdbMapping& QdbMapping::operator=(QdbMapping&& other) noexcept {
  if (this != &other) {
    reset();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

QdbMapping QdbMapping::map(const QdbFile& file, int64_t length) {
  QdbMapping m;
  if (length <= 0 || !file.isOpen()) return m;
  void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, file.descriptor(), 0);
  if (p == MAP_FAILED) return m;
  m.m_data = static_cast<const uint8_t*>(p);
  m.m_size = length;
  return m;
}

void QdbMapping::reset() {
  if (m_data) ::munmap(const_cast<uint8_t*>(m_data), static_cast<size_t>(m_size));
  m_data = nullptr;
  m_size = 0;
}

QdbFileStatus statFile(const std::string& path) {
  QdbFileStatus s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return s;
    fail(path);
  }
  s.exists = true;
  s.writable = (st.st_mode & S_IWUSR) != 0;
  s.size = st.st_size;
  s.mtime = st.st_mtim.tv_sec;
  s.mode = st.st_mode & 07777;
  return s;
}

void writeFileAtomically(const std::string& path, const std::string& content) {
  QdbFile f = QdbFile::createUnique(path);
  try {
    f.chmod(0644);
    f.writeAt(0, content.data(), content.size());
    f.sync();
    f.renameOver(path);
  } catch (...) {
    f.unlinkPath();
    throw;
  }
}

}  // namespace parlivo::store
