#include "core/store/qdb_key_list.h"

#include <algorithm>

namespace parlivo::store {
namespace {

inline unsigned char upperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

}  // namespace

int TIndexList::compare(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  if (m_caseSensitive) {
    const int c = n ? std::char_traits<char>::compare(a.data(), b.data(), n) : 0;
    if (c != 0) return c;
  } else {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char x = upperAscii(static_cast<unsigned char>(a[i]));
      const unsigned char y = upperAscii(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

size_t TIndexList::lowerBound(std::string_view key) const {
  size_t lo = 0, hi = m_entries.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (compare(keyAt(mid), key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool TIndexList::find(std::string_view key, size_t* pos) const {
  const size_t at = lowerBound(key);
  if (pos) *pos = at;
  return at < m_entries.size() && compare(keyAt(at), key) == 0;
}

void TIndexList::growCheck() const {
  if (m_entries.size() >= kMaxEntries) throw EQDBListError::outOfBounds();
}

uint32_t TIndexList::storeKey(std::string_view key) {
  if (m_arena.size() + key.size() > UINT32_MAX) compactArena();
  const auto at = static_cast<uint32_t>(m_arena.size());
  m_arena.append(key);
  return at;
}

size_t TIndexList::insert(std::string_view key, const TIndex& index) {
  size_t at = 0;
  if (find(key, &at)) throw EQDBListError::duplicateKey();
  growCheck();
  const uint32_t off = storeKey(key);
  m_entries.insert(m_entries.begin() + static_cast<ptrdiff_t>(at),
                   Entry{off, static_cast<uint32_t>(key.size()), index});
  return at;
}

void TIndexList::append(std::string_view key, const TIndex& index) {
  growCheck();
  const uint32_t off = storeKey(key);
  m_entries.push_back(Entry{off, static_cast<uint32_t>(key.size()), index});
}

void TIndexList::erase(size_t i) {
  m_garbage += m_entries[i].keyLength;
  m_entries.erase(m_entries.begin() + static_cast<ptrdiff_t>(i));
  // Deleted keys leave bytes behind in the arena; drop them once they are
  // the larger part.
  if (m_garbage > 4096 && m_garbage * 2 > m_arena.size()) compactArena();
}

void TIndexList::compactArena() {
  std::string arena;
  arena.reserve(m_arena.size() - m_garbage);
  for (Entry& e : m_entries) {
    const auto off = static_cast<uint32_t>(arena.size());
    arena.append(m_arena, e.keyOffset, e.keyLength);
    e.keyOffset = off;
  }
  m_arena.swap(arena);
  m_garbage = 0;
}

void TIndexList::reverse() { std::reverse(m_entries.begin(), m_entries.end()); }

void TIndexList::sort() {
  std::stable_sort(m_entries.begin(), m_entries.end(), [this](const Entry& a, const Entry& b) {
    return compare(std::string_view(m_arena.data() + a.keyOffset, a.keyLength),
                   std::string_view(m_arena.data() + b.keyOffset, b.keyLength)) < 0;
  });
}

void TIndexList::reserve(size_t n) { m_entries.reserve(std::min(n, kMaxEntries)); }

void TIndexList::clear() {
  m_entries.clear();
  m_entries.shrink_to_fit();
  m_arena.clear();
  m_arena.shrink_to_fit();
  m_garbage = 0;
}

}  // namespace parlivo::store
