#pragma once
// The registry of open mailboxes: one cRefData per mailbox file, in the
// order they were opened. The list owns its entries and each entry owns
// its engine; removing an entry frees the engine (whose destructor closes
// it and swallows a failure, so close it first to see one).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/store/qdb_engine.h"

namespace parlivo::store {

struct cRefData {
  std::string Path;     // the engine's file name; the lookup key, compared exactly
  std::string Purpose;  // the first opener, for diagnosis only
  int UseCount = 0;
  std::unique_ptr<TQDB> Engine;
  // The idle checkpoint has reported a failure of this mailbox and stays
  // quiet about it until one succeeds.
  bool IdleFailureReported = false;
  // The last release is writing the file back; the pump may run meanwhile,
  // and an opener must not share an engine that is about to go.
  bool Closing = false;
};

class cRefList {
 public:
  cRefList() = default;
  cRefList(const cRefList&) = delete;
  cRefList& operator=(const cRefList&) = delete;

  // Null when absent.
  cRefData* find(const std::string& path) const;
  cRefData* findEngine(const TQDB* engine) const;
  cRefData& add(std::unique_ptr<cRefData> entry);
  // Frees the entry and its engine; the entry must be in the list.
  void remove(const cRefData* entry);
  // Takes the entry and its engine out of the list without freeing them.
  std::unique_ptr<cRefData> take(const cRefData* entry);

  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  cRefData& at(size_t i) const { return *m_entries[i]; }

 private:
  std::vector<std::unique_ptr<cRefData>> m_entries;
};

}  // namespace parlivo::store
