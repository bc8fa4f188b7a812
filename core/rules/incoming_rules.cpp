/*
 * Keeps the rules for received messages in one process-wide vector and picks the first that
 * matches a message. Loading replaces the vector, the edit functions change it and then write all
 * of it back, and FindIncomingRule only reads it, so a load must come before a lookup can find a
 * stored rule. The lookup overloads all end in the one taking a RuleSubject and a mail folder,
 * which also turns a rule it cannot apply into a download to the Inbox.
 */
#include "core/rules/incoming_rules.h"

#include <filesystem>
#include <utility>

#include "core/rules/rule_file.h"
#include "core/rules/rule_keys.h"
#include "core/rules/rule_prompts.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::rules {

namespace {

std::vector<cIncomingRule> g_rules;

}  // namespace

const std::vector<cIncomingRule>& incomingRules() { return g_rules; }

void LoadIncomingRules() { LoadIncomingRules(shell::paths().IncomingRulesFile); }

// The rules are collected in a local vector and moved into g_rules at the end, so an exception
// while reading leaves the old list in place.
void LoadIncomingRules(const std::string& rulesFile) {
  settings::TIniFile ini(rulesFile);
  std::vector<cIncomingRule> rules;
  for (const auto& s : ruleSections(ini)) {
    cIncomingRule r;
    r.Criteria = ini.readString(s, keys::kCriteria, "");
    r.CriteriaType = readRuleCode(ini, s, keys::kCriteriaType, ctIs);
    r.CriteriaField = readRuleCode(ini, s, keys::kCriteriaField, cfSubject);
    // The fallbacks here differ from the member defaults of cIncomingRule: a section without a
    // usable ActionType downloads the message, whereas the struct's own default would delete it
    // from the server.
    r.ActionType = readRuleCode(ini, s, keys::kActionType, iaDownloadTo);
    r.DownloadDestination = ini.readString(s, keys::kDownloadDestination, "");
    r.ForwardAddress = ini.readString(s, keys::kForwardAddress, "");
    r.SoundFile = ini.readString(s, keys::kSoundFile, "");
    rules.push_back(std::move(r));
  }
  g_rules = std::move(rules);
}

// Writes to the process's rules file even when the list was loaded from another path. With no
// rules left, writeRuleFile removes the file.
bool SaveIncomingRules() {
  std::vector<RuleKeyValues> out;
  out.reserve(g_rules.size());
  for (const auto& r : g_rules) {
    out.push_back({{keys::kCriteria, r.Criteria},
                   {keys::kCriteriaType, std::to_string(r.CriteriaType)},
                   {keys::kCriteriaField, std::to_string(r.CriteriaField)},
                   {keys::kActionType, std::to_string(r.ActionType)},
                   {keys::kDownloadDestination, r.DownloadDestination},
                   {keys::kForwardAddress, r.ForwardAddress},
                   {keys::kSoundFile, r.SoundFile}});
  }
  std::string error;
  if (writeRuleFile(shell::paths().IncomingRulesFile, out, &error)) return true;
  shell::errorReporter().ShowError(shell::errorWhile(error, "saving the incoming rules."));
  return false;
}

bool AddIncomingRule(const cIncomingRule& rule) {
  g_rules.push_back(rule);
  return SaveIncomingRules();
}

bool UpdateIncomingRule(int index, const cIncomingRule& rule) {
  // The && stops at a bad index, so the file is written only after the list has changed; delete
  // and swap work the same way.
  return replaceRuleAt(g_rules, index, rule) && SaveIncomingRules();
}

// Position is priority, so a deletion can reorder matches: removing index 0 from A, B, C leaves C,
// B, and C is now tried first.
bool DeleteIncomingRule(int index) { return deleteRuleAt(g_rules, index) && SaveIncomingRules(); }

bool SwapIncomingRules(int a, int b) { return swapRulesAt(g_rules, a, b) && SaveIncomingRules(); }

