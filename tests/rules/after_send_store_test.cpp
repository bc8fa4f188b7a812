// The after-send filing against real mailbox files through the data module.
#include <gtest/gtest.h>

#include "core/rules/outgoing_rules.h"
#include "core/store/data_main.h"
#include "core/store/folder_tree.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/rules/rules_fixture.h"

using namespace parlivo;
using namespace parlivo::rules;

namespace {

// Each test starts with one message filed in Unsent.pvm under key, with record holding the same
// fields, because ProcessMessagesAfterSend takes the record, the mailbox path and the key
// separately.
class AfterSendStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadOutgoingRules();
    unsent = fx.mailFolder() + "Unsent.pvm";
    sent = fx.mailFolder() + "Sent Items.pvm";
    customers = fx.mailFolder() + "Customers.pvm";
    // Customers.pvm has to exist before a rule names it. A rule pointing at a missing mailbox
    // would warn and file into Sent Items instead, and the checks on customers would fail.
    ASSERT_TRUE(store::CreateEmptyMailbox(customers));
    store::cPV3Message msg;
    msg.Subject = "Quote";
    msg.To = "sales@corp.example";
    msg.BodyLines = {"Dear sales,", "..."};
    store::TQDB* db = nullptr;
    ASSERT_TRUE(data.OpenMailbox(unsent, "test", db));
    ASSERT_TRUE(data.AddMessage(*db, msg, "PV35Msg_1", &key));
    ASSERT_TRUE(data.ReleaseMailbox(db, false));
    record = msg;
  }
  // Opens the mailbox, lists its keys and releases it again, so no handle stays open between
  // checks. It uses EXPECT because the ASSERT macros cannot be used in a function that returns a
  // value.
  std::vector<std::string> keysOf(const std::string& path) {
    store::TQDB* db = nullptr;
    std::vector<std::string> keys;
    EXPECT_TRUE(data.OpenMailbox(path, "test", db));
    if (db) db->GetKeys(keys);
    data.ReleaseMailbox(db, false);
    return keys;
  }
  parlivo::testing::RulesFixture fx;
  store::TDataMain data{&fx.errors};
  std::string unsent, sent, customers, key;
  store::cPV3Message record;
};

TEST_F(AfterSendStoreTest, CopyRuleCopiesAndTheMessageLeavesUnsent) {
  ASSERT_TRUE(AddOutgoingRule({"sales", 2, 2, 1, "Customers.pvm", ""}));
  ASSERT_TRUE(ProcessMessagesAfterSend(record, unsent, key, data));
  EXPECT_TRUE(keysOf(unsent).empty());
  EXPECT_EQ(keysOf(sent), std::vector<std::string>{key});
  EXPECT_EQ(keysOf(customers), std::vector<std::string>{key});
  EXPECT_TRUE(fx.errors.shown.empty());
}

TEST_F(AfterSendStoreTest, NoRuleMovesIntoSentItems) {
  ASSERT_TRUE(ProcessMessagesAfterSend(record, unsent, key, data));
  EXPECT_TRUE(keysOf(unsent).empty());
  EXPECT_EQ(keysOf(sent), std::vector<std::string>{key});
  EXPECT_TRUE(keysOf(customers).empty());
}

TEST_F(AfterSendStoreTest, RulesSavedEarlierActAfterAReload) {
  // Type 0 compares the whole subject without regard to case, so "quote" matches "Quote". Action 0
  // moves the message, which is why Sent Items stays empty.
  ASSERT_TRUE(AddOutgoingRule({"quote", 0, 1, 0, "Customers.pvm", ""}));
  LoadOutgoingRules();  // as a new sending session does
  ASSERT_TRUE(ProcessMessagesAfterSend(record, unsent, key, data));
  EXPECT_TRUE(keysOf(unsent).empty());
  EXPECT_TRUE(keysOf(sent).empty());
  EXPECT_EQ(keysOf(customers), std::vector<std::string>{key});
}

}  // namespace
