#pragma once
// TQDB: the engine of one mailbox file (a keyed-item container, see
// docs/mailbox_format.md). It opens the file, keeps its index in memory,
// adds, reads, replaces and deletes items by key, compresses and packs, and
// writes the file back.
//
// How it works on disk. Opening reads the header and the index only; item
// bytes are read from the mailbox file on demand (deciphered on the fly for
// a protected file). Changes go to a private work file that is unlinked at
// creation. Opening, reading and listing never write the mailbox file.
// checkpoint() (and Close, which checkpoints) commits what changed: the new
// payloads and a new index are appended after the current index, fsynced,
// and the 4-byte data length is then overwritten in place as the commit
// point (docs/mailbox_format.md gives the protocol and what a crash at each
// step leaves). The whole file is written anew (a nameless file in the same
// folder, fsync, rename, fsync of the folder) only after Pack or Compress,
// when a password is set, changed or removed, when more than half of the
// file would be unreferenced, or when none of the file is kept. A crash
// therefore leaves the old or the new state, never a damaged file, and
// loses only what was not yet checkpointed.
// The file being read is memory-mapped; like any reader of a mapped file the
// process would fault if another program truncated the mailbox in place
// while it is open (Parlivo only appends past the mapped part or replaces
// the file by rename).
// A checkpoint with nothing changed since open or the last checkpoint
// writes nothing.
//
// Threading: one thread (the GUI thread) only; no locks. Long operations
// (open, checkpoint/close, GetKeys, Compress, Pack) call the pump set with
// setPump() between items and between 512 KB chunks; a pump handler must not
// start another operation on the same engine.
// A commit or pack that waits for the disk runs the flush on a helper
// thread and calls the flush pump (setFlushPump; the pump when none is set)
// every few milliseconds meanwhile; packs call it as they copy. While it
// runs the engine is busy(): a handler may read items, but changes, Close,
// Checkpoint, Pack and Compress fail with EQDBBusy. That lets the window
// run timers and network events while a write waits for a busy disk.
//
// Failures are exceptions of the EQDBError tree (qdb_errors.h). A failed
// open leaves no file open. A failed Add before its payload is written
// leaves the index unchanged. A failed checkpoint or close leaves the mailbox
// file as it was and the engine open with all its changes, so it may be
// retried; the destructor closes and swallows a failure (call Close() first
// to see it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/pump.h"
#include "core/store/qdb_errors.h"

namespace parlivo::store {

class QdbFile;

// Flag bits of an index record.
inline constexpr int32_t kQdbFlagAdministrative = 1;
inline constexpr int32_t kQdbFlagCompressed = 2;

// One index record as in memory: where the payload sits in the data section.
struct TIndex {
  int32_t offset = 0;
  int32_t length = 0;
  int32_t flags = 0;
};

class TQDB {
 public:
  // Supplies a password for a protected file while it is being opened: it
  // receives the engine and a text to fill (left empty, the open fails with
  // the invalid-password error).
  using TDemandPasswordEvent = std::function<void(TQDB& sender, std::string& password)>;

  TQDB();
  ~TQDB();
  TQDB(const TQDB&) = delete;
  TQDB& operator=(const TQDB&) = delete;

  // --- file ---------------------------------------------------------------
  // Closes the open file (writing it back), then opens `path`; an empty path
  // only closes; a path equal to the open one does nothing. A path without
  // extension gets ".QDB". A missing file is created as an empty container.
  void setFileName(const std::string& path);
  const std::string& FileName() const { return m_fileName; }
  bool active() const { return m_open; }
  // Same as setFileName("").
  void Close();
  // Writes the container exactly as Close would, without closing. Does
  // nothing when nothing changed since open or the last checkpoint, on a
  // ReadOnly file, or when SaveOnClose is off. From inside the pump of a
  // running write it fails with EQDBBusy (nothing is durable yet).
  void checkpoint();
  // True while the open file has changes (items, pack, compression or
  // password) that are not yet in the mailbox file.
  bool hasUnsavedChanges() const { return m_open && m_unsaved; }
  // Modification time of the mailbox file (seconds since the epoch) when it
  // was opened or last written by this engine; 0 with no file open.
  int64_t fileModificationTime() const { return m_mtime; }

  // --- settings -------------------------------------------------------------
  bool ReadOnly() const { return m_readOnly; }
  bool Compression() const { return m_compression; }
  void setCompression(bool on) { m_compression = on; }
  // Off: Close and Checkpoint leave the mailbox file untouched, so changes
  // made through this engine are dropped at close.
  bool SaveOnClose() const { return m_saveOnClose; }
  void setSaveOnClose(bool on) { m_saveOnClose = on; }
  bool ExpandedFileNames() const { return m_expandedFileNames; }
  void setExpandedFileNames(bool on) { m_expandedFileNames = on; }
  // Byte budget of the item cache; items of this size or more are never cached.
  int64_t CacheSize() const { return m_cacheSize; }
  void setCacheSize(int64_t bytes);

  // The held password (at most 255 bytes are used). Checked and used to
  // decipher at open; the file is written protected with it when it is not
  // empty, unprotected when it is. Cleared at close.
  const std::string& Password() const { return m_password; }
  void setPassword(const std::string& password);
  TDemandPasswordEvent OnDemandPassword;

