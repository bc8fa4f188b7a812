#include "core/store/qdb_engine.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <unordered_map>

#include "core/store/qdb_compression.h"
#include "core/store/qdb_file.h"
#include "core/store/qdb_format.h"
#include "core/store/qdb_key_list.h"

namespace parlivo::store {

namespace {

constexpr std::string_view kCaseSensitiveKey = "QDBCaseSensitive";
constexpr size_t kIndexBuffer = 32768;
// How many items ahead of the one read the head of an item is prefetched.
constexpr size_t kPrefetchDistance = 2;
// Bytes written since the last commit that are held in memory before they
// go to a work file.
constexpr int64_t kMemoryWorkLimit = 4 << 20;

// Calls the pump every (count div 10) + 1 items.
inline void pumpAt(const Pump& pump, size_t i, size_t count) {
  if (pump && i % (count / 10 + 1) == 0) pump();
}

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How often a pack lets the window run while it copies.
constexpr int64_t kPackPumpMs = 10;

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads a section of the mailbox file sequentially through a 32 KB buffer,
// deciphering as it goes.
class SectionReader {
 public:
  SectionReader(const QdbFile& file, int64_t start, int64_t length, bool ciphered, uint32_t seed)
      : m_file(file),
        m_start(start),
        m_length(length),
        m_ciphered(ciphered),
        m_seed(seed),
        m_buf(kIndexBuffer) {}

  bool read(void* dst, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    while (n > 0) {
      if (m_pos == m_end && !fill()) return false;
      const size_t take = std::min(n, m_end - m_pos);
      std::memcpy(d, m_buf.data() + m_pos, take);
      d += take;
      m_pos += take;
      n -= take;
    }
    return true;
  }

  // A zero-terminated key of at most 255 bytes, as a view into the buffer
  // when it lies whole in it (nearly always), else copied into `spill`. The
  // view is valid until the next read.
  bool readKey(std::string_view& key, std::string& spill) {
    if (m_pos < m_end) {
      const auto* from = m_buf.data() + m_pos;
      const size_t span = std::min(m_end - m_pos, format::kMaxKeyLength + 1);
      if (const auto* zero = static_cast<const uint8_t*>(std::memchr(from, 0, span))) {
        key = std::string_view(reinterpret_cast<const char*>(from), static_cast<size_t>(zero - from));
        m_pos += key.size() + 1;
        return true;
      }
    }
    spill.clear();
    for (;;) {
      if (m_pos == m_end && !fill()) return false;
      const auto* from = m_buf.data() + m_pos;
      const auto* zero = static_cast<const uint8_t*>(std::memchr(from, 0, m_end - m_pos));
      const size_t take = zero ? static_cast<size_t>(zero - from) : m_end - m_pos;
      spill.append(reinterpret_cast<const char*>(from), take);
      m_pos += take;
      if (spill.size() > format::kMaxKeyLength) return false;
      if (zero) {
        ++m_pos;
        key = spill;
        return true;
      }
    }
  }

  // The next n bytes are already in the buffer (a read of them will not
  // refill it).
  bool peekFits(size_t n) const { return m_end - m_pos >= n; }

  int64_t consumed() const { return m_next - static_cast<int64_t>(m_end - m_pos); }

 private:
  bool fill() {
    if (m_next >= m_length) return false;
    const size_t n = static_cast<size_t>(std::min<int64_t>(kIndexBuffer, m_length - m_next));
    if (!m_file.readAt(m_start + m_next, m_buf.data(), n)) return false;
    if (m_ciphered) format::applyKeystream(m_seed, static_cast<uint64_t>(m_length), m_next, m_buf.data(), n);
    m_next += static_cast<int64_t>(n);
    m_pos = 0;
    m_end = n;
    return true;
  }

  const QdbFile& m_file;
  int64_t m_start, m_length;
  bool m_ciphered;
  uint32_t m_seed;
  std::vector<uint8_t> m_buf;
  size_t m_pos = 0, m_end = 0;
  int64_t m_next = 0;
};

}  // namespace

// Everything that exists only while a file is open.
class TQDB::Impl {
 public:
  TIndexList ordinary;
  TIndexList admin;

  // The data section as it would be written now: the section of the file
  // last read or written (the base), overlaid by the bytes written since,
  // which live in an unlinked work file.
  QdbFile base;
  QdbMapping baseMap;
  int64_t baseStart = 0;
  int64_t baseLength = 0;
  bool baseCiphered = false;
  uint32_t baseSeed = 0;
  // Bytes written since the last commit: in memory while they are few
  // (most commits add a message or two), in the work file beyond that.
  QdbFile work;
  std::string memWork;
  int64_t workEnd = 0;
  struct Extent {
    int64_t length;
    int64_t workPos;
  };
  std::map<int64_t, Extent> overlay;
  int64_t dataLength = 0;
  // The base is the mailbox file itself (not a pack's work file): a commit
  // may then append to it. baseIndexBytes is the length of its index
  // section with signature and length word, which an appending commit
  // leaves in place as unreferenced data.
  bool baseIsMailbox = false;
  int64_t baseIndexBytes = 0;
  std::string folder;
  unsigned fileMode = 0644;

  // Item cache: most recently used first.
  std::list<std::pair<std::string, std::string>> lru;
  std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> cacheMap;
  int64_t cacheBytes = 0;

  void readBase(int64_t off, size_t n, char* dst, const std::string& fileName) const {
    if (off + static_cast<int64_t>(n) > baseLength) throw EQDBIndexError::invalidFile(fileName);
    if (baseMap.data() && baseStart + off + static_cast<int64_t>(n) <= baseMap.size()) {
      std::memcpy(dst, baseMap.data() + baseStart + off, n);
    } else if (!base.readAt(baseStart + off, dst, n)) {
      throw EQDBIndexError::invalidFile(fileName);
    }
    if (baseCiphered)
      format::applyKeystream(baseSeed, static_cast<uint64_t>(baseLength), static_cast<uint64_t>(off),
                             reinterpret_cast<uint8_t*>(dst), n);
  }

