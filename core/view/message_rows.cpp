#include "core/view/message_rows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/settings/text_utils.h"
#include "core/store/qdb_engine.h"
#include "core/util/line_split.h"

namespace parlivo::view {

namespace {

inline unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int compareFolded(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = foldAscii(static_cast<unsigned char>(a[i]));
    const unsigned char y = foldAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

const std::string& cellText(const cMessageRow& r, MsgColumn column) {
  static const std::string kEmpty;
  switch (column) {
    case MsgColumn::Subject:
      return r.Subject;
    case MsgColumn::From:
      return r.FromText;
    case MsgColumn::Account:
      return r.Account;
    default:
      return kEmpty;
  }
}

}  // namespace

std::string fromColumnText(const store::cPV3Message& msg, bool recipientsColumn, bool fullFrom) {
  if (recipientsColumn) return msg.To;
  return fullFrom ? msg.From : settings::SenderName(msg.From);
}

int readStateIcon(bool isRead, bool isHTML) {
  if (!isRead) return kIconUnread;
  return isHTML ? kIconReadHtml : kIconReadPlain;
}

const char* attachMark(bool hasAttachments) { return hasAttachments ? "\u2022" : ""; }

cMessageRow makeMessageRow(const store::cPV3Message& msg, const std::string& key, bool recipientsColumn,
                           bool fullFrom) {
  cMessageRow row;
  row.Subject = msg.Subject;
  row.FromText = fromColumnText(msg, recipientsColumn, fullFrom);
  row.Account = msg.AccountName;
  row.Key = key;
  row.DateTime = msg.DateTime;
  row.HasAttachments = msg.HasAttachments;
  row.IsHTML = msg.IsHTML;
  row.Icon = readStateIcon(msg.IsRead, msg.IsHTML);
  return row;
}

int lstMsgsCompare(const cMessageRow& a, const cMessageRow& b, MsgColumn column) {
  switch (column) {
    case MsgColumn::DateTime:
      // NaN (a damaged record) compares equal to everything, like a date
      // text that does not convert.
      if (a.DateTime > b.DateTime) return 1;
      if (a.DateTime < b.DateTime) return -1;
      return 0;
    case MsgColumn::Attach: {
      const int x = a.HasAttachments ? 1 : 0, y = b.HasAttachments ? 1 : 0;
      return x == y ? 0 : (x < y ? -1 : 1);
    }
    default:
      return compareFolded(cellText(a, column), cellText(b, column));
  }
}

namespace {

// A double as an unsigned number in the same order (IEEE 754 bit trick).
uint64_t orderedBits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return (b & 0x8000000000000000ull) ? ~b : (b | 0x8000000000000000ull);
}

struct SortKey {
  uint64_t key;
  uint32_t index;
};

constexpr size_t kRadixMin = 1024;

// Stable LSD radix sort of keys[0, n) by key, eleven bits a digit; a digit
// that every key shares moves nothing and is skipped (dates agree in their
// high bits, texts in their first letters). other is the second buffer,
// of at least n pairs.
void radixByKey(SortKey* keys, size_t n, SortKey* other) {
  constexpr int kBits = 11, kPasses = (64 + kBits - 1) / kBits;
  constexpr size_t kBuckets = size_t{1} << kBits;
  uint32_t counts[kPasses][kBuckets] = {};
  for (size_t i = 0; i < n; ++i) {
    const uint64_t k = keys[i].key;
    for (int p = 0; p < kPasses; ++p) ++counts[p][(k >> (p * kBits)) & (kBuckets - 1)];
  }
  SortKey* from = keys;
  SortKey* to = other;
  for (int p = 0; p < kPasses; ++p) {
    uint32_t* c = counts[p];
    if (c[(from[0].key >> (p * kBits)) & (kBuckets - 1)] == n) continue;
    uint32_t sum = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const uint32_t here = c[b];
      c[b] = sum;
      sum += here;
    }
    for (size_t i = 0; i < n; ++i) to[c[(from[i].key >> (p * kBits)) & (kBuckets - 1)]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::memcpy(keys, from, n * sizeof(SortKey));
}

// Stable sort of keys[0, n) by key for short ranges: insertion sort for
// the many tiny ones (most buckets and deep text runs hold a handful).
void smallStableSortByKey(SortKey* keys, size_t n) {
  if (n > 16) {
    std::stable_sort(keys, keys + n, [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
    return;
  }
  for (size_t i = 1; i < n; ++i) {
    const SortKey k = keys[i];
    size_t j = i;
    for (; j > 0 && keys[j - 1].key > k.key; --j) keys[j] = keys[j - 1];
    keys[j] = k;
  }
}

// Stable sort of keys[0, n) by key for long ranges: one pass spreads the
// keys over about n buckets by their highest differing bits (keys that
// share a beginning, like dates of a few years, still spread well), then
// each bucket is finished on its own: in place when small, by the radix
// sort when many keys fell together. scratch is the second buffer (it
// grows to n pairs and is kept for the next call).
void bucketSortByKey(SortKey* keys, size_t n, std::vector<SortKey>& scratch) {
  uint64_t lo = keys[0].key, hi = keys[0].key;
  for (size_t i = 1; i < n; ++i) {
    lo = std::min(lo, keys[i].key);
    hi = std::max(hi, keys[i].key);
  }
  if (lo == hi) return;
  const int rangeBits = 64 - __builtin_clzll(hi - lo);
  const int bucketBits = std::clamp(64 - __builtin_clzll(n), 8, 16);
  const int shift = std::max(0, rangeBits - bucketBits);
  const size_t buckets = ((hi - lo) >> shift) + 1;
  std::vector<uint32_t> start(buckets + 1, 0);
  for (size_t i = 0; i < n; ++i) ++start[((keys[i].key - lo) >> shift) + 1];
  for (size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
  if (scratch.size() < n) scratch.resize(n);
  SortKey* const spread = scratch.data();
  {
    std::vector<uint32_t> at(start.begin(), start.end() - 1);
    for (size_t i = 0; i < n; ++i) spread[at[(keys[i].key - lo) >> shift]++] = keys[i];
  }
  if (shift > 0) {
    for (size_t b = 0; b < buckets; ++b) {
      SortKey* const first = spread + start[b];
      const size_t m = start[b + 1] - start[b];
      if (m < kRadixMin) {
        smallStableSortByKey(first, m);
      } else {
        // The bucket's own stretch of keys is free by now.
        radixByKey(first, m, keys + start[b]);
      }
    }
  }
  std::memcpy(keys, spread, n * sizeof(SortKey));
}

// Sorts keys[0, n) by key alone, keeping the order of equal keys. A long
// range goes through the bucket and radix sorts; scratch is their second
// buffer.
void stableSortByKey(SortKey* keys, size_t n, std::vector<SortKey>& scratch) {
  if (n < 2) return;
  if (n < kRadixMin) {
    smallStableSortByKey(keys, n);
    return;
  }
  bucketSortByKey(keys, n, scratch);
}

// Sorts keys by key, ties by index. The pairs start in index order, so a
// stable sort by key alone gives just that order.
void sortByKey(std::vector<SortKey>& keys) {
  std::vector<SortKey> scratch;
  stableSortByKey(keys.data(), keys.size(), scratch);
}

}  // namespace

namespace {

// The texts of one sort, folded once and laid side by side: the sort then
// reads a compact block instead of chasing every row's own string. The
// block ends in kPad zero bytes so that eight bytes can be loaded from any
// offset inside a text.
struct FoldedTexts {
  static constexpr size_t kPad = 16;
  std::unique_ptr<char[]> bytes;
  // Start and length of each sorted position's text (indexed like keys).
  std::vector<uint32_t> start, size;

  // Eight bytes of text i from offset on, as a big-endian number (bytes
  // past the end count as 0).
  uint64_t chunk(uint32_t i, size_t offset) const {
    const size_t len = size[i];
    if (offset >= len) return 0;
    uint64_t v;
    std::memcpy(&v, bytes.get() + start[i] + offset, 8);
    v = __builtin_bswap64(v);
    const size_t left = len - offset;
    return left >= 8 ? v : v & (~uint64_t{0} << (8 * (8 - left)));
  }
};

// Folds ASCII capitals in place; the bytes from n up to the next multiple
// of 16 must be readable and writable.
void foldBlock(char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // c + 0x3F lands in [-128, -103] as a signed byte exactly for 'A'..'Z'.
  const __m128i shift = _mm_set1_epi8(0x3F);
  const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i lower = _mm_set1_epi8(0x20);
  for (; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i upper = _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit);
    v = _mm_add_epi8(v, _mm_and_si128(upper, lower));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
  }
#endif
  for (; i < n; ++i) p[i] = static_cast<char>(foldAscii(static_cast<unsigned char>(p[i])));
}

// One range of the text sort still to do: keys[begin, end), whose texts
// agree in their first `offset` folded bytes.
struct TextRange {
  size_t begin, end, offset;
};

// Sorts keys by the folded texts, then by length, then by old position
// (the keys start in position order). Each range is sorted by the next
// eight bytes of its texts and only runs that still agree are taken
// further, so each text is read once per level instead of once per
// comparison (texts that share long beginnings, like "Re: ..." subjects,
// stay fast). Every sort is stable, which keeps equal texts in position
// order. A work list instead of recursion: texts that agree for
// thousands of bytes must not run the stack out.
void sortTexts(std::vector<SortKey>& keys, const FoldedTexts& texts, bool descending) {
  std::vector<SortKey> scratch;
  std::vector<TextRange> todo{{0, keys.size(), 0}};
  while (!todo.empty()) {
    const TextRange range = todo.back();
    todo.pop_back();
    SortKey* const first = keys.data() + range.begin;
    const size_t n = range.end - range.begin;
    size_t offset = range.offset;
    bool longer = false;
    for (;;) {
      // Texts that all agree in the next eight bytes go straight on to the
      // following eight.
      bool same = true;
      longer = false;
      for (size_t i = 0; i < n; ++i) {
        const uint32_t t = first[i].index;
        const uint64_t k = texts.chunk(t, offset);
        first[i].key = descending ? ~k : k;
        same = same && first[i].key == first[0].key;
        longer = longer || texts.size[t] > offset + 8;
      }
      if (!same || !longer) break;
      offset += 8;
    }
    stableSortByKey(first, n, scratch);
    for (size_t run = 0; run < n;) {
      size_t next = run + 1;
      while (next < n && first[next].key == first[run].key) ++next;
      if (next - run > 1) {
        if (longer) {
          todo.push_back({range.begin + run, range.begin + next, offset + 8});
        } else {
          // Every text ends within these bytes: equal keys mean equal
          // texts except for trailing zero bytes, which the length tells
          // apart (the shorter is less).
          SortKey* const r = first + run;
          const size_t m = next - run;
          bool sameLength = true;
          for (size_t i = 1; i < m && sameLength; ++i)
            sameLength = texts.size[r[i].index] == texts.size[r[0].index];
          if (!sameLength)
            std::stable_sort(r, r + m, [&](const SortKey& a, const SortKey& b) {
              const uint32_t la = texts.size[a.index], lb = texts.size[b.index];
              return descending ? la > lb : la < lb;
            });
        }
      }
      run = next;
    }
  }
}

}  // namespace

std::vector<uint32_t> sortedOrder(const std::vector<cMessageRow>& rows, const std::vector<uint32_t>& current,
                                  MsgColumn column, bool descending) {
  // The rows are sorted as small (key, position) pairs that sit side by
  // side in memory; the rows themselves never move. Ties keep their order
  // in `current`, so the sort is stable.
  const size_t n = current.size();
  std::vector<SortKey> keys(n);
  for (uint32_t i = 0; i < n; ++i) keys[i].index = i;
  const bool text = column == MsgColumn::Subject || column == MsgColumn::From || column == MsgColumn::Account;
  if (text) {
    // Copied in storage order: the rows and their strings were made one
    // after another, so these passes read memory in order. The rows are
    // visited once (they are large; their texts are elsewhere), then the
    // texts are copied and folded as one block.
    const size_t all = rows.size();
    std::vector<const char*> from(all);
    std::vector<uint32_t> rowStart(all), rowSize(all);
    size_t total = 0;
    for (size_t i = 0; i < all; ++i) {
      const std::string& t = cellText(rows[i], column);
      from[i] = t.data();
      rowSize[i] = static_cast<uint32_t>(t.size());
      rowStart[i] = static_cast<uint32_t>(total);
      total += t.size();
      if (total > std::numeric_limits<uint32_t>::max() - 2 * FoldedTexts::kPad)
        throw std::length_error("message list texts too long to sort");
    }
    FoldedTexts texts;
    texts.bytes = std::make_unique_for_overwrite<char[]>(total + 2 * FoldedTexts::kPad);
    char* const out = texts.bytes.get();
    for (size_t i = 0; i < all; ++i) std::memcpy(out + rowStart[i], from[i], rowSize[i]);
    std::memset(out + total, 0, 2 * FoldedTexts::kPad);
    foldBlock(out, total);
    texts.start.resize(n);
    texts.size.resize(n);
    for (size_t i = 0; i < n; ++i) {
      texts.start[i] = rowStart[current[i]];
      texts.size[i] = rowSize[current[i]];
    }
    sortTexts(keys, texts, descending);
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      const cMessageRow& row = rows[current[i]];
      const double d = column == MsgColumn::DateTime ? row.DateTime : (row.HasAttachments ? 1.0 : 0.0);
      // A date that is no number cannot take part in an ordering (a sort
      // with "equal to everything" has no consistent order): such rows go
      // together, before every real date.
      const uint64_t k =
          std::isnan(d) ? orderedBits(-std::numeric_limits<double>::infinity()) : orderedBits(d);
      keys[i].key = descending ? ~k : k;
    }
    sortByKey(keys);
  }
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = current[keys[i].index];
  return order;
}

std::vector<uint32_t> sortMessageRows(std::vector<cMessageRow>& rows, MsgColumn column, bool descending) {
  std::vector<uint32_t> current(rows.size());
  for (uint32_t i = 0; i < current.size(); ++i) current[i] = i;
  std::vector<uint32_t> order = sortedOrder(rows, current, column, descending);
  std::vector<cMessageRow> sorted;
  sorted.reserve(rows.size());
  for (uint32_t i : order) sorted.push_back(std::move(rows[i]));
  rows.swap(sorted);
  return order;
}

namespace {

// The fields a row shows, as views into one record's bytes.
struct RowFields {
  std::string_view subject, from, to, account;
  bool isHTML = false, isRead = false, hasAttachments = false;
  double dateTime = 0.0;
};

// Reads the row's fields from a record's head, as the record reader
// without lists does (fifteen header lines, then the date; a line ends at
// CR LF, CR or LF, and the last may have no ending), keeping only what a
// row needs and copying nothing. The line endings are found 64 bytes at a
// time where the processor allows: a header's lines are short, so one
// block holds several of them. False when the record cannot be read.
bool parseRowFields(std::string_view bytes, RowFields& f) {
  const size_t need = store::messageItemHeadSize(bytes);
  if (need == 0 || bytes.size() < need) return false;
  int line = 0;
  const auto field = [&](std::string_view text) {
    switch (line) {
      case 0:
        f.subject = text;
        break;
      case 1:
        f.from = text;
        break;
      case 5:
        f.to = text;
        break;
      case 9:
        f.account = text;
        break;
      case 12:
        f.isHTML = text == "1";
        break;
      case 13:
        f.isRead = text == "1";
        break;
      case 14:
        f.hasAttachments = text == "1";
        break;
      default:
        break;
    }
    return ++line < 15;
  };
  // Blocks may run past the header into the rest of the item, never past
  // the item.
  util::forEachLine(bytes.substr(4, need - 12), field, bytes.size() - 4);
  if (line < 15) return false;
  std::memcpy(&f.dateTime, bytes.data() + need - 8, 8);
  return true;
}

// The sender-name part of a From text, as settings::SenderName cuts it.
std::string_view senderNameView(std::string_view from) {
  const size_t lt = from.find('<');
  if (lt == std::string_view::npos) return from;
  if (lt == 0) return {};
  size_t cut = lt - 1;
  while (cut > 0 && (static_cast<unsigned char>(from[cut]) & 0xC0) == 0x80) --cut;
  return from.substr(0, cut);
}

// The head of the current item: only as many bytes as a row needs (the
// engine expands no more of a compressed item than asked).
std::string_view currentHead(store::TQDB& db, std::string& scratch, size_t& guess) {
  std::string_view bytes = db.getView(scratch, guess);
  const size_t need = store::messageItemHeadSize(bytes);
  if (need > bytes.size()) bytes = db.getView(scratch, need);
  if (need > 0) guess = std::clamp<size_t>(need + 32, 64, 65536);
  return bytes;
}

constexpr std::chrono::milliseconds kPumpEvery{20};

}  // namespace

cListResult listMailboxRows(store::TQDB& db, bool recipientsColumn, bool fullFrom,
                            std::vector<cMessageRow>& rows, const Pump& pump) {
  cListResult result;
  // Moving to an item makes its key current, so the key list is not read
  // separately. Each row is filled straight from the record's bytes: no
  // record object, no field a row does not show.
  const int count = db.Count();
  rows.reserve(rows.size() + static_cast<size_t>(count));
  // Only a compressed or protected item passes through this buffer; it
  // lives for one listing.
  std::string scratch;
  size_t guess = 512;
  RowFields f;
  auto lastPump = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    bool ok = false;
    try {
      db.setItemIndex(i);
      ok = parseRowFields(currentHead(db, scratch, guess), f);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) {
      result.failedPosition = i;
      return result;
    }
    if (!f.isRead) ++result.unread;
    // Filled where it stays: no row is moved.
    cMessageRow& row = rows.emplace_back();
    row.Subject.assign(f.subject);
    row.FromText.assign(recipientsColumn ? f.to : (fullFrom ? f.from : senderNameView(f.from)));
    row.Account.assign(f.account);
    row.Key.assign(db.Key());
    row.DateTime = f.dateTime;
    row.HasAttachments = f.hasAttachments;
    row.IsHTML = f.isHTML;
    row.Icon = readStateIcon(f.isRead, f.isHTML);
    if ((i & 255) == 255 && pump) {
      // The pump runs the window's pending painting: a listing that ends
      // within kPumpEvery needs none, a longer one gets it at that pace.
      const auto now = std::chrono::steady_clock::now();
      if (now - lastPump >= kPumpEvery) {
        runPump(pump);
        lastPump = now;
      }
    }
  }
  return result;
}

}  // namespace parlivo::view
