/*
 * Keeps the ordered list of rules for sent messages and files each message passed to it by the
 * first rule that matches. Loading replaces the list, the edit functions change and save it, and
 * FindOutgoingRule reads what is in memory, so a load has to come first. The overloads of
 * ProcessMessagesAfterSend defined here end in the one taking a RuleSubject, a mail folder and a
 * reporter; it looks up the rule and carries it out through the MessageFiler. Lookup settles a
 * missing mailbox, and the filing step settles unknown action codes.
 */
#include "core/rules/outgoing_rules.h"

#include <exception>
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

std::vector<cOutgoingRule> g_rules;

}  // namespace

// Gives out the live list, not a copy: references to its elements may dangle after a load, an
// addition or a deletion.
const std::vector<cOutgoingRule>& outgoingRules() { return g_rules; }

void LoadOutgoingRules() { LoadOutgoingRules(shell::paths().OutgoingRulesFile); }

// Fills a local vector first, so g_rules changes only once every section has been read.
void LoadOutgoingRules(const std::string& rulesFile) {
  settings::TIniFile ini(rulesFile);
  std::vector<cOutgoingRule> rules;
  for (const auto& s : ruleSections(ini)) {
    cOutgoingRule r;
    r.Criteria = ini.readString(s, keys::kCriteria, "");
    r.CriteriaType = readRuleCode(ini, s, keys::kCriteriaType, ctIs);
    r.CriteriaField = readRuleCode(ini, s, keys::kCriteriaField, cfSubject);
    // A section without a usable ActionType becomes a move. If its MoveDestination is missing too,
    // the path expands to the mail folder, which is no regular file, and FindOutgoingRule warns
    // and turns to Sent Items.
    r.ActionType = readRuleCode(ini, s, keys::kActionType, oaMoveTo);
    r.MoveDestination = ini.readString(s, keys::kMoveDestination, "");
    r.SoundFile = ini.readString(s, keys::kSoundFile, "");
    rules.push_back(std::move(r));
  }
  g_rules = std::move(rules);
}

// The target is the process's file, whichever file the list was loaded from. The codes are written
// as decimal text, which readRuleCode turns back into numbers.
bool SaveOutgoingRules() {
  std::vector<RuleKeyValues> out;
  out.reserve(g_rules.size());
  for (const auto& r : g_rules) {
    out.push_back({{keys::kCriteria, r.Criteria},
                   {keys::kCriteriaType, std::to_string(r.CriteriaType)},
                   {keys::kCriteriaField, std::to_string(r.CriteriaField)},
                   {keys::kActionType, std::to_string(r.ActionType)},
                   {keys::kMoveDestination, r.MoveDestination},
                   {keys::kSoundFile, r.SoundFile}});
  }
  std::string error;
  if (writeRuleFile(shell::paths().OutgoingRulesFile, out, &error)) return true;
  shell::errorReporter().ShowError(shell::errorWhile(error, "saving the outgoing rules."));
  return false;
}

bool AddOutgoingRule(const cOutgoingRule& rule) {
  g_rules.push_back(rule);
  return SaveOutgoingRules();
}

bool UpdateOutgoingRule(int index, const cOutgoingRule& rule) {
  return replaceRuleAt(g_rules, index, rule) && SaveOutgoingRules();
}

// The last rule moves into the gap, so deleting index 1 of A, B, C, D gives A, D, C, and D is now
// tried before C.
bool DeleteOutgoingRule(int index) { return deleteRuleAt(g_rules, index) && SaveOutgoingRules(); }

bool SwapOutgoingRules(int a, int b) { return swapRulesAt(g_rules, a, b) && SaveOutgoingRules(); }

// Gives for example "If the RECIPIENT is bob then MOVE to folder 'Work'". The sound file name
// appears without quotes here, unlike in the incoming description.
std::string GetOutgoingRuleDescription(const cOutgoingRule& rule) {
  std::string action;
  switch (rule.ActionType) {
    case oaMoveTo:
      action = "MOVE to folder " + quotedText(mailboxNameOf(rule.MoveDestination));
      break;
    case oaCopyTo:
      action = "COPY to folder " + quotedText(mailboxNameOf(rule.MoveDestination));
      break;
    case oaPlaySound:
      action = "Play a sound: " + fileNameOf(rule.SoundFile);
      break;
    default:
      break;  // code 2 has no action part
  }
  return "If the " + criteriaFieldWord(rule.CriteriaField, "ACCOUNT ON WHICH IT WAS SENT") + " " +
         criteriaTypeWord(rule.CriteriaType) + " " + rule.Criteria + " then " + action;
}

std::string sentItemsMailboxPath() { return sentItemsMailboxPath(shell::paths().MailFolder); }
std::string sentItemsMailboxPath(const std::string& mailFolder) { return mailFolder + kSentItemsFile; }

cOutgoingRule FindOutgoingRule(const store::cPV3Message& msg) { return FindOutgoingRule(ruleSubjectOf(msg)); }