  // The n bytes at `off` of the data section in place, when they lie in the
  // mapping of a plain base file and nothing written since overlays them;
  // null otherwise (the caller then copies them with readData).
  const char* mappedData(int64_t off, int64_t n) const {
    if (baseCiphered || !baseMap.data() || off < 0 || n < 0 || off + n > baseLength ||
        baseStart + off + n > baseMap.size())
      return nullptr;
    if (!overlay.empty()) {
      auto it = overlay.upper_bound(off);
      if (it != overlay.end() && it->first < off + n) return nullptr;
      if (it != overlay.begin()) {
        --it;
        if (it->first + it->second.length > off) return nullptr;
      }
    }
    return reinterpret_cast<const char*>(baseMap.data() + baseStart + off);
  }

  // The n bytes at `off` of the data section; false when they lie outside it.
  bool readData(int64_t off, int64_t n, char* dst, const std::string& fileName) const {
    if (off < 0 || n < 0 || n > dataLength || off > dataLength - n) return false;
    auto it = overlay.upper_bound(off);
    if (it != overlay.begin()) {
      auto prev = std::prev(it);
      if (prev->first + prev->second.length > off) it = prev;
    }
    int64_t pos = off;
    while (n > 0) {
      size_t take;
      if (it != overlay.end() && it->first <= pos) {
        const int64_t inside = pos - it->first;
        take = static_cast<size_t>(std::min(n, it->second.length - inside));
        if (!work.isOpen()) {
          std::memcpy(dst, memWork.data() + it->second.workPos + inside, take);
        } else if (!work.readAt(it->second.workPos + inside, dst, take)) {
          throw EQDBIndexError::invalidFile(fileName);
        }
        ++it;
      } else {
        const int64_t gapEnd = it != overlay.end() ? it->first : dataLength;
        take = static_cast<size_t>(std::min(n, gapEnd - pos));
        readBase(pos, take, dst, fileName);
      }
      dst += take;
      pos += static_cast<int64_t>(take);
      n -= static_cast<int64_t>(take);
    }
    return true;
  }

  void writeData(int64_t off, std::string_view bytes) {
    if (bytes.empty()) return;
    const int64_t n = static_cast<int64_t>(bytes.size());
    if (!work.isOpen() && workEnd + n > kMemoryWorkLimit) {
      QdbFile file = QdbFile::createAnonymous(folder);
      file.writeAt(0, memWork.data(), memWork.size());
      work = std::move(file);
      std::string().swap(memWork);
    }
    if (work.isOpen()) {
      work.writeAt(workEnd, bytes.data(), bytes.size());
    } else {
      // Room for all it may hold, taken once: growing by doubling would
      // copy it and keep both copies at once (the peak of a mail check).
      // Pages that are never written cost no memory.
      if (memWork.capacity() < static_cast<size_t>(kMemoryWorkLimit)) memWork.reserve(kMemoryWorkLimit);
      memWork.append(bytes);
    }
    const int64_t workPos = workEnd;
    workEnd += n;
    const int64_t end = off + n;
    auto it = overlay.lower_bound(off);
    if (it != overlay.begin()) {
      auto prev = std::prev(it);
      const int64_t prevEnd = prev->first + prev->second.length;
      if (prevEnd > off) {
        if (prevEnd > end)
          overlay.emplace(end, Extent{prevEnd - end, prev->second.workPos + (end - prev->first)});
        prev->second.length = off - prev->first;
      }
    }
    it = overlay.lower_bound(off);
    while (it != overlay.end() && it->first < end) {
      const int64_t itEnd = it->first + it->second.length;
      if (itEnd > end) {
        const Extent right{itEnd - end, it->second.workPos + (end - it->first)};
        overlay.erase(it);
        overlay.emplace(end, right);
        break;
      }
      it = overlay.erase(it);
    }
    overlay[off] = Extent{n, workPos};
    dataLength = std::max(dataLength, end);
  }

  // Makes `file` (holding the data section plainly or enciphered at `start`)
  // the base, dropping the overlay.
  void rebase(QdbFile file, int64_t start, int64_t length, bool ciphered, uint32_t seed,
              QdbMapping map = QdbMapping()) {
    baseMap.reset();
    base = std::move(file);
    baseMap = map.data() ? std::move(map) : QdbMapping::map(base, start + length);
    baseStart = start;
    baseLength = length;
    baseCiphered = ciphered;
    baseSeed = seed;
    overlay.clear();
    dataLength = length;
    std::string().swap(memWork);
    if (work.isOpen()) {
      try {
        work.truncate(0);
      } catch (const EQDBError&) {
        work.close();  // a fresh one is made when needed
      }
    }
    workEnd = 0;
  }

  const std::string* cacheFind(const std::string& key) {
    auto it = cacheMap.find(key);
    if (it == cacheMap.end()) return nullptr;
    lru.splice(lru.begin(), lru, it->second);
    return &it->second->second;
  }
  void cacheRemove(const std::string& key) {
    auto it = cacheMap.find(key);
    if (it == cacheMap.end()) return;
    cacheBytes -= static_cast<int64_t>(it->second->second.size());
    lru.erase(it->second);
    cacheMap.erase(it);
  }
  void cacheTrim(int64_t budget) {
    while (cacheBytes > budget && !lru.empty()) {
      cacheBytes -= static_cast<int64_t>(lru.back().second.size());
      cacheMap.erase(lru.back().first);
      lru.pop_back();
    }
  }
  void cachePut(const std::string& key, std::string_view bytes, int64_t budget) {
    cacheRemove(key);
    const auto size = static_cast<int64_t>(bytes.size());
    if (size >= budget) return;
    cacheTrim(budget - size);
    lru.emplace_front(key, std::string(bytes));
    cacheMap.emplace(key, lru.begin());
    cacheBytes += size;
  }
};

// Marks the engine busy (and packing) for the life of the object.
class BusyScope {
 public:
  explicit BusyScope(TQDB& db, bool packing = false) : m_db(db), m_packing(packing) {
    ++m_db.m_busy;
    if (m_packing) ++m_db.m_packing;
  }
  ~BusyScope() {
    --m_db.m_busy;
    if (m_packing) {
      --m_db.m_packing;
      if (m_db.m_packProgress && m_db.m_packing == 0) m_db.m_packProgress(1, 1);
    }
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TQDB& m_db;
  bool m_packing;
};

TQDB::TQDB() = default;

TQDB::~TQDB() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers that care call Close() first.
  }
}

