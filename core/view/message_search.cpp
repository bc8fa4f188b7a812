#include "core/view/message_search.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/store/qdb_engine.h"

namespace parlivo::view {

namespace {

// Branch-free, so the compiler vectorises it: bodies are folded at memory speed.
void foldInPlace(char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    p[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
  }
}

bool containsExact(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return true;
  if (pattern.size() > text.size()) return false;
  // memchr on the first byte, then memcmp: a tight loop the C library
  // vectorises, which keeps a body search close to grep's speed.
  const char first = pattern[0];
  const char* p = text.data();
  const char* const end = text.data() + text.size() - pattern.size() + 1;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(end - p)));
    if (!p) return false;
    if (std::memcmp(p + 1, pattern.data() + 1, pattern.size() - 1) == 0) return true;
    ++p;
  }
  return false;
}

inline unsigned char foldByte(unsigned char c) {
  return static_cast<unsigned char>(c + (static_cast<unsigned>(c - 'A') < 26u ? 32 : 0));
}

// Whether the folded pattern occurs in text, folding text as it is read:
// no copy of the text. Sixteen candidate positions at a time are kept
// only when both the first and the last byte of the pattern fit there.
bool containsFolded(std::string_view pattern, std::string_view text) {
  const size_t m = pattern.size(), n = text.size();
  if (m == 0) return true;
  if (m > n) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  const auto sameFrom = [&](size_t at, size_t k) {
    for (; k < m; ++k)
      if (foldByte(t[at + k]) != p[k]) return false;
    return true;
  };
  size_t i = 0;
#if defined(__SSE2__)
  // A folded letter also matches its capital.
  const auto upper = [](unsigned char c) {
    return static_cast<unsigned>(c - 'a') < 26u ? static_cast<unsigned char>(c - 32) : c;
  };
  const __m128i f1 = _mm_set1_epi8(static_cast<char>(p[0])),
                f2 = _mm_set1_epi8(static_cast<char>(upper(p[0])));
  const __m128i l1 = _mm_set1_epi8(static_cast<char>(p[m - 1])),
                l2 = _mm_set1_epi8(static_cast<char>(upper(p[m - 1])));
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
    const __m128i fa = _mm_or_si128(_mm_cmpeq_epi8(a, f1), _mm_cmpeq_epi8(a, f2));
    const __m128i lb = _mm_or_si128(_mm_cmpeq_epi8(b, l1), _mm_cmpeq_epi8(b, l2));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(fa, lb)));
    while (mask != 0) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (sameFrom(at, 1)) return true;
      mask &= mask - 1;
    }
  }
#endif
  for (; i + m <= n; ++i)
    if (sameFrom(i, 0)) return true;
  return false;
}

// Every line of text ends with CR LF and no CR or LF stands alone: then the
// stored lines are exactly the lines a reader splits off.
bool onlyCrLfLineEnds(std::string_view text) {
  // Every LF has a CR before it exactly when the CR LF pairs are as many as
  // the LFs, and every CR an LF after it when they are as many as the CRs.
  // One branch-free pass that the compiler vectorises.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t cr = 0, lf = 0, pairs = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    cr += s[i] == '\r';
    lf += s[i] == '\n';
    pairs += (s[i] == '\r') & (s[i + 1] == '\n');
  }
  if (n > 0) {
    cr += s[n - 1] == '\r';
    lf += s[n - 1] == '\n';
  }
  return pairs == lf && pairs == cr;
}

}  // namespace

bool storedBodyText(std::string_view item, std::string_view& body) {
  if (item.size() < 4) return false;
  int32_t headLen = 0;
  std::memcpy(&headLen, item.data(), 4);  // little-endian, as the record is
  if (headLen < 0 || static_cast<uint64_t>(headLen) + 12 > item.size()) return false;
  const std::string_view lists = item.substr(static_cast<size_t>(headLen) + 12);
  const size_t firstEnd = lists.find("\r\n");
  if (firstEnd == std::string_view::npos || firstEnd == 0) return false;
  if (!onlyCrLfLineEnds(lists)) return false;
  // A line equal to the boundary is "\n" B "\r\n" counting the end of the
  // line before it; the writer guarantees B occurs nowhere else.
  std::string marker;
  marker.reserve(firstEnd + 3);
  marker += '\n';
  marker.append(lists.substr(0, firstEnd));
  marker += "\r\n";
  size_t at = firstEnd + 1;  // the '\n' of the first boundary line
  size_t bodyStart = 0;
  for (int list = 0; list < 2; ++list) {
    at = lists.find(marker, at);
    if (at == std::string_view::npos) return false;
    at += marker.size() - 1;
  }
  bodyStart = at + 1;
  const size_t close = lists.find(marker, at);
  if (close == std::string_view::npos) return false;  // no closing boundary: leave it to the reader
  body = close < bodyStart ? std::string_view() : lists.substr(bodyStart, close - 1 - bodyStart);
  return true;
}

