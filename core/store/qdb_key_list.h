#pragma once
// TQDBStringList of the TIndexList kind: a sorted sequence of (key, TIndex)
// pairs searched by bisection. Keys live in one shared arena and each entry
// takes 20 bytes, so an index of many short keys stays compact in memory.
// The sequence is cut into chunks of at most 2 * kChunk entries, so an
// insert or erase moves at most one chunk's entries, not the whole index;
// positions are still ranks 0..size()-1 in key order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/qdb_engine.h"

namespace parlivo::store {

class TIndexList {
 public:
  // The most entries a list can hold: 4 to the 13th.
  static constexpr size_t kMaxEntries = 67108864;

  void setCaseSensitive(bool on) { m_caseSensitive = on; }
  bool caseSensitive() const { return m_caseSensitive; }
  // <0, 0, >0 as a sorts before, equal to or after b.
  int compare(std::string_view a, std::string_view b) const;

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  std::string_view keyAt(size_t i) const {
    const Entry& e = entryAt(i);
    return std::string_view(m_arena.data() + e.keyOffset, e.keyLength);
  }
  TIndex& indexAt(size_t i) { return const_cast<Entry&>(entryAt(i)).index; }
  const TIndex& indexAt(size_t i) const { return entryAt(i).index; }

  // Leftmost position whose key is not below `key`.
  size_t lowerBound(std::string_view key) const;
  // True and the leftmost match in *pos when the key is present.
  bool find(std::string_view key, size_t* pos) const;
  // Inserts in sorted position and returns it. EQDBListError "Duplicate keys
  // are not allowed" when an equal key exists, "The list index is out of
  // bounds" when the list is full; the list is unchanged then.
  size_t insert(std::string_view key, const TIndex& index);
  // Appends without ordering (used while an index is loaded).
  void append(std::string_view key, const TIndex& index);
  void erase(size_t i);
  void reverse();
  void sort();
  void reserve(size_t n);
  void clear();
  // Approximate heap bytes in use.
  size_t memoryUse() const;

 private:
  struct Entry {
    uint32_t keyOffset;
    uint32_t keyLength;
    TIndex index;
  };
  static constexpr size_t kChunk = 256;
  // The entry of rank i; remembers its chunk, so walking the ranks in order
  // costs no search.
  const Entry& entryAt(size_t i) const {
    if (i - m_starts[m_hint] >= m_chunks[m_hint].size()) locate(i);
    return m_chunks[m_hint][i - m_starts[m_hint]];
  }
  void locate(size_t i) const;
  std::string_view keyOf(const Entry& e) const {
    return std::string_view(m_arena.data() + e.keyOffset, e.keyLength);
  }
  // Chunk and offset of the leftmost entry whose key is not below `key`.
  void lowerBoundIn(std::string_view key, size_t* chunk, size_t* at) const;
  void renumber(size_t fromChunk);
  void rebuild(std::vector<Entry>&& all);
  void growCheck() const;
  uint32_t storeKey(std::string_view key);
  void compactArena();

  std::vector<std::vector<Entry>> m_chunks;
  std::vector<size_t> m_starts;  // rank of each chunk's first entry
  size_t m_size = 0;
  mutable size_t m_hint = 0;
  std::string m_arena;
  size_t m_garbage = 0;
  bool m_caseSensitive = false;
};

}  // namespace parlivo::store
