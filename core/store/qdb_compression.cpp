#include "core/store/qdb_compression.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace parlivo::store {
namespace {

constexpr uint8_t kFlagCompressed = 0x40;
constexpr uint8_t kFlagStored = 0x80;
constexpr size_t kWindow = 4095;
constexpr size_t kMinRun = 16;
constexpr size_t kMaxRun = 4095;
constexpr size_t kMaxCopy = 18;
constexpr uint16_t kEmpty = 0xFFFF;

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Length of the match between in+p and in+c, 3 to 18, given that the first
// three bytes are known to be equal and at least 24 bytes follow p.
inline size_t matchLengthFast(const uint8_t* in, size_t p, size_t c) {
  const uint64_t x = load64(in + p) ^ load64(in + c);
  if (x != 0) return static_cast<size_t>(__builtin_ctzll(x) >> 3);
  const uint64_t y = load64(in + p + 8) ^ load64(in + c + 8);
  if (y != 0) return 8 + static_cast<size_t>(__builtin_ctzll(y) >> 3);
  if (in[p + 16] != in[c + 16]) return 16;
  return in[p + 17] == in[c + 17] ? 18 : 17;
}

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

}  // namespace

size_t CompressBlock(const uint8_t* in, size_t n, uint8_t* out) {
  uint16_t table[4096];
  std::memset(table, 0xFF, sizeof table);
  out[0] = kFlagCompressed;
  size_t ctrlPos = 1;
  size_t o = 3;
  size_t p = 0;
  uint32_t ctrl = 0;
  int items = 0;
  while (p < n && o <= n) {
    if (items == 16) {
      out[ctrlPos] = static_cast<uint8_t>(ctrl >> 8);
      out[ctrlPos + 1] = static_cast<uint8_t>(ctrl);
      ctrlPos = o;
      o += 2;
      ctrl = 0;
      items = 0;
    }
    if (p + 24 <= n) {
      // Fast path: every byte the steps below look at is inside the block.
      const uint8_t c0 = in[p];
      if (in[p + 1] == c0 && in[p + kMinRun - 1] == c0) {
        const size_t run = runLength(in, p, n);
        if (run >= kMinRun) {
          out[o++] = 0;
          out[o++] = static_cast<uint8_t>((run - kMinRun) >> 8);
          out[o++] = static_cast<uint8_t>((run - kMinRun) & 255);
          out[o++] = c0;
          ctrl = (ctrl << 1) | 1;
          p += run;
          ++items;
          continue;
        }
      }
      const uint32_t h = (((((static_cast<uint32_t>(c0) << 4) ^ in[p + 1]) << 4) ^ in[p + 2]) * 40543u >> 4) & 0xFFF;
      const uint16_t c = table[h];
      table[h] = static_cast<uint16_t>(p);
      if (c != kEmpty && p - c <= kWindow && ((load32(in + p) ^ load32(in + c)) & 0xFFFFFF) == 0) {
        const size_t len = matchLengthFast(in, p, c);
        const size_t offset = p - c;
        out[o++] = static_cast<uint8_t>(offset >> 4);
        out[o++] = static_cast<uint8_t>(((offset & 15) << 4) | (len - 3));
        ctrl = (ctrl << 1) | 1;
        p += len;
      } else {
        out[o++] = c0;
        ctrl <<= 1;
        ++p;
      }
      ++items;
      continue;
    }
    const size_t run = runLength(in, p, n);
    if (run >= kMinRun) {
      out[o++] = 0;
      out[o++] = static_cast<uint8_t>((run - kMinRun) >> 8);
      out[o++] = static_cast<uint8_t>((run - kMinRun) & 255);
      out[o++] = in[p];
      ctrl = (ctrl << 1) | 1;
      p += run;
    } else {
      const uint32_t h = hashAt(in, p, n);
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
    ++items;
  }
  ctrl <<= (16 - items);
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