void TQDB::requireOpen() const {
  if (!m_open) throw EQDBNoFile();
}
void TQDB::requireWritable() const {
  if (m_readOnly) throw EQDBReadOnly(m_fileName);
}
void TQDB::requireItems() const {
  if (m_impl->ordinary.empty()) throw EQDBNoData(m_fileName);
}
void TQDB::requireIdle() const {
  if (m_busy > 0) throw EQDBBusy(m_fileName);
}

void TQDB::packStep(int64_t done, int64_t total) {
  if (m_packAborted) throw EQDBAborted(m_fileName);
  const int64_t now = steadyMs();
  if (now - m_lastPackPump < kPackPumpMs) return;
  m_lastPackPump = now;
  if (m_packProgress) m_packProgress(std::min(done, total), total);
  runPump(m_flushPump ? m_flushPump : m_pump);
  if (m_packAborted) throw EQDBAborted(m_fileName);
}

void TQDB::setCacheSize(int64_t bytes) {
  m_cacheSize = std::max<int64_t>(0, bytes);
  if (m_impl) m_impl->cacheTrim(m_cacheSize);
}

void TQDB::setPassword(const std::string& password) {
  if (password == m_password) return;
  if (m_open) requireIdle();
  m_password = password;
  if (m_open) {
    m_unsaved = true;
    m_passwordChanged = true;
  }
}

int TQDB::Count() const { return m_open ? static_cast<int>(m_impl->ordinary.size()) : 0; }

bool TQDB::caseSensitive() const { return m_open && m_impl->ordinary.caseSensitive(); }

int64_t TQDB::dataSectionSize() const { return m_open ? m_impl->dataLength : 0; }

void TQDB::setCurrent(int index) {
  m_itemIndex = index;
  // Into the key's own storage: moving along a list allocates nothing.
  m_key.assign(m_impl->ordinary.keyAt(static_cast<size_t>(index)));
}

void TQDB::setFileName(const std::string& path) {
  std::string full = path;
  if (!path.empty() && m_expandedFileNames) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    if (!ec) full = abs.lexically_normal().string();
  }
  if (!full.empty() && std::filesystem::path(full).extension().empty()) full += ".QDB";
  if (m_open && full == m_fileName) return;
  Close();
  if (full.empty()) return;
  openFile(full);
}

void TQDB::Close() {
  if (!m_open) return;
  requireIdle();
  if (!m_readOnly && m_saveOnClose) writeBack();
  reset();
}

void TQDB::reset() {
  m_impl.reset();
  m_fileName.clear();
  m_open = false;
  m_readOnly = false;
  m_itemIndex = 0;
  m_key.clear();
  m_password.clear();
  m_modified = false;
  m_unsaved = false;
  m_passwordChanged = false;
  m_packAborted = false;
  m_mtime = 0;
  if (m_compressionFromCompress) m_compression = false;
  m_compressionFromCompress = false;
}

void TQDB::openFile(const std::string& path) {
  const std::string savedPassword = m_password;
  m_fileName = path;
  m_impl = std::make_unique<Impl>();
  try {
    Impl& d = *m_impl;
    QdbFileStatus st = statFile(path);
    const bool created = !st.exists;
    if (created) {
      writeFileAtomically(path, std::string(format::kEmptyContainer));
      st = statFile(path);
    }
    m_readOnly = !st.writable;
    // Replacements a killed pack left beside this file are removed; a
    // read-only file is not ours to tidy.
    if (!m_readOnly) removeStrayReplacements(path);
    m_mtime = st.mtime;
    d.fileMode = st.mode;
    d.folder = folderOf(path);

    QdbFile file = QdbFile::openRead(path);
    const int64_t size = file.size();
    const auto invalid = [&] { return EQDBIndexError::invalidFile(path); };
    uint8_t word[4];
    int64_t pos = 0;
    if (!file.readAt(pos, word, 4) || std::memcmp(word, format::kSigContainer, 4) != 0) throw invalid();
    pos += 4;
    if (!file.readAt(pos, word, 4)) throw invalid();
    bool protectedFile = false;
    uint32_t seed = 0;
    if (std::memcmp(word, format::kSigPassword, 4) == 0) {
      format::Digest stored{};
      if (!file.readAt(pos + 4, stored.data(), stored.size())) throw invalid();
      pos += 4 + static_cast<int64_t>(stored.size());
      if (m_password.empty() && OnDemandPassword) {
        std::string given;
        OnDemandPassword(*this, given);
        m_password = given;
      }
      if (format::checkValue(m_password) != stored) throw EQDBInvalidPW();
      protectedFile = true;
      seed = format::keystreamSeed(m_password);
    }
    if (!file.readAt(pos, word, 4)) throw invalid();
    const int64_t dataLength = format::getInt32(word);
    pos += 4;
    if (dataLength < 0 || dataLength > size - pos) throw invalid();
    const int64_t dataStart = pos;
    pos += dataLength;
    if (!file.readAt(pos, word, 4) || std::memcmp(word, format::kSigIndex, 4) != 0) throw invalid();
    if (!file.readAt(pos + 4, word, 4)) throw invalid();
    const int64_t indexLength = format::getInt32(word);
    pos += 8;
    if (indexLength < 0 || indexLength > size - pos) throw invalid();
    // Bytes after the index (the uncommitted tail of an interrupted commit,
    // or a writer's leftovers) are left alone: only a commit overwrites them.

    SectionReader index(file, pos, indexLength, protectedFile, seed);
    if (!index.read(word, 4)) throw invalid();
    const int32_t count = format::getInt32(word);
    if (count < 0) throw invalid();
    d.ordinary.reserve(std::min<size_t>(static_cast<size_t>(count), static_cast<size_t>(indexLength / 13)));
    std::string spill;
    std::string_view key;
    uint8_t rec[12];
    for (int32_t i = 0; i < count; ++i) {
      if (!index.readKey(key, spill)) throw invalid();
      // The key is used before the record is read: the read may refill the
      // buffer the key points into.
      std::string held;
      if (!index.peekFits(12)) {
        held.assign(key);
        key = held;
      }
      if (!index.read(rec, 12)) throw invalid();
      const TIndex entry{format::getInt32(rec), format::getInt32(rec + 4), format::getInt32(rec + 8)};
      if (entry.flags & kQdbFlagAdministrative) {
        if (d.admin.find(key, nullptr)) throw invalid();
        d.admin.insert(key, entry);
      } else {
        d.ordinary.append(key, entry);
      }
      pumpAt(m_pump, static_cast<size_t>(i), static_cast<size_t>(count));
    }
    d.ordinary.reverse();
    d.rebase(std::move(file), dataStart, dataLength, protectedFile, seed);
    d.baseIsMailbox = true;
    d.baseIndexBytes = 8 + indexLength;
    m_open = true;
    m_modified = false;
    // A password given before opening an unprotected file protects it.
    m_passwordChanged = protectedFile != !m_password.empty();
    // A file this open created is written back in the engine's own form.
    m_unsaved = m_passwordChanged || created;

    size_t at = 0;
    if (d.admin.find(kCaseSensitiveKey, &at)) {
      const TIndex e = d.admin.indexAt(at);
      char value = 0;
      if (e.length == 1 && d.readData(e.offset, 1, &value, path) && value == 1) {
        d.ordinary.setCaseSensitive(true);
        d.admin.setCaseSensitive(true);
        d.admin.sort();
      }
    }
    m_itemIndex = 0;
    m_key = d.ordinary.empty() ? std::string() : std::string(d.ordinary.keyAt(0));
  } catch (...) {
    reset();
    m_password = savedPassword;
    throw;
  }
}

