#include "core/view/message_search.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "core/store/qdb_engine.h"

namespace parlivo::view {

namespace {

void foldInPlace(char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + ('a' - 'A'));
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

}  // namespace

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
  m_buffer.assign(text);
  foldInPlace(m_buffer.data(), m_buffer.size());
  return containsExact(m_pattern, m_buffer);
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
  int read = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (stop && stop->load()) break;
    if ((i & 63) == 63) runPump(pump);
    bool ok = false;
    try {
      db.SetItemIndex(static_cast<int>(i));
      ok = store::ReadMessageItem(db, withLists, msg);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) continue;
    ++read;
    const int n = matcher.CountMatches(msg);
    if (n > 0 && onHit) onHit(msg, keys[i], n);
  }
  return read;
}

}  // namespace parlivo::view
