/*
 * Checks which rule applies to a message and what happens when its target cannot be used. For
 * received mail, FindIncomingRule returns the rule to carry out, with the destination as a full
 * path or replaced by the Inbox. For sent mail, ProcessMessagesAfterSend carries out the rule
 * itself through a MessageFiler, which is a recorder here, so the tests see the exact calls and
 * their order. Warnings, sounds and errors are collected by the fixture and compared as text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/rules/incoming_rules.h"
#include "core/rules/outgoing_rules.h"
#include "core/rules/rule_prompts.h"
#include "tests/rules/rules_fixture.h"

using namespace parlivo;
using namespace parlivo::rules;

namespace {

// Builds a message with a fixed recipient and account. The fields not set here stay empty, so a
// "does not contain" rule with empty criteria still holds for it.
RuleSubject message(const std::string& from, const std::string& subject) {
  RuleSubject s;
  s.From = from;
  s.Subject = subject;
  s.To = "me@example.com";
  s.AccountName = "Work";
  return s;
}

class IncomingLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadIncomingRules();  // the file is absent: an empty list
  }
  parlivo::testing::RulesFixture fx;
};

TEST_F(IncomingLookupTest, EmptyListFilesIntoInbox) {
  const cIncomingRule r = FindIncomingRule(message("a@b", "hi"));
  EXPECT_EQ(r.ActionType, 1);
  EXPECT_EQ(r.DownloadDestination, fx.mailFolder() + "Inbox.pvm");
  EXPECT_TRUE(fx.prompts.boxes.empty());
}

// The invoice from alice fails the first rule and matches the second and third, so action 2 shows
// that the search stops at the first match. Bob's message also matches by subject, but his rule
// stands earlier and gives action 3. The stored relative destination comes back as a full path.
TEST_F(IncomingLookupTest, FirstHoldingRuleWinsWithFullPath) {
  const std::string bills = fx.makeMailbox("Money.FLD/Bills.pvm");
  ASSERT_TRUE(AddIncomingRule({"bob", 2, 0, 3, "", "", ""}));
  ASSERT_TRUE(AddIncomingRule({"invoice", 2, 1, 2, "Money.FLD/Bills.pvm", "", ""}));
  ASSERT_TRUE(AddIncomingRule({"invoice", 2, 1, 0, "", "", ""}));
  const cIncomingRule r = FindIncomingRule(message("alice", "Your INVOICE"));
  EXPECT_EQ(r.ActionType, 2);
  EXPECT_EQ(r.DownloadDestination, bills);
  EXPECT_EQ(FindIncomingRule(message("Bob <bob@x>", "Your invoice")).ActionType, 3);
  EXPECT_TRUE(fx.prompts.boxes.empty());
}

struct MissingMailboxCase {
  const char* name;
  int action;
  bool warns;
};

class IncomingMissingMailboxTest : public ::testing::TestWithParam<MissingMailboxCase> {
 protected:
  parlivo::testing::RulesFixture fx;
};

TEST_P(IncomingMissingMailboxTest, WarnsEachTimeAndFallsBackToInbox) {
  LoadIncomingRules();
  // Type 3 with an empty criterion holds for any subject, so the lookup is sure to reach this
  // rule. Gone.pvm is not created, and the sound and address are filled in so that the mailbox is
  // the only thing missing.
  ASSERT_TRUE(AddIncomingRule({"", 3, 1, GetParam().action, "Gone.pvm", "/s.wav", "x@y"}));
  const std::string warning =
      "warning|Invalid rule|A rule corresponding to a received message points to an invalid "
      "folder:\r\n" +
      fx.mailFolder() +
      "Gone.pvm\r\nPlease review the rule from (menu) "
      "Configure -> incoming rules";
  // The second pass shows that the warning is repeated for each message and that the fallback does
  // not alter the stored rule.
  for (int i = 0; i < 2; ++i) {
    const cIncomingRule r = FindIncomingRule(message("a", "b"));
    if (GetParam().warns) {
      EXPECT_EQ(r.ActionType, 1);
      EXPECT_EQ(r.DownloadDestination, fx.mailFolder() + "Inbox.pvm");
    } else {
      EXPECT_EQ(r.ActionType, GetParam().action);
      EXPECT_EQ(r.ForwardAddress, "x@y");
    }
  }
  if (GetParam().warns) {
    EXPECT_EQ(fx.prompts.boxes, (std::vector<std::string>{warning, warning}));
  } else {
    EXPECT_TRUE(fx.prompts.boxes.empty());
  }
}

// Actions 1, 2 and 5 need the mailbox, so forwarding falls back to a plain download into the Inbox
// when it is missing. Actions 0, 3 and 4 ignore the destination and come back unchanged without a
// warning.
INSTANTIATE_TEST_SUITE_P(
    Table, IncomingMissingMailboxTest,
    ::testing::Values(MissingMailboxCase{"Download", 1, true}, MissingMailboxCase{"DownloadKeep", 2, true},
                      MissingMailboxCase{"Forward", 5, true}, MissingMailboxCase{"SoundNotChecked", 4, false},
                      MissingMailboxCase{"Delete", 0, false}, MissingMailboxCase{"Ignore", 3, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The highest incoming action is 5, so 6 is the first invalid one. Loading and adding accept such
// a code, which leaves it to the lookup to report it and use the Inbox.
TEST_F(IncomingLookupTest, OutOfRangeActionShowsMessageAndFallsBack) {
  ASSERT_TRUE(AddIncomingRule({"", 3, 1, 6, "", "", ""}));
  const cIncomingRule r = FindIncomingRule(message("a", "b"));
  EXPECT_EQ(r.ActionType, 1);
  EXPECT_EQ(r.DownloadDestination, fx.mailFolder() + "Inbox.pvm");
  EXPECT_EQ(fx.prompts.boxes,
            (std::vector<std::string>{"message||cIncomingRule.Action has an invalid (6) value!"}));
}

// A filer that records each call and can fail or throw on a chosen target.
class RecordingFiler : public MessageFiler {
 public:
  std::vector<std::string> calls;
  std::string failOn;
  std::string throwOn;
  bool MoveSingleMessage(const std::string& s, const std::string& t, bool move,
                         const std::string& key) override {
    // A throwing call leaves no entry in calls, while a failing one is recorded before it returns
    // false. Tests can therefore see that a failed step was tried.
    if (t == throwOn) throw std::runtime_error("disk on fire");
    calls.push_back(std::string(move ? "move " : "copy ") + s + " -> " + t + " " + key);
    return t != failOn;
  }
};

// Customers.pvm is really created, because the rule's target is checked for existence. The other
// two are only path names here, as the recording filer touches no files.
class AfterSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadOutgoingRules();
    unsent = fx.mailFolder() + "Unsent.pvm";
    sent = fx.mailFolder() + "Sent Items.pvm";
    box = fx.makeMailbox("Customers.pvm");
  }
  // mv and cp build the text that RecordingFiler stores, so their format must change together with
  // it.
  std::string mv(const std::string& t) const { return "move " + unsent + " -> " + t + " PV35Msg_7"; }
  std::string cp(const std::string& t) const { return "copy " + unsent + " -> " + t + " PV35Msg_7"; }
  parlivo::testing::RulesFixture fx;
  RecordingFiler filer;
  std::string unsent, sent, box;
};

// Whatever the action, the last call is a move out of Unsent. Action 0 moves straight to the
// rule's mailbox, 1 copies there and then moves to Sent Items, and 2 only moves to Sent Items.
// Action 3 does the same and plays one sound, and the unknown code 9 is treated like 2.
TEST_F(AfterSendTest, EveryCodeLeavesTheSourceMailbox) {
  struct Case {
    int action;
    std::vector<std::string> calls;
    size_t sounds;
  };
  const std::vector<Case> cases = {
      {0, {mv(box)}, 0},  {1, {cp(box), mv(sent)}, 0}, {2, {mv(sent)}, 0},
      {3, {mv(sent)}, 1}, {9, {mv(sent)}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // The load brings back the rule saved by the previous case, and the loop then deletes it. If
    // it stayed, it would match first and decide this case too.
    LoadOutgoingRules();
    while (!outgoingRules().empty()) ASSERT_TRUE(DeleteOutgoingRule(0));
    ASSERT_TRUE(AddOutgoingRule({"sales", 2, 2, c.action, "Customers.pvm", "/snd/done.wav"}));
    filer.calls.clear();
    fx.prompts.sounds.clear();
    RuleSubject m = message("me", "x");
    m.To = "SALES@corp";
    EXPECT_TRUE(ProcessMessagesAfterSend(m, unsent, "PV35Msg_7", filer));
    EXPECT_EQ(filer.calls, c.calls);
    EXPECT_EQ(fx.prompts.sounds.size(), c.sounds);
  }
  EXPECT_TRUE(fx.prompts.boxes.empty());
}

TEST_F(AfterSendTest, NoRuleMovesIntoSentItems) {
  EXPECT_TRUE(ProcessMessagesAfterSend(message("a", "b"), unsent, "PV35Msg_7", filer));
  EXPECT_EQ(filer.calls, (std::vector<std::string>{mv(sent)}));
}

// The rule asks for a copy, but its mailbox is missing, so no copy is attempted and the message
// goes to Sent Items. That still counts as success, with the warning as the only sign.
TEST_F(AfterSendTest, MissingMailboxWarnsAndFilesIntoSentItems) {
  ASSERT_TRUE(AddOutgoingRule({"", 3, 1, 1, "Gone.pvm", ""}));
  EXPECT_TRUE(ProcessMessagesAfterSend(message("a", "b"), unsent, "PV35Msg_7", filer));
  EXPECT_EQ(filer.calls, (std::vector<std::string>{mv(sent)}));
  EXPECT_EQ(
      fx.prompts.boxes,
      (std::vector<std::string>{"warning|Invalid rule|A rule corresponding to a sent message points to an "
                                "invalid folder:\r\n" +
                                fx.mailFolder() +
                                "Gone.pvm\r\nPlease review the rule "
                                "from (menu) Configure -> outgoing rules"}));
}

// The copy comes before the move, and its failure ends the processing. The single recorded call
// shows that no move to Sent Items followed, so the message is still in Unsent.
TEST_F(AfterSendTest, FailedCopyKeepsTheMessageWhereItWas) {
  ASSERT_TRUE(AddOutgoingRule({"", 3, 1, 1, "Customers.pvm", ""}));
  filer.failOn = box;
  EXPECT_FALSE(ProcessMessagesAfterSend(message("a", "b"), unsent, "PV35Msg_7", filer));
  EXPECT_EQ(filer.calls, (std::vector<std::string>{cp(box)}));
}

// The exception must not reach the caller. It becomes a false result, and its what() text is
// placed in the error shown.
TEST_F(AfterSendTest, ExceptionIsReportedWithItsText) {
  filer.throwOn = sent;
  EXPECT_FALSE(ProcessMessagesAfterSend(message("a", "b"), unsent, "PV35Msg_7", filer));
  EXPECT_EQ(fx.errors.shown,
            (std::vector<std::string>{"'disk on fire' has occured while calling ProcessMessagesAfterSend"}));
}

// The section has no ActionType, so the outgoing default 0 applies and the message is moved to
// Customers.pvm. Type 3 without criteria makes the rule match.
TEST_F(AfterSendTest, DefaultActionOfAKeylessSectionMoves) {
  parlivo::testing::writeFile(shell::paths().OutgoingRulesFile,
                              "[x]\nCriteriaType=3\nMoveDestination=Customers.pvm\n");
  LoadOutgoingRules();
  EXPECT_TRUE(ProcessMessagesAfterSend(message("a", "b"), unsent, "PV35Msg_7", filer));
  EXPECT_EQ(filer.calls, (std::vector<std::string>{mv(box)}));
}

}  // namespace
