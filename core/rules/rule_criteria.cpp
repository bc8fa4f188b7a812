/*
 * Holds what both rule kinds share: copying a message's texts into a RuleSubject, choosing one by
 * field code, comparing it with a criteria, wording rules for display and converting mailbox
 * paths. A lookup passes the result of fieldText to MatchRuleCriteria. None of the functions keeps
 * state between calls.
 */
#include "core/rules/rule_criteria.h"

#include "core/settings/text_utils.h"
#include "core/store/pv3_message.h"

namespace parlivo::rules {

bool MatchRuleCriteria(int criteriaType, const std::string& criteria, const std::string& fieldText) {
  const std::string c = settings::lowerAscii(criteria);
  const std::string f = settings::lowerAscii(fieldText);
  // find() reports an empty text at position 0, so without the first test an empty criteria would
  // be contained in everything. "Invoice" is found in "Your INVOICE 12", since both are folded
  // first.
  const bool contains = !c.empty() && f.find(c) != std::string::npos;
  switch (criteriaType) {
    case ctIs:
      return f == c;
    case ctIsNot:
      return f != c;
    case ctContains:
      return contains;
    case ctDoesNotContain:
      return !contains;
    default:
      return false;
  }
}

const std::string& RuleSubject::fieldText(int criteriaField) const {
  // Static because a reference to it is returned; the other references are valid only as long as
  // the RuleSubject.
  static const std::string kNone;
  switch (criteriaField) {
    case cfAuthor:
      return From;
    case cfSubject:
      return Subject;
    case cfRecipient:
      return To;
    case cfSender:
      return Sender;
    case cfCC:
      return CC;
    case cfAccount:
      return AccountName;
    case cfBody:
      return Body;
    default:
      // With this empty text, "is not" still holds for any criteria that is not empty.
      return kNone;
  }
}

RuleSubject ruleSubjectOf(const store::cPV3Message& msg) {
  RuleSubject s;
  s.From = msg.From;
  s.Subject = msg.Subject;
  s.To = msg.To;
  s.Sender = msg.Sender;
  s.CC = msg.CC;
  s.AccountName = msg.AccountName;
  // A body of the single line "Hi" becomes "Hi" plus CR LF, so the operator "is" sees the line end
  // too.
  for (const auto& line : msg.BodyLines) s.Body += line + "\r\n";
  return s;
}

RuleSuggestions suggestionsFromMessage(const store::cPV3Message& msg) {
  // The order must follow TCriteriaField, because the array is indexed by field code.
  return {msg.FromName, msg.Subject, msg.To, msg.Sender, msg.CC, msg.AccountName, std::string()};
}

std::string criteriaTypeWord(int criteriaType) {
  switch (criteriaType) {
    case ctIs:
      return "is";
    case ctIsNot:
      return "is not";
    case ctContains:
      return "contains";
    case ctDoesNotContain:
      return "does not contain";
    default:
      return "";
  }
}

std::string criteriaFieldWord(int criteriaField, const std::string& accountWord) {
  switch (criteriaField) {
    case cfAuthor:
      return "AUTHOR";
    case cfSubject:
      return "SUBJECT";
    case cfRecipient:
      return "RECIPIENT";
    case cfSender:
      return "\"SENDER\" FIELD";
    case cfCC:
      return "CC FIELD";
    case cfAccount:
      return accountWord;
    case cfBody:
      return "BODY";
    default:
      return "";
  }
}

// For example, O'Neil becomes 'O''Neil'.
std::string quotedText(const std::string& text) { return "'" + settings::ReplaceAll(text, "'", "''") + "'"; }

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A path ending in "/" gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string mailboxNameOf(const std::string& path) { return settings::FileNameWithoutExt(fileNameOf(path)); }

std::string relativeToMailFolder(const std::string& fullPath, const std::string& mailFolder) {
  // The folder must end in "/": with "/mail/", "/mail/Work/a" becomes "Work/a". Without it the
  // rest would begin with "/", and fullMailboxPath would take it for a full path.
  if (!mailFolder.empty() && fullPath.compare(0, mailFolder.size(), mailFolder) == 0)
    return fullPath.substr(mailFolder.size());
  return fullPath;
}

std::string fullMailboxPath(const std::string& relativePath, const std::string& mailFolder) {
  // A leading "/" marks a path that was kept whole, so the mail folder is not put in front.
  if (!relativePath.empty() && relativePath.front() == '/') return relativePath;
  return mailFolder + relativePath;
}

}  // namespace parlivo::rules
