#include "core/view/message_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <exception>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/settings/text_utils.h"
#include "core/store/qdb_engine.h"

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
    case MsgColumn::Subject: return r.Subject;
    case MsgColumn::From: return r.FromText;
    case MsgColumn::Account: return r.Account;
    default: return kEmpty;
  }
}

}  // namespace

std::string FromColumnText(const store::cPV3Message& msg, bool recipientsColumn, bool fullFrom) {
  if (recipientsColumn) return msg.To;
  return fullFrom ? msg.From : settings::SenderName(msg.From);
}

int ReadStateIcon(bool isRead, bool isHTML) {
  if (!isRead) return kIconUnread;
  return isHTML ? kIconReadHtml : kIconReadPlain;
}

const char* AttachMark(bool hasAttachments) { return hasAttachments ? "\u2022" : ""; }

cMessageRow MakeMessageRow(const store::cPV3Message& msg, const std::string& key, bool recipientsColumn,
                           bool fullFrom) {
  cMessageRow row;
  row.Subject = msg.Subject;
  row.FromText = FromColumnText(msg, recipientsColumn, fullFrom);
  row.Account = msg.AccountName;
  row.Key = key;
  row.DateTime = msg.DateTime;
  row.HasAttachments = msg.HasAttachments;
  row.IsHTML = msg.IsHTML;
  row.Icon = ReadStateIcon(msg.IsRead, msg.IsHTML);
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
    default: return compareFolded(cellText(a, column), cellText(b, column));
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

// Sorts keys by key, ties by index. A long list (a whole mailbox by date)
// goes through a stable radix sort of the keys: the pairs start in index
// order, so ties come out by index just as the comparison sort orders them.
void sortByKey(std::vector<SortKey>& keys) {
  const size_t n = keys.size();
  if (n < 1024) {
    std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
      return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    return;
  }
  constexpr int kBits = 11, kPasses = (64 + kBits - 1) / kBits;
  constexpr size_t kBuckets = size_t{1} << kBits;
  std::vector<uint32_t> counts(kBuckets * kPasses, 0);
  for (const SortKey& k : keys)
    for (int p = 0; p < kPasses; ++p) ++counts[p * kBuckets + ((k.key >> (p * kBits)) & (kBuckets - 1))];
  std::vector<SortKey> other(n);
  for (int p = 0; p < kPasses; ++p) {
    uint32_t* c = &counts[p * kBuckets];
    // A digit that every key shares moves nothing (dates agree in their
    // high bits).
    if (c[(keys[0].key >> (p * kBits)) & (kBuckets - 1)] == n) continue;
    uint32_t sum = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const uint32_t here = c[b];
      c[b] = sum;
      sum += here;
    }
    for (const SortKey& k : keys) other[c[(k.key >> (p * kBits)) & (kBuckets - 1)]++] = k;
    keys.swap(other);
  }
}

}  // namespace

namespace {

// The texts of one sort, folded once and laid side by side: the sort then
// reads a compact block instead of chasing every row's own string.
struct FoldedTexts {
  std::string bytes;
  std::vector<uint32_t> start, size;

  // Eight bytes of text i from offset on, as a big-endian number (bytes
  // past the end count as 0).
  uint64_t chunk(uint32_t i, size_t offset) const {
    uint64_t v = 0;
    const size_t len = size[i];
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start[i];
    for (size_t k = offset; k < offset + 8; ++k) v = (v << 8) | (k < len ? p[k] : 0);
    return v;
  }
};

// Sorts keys[begin, end), whose texts agree in their first `offset` folded
// bytes, by the folded texts (then by length, then by old position). Each
// level sorts small contiguous pairs by the next eight bytes and descends
// only into runs that still agree, so each text is read once per level
// instead of once per comparison (texts that share long beginnings, like
// "Re: ..." subjects, stay fast).
void sortTexts(std::vector<SortKey>& keys, size_t begin, size_t end, size_t offset, const FoldedTexts& texts,
               const std::vector<uint32_t>& row, bool descending) {
  bool longer = false;
  for (size_t i = begin; i < end; ++i) {
    const uint32_t r = row[keys[i].index];
    const uint64_t k = texts.chunk(r, offset);
    keys[i].key = descending ? ~k : k;
    longer = longer || texts.size[r] > offset + 8;
  }
  if (!longer) {
    // Every text ends within these bytes: equal chunks mean equal texts
    // except for trailing zero bytes, which the length tells apart.
    std::sort(keys.begin() + begin, keys.begin() + end, [&](const SortKey& a, const SortKey& b) {
      if (a.key != b.key) return a.key < b.key;
      const size_t la = texts.size[row[a.index]], lb = texts.size[row[b.index]];
      if (la != lb) return descending ? la > lb : la < lb;
      return a.index < b.index;
    });
    return;
  }
  std::sort(keys.begin() + begin, keys.begin() + end, [](const SortKey& a, const SortKey& b) {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });
  for (size_t run = begin; run < end;) {
    size_t next = run + 1;
    while (next < end && keys[next].key == keys[run].key) ++next;
    if (next - run > 1) sortTexts(keys, run, next, offset + 8, texts, row, descending);
    run = next;
  }
}

}  // namespace

