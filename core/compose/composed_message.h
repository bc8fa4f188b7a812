#pragma once
// The composition window's storage side, without the window: the stored
// record built from what the user typed, and the binding of a window to
// the item that holds its message (so that every save after the first
// replaces the same item and a message is never stored twice).
//
// Failures of the mailbox operations are reported by the data module
// itself; these functions return false and leave the binding unchanged.
// GUI thread only (the data module is).
#include <string>
#include <vector>

#include "core/store/pv3_message.h"

namespace parlivo::store {
class TDataMain;
}

namespace parlivo::compose {

// What the window holds.
struct ComposeFields {
  std::string subject, to, cc, bcc;
  std::string accountName;
  std::vector<std::string> bodyLines;
  std::vector<std::string> attachments;
  std::string inReplyTo, references;  // a reply's or forward's thread fields
};

// The thread fields a stored record carries (as BuildStoredMessage wrote
// them), so that editing a saved reply keeps them.
void readThreadLines(const std::vector<std::string>& headerLines, std::string& inReplyTo,
                     std::string& references);

// A header value as it may be stored and sent: every CR and LF removed, so
// a pasted line break can never start a new header field on the wire.
std::string singleLineField(const std::string& value);

// BuildStoredMessage: the record of the fields, with From, From name,
// From address, Reply-To and the Organization line of the account's keys in
// PV35_Accounts.ini; read mark set, date now.
store::cPV3Message BuildStoredMessage(const ComposeFields& fields);

class TComposeBinding {
 public:
  TComposeBinding() = default;
  TComposeBinding(const TComposeBinding&) = delete;
  TComposeBinding& operator=(const TComposeBinding&) = delete;

  bool bound() const { return m_bound; }
  const std::string& mailbox() const { return m_mailbox; }
  const std::string& key() const { return m_key; }
  // "Continue Editing": the window edits this item from now on.
  void bind(const std::string& mailbox, const std::string& key);

  // SaveMessage steps 2 to 6: into targetPath when not bound yet (add, the
  // key kept), else in place of the bound item (replace, the list
  // refreshed). The mailbox is checkpointed before it is released, so true
  // means the message survives a crash.
  bool save(store::TDataMain& data, const std::string& targetPath, const store::cPV3Message& msg);

  // Moves the bound item into targetPath unless it is there already; the
  // binding follows the item, under the key the target gave it (a new one
  // when the target already used the old key). The target is checkpointed
  // before the item leaves its old mailbox. False, binding unchanged, when
  // the move failed; the item then stays where it was.
  bool moveInto(store::TDataMain& data, const std::string& targetPath);

 private:
  bool m_bound = false;
  std::string m_mailbox;
  std::string m_key;
};

}  // namespace parlivo::compose
