#include "core/store/qdb_compression.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace parlivo::store {
namespace {

// Word-wide compares count equal bytes from the low end.
static_assert(std::endian::native == std::endian::little);

constexpr uint8_t kFlagCompressed = 0x40;
constexpr uint8_t kFlagStored = 0x80;
constexpr size_t kWindow = 4095;
constexpr size_t kMinRun = 16;
constexpr size_t kMaxRun = 4095;
constexpr size_t kMaxCopy = 18;
constexpr int kHashBits = 13;
// Misses in a row before the search starts stepping over positions, and
// after that one more position skipped per this many misses: stretches that
// do not compress (base64 attachments) cost a fraction of a lookup per byte.
constexpr unsigned kSkipShift = 4;
constexpr unsigned kSkipStart = 1u << kSkipShift;

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Table index of the three bytes in the low bits of `v`: their bits 0-12
// folded onto bits 11-23. It spreads text as well as a multiply did (the
// same ratio on mail) in one step less, and being linear, the indexes of all
// positions inside two loaded words are shifts of one mixed pair (mixOf).
constexpr unsigned kHashFold = 24 - kHashBits;
constexpr uint64_t kHashMask = (1u << kHashBits) - 1;
inline uint32_t hash3(uint64_t v) { return static_cast<uint32_t>((v ^ (v >> kHashFold)) & kHashMask); }

// The word `shift` bits (0 to 63) into the 16 bytes `lo` (first) and `hi`.
inline uint64_t shiftOut(uint64_t lo, uint64_t hi, unsigned shift) {
#if defined(__x86_64__)
  // One instruction, where the portable form below takes three in a row: it
  // sits on the chain from one match to the next.
  asm("shrdq %%cl, %1, %0" : "+r"(lo) : "r"(hi), "c"(shift));
  return lo;
#else
  return (lo >> shift) | ((hi << 1) << (63 - shift));
#endif
}

// The low word of the mixed pair (hi:lo) ^ (hi:lo) >> kHashFold, whose high
// word is hi ^ hi >> kHashFold. The pair shifted right by 8k bits (k up to
// 7) has in its low bits the table index of the three bytes k bytes into `lo`.
inline uint64_t mixOf(uint64_t lo, uint64_t hi) {
#if defined(__x86_64__)
  uint64_t x = lo;
  asm("shrdq %2, %1, %0" : "+r"(x) : "r"(hi), "J"(kHashFold));
  return lo ^ x;
#else
  return lo ^ shiftOut(lo, hi, kHashFold);
#endif
}

// Number of equal leading bytes of the two words (8 when they are equal).
inline size_t commonBytes(uint64_t a, uint64_t b) {
  const uint64_t x = a ^ b;
  return x == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(x) >> 3);
}

// True when the 16 bytes at `p` (whose first 8 are `head`) are equal.
inline bool startsRun(const uint8_t* p, uint64_t head) {
  return (head ^ (head >> 8)) << 8 == 0 && load64(p + 8) == head;
}

// Length of the run starting at `p` (at least 16 bytes, see startsRun), at
// most `limit` bytes.
inline size_t runLength(const uint8_t* p, uint64_t head, size_t limit) {
  size_t len = 16;
  while (len + 8 <= limit) {
    const size_t k = commonBytes(load64(p + len), head);
    len += k;
    if (k < 8) return len;
  }
  while (len < limit && p[len] == static_cast<uint8_t>(head)) ++len;
  return len;
}

// Length of the match of the bytes at `p` with those at `c` (c < p), whose
// first three bytes are known to agree; reads nothing at or past `end`.
inline size_t matchLength(const uint8_t* p, const uint8_t* c, const uint8_t* end) {
  const uint8_t* q = p + 3;
  c += 3;
  while (q + 8 <= end) {
    const uint64_t x = load64(q) ^ load64(c);
    if (x != 0) return static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctzll(x) >> 3);
    q += 8;
    c += 8;
  }
  while (q < end && *q == *c) {
    ++q;
    ++c;
  }
  return static_cast<size_t>(q - p);
}

// Writes items into a block: a control word with a sentinel bit above the
// item bits, which reaches bit 16 after the 16th item. Pointers rather than
// offsets: the encoder's loop then has a register for each of its values.
struct Writer {
  uint8_t* op;     // the next byte
  uint8_t* ctrlp;  // the current group's control word
  uint32_t ctrl = 1;

