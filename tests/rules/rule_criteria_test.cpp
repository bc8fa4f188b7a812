/*
 * Checks the parts of the rules code that turn numeric codes and paths into results: matching a
 * text against a criterion, picking a message field, wording a rule for display and converting
 * mailbox paths. Matching and descriptions share the same type codes, and fieldText and
 * descriptions share the same field codes, so a change to one numbering has to be made in both
 * places. No test here loads or saves a rule list. The tables feed parameterized tests, and each
 * case name becomes part of the test name.
 */
#include "core/rules/rule_criteria.h"

#include <gtest/gtest.h>

#include "core/rules/incoming_rules.h"
#include "core/rules/outgoing_rules.h"

using namespace parlivo::rules;

namespace {

// One row of the matching table. gtest needs the name to be unique within the table and made of
// letters and digits, since it is used as the test's suffix.
struct MatchCase {
  const char* name;
  int type;
  std::string criteria;
  std::string field;
  bool holds;
};

class MatchRuleCriteriaTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchRuleCriteriaTest, Holds) {
  const auto& c = GetParam();
  EXPECT_EQ(MatchRuleCriteria(c.type, c.criteria, c.field), c.holds);
}

// Types 0 to 3 mean is, is not, contains and does not contain. An empty criterion makes "contains"
// fail even on an empty field and makes "does not contain" hold, so type 3 with no text serves as
// a catch-all rule. An unknown type yields false even when both texts are equal, as with -1 and 4
// on "x", so a damaged code cannot make a rule apply.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchRuleCriteriaTest,
    ::testing::Values(MatchCase{"IsFoldsCase", 0, "bob smith", "BOB SMITH", true},
                      MatchCase{"IsDoesNotTrim", 0, "bob smith", "BOB SMITH ", false},
                      MatchCase{"IsEmptyBoth", 0, "", "", true},
                      MatchCase{"IsNotDiffers", 1, "bob", "alice", true},
                      MatchCase{"IsNotSameFolded", 1, "Bob", "bOB", false},
                      MatchCase{"ContainsSubstring", 2, "Invoice", "Your INVOICE for May", true},
                      MatchCase{"ContainsAbsent", 2, "invoice", "receipt", false},
                      MatchCase{"ContainsEmptyNever", 2, "", "anything", false},
                      MatchCase{"ContainsEmptyInEmpty", 2, "", "", false},
                      MatchCase{"DoesNotContainEmptyAlways", 3, "", "anything", true},
                      MatchCase{"DoesNotContainPresent", 3, "spam", "no SPAM here", false},
                      MatchCase{"DoesNotContainAbsent", 3, "spam", "ham", true},
                      // Only A to Z fold: non-ASCII letters compare byte for byte.
                      MatchCase{"NonAsciiNotFolded", 0, "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", false},
                      MatchCase{"NonAsciiSame", 2, "\xC3\xA9t\xC3\xA9", "Bel \xC3\xA9t\xC3\xA9!", true},
                      MatchCase{"BracketsAndEquals", 0, "[a]=b", "[A]=B", true},
                      MatchCase{"CodeBelowRange", -1, "x", "x", false},
                      MatchCase{"CodeAboveRange", 4, "x", "x", false},
                      MatchCase{"CodeHuge", 2147483647, "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The initialisers are given in code order, 0 for From up to 6 for the body. Rule files store
// these numbers as CriteriaField, so renumbering would change what saved rules mean. Codes outside
// 0 to 6 give an empty text.
TEST(RuleSubjectTest, FieldTextsByCode) {
  RuleSubject s{"From F", "Subj", "To T", "Snd", "Cc C", "Acct", "line1\r\nline2\r\n"};
  EXPECT_EQ(s.fieldText(0), "From F");
  EXPECT_EQ(s.fieldText(1), "Subj");
  EXPECT_EQ(s.fieldText(2), "To T");
  EXPECT_EQ(s.fieldText(3), "Snd");
  EXPECT_EQ(s.fieldText(4), "Cc C");
  EXPECT_EQ(s.fieldText(5), "Acct");
  EXPECT_EQ(s.fieldText(6), "line1\r\nline2\r\n");
  EXPECT_EQ(s.fieldText(7), "");
  EXPECT_EQ(s.fieldText(-3), "");
}

// The rule is initialised by position: criteria, type, field, action, destination, sound file,
// forward address. The last two are both strings, so swapping them still compiles.
struct InDescCase {
  const char* name;
  cIncomingRule rule;
  std::string text;
};

class IncomingDescriptionTest : public ::testing::TestWithParam<InDescCase> {};

TEST_P(IncomingDescriptionTest, Text) {
  EXPECT_EQ(GetIncomingRuleDescription(GetParam().rule), GetParam().text);
}

// Folders are shown by mailbox name without directory or extension, and a sound by its file name.
// A quote inside a folder name is doubled, so O'Brien's becomes 'O''Brien''s'. Unknown codes add
// empty words but keep their separating spaces, which gives the three spaces before x in the last
// row.
INSTANTIATE_TEST_SUITE_P(
    Table, IncomingDescriptionTest,
    ::testing::Values(
        InDescCase{"DownloadTo",
                   {"invoice", 2, 1, 1, "Money/Bills.pvm", "", ""},
                   "If the SUBJECT contains invoice then Download to folder 'Bills'"},
        InDescCase{"Delete",
                   {"bob", 0, 0, 0, "", "", ""},
                   "If the AUTHOR is bob then Delete from server and don't download"},
        InDescCase{"Keep",
                   {"x", 1, 2, 2, "", "", ""},
                   "If the RECIPIENT is not x then Download but do not delete from server"},
        InDescCase{"Ignore",
                   {"x", 3, 3, 3, "", "", ""},
                   "If the \"SENDER\" FIELD does not contain x then Ignore message"},
        InDescCase{"Sound",
                   {"x", 2, 4, 4, "", "/snd/ding.wav", ""},
                   "If the CC FIELD contains x then Play the sound 'ding.wav'"},
        InDescCase{"Forward",
                   {"Work", 0, 5, 5, "", "", "a@b.c,d@e.f"},
                   "If the ACCOUNT ON WHICH IT WAS RECEIVED is Work then Forward to address 'a@b.c,d@e.f'"},
        InDescCase{"QuoteDoubled",
                   {"", 2, 6, 1, "O'Brien's.pvm", "", ""},
                   "If the BODY contains  then Download to folder 'O''Brien''s'"},
        InDescCase{"CodesOutOfRange", {"x", 9, 9, 9, "", "", ""}, "If the   x then "}),
    [](const auto& info) { return std::string(info.param.name); });

struct OutDescCase {
  const char* name;
  cOutgoingRule rule;
  std::string text;
};

class OutgoingDescriptionTest : public ::testing::TestWithParam<OutDescCase> {};

TEST_P(OutgoingDescriptionTest, Text) {
  EXPECT_EQ(GetOutgoingRuleDescription(GetParam().rule), GetParam().text);
}

// Outgoing rules have their own action codes: 0 moves, 1 copies, 2 is plain Sent Items and adds no
// text after "then", 3 plays a sound. Unlike the incoming text, the sound is shown with its whole
// path and without quotes.
INSTANTIATE_TEST_SUITE_P(
    Table, OutgoingDescriptionTest,
    ::testing::Values(
        OutDescCase{"Move",
                    {"sales", 2, 2, 0, "Customers.pvm", ""},
                    "If the RECIPIENT contains sales then MOVE to folder 'Customers'"},
        OutDescCase{"Copy",
                    {"a", 0, 1, 1, "Archive.FLD/2024.pvm", ""},
                    "If the SUBJECT is a then COPY to folder '2024'"},
        OutDescCase{"SentItemsHasNoActionPart", {"a", 1, 0, 2, "", ""}, "If the AUTHOR is not a then "},
        OutDescCase{"SoundUnquoted",
                    {"Home", 0, 5, 3, "", "/s/it's done.wav"},
                    "If the ACCOUNT ON WHICH IT WAS SENT is Home then Play a sound: it's done.wav"},
        OutDescCase{"CodesOutOfRange", {"a", -1, 17, 8, "", ""}, "If the   a then "}),
    [](const auto& info) { return std::string(info.param.name); });

// The mail folder is passed with its closing slash, so cutting it off leaves a relative path. The
// two conversions undo each other inside the folder, and a path elsewhere passes through both
// unchanged. Only the last extension is dropped from a name, so My.Box.pvm gives My.Box.
TEST(MailboxPathTest, RelativeAndFullPaths) {
  EXPECT_EQ(relativeToMailFolder("/m/Mail/Sub.FLD/Box.pvm", "/m/Mail/"), "Sub.FLD/Box.pvm");
  EXPECT_EQ(fullMailboxPath("Sub.FLD/Box.pvm", "/m/Mail/"), "/m/Mail/Sub.FLD/Box.pvm");
  // A path outside the mail folder is kept whole instead of cut at a wrong place.
  EXPECT_EQ(relativeToMailFolder("/elsewhere/Box.pvm", "/m/Mail/"), "/elsewhere/Box.pvm");
  EXPECT_EQ(fullMailboxPath("/elsewhere/Box.pvm", "/m/Mail/"), "/elsewhere/Box.pvm");
  EXPECT_EQ(mailboxNameOf("/m/Mail/My.Box.pvm"), "My.Box");
}

}  // namespace
