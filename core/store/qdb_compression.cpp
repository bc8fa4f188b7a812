#include "core/store/qdb_compression.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace parlivo::store {
namespace {

constexpr uint8_t kFlagCompressed = 0x40;
constexpr uint8_t kFlagStored = 0x80;
constexpr size_t kWindow = 4095;
constexpr size_t kMinRun = 16;
constexpr size_t kMaxRun = 4095;
constexpr size_t kMaxCopy = 18;
constexpr uint16_t kEmpty = 0xFFFF;

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline uint32_t hashAt(const uint8_t* in, size_t p, size_t n) {
  // Beyond the block end any byte value may be hashed: a candidate is only
  // taken after its bytes are compared within the block.
  const uint32_t b0 = in[p];
  const uint32_t b1 = p + 1 < n ? in[p + 1] : 0;
  const uint32_t b2 = p + 2 < n ? in[p + 2] : 0;
  const uint32_t h = ((((b0 << 4) ^ b1) << 4) ^ b2) * 40543u;
  return (h >> 4) & 0xFFF;
}

inline size_t runLength(const uint8_t* in, size_t p, size_t n) {
  const uint8_t c = in[p];
  const size_t limit = std::min(n - p, kMaxRun);
  // Fast rejection: a run worth an item needs the 2nd and the 16th byte equal.
  if (limit < kMinRun || in[p + 1] != c || in[p + kMinRun - 1] != c) return 1;
  size_t r = 1;
  while (r < limit && in[p + r] == c) ++r;
  return r;
}

// Bit set in a position's hash word when a run may start there (the 2nd and
// the 16th byte equal the first); the run test proper runs only then.
constexpr uint16_t kRunHint = 0x8000;

// hashes[p] for every p < n: the 12-bit table index of the three bytes at p,
// plus kRunHint. The hash depends on the input bytes only, so it is computed
// for all positions up front, 8 lanes at a time, which takes it off the
// encoder's chain of dependent loads. Bits 4..15 of the 32-bit product equal
// those of the low 16 bits, so a 16-bit multiply gives the same index.
void hashPositions(const uint8_t* in, size_t n, uint16_t* hashes) {
  size_t p = 0;
#ifdef __SSE2__
  const __m128i mul = _mm_set1_epi16(static_cast<short>(40543));
  const __m128i zero = _mm_setzero_si128();
  const __m128i hint = _mm_set1_epi16(static_cast<short>(kRunHint));
  auto lanes = [&](__m128i b0, __m128i b1, __m128i b2, __m128i run) {
    const __m128i x = _mm_xor_si128(b0, _mm_xor_si128(_mm_slli_epi16(b1, 4), b2));
    const __m128i h = _mm_srli_epi16(_mm_mullo_epi16(x, mul), 4);
    return _mm_or_si128(h, _mm_and_si128(run, hint));
  };
  // Each step reads bytes p .. p + 30.
  for (; p + 31 <= n; p += 16) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p + 2));
    const __m128i v15 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + p + kMinRun - 1));
    const __m128i run = _mm_and_si128(_mm_cmpeq_epi8(v0, v1), _mm_cmpeq_epi8(v0, v15));
    const __m128i lo = lanes(_mm_unpacklo_epi8(zero, v0), _mm_unpacklo_epi8(v1, zero), _mm_unpacklo_epi8(v2, zero),
                             _mm_unpacklo_epi8(run, run));
    const __m128i hi = lanes(_mm_unpackhi_epi8(zero, v0), _mm_unpackhi_epi8(v1, zero), _mm_unpackhi_epi8(v2, zero),
                             _mm_unpackhi_epi8(run, run));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hashes + p), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hashes + p + 8), hi);
  }
#endif
  for (; p < n; ++p) {
    const bool run = p + kMinRun <= n && in[p + 1] == in[p] && in[p + kMinRun - 1] == in[p];
    hashes[p] = static_cast<uint16_t>(hashAt(in, p, n) | (run ? kRunHint : 0));
  }
}

// Control word with a sentinel bit above the item bits: the sentinel reaches
// bit 16 after the 16th item.
constexpr uint32_t kCtrlStart = 1;
constexpr uint32_t kCtrlFull = 0x10000;

}  // namespace