  explicit Writer(uint8_t* out) : op(out + 3), ctrlp(out + 1) {}

  void nextGroupIfFull() {
    if (ctrl & 0x10000) {
      ctrlp[0] = static_cast<uint8_t>(ctrl >> 8);
      ctrlp[1] = static_cast<uint8_t>(ctrl);
      ctrlp = op;
      op += 2;
      ctrl = 1;
    }
  }
  // Items left in the current group.
  size_t room() const { return static_cast<size_t>(__builtin_clz(ctrl) - 15); }
  void copy(size_t offset, size_t len) {
    nextGroupIfFull();
    // Little-endian, the item is the 12-bit offset rotated by 4 with the
    // length in bits 8-11: fewer steps than building its two bytes.
    const auto o = static_cast<uint16_t>(offset);
    store16(op, static_cast<uint16_t>((o >> 4) | (o << 12) | ((len - 3) << 8)));
    op += 2;
    ctrl = (ctrl << 1) | 1;
  }
  void run(size_t len, uint8_t c) {
    nextGroupIfFull();
    const size_t v = len - kMinRun;
    op[0] = 0;
    op[1] = static_cast<uint8_t>(v >> 8);
    op[2] = static_cast<uint8_t>(v);
    op[3] = c;
    op += 4;
    ctrl = (ctrl << 1) | 1;
  }
  // k literals from `src`; false when the output would pass `limit` (the
  // block is then stored). `wide` allows reading and writing 16 bytes at a
  // time past the literals.
  bool literals(const uint8_t* src, size_t k, const uint8_t* limit, bool wide) {
    if (wide && k <= room()) {
      // The common row (none included) fits the group: one copy, no branch
      // on its length.
      if (op + k > limit) return false;
      std::memcpy(op, src, 16);
      op += k;
      ctrl <<= k;
      return true;
    }
    while (k > 0) {
      nextGroupIfFull();
      const size_t t = std::min(k, room());
      if (op + t > limit) return false;
      if (wide) {
        std::memcpy(op, src, 16);
      } else {
        std::memcpy(op, src, t);
      }
      op += t;
      src += t;
      k -= t;
      ctrl <<= t;
    }
    return true;
  }
  // The block's length.
  size_t finish(const uint8_t* out) {
    // Left-align the item bits of the last control word; the sentinel drops out.
    const int items = 31 - __builtin_clz(ctrl);
    const uint32_t c = (ctrl << (16 - items)) & 0xFFFF;
    ctrlp[0] = static_cast<uint8_t>(c >> 8);
    ctrlp[1] = static_cast<uint8_t>(c);
    return static_cast<size_t>(op - out);
  }
};

}  // namespace

