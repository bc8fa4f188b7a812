#pragma once
// The sessions' MailStore over the data module: every mailbox a session
// opens is shared with the rest of the program through TDataMain's registry.
#include "core/mailops/session_host.h"

namespace parlivo::store {
class TDataMain;
}

namespace parlivo::mailops {

class DataMainStore : public MailStore {
 public:
  explicit DataMainStore(store::TDataMain& data) : m_data(data) {}
  store::TQDB* OpenMailbox(const std::string& path, const std::string& purpose) override;
  bool ReleaseMailbox(store::TQDB*& engine) override;
  bool AddMessage(store::TQDB& engine, const store::cPV3Message& msg, std::string& key) override;
  bool FetchMessage(store::TQDB& engine, const std::string& key, bool withLists,
                    store::cPV3Message& msg) override;
  bool discardMessage(store::TQDB& engine, const std::string& key) override;
  bool checkpointMailbox(store::TQDB& engine) override;
  std::string unsentMailboxPath() override;
  std::string sentItemsMailboxPath() override;

  store::TDataMain& data() { return m_data; }

 private:
  store::TDataMain& m_data;
};

// The file of a special mailbox: the mail folder + its caption + ".pvm".
std::string specialMailboxPath(int which);

}  // namespace parlivo::mailops
