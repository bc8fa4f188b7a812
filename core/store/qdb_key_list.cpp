/*
 * Keeps an index in key order by cutting it into chunks and finding a key with two bisections,
 * first over the chunks and then inside one. insert and erase edit one chunk, or split or drop it,
 * and renumber then refreshes the start ranks that locate uses to turn a rank back into a chunk.
 * Entries refer to key bytes by offset into a shared arena, so sort and reverse move entries and
 * leave the bytes alone. append checks no order, so unordered input needs sort before lowerBound,
 * find or insert can be used.
 */
#include "core/store/qdb_key_list.h"

#include <algorithm>

namespace parlivo::store {
namespace {

inline unsigned char upperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

}  // namespace

// Without case sensitivity only a to z are folded, and upwards, so '_' (95) sorts after 'b' (taken
// as 66). Switching the flag on a filled list reorders nothing; sort must follow.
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

void TIndexList::locate(size_t i) const {
  // The last chunk whose first rank is not above i.
  const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), i);
  // With starts 0, 256, 512 and i = 300 the bound is chunk 2, so the hint becomes 1. The list must
  // not be empty, and i is not range checked.
  m_hint = static_cast<size_t>(it - m_starts.begin()) - 1;
}

// Reads back() of the chunks it probes, so an emptied chunk must not stay in the list.
void TIndexList::lowerBoundIn(std::string_view key, size_t* chunk, size_t* at) const {
  // The first chunk whose last key is not below `key`; then within it.
  size_t lo = 0, hi = m_chunks.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (compare(keyOf(m_chunks[mid].back()), key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == m_chunks.size()) {
    // Past every key: the end of the last chunk.
    *chunk = m_chunks.empty() ? 0 : m_chunks.size() - 1;
    *at = m_chunks.empty() ? 0 : m_chunks.back().size();
    return;
  }
  const std::vector<Entry>& c = m_chunks[lo];
  size_t l = 0, h = c.size();
  while (l < h) {
    const size_t mid = l + (h - l) / 2;
    if (compare(keyOf(c[mid]), key) < 0) {
      l = mid + 1;
    } else {
      h = mid;
    }
  }
  *chunk = lo;
  *at = l;
}

size_t TIndexList::lowerBound(std::string_view key) const {
  size_t chunk = 0, at = 0;
  lowerBoundIn(key, &chunk, &at);
  return m_chunks.empty() ? 0 : m_starts[chunk] + at;
}

bool TIndexList::find(std::string_view key, size_t* pos) const {
  const size_t at = lowerBound(key);
  // Set even when the key is absent: it is then the rank where the key would be inserted.
  if (pos) *pos = at;
  return at < m_size && compare(keyAt(at), key) == 0;
}

void TIndexList::growCheck() const {
  if (m_size >= kMaxEntries) throw EQDBListError::outOfBounds();
}

uint32_t TIndexList::storeKey(std::string_view key) {
  // Offsets have 32 bits, so deleted bytes are squeezed out before the arena would pass that
  // range. The offset is taken afterwards because compaction moves the arena's end.
  if (m_arena.size() + key.size() > UINT32_MAX) compactArena();
  const auto at = static_cast<uint32_t>(m_arena.size());
  m_arena.append(key);
  return at;
}

void TIndexList::renumber(size_t fromChunk) {
  m_starts.resize(m_chunks.size());
  // Chunks before fromChunk must already have correct starts: after a start of 256 and a size of
  // 200, numbering resumes at 456.
  size_t rank = fromChunk == 0 ? 0 : m_starts[fromChunk - 1] + m_chunks[fromChunk - 1].size();
  for (size_t c = fromChunk; c < m_chunks.size(); ++c) {
    m_starts[c] = rank;
    rank += m_chunks[c].size();
  }
  // The chunk count may have shrunk, and entryAt uses the hint without a bounds check.
  m_hint = 0;
}

size_t TIndexList::insert(std::string_view key, const TIndex& index) {
  size_t chunk = 0, at = 0;
  lowerBoundIn(key, &chunk, &at);
  if (!m_chunks.empty() && at < m_chunks[chunk].size() && compare(keyOf(m_chunks[chunk][at]), key) == 0)
    throw EQDBListError::duplicateKey();
  growCheck();
  const Entry entry{0, static_cast<uint32_t>(key.size()), index};
  if (m_chunks.empty()) {
    m_chunks.emplace_back().reserve(kChunk);
    chunk = 0;
    at = 0;
  }
  // Everything that may throw (allocation) happens before the list changes.
  if (m_chunks[chunk].size() >= 2 * kChunk) {
    // Must come before the reference c is taken, since growing m_chunks would leave it dangling.
    m_chunks.reserve(m_chunks.size() + 1);
    m_starts.reserve(m_chunks.size() + 1);
  }
  std::vector<Entry>& c = m_chunks[chunk];
  if (c.size() >= 2 * kChunk) {
    std::vector<Entry> right;
    right.reserve(2 * kChunk);
    right.assign(c.begin() + static_cast<ptrdiff_t>(kChunk), c.end());
    const uint32_t off = storeKey(key);
    c.resize(kChunk);
    m_chunks.insert(m_chunks.begin() + static_cast<ptrdiff_t>(chunk) + 1, std::move(right));
    // Position 300 of a full 512-entry chunk becomes position 44 of the right half; exactly 256
    // stays at the end of the left one.
    if (at > kChunk) {
      ++chunk;
      at -= kChunk;
    }
    std::vector<Entry>& into = m_chunks[chunk];
    into.insert(into.begin() + static_cast<ptrdiff_t>(at), Entry{off, entry.keyLength, index});
  } else {
    if (c.size() == c.capacity()) c.reserve(std::min(2 * kChunk + 1, std::max<size_t>(kChunk, c.size() * 2)));
    const uint32_t off = storeKey(key);
    c.insert(c.begin() + static_cast<ptrdiff_t>(at), Entry{off, entry.keyLength, index});
  }
  ++m_size;
  renumber(chunk);
  return m_starts[chunk] + at;
}

void TIndexList::append(std::string_view key, const TIndex& index) {
  growCheck();
  // Loading stops at half the size insert allows, which leaves room for later inserts before a
  // split.
  if (m_chunks.empty() || m_chunks.back().size() >= kChunk) {
    m_chunks.emplace_back().reserve(kChunk);
    m_starts.push_back(m_size);
  }
  const uint32_t off = storeKey(key);
  m_chunks.back().push_back(Entry{off, static_cast<uint32_t>(key.size()), index});
  ++m_size;
}

void TIndexList::erase(size_t i) {
  locate(i);
  const size_t chunk = m_hint;
  std::vector<Entry>& c = m_chunks[chunk];
  const size_t at = i - m_starts[chunk];
  // The key's bytes stay in the arena and are only counted here: a 10000-byte arena is compacted
  // once more than 5000 are dead, a 6000-byte one once more than 4096 are.
  m_garbage += c[at].keyLength;
  c.erase(c.begin() + static_cast<ptrdiff_t>(at));
  --m_size;
  if (c.empty()) {
    m_chunks.erase(m_chunks.begin() + static_cast<ptrdiff_t>(chunk));
    renumber(chunk);
  } else {
    renumber(chunk + 1);
  }
  // Deleted keys leave bytes behind in the arena; drop them once they are
  // the larger part.
  if (m_garbage > 4096 && m_garbage * 2 > m_arena.size()) compactArena();
}

void TIndexList::compactArena() {
  std::string arena;
  // Reserves room for the live keys up front, so a failed allocation leaves the offsets untouched.
  arena.reserve(m_arena.size() - m_garbage);
  for (std::vector<Entry>& c : m_chunks) {
    for (Entry& e : c) {
      const auto off = static_cast<uint32_t>(arena.size());
      arena.append(m_arena, e.keyOffset, e.keyLength);
      e.keyOffset = off;
    }
  }
  m_arena.swap(arena);
  m_garbage = 0;
}

// Cuts 600 entries into chunks of 256, 256 and 88. m_size is not updated, so `all` must hold
// exactly the current entries.
void TIndexList::rebuild(std::vector<Entry>&& all) {
  m_chunks.clear();
  m_starts.clear();
  m_chunks.reserve(all.size() / kChunk + 1);
  for (size_t i = 0; i < all.size(); i += kChunk) {
    const size_t end = std::min(all.size(), i + kChunk);
    m_chunks.emplace_back(all.begin() + static_cast<ptrdiff_t>(i), all.begin() + static_cast<ptrdiff_t>(end));
    m_chunks.back().reserve(kChunk);
  }
  renumber(0);
}

// Afterwards keys descend, so searches and insert do not work until sort is called.
void TIndexList::reverse() {
  std::reverse(m_chunks.begin(), m_chunks.end());
  for (std::vector<Entry>& c : m_chunks) std::reverse(c.begin(), c.end());
  renumber(0);
}

void TIndexList::sort() {
  std::vector<Entry> all;
  all.reserve(m_size);
  for (const std::vector<Entry>& c : m_chunks) all.insert(all.end(), c.begin(), c.end());
  // Stable, so equal keys let in by append keep their loading order.
  std::stable_sort(all.begin(), all.end(),
                   [this](const Entry& a, const Entry& b) { return compare(keyOf(a), keyOf(b)) < 0; });
  rebuild(std::move(all));
}

// Sizes only the chunk table; the cap keeps a huge n to 262145 slots.
void TIndexList::reserve(size_t n) { m_chunks.reserve(std::min(n, kMaxEntries) / kChunk + 1); }

void TIndexList::clear() {
  // Swapping with a temporary frees the memory, which vector::clear would keep.
  std::vector<std::vector<Entry>>().swap(m_chunks);
  std::vector<size_t>().swap(m_starts);
  m_size = 0;
  m_hint = 0;
  m_arena.clear();
  m_arena.shrink_to_fit();
  m_garbage = 0;
}

size_t TIndexList::memoryUse() const {
  size_t bytes = m_chunks.capacity() * sizeof(std::vector<Entry>) + m_starts.capacity() * sizeof(size_t) +
                 m_arena.capacity();
  for (const std::vector<Entry>& c : m_chunks) bytes += c.capacity() * sizeof(Entry);
  return bytes;
}

}  // namespace parlivo::store
