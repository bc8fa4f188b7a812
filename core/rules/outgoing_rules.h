#pragma once
// Outgoing rules: where a message is filed after the SMTP server accepted
// it. The list, its file PV35_OutgoingRules.ini and the operations mirror
// the incoming rules (incoming_rules.h), with the same saving and failure
// behaviour. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/rules/rule_criteria.h"
#include "core/shell/error_reporter.h"

namespace parlivo::store {
class cPV3Message;
class TDataMain;
}  // namespace parlivo::store

namespace parlivo::rules {

class MessageFiler;

// ActionType of an outgoing rule.
enum TOutgoingAction : int { oaMoveTo = 0, oaCopyTo = 1, oaSentItems = 2, oaPlaySound = 3 };

struct cOutgoingRule {
  std::string Criteria;
  int32_t CriteriaType = ctIs;
  int32_t CriteriaField = cfAuthor;
  int32_t ActionType = oaMoveTo;
  std::string MoveDestination;  // relative to the mail folder (full only in FindOutgoingRule's result)
  std::string SoundFile;        // full path

  bool operator==(const cOutgoingRule&) const = default;
};

const std::vector<cOutgoingRule>& outgoingRules();

// Missing or non-numeric keys: Criteria empty, CriteriaType 0,
// CriteriaField 1, ActionType 0, the paths empty. The file is the
// process's, or the one given.
void LoadOutgoingRules();
void LoadOutgoingRules(const std::string& rulesFile);
bool SaveOutgoingRules();
bool AddOutgoingRule(const cOutgoingRule& rule);
bool UpdateOutgoingRule(int index, const cOutgoingRule& rule);
bool DeleteOutgoingRule(int index);
bool SwapOutgoingRules(int a, int b);

std::string GetOutgoingRuleDescription(const cOutgoingRule& rule);

// The rule for a sent message, MoveDestination made a full path. No rule
// holds: code 2 (Sent Items). A rule of code 0 or 1 whose mailbox file does
// not exist warns ("Invalid rule") and becomes code 2.
cOutgoingRule FindOutgoingRule(const store::cPV3Message& msg);
cOutgoingRule FindOutgoingRule(const RuleSubject& msg);
// The same, against the mail folder given instead of the process's.
cOutgoingRule FindOutgoingRule(const RuleSubject& msg, const std::string& mailFolder);

std::string sentItemsMailboxPath();
std::string sentItemsMailboxPath(const std::string& mailFolder);

// Files a sent message (sourcePath: the mailbox it was sent from, key: its
// key there) as its rule says. The message always leaves sourcePath, so
// that it is not queued again by the next send:
//   0 moves it into the rule's mailbox;
//   1 copies it into the rule's mailbox and moves it into Sent Items;
//   2 and any code outside 0 to 3 move it into Sent Items;
//   3 moves it into Sent Items and plays the rule's sound.
// Filing failures are reported by the filer; an exception is reported as
// "'<text>' has occured while calling ProcessMessagesAfterSend". Returns
// whether every filing step succeeded. The mailboxes are those of the
// process's mail folder, the exception goes to the process's reporter;
// the overloads with mailFolder and errors use those instead.
bool ProcessMessagesAfterSend(const store::cPV3Message& msg, const std::string& sourcePath,
                              const std::string& key, MessageFiler& filer);
bool ProcessMessagesAfterSend(const RuleSubject& msg, const std::string& sourcePath, const std::string& key,
                              MessageFiler& filer);
bool ProcessMessagesAfterSend(const store::cPV3Message& msg, const std::string& sourcePath,
                              const std::string& key, MessageFiler& filer, const std::string& mailFolder,
                              ErrorReporter& errors);
bool ProcessMessagesAfterSend(const RuleSubject& msg, const std::string& sourcePath, const std::string& key,
                              MessageFiler& filer, const std::string& mailFolder, ErrorReporter& errors);

// The same, filing through the data module's MoveSingleMessage.
bool ProcessMessagesAfterSend(const store::cPV3Message& msg, const std::string& sourcePath,
                              const std::string& key, store::TDataMain& data);

// Reloads the list and appends rule (the main window's command).
bool appendOutgoingRule(const cOutgoingRule& rule);

}  // namespace parlivo::rules
