#pragma once
// The criteria test shared by incoming and outgoing rules, the codes both
// rule kinds store, and the message texts a rule can look at.
#include <array>
#include <string>

namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::rules {

// CriteriaType: the comparison operator.
enum TCriteriaType : int { ctIs = 0, ctIsNot = 1, ctContains = 2, ctDoesNotContain = 3 };
// CriteriaField: which message text is compared.
enum TCriteriaField : int {
  cfAuthor = 0,
  cfSubject = 1,
  cfRecipient = 2,
  cfSender = 3,
  cfCC = 4,
  cfAccount = 5,
  cfBody = 6
};
inline constexpr int kCriteriaFieldCount = 7;
inline constexpr int kCriteriaTypeCount = 4;

// Folds both texts (ASCII A to Z only) and applies the operator: "is" and
// "is not" compare whole texts with no trimming; "contains" never finds an
// empty criteria, so "does not contain" with an empty criteria always
// holds. A code outside 0 to 3 never holds.
bool MatchRuleCriteria(int criteriaType, const std::string& criteria, const std::string& fieldText);

// The texts of one message that rules compare, indexed by TCriteriaField.
// Built from a stored message record (ruleSubjectOf) or directly by tests.
struct RuleSubject {
  std::string From;
  std::string Subject;
  std::string To;
  std::string Sender;
  std::string CC;
  std::string AccountName;
  std::string Body;  // the body lines, each followed by CR LF

  // The text for a field code; a code outside 0 to 6 (a hand-edited file)
  // compares with the empty text.
  const std::string& fieldText(int criteriaField) const;
};

RuleSubject ruleSubjectOf(const store::cPV3Message& msg);

// One suggested criteria per field for the rule editors, taken from a
// message: Author is the record's From name, Body stays empty.
using RuleSuggestions = std::array<std::string, kCriteriaFieldCount>;
RuleSuggestions suggestionsFromMessage(const store::cPV3Message& msg);

// Words used by the rule descriptions; empty for a code outside the table.
std::string criteriaTypeWord(int criteriaType);
// accountWord is the text for code 5, which differs between the two kinds.
std::string criteriaFieldWord(int criteriaField, const std::string& accountWord);

// Text in single quotes, any single quote inside doubled.
std::string quotedText(const std::string& text);

// The mailbox name of a mailbox path: file name without folder and extension.
std::string mailboxNameOf(const std::string& path);
// The file name of a path without its folder.
std::string fileNameOf(const std::string& path);

// Mailbox paths in rules are kept relative to the mail folder. A path that
// does not lie under the mail folder is kept whole (it cannot be rebuilt
// by putting the mail folder in front, so nothing is cut off).
std::string relativeToMailFolder(const std::string& fullPath, const std::string& mailFolder);
std::string fullMailboxPath(const std::string& relativePath, const std::string& mailFolder);

}  // namespace parlivo::rules
