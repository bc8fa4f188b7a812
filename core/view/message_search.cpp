#include "core/view/message_search.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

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

bool StoredBodyText(std::string_view item, std::string_view& body) {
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

bool SearchTextMatches(std::string_view pattern, std::string_view text, bool caseSensitive) {
  if (caseSensitive) return containsExact(pattern, text);
  std::string p(pattern), t(text);
  foldInPlace(p.data(), p.size());
  foldInPlace(t.data(), t.size());
  return containsExact(p, t);
}

cMessageMatcher::cMessageMatcher(cSearchCriteria criteria) : m_criteria(std::move(criteria)) {
  m_pattern = m_criteria.Text;
  if (!m_criteria.CaseSensitive) foldInPlace(m_pattern.data(), m_pattern.size());
}

bool cMessageMatcher::matches(std::string_view text) {
  if (m_criteria.CaseSensitive) return containsExact(m_pattern, text);
  m_buffer.resize(text.size());
  // Copy and fold in one pass.
  const char* in = text.data();
  char* out = m_buffer.data();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = in[i];
    out[i] = static_cast<char>(c + ((c >= 'A' && c <= 'Z') ? ('a' - 'A') : 0));
  }
  return containsExact(m_pattern, m_buffer);
}

int cMessageMatcher::CountMatches(const store::cPV3Message& msg, std::string_view storedBody) {
  int n = 0;
  if (m_criteria.Subject && matches(msg.Subject)) ++n;
  if (m_criteria.Author && matches(msg.From)) ++n;
  if (m_criteria.Body && matches(storedBody)) ++n;
  return n;
}

int cMessageMatcher::CountMatchesInPlace(const store::cPV3Message& msg, char* storedBody, size_t size) {
  int n = 0;
  if (m_criteria.Subject && matches(msg.Subject)) ++n;
  if (m_criteria.Author && matches(msg.From)) ++n;
  if (m_criteria.Body) {
    // Folding where the text lies saves copying every body once more.
    if (!m_criteria.CaseSensitive) foldInPlace(storedBody, size);
    if (containsExact(m_pattern, std::string_view(storedBody, size))) ++n;
  }
  return n;
}

int cMessageMatcher::CountMatches(const store::cPV3Message& msg) {
  int n = 0;
  if (m_criteria.Subject && matches(msg.Subject)) ++n;
  if (m_criteria.Author && matches(msg.From)) ++n;
  if (m_criteria.Body) {
    m_buffer.clear();
    for (size_t i = 0; i < msg.BodyLines.size(); ++i) {
      if (i) m_buffer += "\r\n";
      m_buffer += msg.BodyLines[i];
    }
    if (!m_criteria.CaseSensitive) foldInPlace(m_buffer.data(), m_buffer.size());
    if (containsExact(m_pattern, m_buffer)) ++n;
  }
  return n;
}

int SearchMailboxRecords(store::TQDB& db, cMessageMatcher& matcher, const SearchHit& onHit, const Pump& pump,
                         const std::atomic<bool>* stop) {
  std::vector<std::string> keys;
  db.GetKeys(keys);
  const bool withLists = matcher.criteria().Body;
  store::cPV3Message msg;
  std::string item;
  int read = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (stop && stop->load()) break;
    if ((i & 63) == 63) runPump(pump);
    bool ok = false;
    int n = 0;
    try {
      db.SetItemIndex(static_cast<int>(i));
      if (withLists) {
        // The body is searched where it lies in the stored bytes, without
        // splitting it into lines and joining them again; a record whose
        // layout is not the writer's plain one takes the reader's way.
        db.Get(item);
        std::string_view body;
        if (StoredBodyText(item, body)) {
          ok = store::ReadMessageItem(std::string_view(item).substr(0, store::MessageItemHeadSize(item)), false, msg);
          if (ok) n = matcher.CountMatchesInPlace(msg, item.data() + (body.data() - item.data()), body.size());
        } else {
          ok = store::ReadMessageItem(item, true, msg);
          if (ok) n = matcher.CountMatches(msg);
        }
      } else {
        ok = store::ReadMessageItem(db, false, msg);
        if (ok) n = matcher.CountMatches(msg);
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
