/*
 * Checks that the rule lists in memory and the INI files behind them stay in step through add,
 * delete, swap, update, load and failed saves. The edit calls write the file themselves, so the
 * tests compare the list with the file text directly or load again and compare. Damaged and
 * hand-edited files are loaded as well, to pin down the defaults and what is skipped. The lists
 * are reached through free functions and outlive a single test, so each test has to load before
 * relying on their contents.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/rules/incoming_rules.h"
#include "core/rules/outgoing_rules.h"
#include "core/shell/locations.h"
#include "tests/rules/rules_fixture.h"

using namespace parlivo;
using namespace parlivo::rules;
using parlivo::testing::readFile;
using parlivo::testing::writeFile;

namespace {

// The fixture member fx is constructed before SetUp runs, so both loads see the paths and files it
// has prepared. The loads also drop rules left in memory by an earlier test.
class RuleFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadIncomingRules();
    LoadOutgoingRules();
  }
  std::string inFile() const { return shell::paths().IncomingRulesFile; }
  std::string outFile() const { return shell::paths().OutgoingRulesFile; }
  // A valid rule that differs only in its criteria: subject contains c, download to Box.pvm. This
  // lets a test follow the order of a list by criteria alone.
  static cIncomingRule named(const std::string& c) { return {c, 2, 1, 1, "Box.pvm", "", ""}; }
  static std::vector<std::string> criteriaOf(const std::vector<cIncomingRule>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.Criteria);
    return out;
  }
  parlivo::testing::RulesFixture fx;
};

// Deleting fills the gap with the last rule instead of shifting the rest: A, B, C without index 0
// becomes C, B. Since the first matching rule wins, a delete can change which rule applies to a
// message.
TEST_F(RuleFilesTest, DeleteMovesLastRuleIntoThePlace) {
  for (const char* c : {"A", "B", "C"}) ASSERT_TRUE(AddIncomingRule(named(c)));
  ASSERT_TRUE(DeleteIncomingRule(0));
  EXPECT_EQ(criteriaOf(incomingRules()), (std::vector<std::string>{"C", "B"}));
  // Sections are numbered from 1 by list position, with a blank line between them and none at the
  // end. ForwardAddress is written before SoundFile, the reverse of their order in the struct.
  EXPECT_EQ(readFile(inFile()),
            "[Rule #1]\nCriteria=C\nCriteriaType=2\nCriteriaField=1\nActionType=1\n"
            "DownloadDestination=Box.pvm\nForwardAddress=\nSoundFile=\n\n"
            "[Rule #2]\nCriteria=B\nCriteriaType=2\nCriteriaField=1\nActionType=1\n"
            "DownloadDestination=Box.pvm\nForwardAddress=\nSoundFile=\n");
  ASSERT_TRUE(DeleteIncomingRule(1));  // the last one: nothing moves
  EXPECT_EQ(criteriaOf(incomingRules()), (std::vector<std::string>{"C"}));
  EXPECT_FALSE(DeleteIncomingRule(5));
  EXPECT_FALSE(DeleteIncomingRule(-1));
  ASSERT_TRUE(DeleteIncomingRule(0));
  EXPECT_FALSE(std::filesystem::exists(inFile())) << "an empty list leaves no file";
}

TEST_F(RuleFilesTest, SwapUpdateAndReloadKeepTheFileInStep) {
  for (const char* c : {"A", "B", "C"}) ASSERT_TRUE(AddIncomingRule(named(c)));
  ASSERT_TRUE(SwapIncomingRules(0, 2));
  // After the swap the list is C, B, A, so index 1 replaces B. Valid indexes are 0 to 2, and 3,
  // equal to the size, must be refused without touching the list.
  ASSERT_TRUE(UpdateIncomingRule(1, {"b2", 3, 6, 5, "", "/s.wav", "x@y"}));
  EXPECT_FALSE(UpdateIncomingRule(3, named("Z")));
  EXPECT_FALSE(SwapIncomingRules(0, 3));
  const auto before = incomingRules();
  LoadIncomingRules();
  EXPECT_EQ(incomingRules(), before);
  EXPECT_EQ(criteriaOf(incomingRules()), (std::vector<std::string>{"C", "b2", "A"}));
  EXPECT_EQ(incomingRules()[1], (cIncomingRule{"b2", 3, 6, 5, "", "/s.wav", "x@y"}));
}

// Section names carry no meaning on load; position in the file decides the order. The section
// called Rule #1 comes third here, so saving writes it as Rule #3.
TEST_F(RuleFilesTest, OtherSectionNamesLoadInFileOrderAndAreRenamedOnSave) {
  writeFile(inFile(),
            "[zeta]\r\nCriteria=first\r\n\r\n[alpha]\r\nCriteria=second\r\n[Rule #1]\r\nCriteria=third\r\n");
  LoadIncomingRules();
  EXPECT_EQ(criteriaOf(incomingRules()), (std::vector<std::string>{"first", "second", "third"}));
  ASSERT_TRUE(SaveIncomingRules());
  settings::TIniFile ini(inFile());
  EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"Rule #1", "Rule #2", "Rule #3"}));
  EXPECT_EQ(ini.readString("Rule #3", "Criteria", ""), "third");
}

// The same content is loaded as incoming and as outgoing rules, so each case holds two expected
// lists.
struct BadFileCase {
  const char* name;
  std::string content;
  std::vector<cIncomingRule> incoming;
  std::vector<cOutgoingRule> outgoing;
};

class BadRuleFileTest : public ::testing::TestWithParam<BadFileCase> {
 protected:
  parlivo::testing::RulesFixture fx;
};

TEST_P(BadRuleFileTest, LoadsWithDefaults) {
  writeFile(shell::paths().IncomingRulesFile, GetParam().content);
  writeFile(shell::paths().OutgoingRulesFile, GetParam().content);
  LoadIncomingRules();
  LoadOutgoingRules();
  EXPECT_EQ(incomingRules(), GetParam().incoming);
  EXPECT_EQ(outgoingRules(), GetParam().outgoing);
}

// Missing or unreadable codes become type 0 and field 1, with action 1 for incoming and 0 for
// outgoing rules. A number must be valid as a whole: "1x" is not read as 1, and 99999999999 does
// not fit 32 bits. A readable but unknown code such as 42 is kept, and the lookup deals with it
// later. Section names ignore case, so [R] and [r] make one rule and the first Criteria wins.
INSTANTIATE_TEST_SUITE_P(
    Table, BadRuleFileTest,
    ::testing::Values(
        BadFileCase{"MissingKeys", "[r]\n", {{"", 0, 1, 1, "", "", ""}}, {{"", 0, 1, 0, "", ""}}},
        BadFileCase{"NonNumericCodes",
                    "[r]\nCriteriaType=two\nCriteriaField=\nActionType=1x\n",
                    {{"", 0, 1, 1, "", "", ""}},
                    {{"", 0, 1, 0, "", ""}}},
        BadFileCase{"CodesBeyond32Bits",
                    "[r]\nCriteriaType=99999999999\nActionType=-99999999999\n",
                    {{"", 0, 1, 1, "", "", ""}},
                    {{"", 0, 1, 0, "", ""}}},
        BadFileCase{"CodesOutOfRangeKept",
                    "[r]\nCriteriaType=7\nCriteriaField=-2\nActionType=42\n",
                    {{"", 7, -2, 42, "", "", ""}},
                    {{"", 7, -2, 42, "", ""}}},
        BadFileCase{
            "EmptySectionName", "[]\nCriteria=x\n", {{"x", 0, 1, 1, "", "", ""}}, {{"x", 0, 1, 0, "", ""}}},
        BadFileCase{"DuplicateSectionsReadAsOne",
                    "[R]\nCriteria=one\n[r]\nCriteria=two\n",
                    {{"one", 0, 1, 1, "", "", ""}},
                    {{"one", 0, 1, 0, "", ""}}},
        BadFileCase{"KeysBeforeAnySectionIgnored",
                    "Criteria=loose\n[r]\nCriteria=x\n",
                    {{"x", 0, 1, 1, "", "", ""}},
                    {{"x", 0, 1, 0, "", ""}}},
        BadFileCase{"GarbageLines", "\x01\x02garbage\n[r\n=v\n", {}, {}},
        BadFileCase{"EmptyFile", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// These texts contain characters that mean something in an INI file: brackets, equals signs, a
// semicolon, a leading # and spaces at either end. Trimming or comment handling in the reader or
// writer would change them and break the comparison.
TEST_F(RuleFilesTest, TextsWithBracketsEqualsAndNonAsciiSurvive) {
  const cIncomingRule in{
      "[x]=y ; \xE2\x82\xAC  ", 0, 0, 1, "D\xC3\xA9p\xC3\xB4t [1].pvm", "/s/a=b.wav", "a@b,c@d"};
  const cOutgoingRule out{" =lead", 2, 1, 0, "Sub.FLD/[Box].pvm", "#x.wav"};
  ASSERT_TRUE(AddIncomingRule(in));
  ASSERT_TRUE(AddOutgoingRule(out));
  LoadIncomingRules();
  LoadOutgoingRules();
  ASSERT_EQ(incomingRules().size(), 1u);
  ASSERT_EQ(outgoingRules().size(), 1u);
  EXPECT_EQ(incomingRules()[0], in);
  EXPECT_EQ(outgoingRules()[0], out);
}

TEST_F(RuleFilesTest, FailedSaveIsReportedAndKeepsTheOldFile) {
  ASSERT_TRUE(AddIncomingRule(named("A")));
  const std::string before = readFile(inFile());
  // A directory in the file's place makes the rename over it fail.
  std::filesystem::path tmp = inFile() + ".keep";
  std::filesystem::rename(inFile(), tmp);
  std::filesystem::create_directory(inFile());
  // The inner directory keeps the blocking one from being empty, so a plain remove of the target
  // would fail too.
  std::filesystem::create_directory(inFile() + "/inner");
  EXPECT_FALSE(AddIncomingRule(named("B")));
  ASSERT_EQ(fx.errors.shown.size(), 1u);
  EXPECT_NE(fx.errors.shown[0].find("' has occured while saving the incoming rules."), std::string::npos)
      << fx.errors.shown[0];
  // The directory has to go first, because a file cannot be renamed over it.
  std::filesystem::remove_all(inFile());
  std::filesystem::rename(tmp, inFile());
  EXPECT_EQ(readFile(inFile()), before);
}

// Deleting index 0 turns A, B, C into C, B by the same fill from the end, and the swap then gives
// B, C. Outgoing sections have MoveDestination in place of DownloadDestination and no
// ForwardAddress.
TEST_F(RuleFilesTest, OutgoingListMirrorsIncoming) {
  for (const char* c : {"A", "B", "C"}) ASSERT_TRUE(AddOutgoingRule({c, 0, 1, 1, "X.pvm", ""}));
  ASSERT_TRUE(DeleteOutgoingRule(0));
  ASSERT_TRUE(SwapOutgoingRules(0, 1));
  LoadOutgoingRules();
  ASSERT_EQ(outgoingRules().size(), 2u);
  EXPECT_EQ(outgoingRules()[0].Criteria, "B");
  EXPECT_EQ(outgoingRules()[1].Criteria, "C");
  EXPECT_EQ(readFile(outFile()),
            "[Rule #1]\nCriteria=B\nCriteriaType=0\nCriteriaField=1\nActionType=1\nMoveDestination=X.pvm\n"
            "SoundFile=\n\n[Rule #2]\nCriteria=C\nCriteriaType=0\nCriteriaField=1\nActionType=1\n"
            "MoveDestination=X.pvm\nSoundFile=\n");
}

TEST_F(RuleFilesTest, BlockSenderAppendsToTheFileWithoutAPriorLoad) {
  writeFile(inFile(), "[Rule #1]\nCriteria=old\nActionType=3\n");
  // The list in memory is stale (empty); the command must read the file first.
  ASSERT_TRUE(blockSender("Bob <bob@example.com>"));
  // Had the stale empty list been saved, the "old" rule would be lost from the file. Both rules
  // must be present, with the new one last.
  ASSERT_EQ(incomingRules().size(), 2u);
  EXPECT_EQ(incomingRules()[0].Criteria, "old");
  // The new rule compares the whole From text, name and address together, with type 0, and action
  // 0 deletes from the server. A message with the same address under another display name does not
  // match it.
  EXPECT_EQ(incomingRules()[1], (cIncomingRule{"Bob <bob@example.com>", 0, 0, 0, "", "", ""}));
  EXPECT_EQ(
      fx.prompts.boxes,
      (std::vector<std::string>{"information|Rule created|Rule created. All further emails from this sender "
                                "will be deleted without storing.\r\nTo change the rule, go to "
                                "\"Configure -> Incoming Rules\"."}));
  // Loading again shows that the new rule reached the file and not just the list in memory.
  LoadIncomingRules();
  EXPECT_EQ(incomingRules().size(), 2u);
}

}  // namespace