// The index section as it is to be written (before enciphering): records
// at offsets from `shiftFrom` on are written `shift` bytes further on.
std::string TQDB::indexSection(int64_t shiftFrom, int64_t shift) const {
  const Impl& d = *m_impl;
  // Administrative records, then ordinary ones, each from the highest key
  // to the lowest. Sized first and filled in place: on a large mailbox this
  // is most of what a small commit costs.
  size_t bytes = 4;
  for (const TIndexList* list : {&d.admin, &d.ordinary})
    for (size_t i = 0; i < list->size(); ++i) bytes += list->keyAt(i).size() + 13;
  if (bytes > INT32_MAX) throw EQDBIndexError::noIndexMemory(m_fileName);
  std::string index(bytes, '\0');
  auto* p = reinterpret_cast<uint8_t*>(index.data());
  format::putInt32(p, static_cast<int32_t>(d.admin.size() + d.ordinary.size()));
  p += 4;
  for (const TIndexList* list : {&d.admin, &d.ordinary}) {
    for (size_t i = list->size(); i-- > 0;) {
      const std::string_view key = list->keyAt(i);
      std::memcpy(p, key.data(), key.size());
      p += key.size();
      *p++ = 0;
      const TIndex& e = list->indexAt(i);
      format::putInt32(p, e.offset >= shiftFrom ? static_cast<int32_t>(e.offset + shift) : e.offset);
      format::putInt32(p + 4, e.length);
      format::putInt32(p + 8, e.flags);
      p += 12;
    }
  }
  return index;
}

void TQDB::writeBack() {
  if (!m_unsaved) return;
  BusyScope busy(*this);
  Impl& d = *m_impl;
  const bool protect = !m_password.empty();
  const bool rewrite = m_passwordChanged || protect != d.baseCiphered;
  if (m_packAborted && (rewrite || !d.baseIsMailbox)) throw EQDBAborted(m_fileName);
  if (rewrite) {
    // A new password (or none) enciphers every byte anew: the file is packed.
    if (d.baseIsMailbox) {
      writePacked();
    } else {
      BusyScope packing(*this, true);
      writeWhole();
    }
    return;
  }
  if (!d.baseIsMailbox) {
    BusyScope packing(*this, true);
    writeWhole();
    return;
  }
  // Referenced bytes, in all and in the mailbox file.
  int64_t live = 0, liveInFile = 0;
  for (const TIndexList* list : {&d.admin, &d.ordinary}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const TIndex& e = list->indexAt(i);
      if (e.length <= 0 || e.offset < 0) continue;
      live += e.length;
      if (e.offset < d.baseLength) liveInFile += e.length;
    }
  }
  // Nothing of the file is kept: writing it anew costs no more than
  // appending would.
  if (liveInFile == 0 && !m_packAborted) {
    writeWhole();
    return;
  }
  const int64_t appendedData = d.dataLength + d.baseIndexBytes;
  const int64_t approxFile =
      d.baseStart + appendedData + 8 + 4 + static_cast<int64_t>(d.admin.size() + d.ordinary.size()) * 24;
  const bool overflow = approxFile + 3 * 4096 > INT32_MAX;
  if (overflow || ((appendedData - live) * 2 > approxFile && !m_packAborted)) {
    // More than half of the file would be unreferenced, or appending would
    // take the data section past what its length field can say. After a
    // stopped pack, the file is only packed when it must be.
    if (overflow && m_packAborted) throw EQDBAborted(m_fileName);
    writePacked();
    return;
  }
  writeAppended();
}

// The whole container into a new file beside the mailbox, fsync, rename over
// it, fsync of the folder.
void TQDB::writeWhole() {
  Impl& d = *m_impl;
  if (d.dataLength > INT32_MAX) throw EQDBIndexError::noIndexMemory(m_fileName);
  const int64_t dataLength = d.dataLength;
  writeReplacement(dataLength, indexSection(INT64_MAX, 0), [&](const ReplacementData& r) {
    const int64_t chunk = std::clamp<int64_t>(dataLength, 1024, format::kCipherChunk);
    std::vector<char> buf(static_cast<size_t>(chunk));
    for (int64_t off = 0; off < dataLength; off += chunk) {
      const int64_t n = std::min(chunk, dataLength - off);
      if (!d.readData(off, n, buf.data(), m_fileName)) throw EQDBIndexError::invalidFile(m_fileName);
      r.write(off, buf.data(), static_cast<size_t>(n));
      packStep(off + n, dataLength);
    }
  });
}