size_t CompressBlock(const uint8_t* in, size_t n, uint8_t* out) {
  uint16_t table[4096];
  std::memset(table, 0xFF, sizeof table);
  assert(n <= kQdbBlockSize);
  uint16_t hashes[kQdbBlockSize];  // 64 KB of stack, like the caller's block buffers
  hashPositions(in, n, hashes);
  out[0] = kFlagCompressed;
  size_t ctrlPos = 1;
  size_t o = 3;
  size_t p = 0;
  uint32_t ctrl = kCtrlStart;
  // Below fastEnd every byte the steps look at (p + 23 at most) is inside the block.
  const size_t fastEnd = n >= 24 ? n - 23 : 0;
  // One item; true when it was a run (which may end anywhere).
  auto item = [&]() -> bool {
    const uint32_t hv = hashes[p];
    if (hv >= kRunHint) [[unlikely]] {
      const size_t run = runLength(in, p, n);
      if (run >= kMinRun) {
        out[o] = 0;
        out[o + 1] = static_cast<uint8_t>((run - kMinRun) >> 8);
        out[o + 2] = static_cast<uint8_t>((run - kMinRun) & 255);
        out[o + 3] = in[p];
        o += 4;
        ctrl = (ctrl << 1) | 1;
        p += run;
        return true;
      }
    }
    const uint32_t h = hv & 0xFFF;
    const size_t c = table[h];
    table[h] = static_cast<uint16_t>(p);
    const size_t offset = p - c;  // huge when the slot is empty (0xFFFF > p)
    const size_t from = offset <= kWindow ? c : p;  // never read at an empty slot's position
    const uint64_t head = load64(in + p);
    const uint64_t x = head ^ load64(in + from);
    if ((offset <= kWindow) & ((x & 0xFFFFFF) == 0)) {
      const uint64_t y = load64(in + p + 8) ^ load64(in + from + 8);
      uint64_t w = x == 0 ? y : x;
      size_t base = x == 0 ? 8 : 0;
      size_t len;
      if (w != 0) [[likely]] {
        len = base + static_cast<size_t>(__builtin_ctzll(w) >> 3);
      } else {
        const uint32_t z = load16(in + p + 16) ^ load16(in + from + 16);
        len = z == 0 ? 18 : 16 + static_cast<size_t>(__builtin_ctz(z) >> 3);
      }
      store16(out + o, static_cast<uint16_t>((offset >> 4) | ((((offset & 15) << 4) | (len - 3)) << 8)));
      o += 2;
      ctrl = (ctrl << 1) | 1;
      p += len;
    } else {
      out[o++] = static_cast<uint8_t>(head);
      ctrl <<= 1;
      ++p;
    }
    return false;
  };
  while (p < fastEnd && o <= n) {
    if (ctrl & kCtrlFull) {
      store16(out + ctrlPos, static_cast<uint16_t>(((ctrl >> 8) & 0xFF) | ((ctrl & 0xFF) << 8)));
      ctrlPos = o;
      o += 2;
      ctrl = kCtrlStart;
    }
    if (o + 64 <= n && p + 16 * kMaxCopy < fastEnd) {
      // The rest of the group cannot reach either limit unless a run comes.
      do {
        if (item()) break;
      } while (!(ctrl & kCtrlFull));
    } else {
      item();
    }
  }
  while (p < n && o <= n) {
    if (ctrl & kCtrlFull) {
      out[ctrlPos] = static_cast<uint8_t>(ctrl >> 8);
      out[ctrlPos + 1] = static_cast<uint8_t>(ctrl);
      ctrlPos = o;
      o += 2;
      ctrl = kCtrlStart;
    }
    const size_t run = (hashes[p] & kRunHint) ? runLength(in, p, n) : 1;
    if (run >= kMinRun) {
      out[o++] = 0;
      out[o++] = static_cast<uint8_t>((run - kMinRun) >> 8);
      out[o++] = static_cast<uint8_t>((run - kMinRun) & 255);
      out[o++] = in[p];
      ctrl = (ctrl << 1) | 1;
      p += run;
      continue;
    }
    const uint32_t h = hashes[p] & 0xFFF;
    const uint16_t c = table[h];
    table[h] = static_cast<uint16_t>(p);
    size_t len = 0;
    if (c != kEmpty && p - c <= kWindow) {
      const size_t limit = std::min(kMaxCopy, n - p);
      while (len < limit && in[p + len] == in[c + len]) ++len;
    }
    if (len >= 3) {
      const size_t offset = p - c;
      out[o++] = static_cast<uint8_t>(offset >> 4);
      out[o++] = static_cast<uint8_t>(((offset & 15) << 4) | (len - 3));
      ctrl = (ctrl << 1) | 1;
      p += len;
    } else {
      out[o++] = in[p];
      ctrl <<= 1;
      ++p;
    }
  }
  // Left-align the item bits of the last control word; the sentinel drops out.
  const int items = 31 - __builtin_clz(ctrl);
  ctrl = (ctrl << (16 - items)) & 0xFFFF;
  out[ctrlPos] = static_cast<uint8_t>(ctrl >> 8);
  out[ctrlPos + 1] = static_cast<uint8_t>(ctrl);
  if (o <= n) return o;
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
