/*
 * Searches the owned entries linearly for each lookup; because every entry sits behind its own
 * pointer, growing the vector leaves entry addresses unchanged.
 */
#include "core/store/cref_list.h"

#include <algorithm>

namespace parlivo::store {

cRefData* cRefList::find(const std::string& path) const {
  for (const auto& e : m_entries)
    if (e->Path == path) return e.get();
  return nullptr;
}

cRefData* cRefList::findEngine(const TQDB* engine) const {
  for (const auto& e : m_entries)
    if (e->Engine.get() == engine) return e.get();
  return nullptr;
}

cRefData& cRefList::add(std::unique_ptr<cRefData> entry) {
  m_entries.push_back(std::move(entry));
  return *m_entries.back();
}

std::unique_ptr<cRefData> cRefList::take(const cRefData* entry) {
  auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.get() == entry; });
  if (it == m_entries.end()) return nullptr;
  // Moved out before the erase, so the vector drops only an empty pointer; remove() ignores the
  // result, which frees entry and engine.
  std::unique_ptr<cRefData> out = std::move(*it);
  m_entries.erase(it);
  return out;
}

void cRefList::remove(const cRefData* entry) { take(entry); }

}  // namespace parlivo::store