  void setPump(Pump pump) { m_pump = std::move(pump); }
  void setFlushPump(Pump pump) { m_flushPump = std::move(pump); }
  // Told how far a pack (or a password change, which rewrites the file)
  // has come: bytes copied of `total`; done == total at the end, also when
  // it failed. A pack of a few megabytes may report nothing but the end.
  using TPackProgress = std::function<void(int64_t done, int64_t total)>;
  void setPackProgress(TPackProgress progress) { m_packProgress = std::move(progress); }
  // A write (commit or pack) of this engine is running.
  bool busy() const { return m_busy > 0; }
  bool packing() const { return m_packing > 0; }
  // From a pump handler: the running pack stops at its next step with
  // EQDBAborted, leaving the mailbox file as it was. Until the file is
  // closed, commits then append rather than pack, so closing stays quick;
  // what only a pack could write (a password change) fails with EQDBAborted.
  void abortPack() {
    if (m_open) m_packAborted = true;
  }
  bool packAborted() const { return m_packAborted; }

  // --- items ----------------------------------------------------------------
  // Number of ordinary items.
  int Count() const;
  int ItemIndex() const { return m_itemIndex; }
  // EQDBNoData with no items, EQDBOutOfBounds outside 0..Count()-1.
  void setItemIndex(int index);
  // Key of the current item, or empty.
  const std::string& Key() const { return m_key; }
  // Bisection search; when found the item becomes current.
  bool FindKey(const std::string& key);
  // Stores a new item, which becomes current. EQDBListError on a duplicate key
  // (compared as the file compares keys); nothing is written then.
  void Add(std::string_view bytes, const std::string& key);
  // The current item's plain bytes (replacing the content of `out`).
  void Get(std::string& out);
  // At least the first `prefixBytes` plain bytes of the current item (all
  // of it when shorter; possibly more than asked). Reads and expands no
  // more of the item than needed; the cache is used but not filled.
  void getPrefix(std::string& out, size_t prefixBytes);
  // The current item's plain bytes (all of them, or at least the first
  // `prefixBytes`, as GetPrefix) without a copy where possible: an item
  // stored plainly in the mapped mailbox file is returned in place; any
  // other is read or expanded into `scratch`, whose memory is reused. The
  // view is valid until the engine changes (any write, checkpoint, close)
  // or `scratch` is modified. The cache is used but not filled.
  std::string_view getView(std::string& scratch, size_t prefixBytes = SIZE_MAX);
  // Replaces the current item's bytes.
  void Change(std::string_view bytes);
  // Removes the current item; the previous one becomes current (or, when it
  // was the first, ItemIndex stays 0 and Key becomes empty).
  void Delete();
  // Clears `keys` and fills it with all ordinary keys in ascending order.
  void GetKeys(std::vector<std::string>& keys);
  // The index entry of the current item (EQDBNoData with no items).
  TIndex currentIndex() const;

  // Administrative items: a key space of their own, never counted or listed.
  bool hasAdministrativeItem(const std::string& key) const;
  // EQDBBadKey when it does not exist.
  void getAdministrativeItem(const std::string& key, std::string& out);

  // Stores every item not yet compressed compressed, then packs. Compression
  // stays on while this file is open.
  void Compress();
  // Drops unreferenced space: payloads follow each other, administrative
  // items first, each group in ascending key order.
  void Pack();
  // Marks the index as flushed (clears the modified flag). It does not write
  // the mailbox file; Checkpoint does.
  void Flush();
  // The index changed since open or the last flush/checkpoint.
  bool modified() const { return m_modified; }

  // Whether keys of this file compare case-sensitively ("QDBCaseSensitive").
  bool caseSensitive() const;

  // Bytes of the data section as it would be written now (incl. unreferenced).
  int64_t dataSectionSize() const;

 private:
  class Impl;
  void requireOpen() const;
  void requireWritable() const;
  void requireItems() const;
  void openFile(const std::string& path);
  void writeBack();
  void writeWhole();
  void writeAppended();
  void writePacked();
  // Where a full rewrite puts its data section: write() enciphers the bytes
  // (when the file is protected) and writes them at their offset in it.
  struct ReplacementData {
    QdbFile& file;
    int64_t dataStart;
    int64_t dataLength;
    bool protect;
    uint32_t seed;
    void write(int64_t offset, char* bytes, size_t n) const;
  };
  void writeReplacement(int64_t dataLength, std::string index,
                        const std::function<void(const ReplacementData&)>& writeData);
  void packData();
  void changeCurrent(std::string_view bytes);
  void requireIdle() const;
  // During a pack: the flush pump at most every few milliseconds, the
  // progress, and the stop asked for by AbortPack.
  void packStep(int64_t done, int64_t total);
  std::string indexSection(int64_t shiftFrom, int64_t shift) const;
  void reset();
  void setCurrent(int index);

  std::unique_ptr<Impl> m_impl;
  std::string m_fileName;
  bool m_open = false;
  bool m_readOnly = false;
  bool m_compression = false;
  bool m_compressionFromCompress = false;
  bool m_saveOnClose = true;
  bool m_expandedFileNames = true;
  int64_t m_cacheSize = 65536;
  int m_itemIndex = 0;
  std::string m_key;
  std::string m_password;
  bool m_modified = false;
  bool m_unsaved = false;
  bool m_passwordChanged = false;
  int64_t m_mtime = 0;
  Pump m_pump;
  Pump m_flushPump;
  TPackProgress m_packProgress;
  int m_busy = 0;
  int m_packing = 0;
  bool m_packAborted = false;
  int64_t m_lastPackPump = 0;
  friend class BusyScope;
};

}  // namespace parlivo::store