bool storedBodyLines(std::string_view item, std::string_view& body) {
  const size_t need = store::messageItemHeadSize(item);
  if (need == 0 || item.size() < need) return false;
  const std::string_view lists = item.substr(need);
  const size_t n = lists.size();
  const auto isEnd = [&](size_t i) { return lists[i] == '\r' || lists[i] == '\n'; };
  // Past the line ending at i (CR LF, CR or LF).
  const auto pastEnding = [&](size_t i) {
    if (i >= n) return n;
    return i + 1 + static_cast<size_t>(lists[i] == '\r' && i + 1 < n && lists[i + 1] == '\n');
  };
  const size_t firstEnd = lists.find_first_of("\r\n");
  if (firstEnd == 0) return false;  // an empty boundary: every empty line would be one
  if (firstEnd == std::string_view::npos) {
    body = {};
    return true;
  }
  const std::string_view boundary = lists.substr(0, firstEnd);
  // The start of the next line equal to the boundary from `from` (a line
  // start) on, or n: an occurrence counts only as a whole line.
  const auto nextBoundary = [&](size_t from) {
    while (from < n) {
      const size_t at = lists.find(boundary, from);
      if (at == std::string_view::npos) return n;
      const size_t after = at + boundary.size();
      if (isEnd(at - 1) && (after == n || isEnd(after))) return at;
      from = at + 1;
    }
    return n;
  };
  size_t pos = pastEnding(firstEnd);
  for (int list = 0; list < 2; ++list) {
    const size_t at = nextBoundary(pos);
    if (at == n) {
      body = {};  // the text ends before the body list begins
      return true;
    }
    pos = pastEnding(at + boundary.size());
  }
  body = lists.substr(pos, nextBoundary(pos) - pos);
  return true;
}

bool searchTextMatches(std::string_view pattern, std::string_view text, bool caseSensitive) {
  if (caseSensitive) return containsExact(pattern, text);
  std::string p(pattern);
  foldInPlace(p.data(), p.size());
  return containsFolded(p, text);
}

cMessageMatcher::cMessageMatcher(cSearchCriteria criteria) : m_criteria(std::move(criteria)) {
  m_pattern = m_criteria.Text;
  if (!m_criteria.caseSensitive) foldInPlace(m_pattern.data(), m_pattern.size());
}

bool cMessageMatcher::matches(std::string_view text) {
  return m_criteria.caseSensitive ? containsExact(m_pattern, text) : containsFolded(m_pattern, text);
}

int cMessageMatcher::countMatches(const store::cPV3Message& msg, std::string_view storedBody) {
  int n = 0;
  if (m_criteria.Subject && matches(msg.Subject)) ++n;
  if (m_criteria.Author && matches(msg.From)) ++n;
  if (m_criteria.Body && matches(storedBody)) ++n;
  return n;
}

int cMessageMatcher::countMatches(const store::cPV3Message& msg) {
  int n = 0;
  if (m_criteria.Subject && matches(msg.Subject)) ++n;
  if (m_criteria.Author && matches(msg.From)) ++n;
  if (m_criteria.Body) {
    m_buffer.clear();
    for (size_t i = 0; i < msg.BodyLines.size(); ++i) {
      if (i) m_buffer += "\r\n";
      m_buffer += msg.BodyLines[i];
    }
    if (matches(m_buffer)) ++n;
  }
  return n;
}

int searchMailboxRecords(store::TQDB& db, cMessageMatcher& matcher, const SearchHit& onHit, const Pump& pump,
                         const std::atomic<bool>* stop) {
  std::vector<std::string> keys;
  db.GetKeys(keys);
  const bool withLists = matcher.criteria().Body;
  // A text on one line is found in the stored body bytes whatever their
  // line ends; one that spans lines needs the lines joined by CR LF.
  const bool oneLine = matcher.criteria().Text.find_first_of("\r\n") == std::string::npos;
  store::cPV3Message msg;
  std::string scratch;
  int read = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (stop && stop->load()) break;
    if ((i & 63) == 63) runPump(pump);
    bool ok = false;
    int n = 0;
    try {
      db.setItemIndex(static_cast<int>(i));
      if (withLists) {
        // The body is searched where it lies in the stored bytes (the
        // mapped file for a plain item), without splitting it into lines
        // and joining them again; a record whose body cannot be found that
        // way takes the reader's.
        const std::string_view item = db.getView(scratch);
        std::string_view body;
        if (oneLine ? storedBodyLines(item, body) : storedBodyText(item, body)) {
          ok = store::ReadMessageItem(item.substr(0, store::messageItemHeadSize(item)), false, msg);
          if (ok) n = matcher.countMatches(msg, body);
        } else {
          ok = store::ReadMessageItem(item, true, msg);
          if (ok) n = matcher.countMatches(msg);
        }
      } else {
        ok = store::ReadMessageItem(db, false, msg);
        if (ok) n = matcher.countMatches(msg);
      }
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) continue;
    ++read;
    if (n > 0 && onHit) onHit(msg, keys[i], n);
  }
  return read;
}

}  // namespace parlivo::view