size_t CompressBlock(const uint8_t* in, size_t n, uint8_t* out) {
  assert(n <= kQdbBlockSize);
  // Positions of the three-byte sequences seen last. Any value is safe, as
  // a candidate is taken only after its bytes are compared.
  uint16_t table[1u << kHashBits];
  std::memset(table, 0, sizeof table);
  out[0] = kFlagCompressed;
  Writer w(out);
  // Once the output passes n bytes the block is stored: output only grows.
  const uint8_t* const outLimit = out + n;
  const uint8_t* const end = in + n;
  const uint8_t* ip = in;
  const uint8_t* anchor = in;  // first byte not yet written as an item
  // Below fastEnd every search load (8 bytes from a position) is inside the
  // block; matches are extended with reads bounded by the block end.
  const uint8_t* const fastEnd = in + (n >= 24 ? n - 24 : 0);
  size_t p;
  if (ip < fastEnd) {
    const uint8_t* next = ip;
    uint32_t nextHash = hash3(load64(ip));
    for (;;) {
      // Search for a match, stepping over more positions the longer the
      // stretch without one lasts; the stretch is then written as literals.
      // The next position's hash is taken before this one is checked, so
      // the table reads do not wait on each other.
      unsigned misses = kSkipStart;
      size_t c;
      for (;;) {
        ip = next;
        const uint32_t h = nextHash;
        next = ip + (misses++ >> kSkipShift);
        if (next >= fastEnd) goto tail;  // ip is not checked yet: the tail goes on from it
        c = table[h];
        nextHash = hash3(load64(next));
        const size_t pos = static_cast<size_t>(ip - in);
        table[h] = static_cast<uint16_t>(pos);
        // One branch for both tests: c is always a position of this block.
        if ((pos - c - 1 < kWindow) & (((load32(in + c) ^ load32(ip)) & 0xFFFFFF) == 0)) break;
      }
      // A match, and while the position after it matches again, the next
      // one: no literals lie between them, so the skip loop is not entered.
      for (;;) {
        // The 8 bytes after the three known to agree, and the 8 after them:
        // neither load waits for the candidate.
        const uint64_t ahead = load64(ip + 3);
        const uint64_t further = load64(ip + 11);
        const uint64_t mixLo = mixOf(ahead, further);
        const uint64_t mixHi = further ^ (further >> kHashFold);
        const uint64_t diff = ahead ^ load64(in + c + 3);
        // The position after a match's start is remembered: more matches
        // are found later, and a match costs less than the literals it
        // replaces.
        // (The loop is short of registers: what the short match does not need
        // is loaded or computed again where it is used.)
        table[hash3(load64(ip + 1))] = static_cast<uint16_t>(ip + 1 - in);
        uint64_t after;  // the bytes at the position after the match (the low three count)
        uint32_t afterHash;
        if (diff != 0) [[likely]] {
          // A match of 3 to 10 bytes, one copy: most of them. The bytes after
          // it and their table index are shifted out of words made before the
          // length was known, rather than loaded and hashed at the new
          // position: that takes a load and the hash off the chain that runs
          // from one match to the next.
          const unsigned shift = static_cast<unsigned>(__builtin_ctzll(diff)) & 56;
          const size_t len = 3 + (shift >> 3);
          after = shiftOut(ahead, further, shift);
          afterHash = static_cast<uint32_t>(shiftOut(mixLo, mixHi, shift) & kHashMask);
          if (ip != anchor && !w.literals(anchor, static_cast<size_t>(ip - anchor), outLimit, true))
            goto stored;
          w.copy(static_cast<size_t>(ip - in) - c, len);
          ip += len;
        } else {
          // At least 11 bytes: a run, a row of copies or one copy of 11-18.
          const uint64_t head = load64(ip);
          size_t len = 8 + matchLength(ip + 8, in + c + 8, end);
          if (len >= kMaxCopy && startsRun(ip, head)) [[unlikely]] {
            // Equal bytes become one run item, starting with those before it
            // that would be literals.
            while (ip > anchor && ip[-1] == static_cast<uint8_t>(head)) --ip;
            if (ip != anchor && !w.literals(anchor, static_cast<size_t>(ip - anchor), outLimit, true))
              goto stored;
            len = runLength(ip, head, std::min(static_cast<size_t>(end - ip), kMaxRun));
            w.run(len, static_cast<uint8_t>(head));
            ip += len;
          } else {
            if (ip != anchor && !w.literals(anchor, static_cast<size_t>(ip - anchor), outLimit, true))
              goto stored;
            const size_t offset = static_cast<size_t>(ip - in) - c;
            // A long match is a row of copies at the same offset: 18 bytes
            // each, the last one or two sharing what is left (at least 3 each).
            while (len > kMaxCopy + 2) {
              w.copy(offset, kMaxCopy);
              // As at the match start: one position per copy is remembered
              // (at least 20 bytes of the match follow, so the load stays inside).
              table[hash3(load64(ip + 1))] = static_cast<uint16_t>(ip + 1 - in);
              ip += kMaxCopy;
              len -= kMaxCopy;
              if (w.op > outLimit) goto stored;
            }
            if (len > kMaxCopy) {
              w.copy(offset, len - 3);
              ip += len - 3;
              len = 3;
            }
            w.copy(offset, len);
            ip += len;
          }
          anchor = ip;
          if (w.op > outLimit) goto stored;
          if (ip >= fastEnd) goto tail;
          after = load64(ip);
          afterHash = hash3(after);
        }
        anchor = ip;
        if (w.op > outLimit) goto stored;
        if (ip >= fastEnd) goto tail;
        // The position two bytes back is remembered too: it is a cheap
        // candidate for text repeated with a short shift.
        const size_t pos = static_cast<size_t>(ip - in);
        table[hash3(load64(ip - 2))] = static_cast<uint16_t>(pos - 2);
        table[hash3(load64(ip - 1))] = static_cast<uint16_t>(pos - 1);
        const uint32_t h = afterHash;
        c = table[h];
        table[h] = static_cast<uint16_t>(pos);
        // In text the position after a match mostly matches again; even so,
        // laying out the search as the fall-through measured faster.
        const bool again =
            (pos - c - 1 < kWindow) & (((load32(in + c) ^ static_cast<uint32_t>(after)) & 0xFFFFFF) == 0);
        if (!again) [[likely]]
          break;
      }
      next = ip + 1;
      if (next >= fastEnd) goto tail;
      nextHash = hash3(load64(next));
    }
  }
tail:
  if (!w.literals(anchor, static_cast<size_t>(ip - anchor), outLimit, false)) goto stored;
  // The last bytes one at a time, every read bounded by the block end.
  p = static_cast<size_t>(ip - in);
  while (p < n) {
    size_t run = 1;
    while (p + run < n && run < kMaxRun && in[p + run] == in[p]) ++run;
    if (run >= kMinRun) {
      w.run(run, in[p]);
      p += run;
    } else {
      size_t len = 0, c = 0;
      if (p + 3 <= n) {
        const uint32_t h = hash3(in[p] | (in[p + 1] << 8) | (static_cast<uint32_t>(in[p + 2]) << 16));
        c = table[h];
        table[h] = static_cast<uint16_t>(p);
        if (p - c - 1 < kWindow)
          while (len < kMaxCopy && p + len < n && in[p + len] == in[c + len]) ++len;
      }
      if (len >= 3) {
        w.copy(p - c, len);
        p += len;
      } else {
        if (!w.literals(in + p, 1, outLimit, false)) goto stored;
        ++p;
      }
    }
    if (w.op > outLimit) goto stored;
  }
  if (w.op > outLimit) goto stored;  // an empty block: the reserved control word alone is longer
  return w.finish(out);
stored:
  out[0] = kFlagStored;
  std::memcpy(out + 1, in, n);
  return n + 1;
}