// Packing in one pass: the referenced payloads, administrative items first,
// each group in ascending key order, go straight from where they are into
// the new file, which is then fsynced and renamed over the mailbox. The
// engine's own state changes only once the new file is in place, so a pack
// that fails or is stopped leaves both the mailbox file and the engine's
// changes as they were.
void TQDB::writePacked() {
  BusyScope packing(*this, true);
  Impl& d = *m_impl;
  std::vector<int32_t> oldOffsets, newOffsets;
  const size_t count = d.admin.size() + d.ordinary.size();
  oldOffsets.reserve(count);
  newOffsets.reserve(count);
  int64_t total = 0;
  for (const TIndexList* list : {&d.admin, &d.ordinary}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const TIndex& e = list->indexAt(i);
      if (e.offset < 0 || e.length < 0 || static_cast<int64_t>(e.offset) + e.length > d.dataLength)
        throw EQDBIndexError::invalidFile(m_fileName);
      oldOffsets.push_back(e.offset);
      newOffsets.push_back(static_cast<int32_t>(total));
      total += e.length;
      if (total > INT32_MAX) throw EQDBIndexError::noIndexMemory(m_fileName);
    }
  }
  const auto setOffsets = [&](const std::vector<int32_t>& offsets) {
    size_t n = 0;
    for (TIndexList* list : {&d.admin, &d.ordinary})
      for (size_t i = 0; i < list->size(); ++i) list->indexAt(i).offset = offsets[n++];
  };
  setOffsets(newOffsets);
  std::string index;
  try {
    index = indexSection(INT64_MAX, 0);
  } catch (...) {
    setOffsets(oldOffsets);
    throw;
  }
  setOffsets(oldOffsets);

  writeReplacement(total, std::move(index), [&](const ReplacementData& r) {
    std::string buf;
    int64_t written = 0;  // section bytes in the file
    const auto flush = [&] {
      if (buf.empty()) return;
      r.write(written, buf.data(), buf.size());
      written += static_cast<int64_t>(buf.size());
      buf.clear();
    };
    size_t n = 0;
    for (const TIndexList* list : {&d.admin, &d.ordinary}) {
      for (size_t i = 0; i < list->size(); ++i, ++n) {
        const TIndex& e = list->indexAt(i);
        const size_t at = buf.size();
        buf.resize(at + static_cast<size_t>(e.length));
        if (!d.readData(oldOffsets[n], e.length, buf.data() + at, m_fileName))
          throw EQDBIndexError::invalidFile(m_fileName);
        if (buf.size() >= format::kCipherChunk) flush();
        packStep(written + static_cast<int64_t>(buf.size()), total);
      }
    }
    flush();
  });
  setOffsets(newOffsets);
  if (m_itemIndex > 0 && m_itemIndex < Count()) setCurrent(m_itemIndex);
}

void TQDB::ReplacementData::write(int64_t offset, char* bytes, size_t n) const {
  if (protect)
    format::applyKeystream(seed, static_cast<uint64_t>(dataLength), static_cast<uint64_t>(offset),
                           reinterpret_cast<uint8_t*>(bytes), n);
  file.writeAt(dataStart + offset, bytes, n);
}

// A new container of `dataLength` data bytes, which writeData puts in place
// (enciphered when the file is protected), and `index`: written beside the
// mailbox, fsynced and renamed over it, then the folder fsynced. Afterwards
// items are read from the new file. On failure the new file is removed and
// the mailbox and the engine's state are as they were.
void TQDB::writeReplacement(int64_t dataLength, std::string index,
                            const std::function<void(const ReplacementData&)>& writeData) {
  Impl& d = *m_impl;
  const bool protect = !m_password.empty();
  const uint32_t seed = protect ? format::keystreamSeed(m_password) : 0;
  uint8_t num[4];
  std::string head(format::kSigContainer, 4);
  if (protect) {
    head.append(format::kSigPassword, 4);
    const format::Digest check = format::checkValue(m_password);
    head.append(reinterpret_cast<const char*>(check.data()), check.size());
  }
  format::putInt32(num, static_cast<int32_t>(dataLength));
  head.append(reinterpret_cast<char*>(num), 4);
  const int64_t dataStart = static_cast<int64_t>(head.size());

  QdbFile out = QdbFile::createReplacement(m_fileName);
  bool renamed = false;
  try {
    out.chmod(d.fileMode);
    out.writeAt(0, head.data(), head.size());
    writeData(ReplacementData{out, dataStart, dataLength, protect, seed});
    if (protect)
      format::applyKeystream(seed, index.size(), 0, reinterpret_cast<uint8_t*>(index.data()), index.size());
    std::string tail(format::kSigIndex, 4);
    format::putInt32(num, static_cast<int32_t>(index.size()));
    tail.append(reinterpret_cast<char*>(num), 4);
    tail += index;
    out.writeAt(dataStart + dataLength, tail.data(), tail.size());
    out.sync(m_flushPump ? m_flushPump : m_pump);
    if (m_packAborted) throw EQDBAborted(m_fileName);
    out.publishOver(m_fileName, m_flushPump ? m_flushPump : m_pump);
    renamed = true;
  } catch (...) {
    if (!renamed) out.unlinkPath();
    // Renamed, but the folder's fsync failed: the mailbox file is the new
    // one, which the engine's offsets do not describe. The next commit
    // writes it whole.
    if (out.replacedTarget()) m_impl->baseIsMailbox = false;
    throw;
  }
  // The new container is now the base: item reads go to it.
  d.rebase(std::move(out), dataStart, dataLength, protect, seed);
  d.baseIsMailbox = true;
  d.baseIndexBytes = 8 + static_cast<int64_t>(index.size());
  m_unsaved = false;
  m_modified = false;
  m_passwordChanged = false;
  try {
    m_mtime = statFile(m_fileName).mtime;
  } catch (const EQDBError&) {
  }
}