std::vector<uint32_t> SortedOrder(const std::vector<cMessageRow>& rows, const std::vector<uint32_t>& current,
                                  MsgColumn column, bool descending) {
  // The rows are sorted as small (key, position) pairs that sit side by
  // side in memory; the rows themselves never move. Ties keep their order
  // in `current`, so the sort is stable.
  const size_t n = current.size();
  std::vector<SortKey> keys(n);
  for (uint32_t i = 0; i < n; ++i) keys[i].index = i;
  const bool text = column == MsgColumn::Subject || column == MsgColumn::From || column == MsgColumn::Account;
  if (text) {
    // Folded in storage order: the rows and their strings were made one
    // after another, so this pass reads memory in order.
    FoldedTexts texts;
    const size_t all = rows.size();
    texts.start.resize(all);
    texts.size.resize(all);
    size_t total = 0;
    for (size_t i = 0; i < all; ++i) total += cellText(rows[i], column).size();
    texts.bytes.resize(total);
    size_t at = 0;
    for (size_t i = 0; i < all; ++i) {
      const std::string& t = cellText(rows[i], column);
      texts.start[i] = static_cast<uint32_t>(at);
      texts.size[i] = static_cast<uint32_t>(t.size());
      for (char c : t) texts.bytes[at++] = static_cast<char>(foldAscii(static_cast<unsigned char>(c)));
    }
    sortTexts(keys, 0, n, 0, texts, current, descending);
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      const cMessageRow& row = rows[current[i]];
      const double d = column == MsgColumn::DateTime ? row.DateTime : (row.HasAttachments ? 1.0 : 0.0);
      // A date that is no number cannot take part in an ordering (a sort
      // with "equal to everything" has no consistent order): such rows go
      // together, before every real date.
      const uint64_t k = std::isnan(d) ? orderedBits(-std::numeric_limits<double>::infinity()) : orderedBits(d);
      keys[i].key = descending ? ~k : k;
    }
    sortByKey(keys);
  }
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = current[keys[i].index];
  return order;
}

std::vector<uint32_t> SortMessageRows(std::vector<cMessageRow>& rows, MsgColumn column, bool descending) {
  std::vector<uint32_t> current(rows.size());
  for (uint32_t i = 0; i < current.size(); ++i) current[i] = i;
  std::vector<uint32_t> order = SortedOrder(rows, current, column, descending);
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

// Position of the first CR or LF in base[from, n), or n. Sixteen bytes at
// a time where the processor allows, reading on up to `readable` (>= n,
// the bytes that may be read) so that the short lines near the end of a
// header need no byte loop.
inline size_t findLineEnd(const char* base, size_t from, size_t n, size_t readable) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i < n && i + 16 <= readable; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return std::min(n, i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))));
  }
#else
  (void)readable;
#endif
  for (; i < n; ++i)
    if (base[i] == '\r' || base[i] == '\n') return i;
  return n;
}

// The first line of text from pos on (a line ends at CR LF, CR or LF);
// moves pos past its ending. False when nothing is left.
inline bool nextLine(std::string_view text, size_t readable, size_t& pos, std::string_view& line) {
  const size_t n = text.size();
  if (pos >= n) return false;
  const char* const base = text.data();
  const size_t end = findLineEnd(base, pos, n, readable);
  line = std::string_view(base + pos, end - pos);
  pos = end + 1;
  if (end < n && base[end] == '\r' && pos < n && base[pos] == '\n') ++pos;
  return true;
}

// Reads the row's fields from a record's head, as the record reader
// without lists does (fifteen header lines, then the date), keeping only
// what a row needs and copying nothing. False when the record cannot be
// read.
bool parseRowFields(std::string_view bytes, RowFields& f) {
  const size_t need = store::MessageItemHeadSize(bytes);
  if (need == 0 || bytes.size() < need) return false;
  const std::string_view header = bytes.substr(4, need - 12);
  size_t pos = 0;
  std::string_view line;
  for (int i = 0; i < 15; ++i) {
    if (!nextLine(header, bytes.size() - 4, pos, line)) return false;
    switch (i) {
      case 0: f.subject = line; break;
      case 1: f.from = line; break;
      case 5: f.to = line; break;
      case 9: f.account = line; break;
      case 12: f.isHTML = line == "1"; break;
      case 13: f.isRead = line == "1"; break;
      case 14: f.hasAttachments = line == "1"; break;
      default: break;
    }
  }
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
  std::string_view bytes = db.GetView(scratch, guess);
  const size_t need = store::MessageItemHeadSize(bytes);
  if (need > bytes.size()) bytes = db.GetView(scratch, need);
  if (need > 0) guess = std::clamp<size_t>(need + 32, 64, 65536);
  return bytes;
}

}  // namespace

cListResult ListMailboxRows(store::TQDB& db, bool recipientsColumn, bool fullFrom, std::vector<cMessageRow>& rows,
                            const Pump& pump) {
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
  for (int i = 0; i < count; ++i) {
    bool ok = false;
    try {
      db.SetItemIndex(i);
      ok = parseRowFields(currentHead(db, scratch, guess), f);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) {
      result.failedPosition = i;
      return result;
    }
    if (!f.isRead) ++result.unread;
    // Default-initialised, not value-initialised: no zeroing of the whole
    // row before its fields are set.
    cMessageRow row;
    row.Subject.assign(f.subject);
    row.FromText.assign(recipientsColumn ? f.to : (fullFrom ? f.from : senderNameView(f.from)));
    row.Account.assign(f.account);
    row.Key = db.Key();
    row.DateTime = f.dateTime;
    row.HasAttachments = f.hasAttachments;
    row.IsHTML = f.isHTML;
    row.Icon = ReadStateIcon(f.isRead, f.isHTML);
    rows.push_back(std::move(row));
    if ((i & 255) == 255) runPump(pump);
  }
  return result;
}

}  // namespace parlivo::view
