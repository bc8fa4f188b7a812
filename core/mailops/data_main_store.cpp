/*
 * Passes the mail sessions' storage calls on to TDataMain and works out the paths of the special
 * mailboxes. A session opens a mailbox to get an engine, hands that engine to the add, fetch,
 * discard and checkpoint calls, and releases it at the end.
 */
#include "core/mailops/data_main_store.h"

#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/folder_tree.h"

namespace parlivo::mailops {

std::string specialMailboxPath(int which) {
  return store::TDataMain::registryPath(
      shell::paths().MailFolder + store::specialMailboxCaption(static_cast<store::SpecialMailbox>(which)) +
      store::kMailboxExtension);
}

// TDataMain reports success by bool and hands the engine out by reference; here both fold into the
// pointer, so nullptr means the mailbox did not open.
store::TQDB* DataMainStore::OpenMailbox(const std::string& path, const std::string& purpose) {
  store::TQDB* engine = nullptr;
  if (!m_data.OpenMailbox(path, purpose, engine)) return nullptr;
  return engine;
}

bool DataMainStore::ReleaseMailbox(store::TQDB*& engine) { return m_data.ReleaseMailbox(engine, false); }

bool DataMainStore::AddMessage(store::TQDB& engine, const store::cPV3Message& msg, std::string& key) {
  return m_data.AddMessage(engine, msg, "", &key);
}

bool DataMainStore::FetchMessage(store::TQDB& engine, const std::string& key, bool withLists,
                                 store::cPV3Message& msg) {
  return m_data.FetchMessage(engine, key, -1, withLists, msg);
}

bool DataMainStore::discardMessage(store::TQDB& engine, const std::string& key) {
  return m_data.discardAddedMessage(engine, key);
}

bool DataMainStore::checkpointMailbox(store::TQDB& engine) { return m_data.checkpointMailbox(engine); }

std::string DataMainStore::unsentMailboxPath() {
  return specialMailboxPath(static_cast<int>(store::SpecialMailbox::Unsent));
}

std::string DataMainStore::sentItemsMailboxPath() {
  return specialMailboxPath(static_cast<int>(store::SpecialMailbox::SentItems));
}

}  // namespace parlivo::mailops
