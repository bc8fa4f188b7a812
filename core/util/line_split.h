#pragma once
// The one line splitter: a line ends at CR LF, CR or LF, and a last line
// without an ending counts when it is not empty. The record readers, the
// message list and the transport's line lists (attachments as sent) use it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace parlivo::util {

// Calls fn(line) for each line of text; fn returns false to stop (the call
// for a last line without an ending is not asked). Sixteen bytes are tested
// at a time and the line ends of 64 bytes are taken from one bit mask, in
// which the LF of each CR LF is already cleared, so a block is looked at
// once however many lines it holds. `readable` (at least text.size()) is
// how many bytes from text.data() on may be read: a short text inside a
// longer buffer then needs no byte-by-byte loop.
template <typename Fn>
void forEachLine(std::string_view text, Fn&& fn, size_t readable = 0) {
  const char* const base = text.data();
  const size_t n = text.size();
  if (readable < n) readable = n;
  size_t start = 0;
  size_t i = 0;
  // Ends the line at e (a CR or an LF) and starts the next one after the
  // ending, past the LF of a CR LF.
  const auto endAt = [&](size_t e) {
    const bool more = fn(std::string_view(base + start, e - start));
    start = e + 1 + static_cast<size_t>(base[e] == '\r' && e + 1 < n && base[e + 1] == '\n');
    return more;
  };
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t crBefore = 0;  // the byte before this block is a CR
  for (; i < n && i + 64 <= readable; i += 64) {
    uint64_t crs = 0, lfs = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + 16 * k));
      crs |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr))))
             << (16 * k);
      lfs |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))))
             << (16 * k);
    }
    // The LF of a CR LF ends nothing; nothing past the text counts.
    uint64_t ends = crs | (lfs & ~((crs << 1) | crBefore));
    crBefore = crs >> 63;
    if (n - i < 64) ends &= (uint64_t{1} << (n - i)) - 1;
    while (ends != 0) {
      const size_t e = i + static_cast<size_t>(__builtin_ctzll(ends));
      ends &= ends - 1;
      if (!endAt(e)) return;
    }
  }
#endif
  // An LF that a CR before it already ended lies before start.
  for (; i < n; ++i)
    if ((base[i] == '\r' || base[i] == '\n') && i >= start)
      if (!endAt(i)) return;
  if (start < n) fn(text.substr(start));
}

}  // namespace parlivo::util
