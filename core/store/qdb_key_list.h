#pragma once
// TQDBStringList of the TIndexList kind: a sorted array of (key, TIndex)
// pairs searched by bisection. Keys live in one shared arena and each entry
// takes 20 bytes, so an index of many short keys stays compact in memory.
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

  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  std::string_view keyAt(size_t i) const {
    const Entry& e = m_entries[i];
    return std::string_view(m_arena.data() + e.keyOffset, e.keyLength);
  }
  TIndex& indexAt(size_t i) { return m_entries[i].index; }
  const TIndex& indexAt(size_t i) const { return m_entries[i].index; }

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
  size_t memoryUse() const { return m_entries.capacity() * sizeof(Entry) + m_arena.capacity(); }

 private:
  struct Entry {
    uint32_t keyOffset;
    uint32_t keyLength;
    TIndex index;
  };
  void growCheck() const;
  uint32_t storeKey(std::string_view key);
  void compactArena();

  std::vector<Entry> m_entries;
  std::string m_arena;
  size_t m_garbage = 0;
  bool m_caseSensitive = false;
};

}  // namespace parlivo::store