namespace {

// Expands into `out`, which has room for `capacity` (at least 32768) bytes;
// bytes past 32768 are used as scratch by the fast copies only.
long expandBlock(const uint8_t* in, size_t m, uint8_t* out, size_t capacity) {
  if (m < 2) return 0;
  if (in[0] == kFlagStored) {
    if (m - 1 > kQdbBlockSize) return -1;
    std::memcpy(out, in + 1, m - 1);
    return static_cast<long>(m - 1);
  }
  if (m < 3) return 0;
  uint32_t ctrl = (static_cast<uint32_t>(in[1]) << 8) | in[2];
  int bits = 16;
  size_t ip = 3;
  size_t op = 0;
  while (ip < m) {
    if (bits == 0) {
      if (ip + 2 >= m) return -1;  // a control word needs at least one item after it
      ctrl = (static_cast<uint32_t>(in[ip]) << 8) | in[ip + 1];
      ip += 2;
      bits = 16;
    }
    if (bits == 16 && ip + 80 <= m && op + 16 * kMaxCopy + 24 <= std::min(capacity, kQdbBlockSize)) {
      // A whole group far from both ends: its 16 items read at most 64
      // bytes and write at most 16 * 18, so only the offsets need checking.
      // After a run the rest of the group is left to the careful loop.
      int left = 16;
      while (left > 0) {
        if ((ctrl & 0x8000) == 0) {
          size_t k = ctrl == 0 ? 16 : static_cast<size_t>(__builtin_clz(ctrl) - 16);
          k = std::min(k, static_cast<size_t>(left));
          std::memcpy(out + op, in + ip, 16);
          ip += k;
          op += k;
          ctrl = (ctrl << k) & 0xFFFF;
          left -= static_cast<int>(k);
          continue;
        }
        const uint32_t b0 = in[ip];
        const uint32_t b1 = in[ip + 1];
        if (b0 == 0 && (b1 >> 4) == 0) {
          // A run may write far past the group's budget: it is taken here,
          // with its own limit check, and the careful loop goes on.
          const size_t len = b1 * 256 + in[ip + 2] + kMinRun;
          if (op + len > kQdbBlockSize) return -1;
          std::memset(out + op, in[ip + 3], len);
          op += len;
          ip += 4;
          ctrl = (ctrl << 1) & 0xFFFF;
          --left;
          break;
        }
        const size_t offset = b0 * 16 + (b1 >> 4);
        const size_t len = (b1 & 15) + 3;
        if (offset > op) return -1;
        uint8_t* dst = out + op;
        const uint8_t* src = dst - offset;
        if (offset >= 8) {
          std::memcpy(dst, src, 8);
          std::memcpy(dst + 8, src + 8, 8);
          std::memcpy(dst + 16, src + 16, 8);
        } else {
          for (size_t i = 0; i < len; ++i) dst[i] = src[i];
        }
        op += len;
        ip += 2;
        ctrl = (ctrl << 1) & 0xFFFF;
        --left;
      }
      bits = left;
      continue;
    }
    if ((ctrl & 0x8000) == 0) {
      // A row of literals: as many as the control word has leading zero bits.
      size_t k = ctrl == 0 ? 16 : static_cast<size_t>(__builtin_clz(ctrl) - 16);
      k = std::min({k, static_cast<size_t>(bits), m - ip});
      if (op + k > kQdbBlockSize) return -1;
      if (ip + 16 <= m && op + 16 <= capacity) {
        std::memcpy(out + op, in + ip, 16);
      } else {
        std::memcpy(out + op, in + ip, k);
      }
      ip += k;
      op += k;
      ctrl = (ctrl << k) & 0xFFFF;
      bits -= static_cast<int>(k);
      continue;
    }
    if (ip + 2 > m) return -1;
    const uint32_t b0 = in[ip];
    const uint32_t b1 = in[ip + 1];
    if (b0 == 0 && (b1 >> 4) == 0) {
      if (ip + 4 > m) return -1;
      const size_t len = b1 * 256 + in[ip + 2] + kMinRun;
      if (op + len > kQdbBlockSize) return -1;
      std::memset(out + op, in[ip + 3], len);
      op += len;
      ip += 4;
    } else {
      const size_t offset = b0 * 16 + (b1 >> 4);
      const size_t len = (b1 & 15) + 3;
      if (offset > op || op + len > kQdbBlockSize) return -1;
      uint8_t* dst = out + op;
      const uint8_t* src = dst - offset;
      if (offset >= 8 && op + 24 <= capacity) {
        // 8 bytes at a time: with offset >= 8 each read lies in bytes
        // already written.
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        if (len > 16) std::memcpy(dst + 16, src + 16, 8);
      } else {
        for (size_t i = 0; i < len; ++i) dst[i] = src[i];  // overlapping: repeats the pattern
      }
      op += len;
      ip += 2;
    }
    ctrl = (ctrl << 1) & 0xFFFF;
    --bits;
  }
  return static_cast<long>(op);
}

}  // namespace

