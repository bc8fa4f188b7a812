#pragma once
// Incoming rules: the process-wide ordered list (first rule highest), its
// file PV35_IncomingRules.ini, the lookup for a fetched message and the
// rules made from the main window. GUI thread only; nothing is cached
// between loads except the list itself.
//
// Changing operations save the whole list at once (atomically). A failed
// save is reported through shell::errorReporter() and returns false; the
// list in memory keeps the change and the old file stays.
#include <cstdint>
#include <string>
#include <vector>

#include "core/rules/rule_criteria.h"

namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::rules {

// ActionType of an incoming rule.
enum TIncomingAction : int {
  iaDeleteOffServer = 0,
  iaDownloadTo = 1,
  iaDownloadKeepOnServer = 2,
  iaIgnore = 3,
  iaPlaySound = 4,
  iaForward = 5
};

struct cIncomingRule {
  std::string Criteria;
  int32_t CriteriaType = ctIs;
  int32_t CriteriaField = cfAuthor;
  int32_t ActionType = iaDeleteOffServer;
  std::string DownloadDestination;  // relative to the mail folder (full only in FindIncomingRule's result)
  std::string SoundFile;            // full path
  std::string ForwardAddress;       // one address or several separated by ","

  bool operator==(const cIncomingRule&) const = default;
};

// The list as last loaded or changed.
const std::vector<cIncomingRule>& incomingRules();

// Replaces the list by the rules of the file (absent file: empty list).
// Missing or non-numeric keys take the defaults: Criteria empty,
// CriteriaType 0, CriteriaField 1, ActionType 1, the paths empty. The file
// is the process's, or the one given.
void LoadIncomingRules();
void LoadIncomingRules(const std::string& rulesFile);
bool SaveIncomingRules();
bool AddIncomingRule(const cIncomingRule& rule);
// Index 0-based; an index outside the list changes nothing and returns false.
bool UpdateIncomingRule(int index, const cIncomingRule& rule);
// The last rule takes the deleted rule's place.
bool DeleteIncomingRule(int index);
bool SwapIncomingRules(int a, int b);

std::string GetIncomingRuleDescription(const cIncomingRule& rule);

// The rule that applies to a fetched message, DownloadDestination made a
// full path. No rule holds: code 1 into the Inbox. A rule of code 1, 2 or 5
// whose mailbox file does not exist warns ("Invalid rule") and falls back
// to code 1 into the Inbox; an ActionType outside 0 to 5 shows a message
// and falls back the same way. Boxes go through rulePrompts().
cIncomingRule FindIncomingRule(const store::cPV3Message& msg);
cIncomingRule FindIncomingRule(const RuleSubject& msg);
// The same with the mailboxes of the given mail folder (ending in "/")
// rather than the process's.
cIncomingRule FindIncomingRule(const store::cPV3Message& msg, const std::string& mailFolder);
cIncomingRule FindIncomingRule(const RuleSubject& msg, const std::string& mailFolder);

// The full path of the Inbox mailbox file.
std::string inboxMailboxPath();

// Reloads the list from the file and appends rule (the main window's
// "create a rule" commands, after the editor's OK).
bool appendIncomingRule(const cIncomingRule& rule);

// "Block sender": reloads, appends a rule that deletes every message whose
// whole From text is fromText, and shows the "Rule created" box.
bool blockSender(const std::string& fromText);

}  // namespace parlivo::rules