// Builds a sentence such as "If the SUBJECT contains invoice then Ignore message". The criteria is
// put in as it stands, without quotes; an unknown action code leaves nothing after "then".
std::string GetIncomingRuleDescription(const cIncomingRule& rule) {
  std::string action;
  switch (rule.ActionType) {
    case iaDeleteOffServer:
      action = "Delete from server and don't download";
      break;
    case iaDownloadTo:
      action = "Download to folder " + quotedText(mailboxNameOf(rule.DownloadDestination));
      break;
    case iaDownloadKeepOnServer:
      action = "Download but do not delete from server";
      break;
    case iaIgnore:
      action = "Ignore message";
      break;
    case iaPlaySound:
      action = "Play the sound " + quotedText(fileNameOf(rule.SoundFile));
      break;
    case iaForward:
      action = "Forward to address " + quotedText(rule.ForwardAddress);
      break;
    default:
      break;
  }
  return "If the " + criteriaFieldWord(rule.CriteriaField, "ACCOUNT ON WHICH IT WAS RECEIVED") + " " +
         criteriaTypeWord(rule.CriteriaType) + " " + rule.Criteria + " then " + action;
}

std::string inboxMailboxPath() { return shell::paths().MailFolder + kInboxFile; }

cIncomingRule FindIncomingRule(const store::cPV3Message& msg) { return FindIncomingRule(ruleSubjectOf(msg)); }

cIncomingRule FindIncomingRule(const RuleSubject& msg) {
  return FindIncomingRule(msg, shell::paths().MailFolder);
}

cIncomingRule FindIncomingRule(const store::cPV3Message& msg, const std::string& mailFolder) {
  return FindIncomingRule(ruleSubjectOf(msg), mailFolder);
}

cIncomingRule FindIncomingRule(const RuleSubject& msg, const std::string& mailFolder) {
  const std::string inbox = mailFolder + kInboxFile;
  cIncomingRule result;
  // This is the answer when no rule matches. It must be set explicitly, because a
  // default-constructed cIncomingRule has the action that deletes from the server.
  result.ActionType = iaDownloadTo;
  result.DownloadDestination = inbox;
  bool matched = false;
  for (const auto& r : g_rules) {
    if (!MatchRuleCriteria(r.CriteriaType, r.Criteria, msg.fieldText(r.CriteriaField))) continue;
    result = r;
    // Only the copy gets the full path; the entry in g_rules stays relative, which is the form
    // that is saved.
    result.DownloadDestination = fullMailboxPath(r.DownloadDestination, mailFolder);
    matched = true;
    break;
  }
  if (!matched) return result;  // the Inbox is created when first opened
  // Replaces just the action and the destination. A forward rule that falls back keeps its
  // ForwardAddress but is now a plain download.
  auto fallBack = [&] {
    result.ActionType = iaDownloadTo;
    result.DownloadDestination = inbox;
  };
  const int a = result.ActionType;
  // Delete, ignore and play sound skip this test, so they may have an empty destination. For the
  // three tested actions an empty destination expands to the mail folder itself, which is not a
  // regular file, and therefore falls back.
  if ((a == iaDownloadTo || a == iaDownloadKeepOnServer || a == iaForward) &&
      !mailboxFileExists(result.DownloadDestination)) {
    rulePrompts().warningBox("Invalid rule",
                             "A rule corresponding to a received message points to an invalid folder:\r\n" +
                                 result.DownloadDestination +
                                 "\r\nPlease review the rule from (menu) Configure -> incoming rules");
    fallBack();
  }
  // Runs after the mailbox test without a second box, since a rule that fell back there already
  // has code 1. A stored code 9 skips that test, is caught here and ends in the Inbox.
  if (result.ActionType < iaDeleteOffServer || result.ActionType > iaForward) {
    rulePrompts().messageBox("cIncomingRule.Action has an invalid (" + std::to_string(result.ActionType) +
                             ") value!");
    fallBack();
  }
  return result;
}

bool appendIncomingRule(const cIncomingRule& rule) {
  // Saving writes the whole list, so appending to a list that was never loaded would replace the
  // stored rules by this single one. The reload also drops changes in memory that were not saved.
  LoadIncomingRules();
  return AddIncomingRule(rule);
}

bool blockSender(const std::string& fromText) {
  cIncomingRule r;
  // The comparison ignores ASCII case but needs the whole From text, so the same address with
  // another display name does not match. Being appended last, the rule applies only where no
  // earlier one matches.
  r.Criteria = fromText;
  r.CriteriaType = ctIs;
  r.CriteriaField = cfAuthor;
  r.ActionType = iaDeleteOffServer;
  if (!appendIncomingRule(r)) return false;
  rulePrompts().informationBox(
      "Rule created",
      "Rule created. All further emails from this sender will be deleted without storing.\r\n"
      "To change the rule, go to \"Configure -> Incoming Rules\".");
  return true;
}

}  // namespace parlivo::rules