cOutgoingRule FindOutgoingRule(const RuleSubject& msg) {
  return FindOutgoingRule(msg, shell::paths().MailFolder);
}

cOutgoingRule FindOutgoingRule(const RuleSubject& msg, const std::string& mailFolder) {
  cOutgoingRule result;
  // Needed for the case without a match: the struct's own default is a move, which would then have
  // an empty destination.
  result.ActionType = oaSentItems;
  for (const auto& r : g_rules) {
    if (!MatchRuleCriteria(r.CriteriaType, r.Criteria, msg.fieldText(r.CriteriaField))) continue;
    result = r;
    result.MoveDestination = fullMailboxPath(r.MoveDestination, mailFolder);
    // The first match ends the search, so list order decides between rules that both hold.
    break;
  }
  // Only a rule's own mailbox is checked; Sent Items is created when first opened.
  if ((result.ActionType == oaMoveTo || result.ActionType == oaCopyTo) &&
      !mailboxFileExists(result.MoveDestination)) {
    rulePrompts().warningBox("Invalid rule",
                             "A rule corresponding to a sent message points to an invalid folder:\r\n" +
                                 result.MoveDestination +
                                 "\r\nPlease review the rule from (menu) Configure -> outgoing rules");
    // MoveDestination still holds the missing path; ProcessMessagesAfterSend does not read it for
    // this action. The stored rule is unchanged, so the warning returns with the next message that
    // matches it.
    result.ActionType = oaSentItems;
  }
  return result;
}

bool ProcessMessagesAfterSend(const store::cPV3Message& msg, const std::string& sourcePath,
                              const std::string& key, MessageFiler& filer) {
  return ProcessMessagesAfterSend(msg, sourcePath, key, filer, shell::paths().MailFolder,
                                  shell::errorReporter());
}

bool ProcessMessagesAfterSend(const store::cPV3Message& msg, const std::string& sourcePath,
                              const std::string& key, MessageFiler& filer, const std::string& mailFolder,
                              ErrorReporter& errors) {
  // ruleSubjectOf runs before the inner overload is entered, so its exceptions need this handler.
  // Those thrown while filing are caught and reported inside, and arrive here as a plain false.
  try {
    return ProcessMessagesAfterSend(ruleSubjectOf(msg), sourcePath, key, filer, mailFolder, errors);
  } catch (const std::exception& e) {
    errors.ShowError(shell::errorWhile(std::string(e.what()), "calling ProcessMessagesAfterSend"));
    return false;
  }
}

bool ProcessMessagesAfterSend(const RuleSubject& msg, const std::string& sourcePath, const std::string& key,
                              MessageFiler& filer) {
  return ProcessMessagesAfterSend(msg, sourcePath, key, filer, shell::paths().MailFolder,
                                  shell::errorReporter());
}

bool ProcessMessagesAfterSend(const RuleSubject& msg, const std::string& sourcePath, const std::string& key,
                              MessageFiler& filer, const std::string& mailFolder, ErrorReporter& errors) {
  try {
    const cOutgoingRule rule = FindOutgoingRule(msg, mailFolder);
    const std::string sentItems = sentItemsMailboxPath(mailFolder);
    // A message sent again from the target mailbox itself stays put.
    auto moveInto = [&](const std::string& target) {
      // Equal paths count as success without calling the filer. The test compares text, so both
      // paths must be spelled the same way. The argument true asks for a move, and the copy below
      // passes false.
      return target == sourcePath || filer.MoveSingleMessage(sourcePath, target, true, key);
    };
    switch (rule.ActionType) {
      case oaMoveTo:
        return moveInto(rule.MoveDestination);
      case oaCopyTo:
        // Only a copy that arrived lets the original go to Sent Items;
        // otherwise it stays where it was sent from.
        if (rule.MoveDestination != sourcePath &&
            !filer.MoveSingleMessage(sourcePath, rule.MoveDestination, false, key))
          return false;
        // If the copy succeeded but this move fails, the result is false although the copy is
        // already in the rule's mailbox.
        return moveInto(sentItems);
      case oaPlaySound: {
        // The result is kept before the sound plays, so the sound is heard even after a failed
        // move and does not alter the answer. An exception from playSound, however, is reported
        // and returns false after the message may already have moved.
        const bool ok = moveInto(sentItems);
        rulePrompts().playSound(rule.SoundFile);
        return ok;
      }
      // Takes oaSentItems and also codes such as 7 from the rules file, which FindOutgoingRule
      // passes through unchecked.
      default:
        return moveInto(sentItems);
    }
  } catch (const std::exception& e) {
    errors.ShowError(shell::errorWhile(std::string(e.what()), "calling ProcessMessagesAfterSend"));
    return false;
  }
}

bool appendOutgoingRule(const cOutgoingRule& rule) {
  // The save in AddOutgoingRule writes the complete list, so the stored rules must be in memory
  // first or they would be lost.
  LoadOutgoingRules();
  return AddOutgoingRule(rule);
}

}  // namespace parlivo::rules
