#pragma once
// The store's one place for POSIX file calls. Every failing call becomes an
// EQDBFileError through EQDBFileError::fromErrno, naming the file.
//
// QdbFile owns one descriptor (closed by the destructor). Tests can inject
// failures through setFaultHook: the hook sees each operation before it is
// made and returns 0 to let it run or an errno value to make it fail. Every
// writing step also asks the program's one fault point (util::writeFault),
// so a single hook there can fail any write of the program, mailboxes too.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/shell/pump.h"

namespace parlivo::store {

enum class QdbFileOp { Open, Create, Read, Write, Sync, Rename, Truncate, OpenWrite };

using QdbFaultHook = std::function<int(QdbFileOp op, const std::string& path)>;
// Installs (or, with an empty function, removes) the fault hook. Test use only.
void setFaultHook(QdbFaultHook hook);

class QdbFile {
 public:
  QdbFile() = default;
  ~QdbFile();
  QdbFile(const QdbFile&) = delete;
  QdbFile& operator=(const QdbFile&) = delete;
  QdbFile(QdbFile&& other) noexcept;
  QdbFile& operator=(QdbFile&& other) noexcept;

  // Opens an existing file for reading.
  static QdbFile openRead(const std::string& path);
  // Opens an existing file for reading and writing in place.
  static QdbFile openWrite(const std::string& path);
  // A new file in the folder of `base` that is to replace `base` (mode 0600
  // until chmod'ed). It has no name until publishOver: a process killed
  // while writing it leaves nothing behind. Where the file system cannot
  // make nameless files it is named "<base>.XXXXXX" at once.
  static QdbFile createReplacement(const std::string& base);
  // An anonymous read-write file in `folder` (unlinked: gone when closed).
  static QdbFile createAnonymous(const std::string& folder);

  bool isOpen() const { return m_fd >= 0; }
  const std::string& path() const { return m_path; }
  int64_t size() const;
  // Reads exactly n bytes at `offset`; false when the file ends first.
  bool readAt(int64_t offset, void* buf, size_t n) const;
  void writeAt(int64_t offset, const void* buf, size_t n);
  // With a `wait` pump the flush runs on a helper thread while the calling
  // thread calls the pump every few milliseconds until it is done, so a
  // busy disk does not stop the caller's events. The call still returns
  // only once the flush is done; the fault hooks of the step then run on
  // the helper thread.
  void sync(const Pump& wait = {});
  // fdatasync: the file's bytes and its length, not its times (enough for
  // a reader to find what was written; cheaper when the length is unchanged).
  void syncData(const Pump& wait = {});
  void truncate(int64_t length);
  // Cuts the file back to `length`, ignoring failure and fault hooks (cleanup
  // after a failed write).
  void truncateQuietly(int64_t length) noexcept;
  // Writes without fault hooks, ignoring failure (undoing a failed step).
  void writeAtQuietly(int64_t offset, const void* buf, size_t n) noexcept;
  void chmod(unsigned mode);
  void close();
  int descriptor() const { return m_fd; }
  // Makes this file `target` atomically (a nameless file is first linked as
  // "<target>.XXXXXX", then renamed), then fsyncs the folder (waiting as
  // sync does).
  void publishOver(const std::string& target, const Pump& wait = {});
  // publishOver got as far as the rename: the target is this file now, even
  // when the fsync of the folder then failed.
  bool replacedTarget() const { return m_replaced; }
  // Removes this file's path, if it has one (best effort, for cleanup).
  void unlinkPath() noexcept;

 private:
  QdbFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  int m_fd = -1;
  std::string m_path;
  std::string m_linkName;  // the replacement's own name while it has one
  bool m_replaced = false;
};

// A read-only shared mapping of a whole file (unmapped by the destructor).
// Used for the mailbox file being read: the engine never truncates or
// rewrites a file it has mapped (it replaces files by rename), so the
// mapping stays valid for as long as it is held.
class QdbMapping {
 public:
  QdbMapping() = default;
  ~QdbMapping();
  QdbMapping(const QdbMapping&) = delete;
  QdbMapping& operator=(const QdbMapping&) = delete;
  QdbMapping(QdbMapping&& other) noexcept;
  QdbMapping& operator=(QdbMapping&& other) noexcept;

  // Maps the first `length` bytes of `file`; an empty mapping when the
  // system refuses (the caller then reads with readAt).
  static QdbMapping map(const QdbFile& file, int64_t length);
  // Makes the mapping cover the first `length` bytes of `file`, which has
  // grown, keeping the pages already mapped where the system can; an empty
  // mapping when it cannot.
  void grow(const QdbFile& file, int64_t length);
  const uint8_t* data() const { return m_data; }
  int64_t size() const { return m_size; }
  void reset();

 private:
  const uint8_t* m_data = nullptr;
  int64_t m_size = 0;
};

struct QdbFileStatus {
  bool exists = false;
  bool writable = false;  // the owner may write it (no read-only attribute)
  int64_t size = 0;
  int64_t mtime = 0;
  unsigned mode = 0644;
};
QdbFileStatus statFile(const std::string& path);

// True for the names this layer gives replacement files of `base` while
// they are written ("<base>." and six letters or digits).
bool isReplacementName(const std::string& base, const std::string& name);
// Removes files beside `path` named as replacements of it: left by a process
// killed between naming and renaming one. Nothing else is touched.
void removeStrayReplacements(const std::string& path) noexcept;

// Writes `content` to `path` atomically (new file in the same folder, mode
// 0600, fsync, rename, fsync of the folder).
void writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace parlivo::store