// The commit that costs what changed. The file holds header, D, data, the
// index section and perhaps an uncommitted tail. Everything written since
// the last commit, then a new index section, goes after the current index
// (over the tail); the old index becomes unreferenced data. After an fsync
// the 4-byte D is overwritten in place to take in the old index and the new
// payloads: that one write is the commit. Until it reaches the disk the file
// reads as before (with a tail), after it as the new state.
void TQDB::writeAppended() {
  Impl& d = *m_impl;
  const bool protect = d.baseCiphered;
  const uint32_t seed = d.baseSeed;
  const int64_t oldD = d.baseLength;
  const int64_t gap = d.baseIndexBytes;

  // The keystream of a section's last bytes depends on where the section
  // ends: the trailing bytes that do not fill a word take only the low byte
  // of their value. Growing the section turns them into a whole word, which
  // changes the second and third of them. An item reaching into those bytes
  // is written again among the new payloads.
  if (protect && oldD % 4 >= 2) {
    const int64_t changes = (oldD & ~int64_t{3}) + 1;
    std::string payload;
    for (TIndexList* list : {&d.admin, &d.ordinary}) {
      for (size_t i = 0; i < list->size(); ++i) {
        TIndex& e = list->indexAt(i);
        if (e.length <= 0 || e.offset < 0 || e.offset >= oldD || e.offset + e.length <= changes) continue;
        // An entry reaching past the data it was read from is damage; the
        // claimed length is not worth allocating.
        if (static_cast<int64_t>(e.offset) + e.length > oldD) throw EQDBIndexError::invalidFile(m_fileName);
        payload.resize(static_cast<size_t>(e.length));
        if (!d.readData(e.offset, e.length, payload.data(), m_fileName))
          throw EQDBIndexError::invalidFile(m_fileName);
        const int64_t at = d.dataLength;
        if (at + e.length + gap > INT32_MAX) throw EQDBIndexError::noIndexMemory(m_fileName);
        d.writeData(at, payload);
        e.offset = static_cast<int32_t>(at);
      }
    }
  }

  const int64_t newD = d.dataLength + gap;
  if (newD > INT32_MAX) throw EQDBIndexError::noIndexMemory(m_fileName);
  std::string index = indexSection(oldD, gap);
  if (protect)
    format::applyKeystream(seed, index.size(), 0, reinterpret_cast<uint8_t*>(index.data()), index.size());
  // The index of a large mailbox is megabytes: the window runs between
  // building it and each megabyte written.
  const Pump& wait = m_flushPump ? m_flushPump : m_pump;
  runPump(wait);

  QdbFile rw = QdbFile::openWrite(m_fileName);
  const int64_t dataStart = d.baseStart;
  const int64_t sizeBefore = rw.size();
  uint8_t num[4];
  std::string tail(format::kSigIndex, 4);
  try {
    // The new payloads, at their place in the grown data section.
    const int64_t chunk = std::clamp<int64_t>(d.dataLength - oldD, 1024, format::kCipherChunk);
    std::vector<char> buf(static_cast<size_t>(chunk));
    for (int64_t off = oldD; off < d.dataLength; off += chunk) {
      const int64_t n = std::min(chunk, d.dataLength - off);
      if (!d.readData(off, n, buf.data(), m_fileName)) throw EQDBIndexError::invalidFile(m_fileName);
      if (protect)
        format::applyKeystream(seed, static_cast<uint64_t>(newD), static_cast<uint64_t>(off + gap),
                               reinterpret_cast<uint8_t*>(buf.data()), static_cast<size_t>(n));
      rw.writeAt(dataStart + off + gap, buf.data(), static_cast<size_t>(n));
      runPump(wait);
    }
    format::putInt32(num, static_cast<int32_t>(index.size()));
    tail.append(reinterpret_cast<char*>(num), 4);
    tail += index;
    std::string().swap(index);
    constexpr size_t kTailPiece = 1 << 20;
    for (size_t at = 0; at < tail.size(); at += kTailPiece) {
      if (at > 0) runPump(wait);
      rw.writeAt(dataStart + newD + static_cast<int64_t>(at), tail.data() + at,
                 std::min(kTailPiece, tail.size() - at));
    }
    const int64_t end = dataStart + newD + static_cast<int64_t>(tail.size());
    if (rw.size() > end) rw.truncate(end);
    rw.syncData(wait);
  } catch (...) {
    // Not committed: the file still reads as before. Its old length comes
    // back where the system allows, so a failed commit leaves it as it was.
    rw.truncateQuietly(sizeBefore);
    throw;
  }
  // The commit point.
  uint8_t oldField[4];
  format::putInt32(oldField, static_cast<int32_t>(oldD));
  format::putInt32(num, static_cast<int32_t>(newD));
  try {
    rw.writeAt(dataStart - 4, num, 4);
  } catch (...) {
    rw.truncateQuietly(sizeBefore);
    throw;
  }
  try {
    rw.syncData(wait);
  } catch (...) {
    // The new length may or may not be on the disk. The old one is put
    // back for every reader from now on, and the next commit writes a whole
    // new file rather than trust what is on the disk.
    rw.writeAtQuietly(dataStart - 4, oldField, 4);
    rw.truncateQuietly(sizeBefore);
    d.baseIsMailbox = false;
    throw;
  }
  rw.close();

  // Offsets in memory follow the file now.
  for (TIndexList* list : {&d.admin, &d.ordinary})
    for (size_t i = 0; i < list->size(); ++i) {
      TIndex& e = list->indexAt(i);
      if (e.offset >= oldD) e.offset = static_cast<int32_t>(e.offset + gap);
    }
  // The same file, grown: its mapping grows in place (unmapping and mapping
  // a large file again costs more than the whole commit).
  QdbMapping map = std::move(d.baseMap);
  map.grow(d.base, dataStart + newD);
  QdbFile file = std::move(d.base);
  d.rebase(std::move(file), dataStart, newD, protect, seed, std::move(map));
  d.baseIsMailbox = true;
  d.baseIndexBytes = static_cast<int64_t>(tail.size());
  m_unsaved = false;
  m_modified = false;
  try {
    m_mtime = statFile(m_fileName).mtime;
  } catch (const EQDBError&) {
  }
}

void TQDB::checkpoint() {
  requireOpen();
  if (m_readOnly || !m_saveOnClose) return;
  // Called from inside the pump of a running write, which has not yet made
  // anything durable: returning would tell the caller it had.
  requireIdle();
  writeBack();
}

void TQDB::setItemIndex(int index) {
  requireOpen();
  requireItems();
  if (index < 0 || index >= Count()) throw EQDBOutOfBounds();
  setCurrent(index);
}

bool TQDB::FindKey(const std::string& key) {
  requireOpen();
  size_t at = 0;
  if (!m_impl->ordinary.find(key, &at)) return false;
  setCurrent(static_cast<int>(at));
  return true;
}

