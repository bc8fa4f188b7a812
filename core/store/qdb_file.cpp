/*
 * Wraps the Linux file calls under the store: reads and writes at an offset, flushes, memory
 * mappings, and replacing a file by one rename. A replacement has a fixed order: create it beside
 * the target, write, sync, then publishOver, which names the file if needed, renames it and
 * flushes the folder; on failure the caller calls unlinkPath. System errors are thrown as
 * EQDBFileError, except in the mapping, "Quietly" and cleanup functions, which throw nothing for
 * them. Flushes may run on a helper thread while the caller's pump keeps running.
 */
#include "core/store/qdb_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <utility>

#include "core/store/qdb_errors.h"
#include "core/util/write_fault.h"

namespace parlivo::store {
namespace {

// One hook for the whole process, without a lock. A flush with a pump calls it on the helper
// thread, so it must not be exchanged while a flush runs.
QdbFaultHook& faultHook() {
  static QdbFaultHook hook;
  return hook;
}

// Fails the operation when a test hook asks for it: the store's own hook,
// or for a writing step the program's one fault point.
void checkFault(QdbFileOp op, const std::string& path) {
  if (faultHook()) {
    const int err = faultHook()(op, path);
    if (err != 0) throw EQDBFileError::fromErrno(err, path);
  }
  util::WriteStep step;
  switch (op) {
    case QdbFileOp::Open:
    case QdbFileOp::Read:
      // Opening for reading and reading are no writing steps, so only the store's own hook above
      // sees them.
      return;
    case QdbFileOp::OpenWrite:
    case QdbFileOp::Create:
      step = util::WriteStep::Open;
      break;
    case QdbFileOp::Write:
    case QdbFileOp::Truncate:
      step = util::WriteStep::Write;
      break;
    case QdbFileOp::Sync:
      step = util::WriteStep::Sync;
      break;
    case QdbFileOp::Rename:
      step = util::WriteStep::Rename;
      break;
    default:
      // Leaves before `step` is used, since it has no value on this path.
      return;
  }
  if (const int err = util::writeFault(step, path); err != 0) throw EQDBFileError::fromErrno(err, path);
}

bool isNameLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Reads errno as it stands, so it must directly follow the failed call, on the same thread.
[[noreturn]] void fail(const std::string& path) { throw EQDBFileError::fromErrno(errno, path); }

// "/a/b.QDB" gives "/a" and "b.QDB" gives ".". "/b.QDB" needs its own case, because cutting at
// position 0 would give an empty name instead of "/".
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// How often the pump runs while a flush waits for the disk: well inside
// the longest pause a window may show.
constexpr auto kWaitSlice = std::chrono::milliseconds(4);

// Runs `step` (which throws on failure) on a helper thread while this
// thread runs `wait` every few milliseconds; without a pump, in place.
// The helper is always waited for, so the descriptor it uses stays open.
template <class Step>
void runWaiting(const Pump& wait, Step step) {
  if (!wait) {
    step();
    return;
  }
  // The async policy is required: a deferred task would never become ready, and the loop below
  // would not end.
  std::future<void> done = std::async(std::launch::async, step);
  std::exception_ptr pumpFailure;
  while (done.wait_for(kWaitSlice) != std::future_status::ready) {
    // A pump that has thrown is not called again; the loop only waits for the helper to finish.
    if (pumpFailure) continue;
    try {
      wait();
    } catch (...) {
      pumpFailure = std::current_exception();
    }
  }
  // Rethrows a failure of the step first, so a failed flush takes precedence over an exception
  // from the pump.
  done.get();
  if (pumpFailure) std::rethrow_exception(pumpFailure);
}

// Flushes the directory entry, without which a finished rename could be lost in a power failure.
void syncFolder(const std::string& folder, const Pump& wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(folder);
  int rc = 0, err = 0;
  runWaiting(wait, [&] {
    rc = ::fsync(fd);
    // errno belongs to each thread, so the helper must copy its value for the caller to see it.
    err = errno;
  });
  ::close(fd);
  // EINVAL means that the file system cannot flush a folder; this counts as success.
  if (rc != 0 && err != EINVAL) throw EQDBFileError::fromErrno(err, folder);
}

}  // namespace

void setFaultHook(QdbFaultHook hook) { faultHook() = std::move(hook); }

// Closes the descriptor only. A replacement that still has a temporary name stays on disk unless
// unlinkPath is called.
QdbFile::~QdbFile() { close(); }

// The source is left with descriptor -1, so its destructor does not close the file now owned here.
QdbFile::QdbFile(QdbFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_linkName(std::move(other.m_linkName)),
      m_replaced(std::exchange(other.m_replaced, false)) {}

QdbFile& QdbFile::operator=(QdbFile&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    m_linkName = std::move(other.m_linkName);
    m_replaced = std::exchange(other.m_replaced, false);
  }
  return *this;
}

QdbFile QdbFile::openRead(const std::string& path) {
  checkFault(QdbFileOp::Open, path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(path);
  return QdbFile(fd, path);
}

QdbFile QdbFile::openWrite(const std::string& path) {
  checkFault(QdbFileOp::OpenWrite, path);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fail(path);
  return QdbFile(fd, path);
}

// The file is made in the folder of `base` because rename cannot cross file systems. An empty
// m_linkName marks it as nameless. If the nameless open fails for whatever reason, a named file is
// tried.
QdbFile QdbFile::createReplacement(const std::string& base) {
  checkFault(QdbFileOp::Create, base);
#ifdef O_TMPFILE
  const int anon = ::open(folderOf(base).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (anon >= 0) return QdbFile(anon, base);
#endif
  std::string tmpl = base + ".XXXXXX";
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) fail(base);
  QdbFile f(fd, base);
  // mkostemp has put the real name into tmpl; publishOver renames from it and unlinkPath removes
  // it.
  f.m_linkName = tmpl;
  return f;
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

// Returns false when the file ends before `n` bytes; the part read is then already in `buf`.
// Asking for 10 bytes of a 6-byte file gets 6, then 0, and returns false. Errors throw.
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

// pwrite may take fewer bytes than asked, so the loop goes on with the rest. After a failure,
// earlier parts may already be in the file.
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

void QdbFile::sync(const Pump& wait) {
  runWaiting(wait, [this] {
    // Both the fault check and fail() run inside the step, so their exceptions reach the caller
    // through the future, and errno is read on the thread that set it.
    checkFault(QdbFileOp::Sync, m_path);
    if (::fsync(m_fd) != 0) fail(m_path);
  });
}

void QdbFile::syncData(const Pump& wait) {
  runWaiting(wait, [this] {
    checkFault(QdbFileOp::Sync, m_path);
    // fdatasync also flushes a changed file size, which appended data needs, but may leave out the
    // times.
    if (::fdatasync(m_fd) != 0) fail(m_path);
  });
}

void QdbFile::truncate(int64_t length) {
  checkFault(QdbFileOp::Truncate, m_path);
  if (::ftruncate(m_fd, length) != 0) fail(m_path);
}

// Meant for use where another failure is already being handled: it asks no fault hook and reports
// nothing.
void QdbFile::truncateQuietly(int64_t length) noexcept {
  if (m_fd >= 0 && ::ftruncate(m_fd, length) == 0) (void)::fdatasync(m_fd);
}

void QdbFile::writeAtQuietly(int64_t offset, const void* buf, size_t n) noexcept {
  if (m_fd >= 0) (void)::pwrite(m_fd, buf, n, offset);
}

void QdbFile::chmod(unsigned mode) {
  if (::fchmod(m_fd, static_cast<mode_t>(mode)) != 0) fail(m_path);
}

// Can be called repeatedly. m_linkName is kept, so unlinkPath still works afterwards.
void QdbFile::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// The caller must have synced the content, or the new name could reach the disk before the data.
// If the folder flush at the end throws, the target is already the new file; m_replaced is set
// before it to tell this from a failed rename.
void QdbFile::publishOver(const std::string& target, const Pump& wait) {
  checkFault(QdbFileOp::Rename, target);
  if (m_linkName.empty()) {
    // linkat cannot replace a file, so the nameless file gets a name of the
    // replacement pattern for the moment until the rename.
    const std::string proc = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0;; ++attempt) {
      std::string name = target + ".XXXXXX";
      static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
      uint32_t r = static_cast<uint32_t>(::random()) ^ static_cast<uint32_t>(::getpid() * 2654435761u) ^
                   static_cast<uint32_t>(attempt * 40503u);
      for (size_t i = name.size() - 6; i < name.size(); ++i) {
        // The alphabet has 62 characters. With r = 130 the letter is number 6, 'g', and r goes on
        // as 2 plus a new random number.
        name[i] = letters[r % 62];
        r = r / 62 + static_cast<uint32_t>(::random());
      }
      // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW makes the new name point to the open
      // file behind it.
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_linkName = name;
        break;
      }
      // Only a name already taken is worth another try; attempts 0 to 101 make 102 tries at most.
      if (errno != EEXIST || attempt > 100) fail(target);
    }
  }
  if (::rename(m_linkName.c_str(), target.c_str()) != 0) {
    // Saved because the unlink that follows may change errno.
    const int err = errno;
    unlinkPath();
    throw EQDBFileError::fromErrno(err, target);
  }
  // The temporary name no longer exists, so a later unlinkPath does nothing.
  m_linkName.clear();
  m_path = target;
  m_replaced = true;
  syncFolder(folderOf(target), wait);
}

void QdbFile::unlinkPath() noexcept {
  if (!m_linkName.empty()) ::unlink(m_linkName.c_str());
  m_linkName.clear();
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

// Returns an empty mapping instead of throwing, so callers must check for one. The mapping stays
// valid after the descriptor is closed.
QdbMapping QdbMapping::map(const QdbFile& file, int64_t length) {
  QdbMapping m;
  if (length <= 0 || !file.isOpen()) return m;
  void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, file.descriptor(), 0);
  if (p == MAP_FAILED) return m;
  m.m_data = static_cast<const uint8_t*>(p);
  m.m_size = length;
  return m;
}

// The mapping may move, so pointers into it from before the call must not be used afterwards. A
// length that is not greater keeps the present mapping. If extending fails, the file is mapped
// afresh, which may leave the mapping empty.
void QdbMapping::grow(const QdbFile& file, int64_t length) {
  if (m_data && length > m_size) {
    void* p = ::mremap(const_cast<uint8_t*>(m_data), static_cast<size_t>(m_size), static_cast<size_t>(length),
                       MREMAP_MAYMOVE);
    if (p != MAP_FAILED) {
      m_data = static_cast<const uint8_t*>(p);
      m_size = length;
      return;
    }
  }
  if (m_data && length <= m_size) return;
  reset();
  *this = map(file, length);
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
    // A missing file is a normal answer, with `exists` left as it was initialised; other errors
    // throw.
    if (errno == ENOENT) return s;
    fail(path);
  }
  s.exists = true;
  // Looks at the owner's write bit only, not at whether this process may write.
  s.writable = (st.st_mode & S_IWUSR) != 0;
  s.size = st.st_size;
  s.mtime = st.st_mtim.tv_sec;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type.
  s.mode = st.st_mode & 07777;
  return s;
}