long ExpandBlock(const uint8_t* in, size_t m, uint8_t* out) { return expandBlock(in, m, out, kQdbBlockSize); }

size_t CompressStream(std::string_view src, std::string& target) {
  const size_t start = target.size();
  uint8_t block[compressBound(kQdbBlockSize)];
  const auto* in = reinterpret_cast<const uint8_t*>(src.data());
  for (size_t pos = 0; pos < src.size(); pos += kQdbBlockSize) {
    const size_t n = std::min(kQdbBlockSize, src.size() - pos);
    const size_t len = CompressBlock(in + pos, n, block);
    const size_t at = target.size();
    target.resize(at + 2 + len);
    target[at] = static_cast<char>(len & 255);
    target[at + 1] = static_cast<char>(len >> 8);
    std::memcpy(target.data() + at + 2, block, len);
  }
  return target.size() - start;
}

bool ExpandStream(const uint8_t* src, size_t n, std::string& target, size_t stopAfter) {
  const size_t start = target.size();
  // Scratch room past the block size lets the fast copies overrun safely.
  alignas(16) uint8_t block[kQdbBlockSize + 64];
  size_t pos = 0;
  while (pos < n) {
    if (target.size() - start >= stopAfter) return true;
    if (n - pos < 2) return false;
    const size_t len = src[pos] | (static_cast<size_t>(src[pos + 1]) << 8);
    pos += 2;
    if (len > n - pos) return false;
    const long got = expandBlock(src + pos, len, block, sizeof block);
    if (got < 0) return false;
    target.append(reinterpret_cast<const char*>(block), static_cast<size_t>(got));
    pos += len;
  }
  return true;
}

}  // namespace parlivo::store