namespace {

std::string makePayload(std::string_view bytes, bool compress) {
  if (!compress) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() / 2 + 64);
  CompressStream(bytes, out);
  return out;
}

void checkKey(const std::string& key) {
  if (key.size() > format::kMaxKeyLength || key.find('\0') != std::string::npos)
    throw EQDBListError("The key '" + key.substr(0, key.find('\0')) + "' is not a valid key");
}

}  // namespace

void TQDB::Add(std::string_view bytes, const std::string& key) {
  requireOpen();
  requireWritable();
  requireIdle();
  checkKey(key);
  Impl& d = *m_impl;
  const std::string payload = makePayload(bytes, m_compression);
  if (d.dataLength + static_cast<int64_t>(payload.size()) > INT32_MAX)
    throw EQDBIndexError::noIndexMemory(m_fileName);
  const TIndex entry{static_cast<int32_t>(d.dataLength), static_cast<int32_t>(payload.size()),
                     m_compression ? kQdbFlagCompressed : 0};
  const size_t at = d.ordinary.insert(key, entry);
  try {
    d.writeData(entry.offset, payload);
  } catch (...) {
    d.ordinary.erase(at);
    throw;
  }
  d.cachePut(key, bytes, m_cacheSize);
  setCurrent(static_cast<int>(at));
  m_modified = true;
  m_unsaved = true;
}

void TQDB::Change(std::string_view bytes) {
  requireOpen();
  requireItems();
  requireWritable();
  requireIdle();
  changeCurrent(bytes);
}

void TQDB::changeCurrent(std::string_view bytes) {
  Impl& d = *m_impl;
  const size_t at = static_cast<size_t>(m_itemIndex);
  const std::string key(d.ordinary.keyAt(at));
  d.cacheRemove(key);
  const std::string payload = makePayload(bytes, m_compression);
  TIndex entry = d.ordinary.indexAt(at);
  const auto length = static_cast<int64_t>(payload.size());
  // Bytes of the mailbox file are never overwritten in place: a crash then
  // would leave neither the old item nor the new one. Only bytes written
  // since the last commit are reused.
  const int64_t committedEnd = d.baseIsMailbox ? d.baseLength : 0;
  if (length > entry.length || entry.offset < committedEnd) {
    if (d.dataLength + length > INT32_MAX) throw EQDBIndexError::noIndexMemory(m_fileName);
    entry.offset = static_cast<int32_t>(d.dataLength);
  }
  entry.length = static_cast<int32_t>(length);
  entry.flags = m_compression ? (entry.flags | kQdbFlagCompressed) : (entry.flags & ~kQdbFlagCompressed);
  d.writeData(entry.offset, payload);
  d.ordinary.indexAt(at) = entry;
  d.cachePut(key, bytes, m_cacheSize);
  m_modified = true;
  m_unsaved = true;
}

void TQDB::Delete() {
  requireOpen();
  requireWritable();
  requireItems();
  requireIdle();
  Impl& d = *m_impl;
  const size_t at = static_cast<size_t>(m_itemIndex);
  d.cacheRemove(std::string(d.ordinary.keyAt(at)));
  d.ordinary.erase(at);
  if (m_itemIndex > 0) {
    setCurrent(m_itemIndex - 1);
  } else {
    m_itemIndex = 0;
    m_key.clear();
  }
  m_modified = true;
  m_unsaved = true;
}

TIndex TQDB::currentIndex() const {
  requireOpen();
  requireItems();
  return m_impl->ordinary.indexAt(static_cast<size_t>(m_itemIndex));
}

namespace {

// Reads the payload of `e` and expands it: all of it, or (prefix) at least
// `want` plain bytes.
template <typename ReadFn>
void readItem(const TIndex& e, size_t want, std::string& out, ReadFn&& readData, int64_t dataLength,
              const std::string& fileName) {
  out.clear();
  const auto invalid = [&] { return EQDBIndexError::invalidFile(fileName); };
  // Checked before anything is allocated: a damaged length must not decide
  // how much memory is taken.
  if (e.offset < 0 || e.length < 0 || static_cast<int64_t>(e.offset) + e.length > dataLength) throw invalid();
  if (!(e.flags & kQdbFlagCompressed)) {
    const int64_t n = std::min<int64_t>(e.length, static_cast<int64_t>(std::min<size_t>(want, INT32_MAX)));
    out.resize(static_cast<size_t>(n));
    if (!readData(e.offset, n, out.data())) throw invalid();
    return;
  }
  if (want == SIZE_MAX) {
    std::string payload(static_cast<size_t>(e.length), '\0');
    if (!readData(e.offset, e.length, payload.data())) throw invalid();
    out.reserve(payload.size() * 3);
    if (!ExpandStream(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), out)) throw invalid();
    return;
  }
  // Block by block, until enough is expanded.
  std::string chunk;
  int64_t pos = e.offset;
  const int64_t end = static_cast<int64_t>(e.offset) + e.length;
  while (pos < end && out.size() < want) {
    const int64_t n = std::min<int64_t>(end - pos, 2 + kQdbBlockSize + 1);
    chunk.resize(static_cast<size_t>(n));
    if (!readData(pos, n, chunk.data())) throw invalid();
    if (n < 2) throw invalid();
    const auto* p = reinterpret_cast<const uint8_t*>(chunk.data());
    const int64_t len = p[0] | (p[1] << 8);
    if (len + 2 > n) throw invalid();
    if (!ExpandStream(p, static_cast<size_t>(len + 2), out)) throw invalid();
    pos += len + 2;
  }
}

}  // namespace

void TQDB::Get(std::string& out) {
  requireOpen();
  requireItems();
  Impl& d = *m_impl;
  const size_t at = static_cast<size_t>(m_itemIndex);
  const std::string key(d.ordinary.keyAt(at));
  if (const std::string* hit = d.cacheFind(key)) {
    out = *hit;
    return;
  }
  const TIndex e = d.ordinary.indexAt(at);
  readItem(
      e, SIZE_MAX, out,
      [&](int64_t off, int64_t n, char* dst) { return d.readData(off, n, dst, m_fileName); }, d.dataLength,
      m_fileName);
  d.cachePut(key, out, m_cacheSize);
}