// The 7 extra characters are a dot and six letters or digits: for "in.QDB" the name
// "in.QDB.a1B2c3" matches. The length is compared first, so the index of the dot is in range.
bool isReplacementName(const std::string& base, const std::string& name) {
  if (name.size() != base.size() + 7 || name.compare(0, base.size(), base) != 0 || name[base.size()] != '.')
    return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i)
    if (!isNameLetter(name[i])) return false;
  return true;
}

// Must not run while a named replacement of the same path is being written, since it would remove
// that too.
void removeStrayReplacements(const std::string& path) noexcept {
  const auto slash = path.rfind('/');
  const std::string folder = folderOf(path);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!isReplacementName(base, name)) continue;
    struct stat st {};
    const std::string full = folder + "/" + name;
    // lstat does not follow links, so a symbolic link or folder with a matching name is left
    // alone.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
  }
  ::closedir(dir);
}

// Readers of `path` see either the old content or all of the new. The file ends with mode 0600,
// whatever mode the old one had.
void writeFileAtomically(const std::string& path, const std::string& content) {
  QdbFile f = QdbFile::createReplacement(path);
  try {
    f.chmod(0600);
    f.writeAt(0, content.data(), content.size());
    f.sync();
    f.publishOver(path);
  } catch (...) {
    // Does nothing for a file that is still nameless or already renamed.
    f.unlinkPath();
    throw;
  }
}

}  // namespace parlivo::store