void TQDB::getPrefix(std::string& out, size_t prefixBytes) {
  requireOpen();
  requireItems();
  Impl& d = *m_impl;
  const size_t at = static_cast<size_t>(m_itemIndex);
  if (!d.cacheMap.empty()) {
    if (const std::string* hit = d.cacheFind(std::string(d.ordinary.keyAt(at)))) {
      out = *hit;
      return;
    }
  }
  readItem(
      d.ordinary.indexAt(at), prefixBytes == SIZE_MAX ? SIZE_MAX - 1 : prefixBytes, out,
      [&](int64_t off, int64_t n, char* dst) { return d.readData(off, n, dst, m_fileName); }, d.dataLength,
      m_fileName);
}

std::string_view TQDB::getView(std::string& scratch, size_t prefixBytes) {
  requireOpen();
  requireItems();
  Impl& d = *m_impl;
  const size_t at = static_cast<size_t>(m_itemIndex);
  if (!d.cacheMap.empty()) {
    if (const std::string* hit = d.cacheFind(std::string(d.ordinary.keyAt(at)))) return *hit;
  }
  const TIndex e = d.ordinary.indexAt(at);
  const auto invalid = [&] { return EQDBIndexError::invalidFile(m_fileName); };
  if (e.offset < 0 || e.length < 0 || static_cast<int64_t>(e.offset) + e.length > d.dataLength)
    throw invalid();
  const char* in = d.mappedData(e.offset, e.length);
  if (!in) {
    readItem(
        e, prefixBytes, scratch,
        [&](int64_t off, int64_t n, char* dst) { return d.readData(off, n, dst, m_fileName); }, d.dataLength,
        m_fileName);
    return scratch;
  }
  // The next items are most often read next (a list walks them in order):
  // their first bytes start on their way from memory now.
  if (at + kPrefetchDistance < d.ordinary.size()) {
    const TIndex& next = d.ordinary.indexAt(at + kPrefetchDistance);
    if (const char* p = d.mappedData(next.offset, std::min<int64_t>(next.length, 256))) {
      __builtin_prefetch(p);
      __builtin_prefetch(p + 64);
    }
  }
  if (!(e.flags & kQdbFlagCompressed)) return std::string_view(in, static_cast<size_t>(e.length));
  // Expanded straight from the mapping, no further than asked.
  scratch.clear();
  if (prefixBytes == SIZE_MAX) scratch.reserve(static_cast<size_t>(e.length) * 3);
  if (!ExpandStream(reinterpret_cast<const uint8_t*>(in), static_cast<size_t>(e.length), scratch,
                    prefixBytes))
    throw invalid();
  return scratch;
}

void TQDB::GetKeys(std::vector<std::string>& keys) {
  requireOpen();
  keys.clear();
  const TIndexList& list = m_impl->ordinary;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    keys.emplace_back(list.keyAt(i));
    pumpAt(m_pump, i, list.size());
  }
}

bool TQDB::hasAdministrativeItem(const std::string& key) const {
  requireOpen();
  return m_impl->admin.find(key, nullptr);
}

void TQDB::getAdministrativeItem(const std::string& key, std::string& out) {
  requireOpen();
  Impl& d = *m_impl;
  size_t at = 0;
  if (!d.admin.find(key, &at)) throw EQDBBadKey(key);
  readItem(
      d.admin.indexAt(at), SIZE_MAX, out,
      [&](int64_t off, int64_t n, char* dst) { return d.readData(off, n, dst, m_fileName); }, d.dataLength,
      m_fileName);
}

void TQDB::Compress() {
  requireOpen();
  requireWritable();
  requireIdle();
  BusyScope busy(*this, true);
  if (!m_compression) m_compressionFromCompress = true;
  m_compression = true;
  const int count = Count();
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    if (!(m_impl->ordinary.indexAt(static_cast<size_t>(i)).flags & kQdbFlagCompressed)) {
      setCurrent(i);
      Get(bytes);
      changeCurrent(bytes);
    }
    pumpAt(m_pump, static_cast<size_t>(i), static_cast<size_t>(count));
    packStep(i, count);
  }
  packData();
}

void TQDB::Pack() {
  requireOpen();
  requireWritable();
  requireIdle();
  BusyScope busy(*this, true);
  packData();
}

void TQDB::packData() {
  Impl& d = *m_impl;
  QdbFile packed = QdbFile::createAnonymous(d.folder);
  std::string buf;
  std::string payload;
  int64_t written = 0;
  const auto flush = [&] {
    packed.writeAt(written - static_cast<int64_t>(buf.size()), buf.data(), buf.size());
    buf.clear();
  };
  // New offsets are kept aside until the new data file is complete, so a
  // failure leaves the index as it was.
  std::vector<int32_t> offsets;
  offsets.reserve(d.admin.size() + d.ordinary.size());
  const size_t total = d.admin.size() + d.ordinary.size();
  size_t n = 0;
  for (TIndexList* list : {&d.admin, &d.ordinary}) {
    for (size_t i = 0; i < list->size(); ++i, ++n) {
      const TIndex& e = list->indexAt(i);
      if (e.offset < 0 || e.length < 0 || static_cast<int64_t>(e.offset) + e.length > d.dataLength)
        throw EQDBIndexError::invalidFile(m_fileName);
      payload.resize(static_cast<size_t>(e.length));
      if (!d.readData(e.offset, e.length, payload.data(), m_fileName))
        throw EQDBIndexError::invalidFile(m_fileName);
      offsets.push_back(static_cast<int32_t>(written));
      buf += payload;
      written += e.length;
      if (buf.size() >= format::kCipherChunk) flush();
      pumpAt(m_pump, n, total);
      packStep(written, d.dataLength);
    }
  }
  flush();
  n = 0;
  for (TIndexList* list : {&d.admin, &d.ordinary})
    for (size_t i = 0; i < list->size(); ++i) list->indexAt(i).offset = offsets[n++];
  d.rebase(std::move(packed), 0, written, false, 0);
  d.baseIsMailbox = false;
  m_unsaved = true;
  if (m_itemIndex > 0 && m_itemIndex < Count()) setCurrent(m_itemIndex);
}

void TQDB::Flush() {
  requireOpen();
  if (!m_readOnly && m_modified) m_modified = false;
}

}  // namespace parlivo::store
