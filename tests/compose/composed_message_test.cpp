// The stored record of a composed message and the window's binding to the
// item that holds it, on real mailbox files.
#include "core/compose/composed_message.h"

#include <gtest/gtest.h>

#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "tests/compose/compose_fixture.h"

namespace parlivo::compose {
namespace {

using Lines = std::vector<std::string>;

// fullName and organization go into the account; from and headers are what the stored record must
// then show. name becomes the suffix of the test's name.
struct FromCase {
  const char* name;
  const char* fullName;
  const char* organization;
  const char* from;
  Lines headers;
};

class StoredMessage : public testing::ComposeProfile, public ::testing::WithParamInterface<FromCase> {};

// The account keys are written before the build because the fields name only the account "Home";
// name, address, reply address and organization have to come from the accounts file.
TEST_P(StoredMessage, TakesSenderFromTheAccount) {
  const FromCase& c = GetParam();
  accountKey("Home", "Name", c.fullName);
  accountKey("Home", "Email", "me@example.org");
  accountKey("Home", "ReplyAddress", "reply@example.org");
  accountKey("Home", "Organization", c.organization);
  ComposeFields f{"Subj", "to@example.org", "cc@example.org", "bcc@example.org", "Home", {"a", "b"}, {}, "",
                  ""};
  const store::cPV3Message m = BuildStoredMessage(f);
  EXPECT_EQ(m.From, c.from);
  EXPECT_EQ(m.FromName, c.fullName);
  EXPECT_EQ(m.FromAddress, "me@example.org");
  EXPECT_EQ(m.ReplyTo, "reply@example.org");
  // The whole list is compared, so an empty organization must add no header line at all, not one
  // with an empty value.
  EXPECT_EQ(m.HeaderLines, c.headers);
  EXPECT_EQ(m.Subject, "Subj");
  EXPECT_EQ(m.To, "to@example.org");
  EXPECT_EQ(m.CC, "cc@example.org");
  EXPECT_EQ(m.BCC, "bcc@example.org");
  EXPECT_EQ(m.AccountName, "Home");
  EXPECT_EQ(m.ContentType, "Text/Plain");
  EXPECT_EQ(m.BodyLines, (Lines{"a", "b"}));
  EXPECT_TRUE(m.IsRead);
  EXPECT_FALSE(m.IsHTML);
  EXPECT_FALSE(m.HasAttachments);
  EXPECT_TRUE(m.Attachments.empty());
  EXPECT_EQ(m.MessageID, "");
  EXPECT_EQ(m.Sender, "");
  // The fields carry no date, so the record gets one while it is built and only a lower bound can
  // be checked.
  EXPECT_GT(m.DateTime, 40000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, StoredMessage,
    ::testing::Values(
        FromCase{"Named", "Bob Smith", "", "Bob Smith <me@example.org>", {"X-Mailer-Version: v3.56"}},
        FromCase{"BareAddress", "", "", "me@example.org", {"X-Mailer-Version: v3.56"}},
        FromCase{"Organization",
                 "Bob",
                 "Acme",
                 "Bob <me@example.org>",
                 {"X-Mailer-Version: v3.56", "Organization: Acme"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Carriage returns and line feeds are dropped and nothing takes their place, so "Hi\r\nBcc: ..."
// becomes "HiBcc: ..." and the would-be header stays part of the subject. A break at the start or
// end vanishes the same way.
TEST(ComposedFields, LineBreaksNeverReachAHeaderField) {
  ComposeFields f{
      "Hi\r\nBcc: victim@example.org", "a@example.org\nb@example.org", "c\r", "\nd", "", {}, {"/f"}, "", ""};
  const store::cPV3Message m = BuildStoredMessage(f);
  EXPECT_EQ(m.Subject, "HiBcc: victim@example.org");
  EXPECT_EQ(m.To, "a@example.orgb@example.org");
  EXPECT_EQ(m.CC, "c");
  EXPECT_EQ(m.BCC, "d");
  EXPECT_TRUE(m.HasAttachments);
  EXPECT_EQ(m.Attachments, Lines{"/f"});
}

// The thread fields go into the record as single lines and read back from
// it, so that a saved reply edited later keeps them.
TEST(ComposedFields, ThreadFieldsRoundTripAsSingleLines) {
  ComposeFields f;
  f.inReplyTo = "<m@x>\r\nBcc: victim@example.org";
  f.references = "<a@x>\n <m@x>";
  const store::cPV3Message m = BuildStoredMessage(f);
  // Only the break goes from the references; the space after it stays and still separates the two
  // ids. The order of the lines is part of the check.
  EXPECT_EQ(m.HeaderLines,
            (Lines{"X-Mailer-Version: v3.56", "X-Parlivo-In-Reply-To: <m@x>Bcc: victim@example.org",
                   "X-Parlivo-References: <a@x> <m@x>"}));
  // The stale values show that reading overwrites what the caller passed in. Below, a list without
  // thread lines must clear both strings; their concatenation is empty only if each one is.
  std::string inReplyTo = "stale", references = "stale";
  readThreadLines(m.HeaderLines, inReplyTo, references);
  EXPECT_EQ(inReplyTo, "<m@x>Bcc: victim@example.org");
  EXPECT_EQ(references, "<a@x> <m@x>");
  readThreadLines({"Subject: s"}, inReplyTo, references);
  EXPECT_EQ(inReplyTo + references, "");
  // A new message has no such lines.
  EXPECT_EQ(BuildStoredMessage(ComposeFields{}).HeaderLines, Lines{"X-Mailer-Version: v3.56"});
}

class Binding : public testing::ComposeProfile {
 protected:
  std::string unfinished() { return m_dir.file("Mail/Unfinished.pvm"); }
  std::string unsent() { return m_dir.file("Mail/Unsent.pvm"); }
  // The subject is what tells items apart in these tests, since onDisk returns just the key and
  // subject.
  store::cPV3Message msg(const std::string& subject) {
    store::cPV3Message m;
    m.Subject = subject;
    m.To = "a@example.org";
    return m;
  }
  // Keys and subjects as the file on disk holds them (not the open engine).
  std::vector<std::pair<std::string, std::string>> onDisk(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    // A mailbox file that does not exist counts as empty, so an empty result does not prove that
    // the file was created.
    if (!std::filesystem::exists(path)) return out;
    store::TQDB db;
    db.setFileName(path);
    std::vector<std::string> keys;
    db.GetKeys(keys);
    for (const auto& k : keys) {
      // FindKey moves to the item that ReadMessageItem then reads, so the two calls must stay in
      // this order.
      db.FindKey(k);
      store::cPV3Message m;
      store::ReadMessageItem(db, false, m);
      out.emplace_back(k, m.Subject);
    }
    return out;
  }
  // Declared in the derived class, so it is destroyed before the error recorder it points to and
  // before the temporary folder.
  store::TDataMain m_data{&m_errors};
};

TEST_F(Binding, FirstSaveAddsLaterSavesReplaceAndEachIsOnDisk) {
  // Another user keeps Unfinished open, so only the checkpoint writes it.
  store::TQDB* held = nullptr;
  ASSERT_TRUE(m_data.OpenMailbox(unfinished(), "test", held));
  TComposeBinding b;
  ASSERT_TRUE(b.save(m_data, unfinished(), msg("one")));
  ASSERT_TRUE(b.bound());
  EXPECT_EQ(b.mailbox(), unfinished());
  EXPECT_EQ(onDisk(unfinished()), (std::vector<std::pair<std::string, std::string>>{{b.key(), "one"}}));
  // A save into Unsent still replaces the bound item.
  ASSERT_TRUE(b.save(m_data, unsent(), msg("two")));
  // The mailbox argument matters only while the binding is unbound: this save names Unsent, yet
  // the item in Unfinished changes from "one" to "two" under the same key.
  EXPECT_EQ(onDisk(unfinished()), (std::vector<std::pair<std::string, std::string>>{{b.key(), "two"}}));
  EXPECT_TRUE(onDisk(unsent()).empty());
  // Released only after the disk checks, so that closing the mailbox cannot be what wrote the
  // items.
  m_data.ReleaseMailbox(held, false);
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(Binding, MoveIntoUnsentKeepsTheKeyAndLeavesNoCopy) {
  TComposeBinding b;
  ASSERT_TRUE(b.save(m_data, unfinished(), msg("draft")));
  const std::string key = b.key();
  ASSERT_TRUE(b.moveInto(m_data, unsent()));
  // The key was free in the target, so the item keeps it; the next test covers a key already in
  // use.
  EXPECT_EQ(b.key(), key);
  EXPECT_EQ(b.mailbox(), unsent());
  EXPECT_TRUE(onDisk(unfinished()).empty());
  EXPECT_EQ(onDisk(unsent()), (std::vector<std::pair<std::string, std::string>>{{key, "draft"}}));
  // Already there: nothing moves.
  ASSERT_TRUE(b.moveInto(m_data, unsent()));
  EXPECT_EQ(onDisk(unsent()).size(), 1u);
}

TEST_F(Binding, MoveIntoAMailboxUsingTheKeyFollowsTheNewKey) {
  TComposeBinding draft;
  ASSERT_TRUE(draft.save(m_data, unfinished(), msg("draft")));
  // Unsent already holds an item under the same key.
  store::TQDB* e = nullptr;
  ASSERT_TRUE(m_data.OpenMailbox(unsent(), "test", e));
  std::string used;
  ASSERT_TRUE(m_data.AddMessage(*e, msg("other"), draft.key(), &used));
  // AddMessage reports the key it really used. Without this check the clash could be missing and
  // the rest of the test would prove nothing.
  ASSERT_EQ(used, draft.key());
  m_data.ReleaseMailbox(e, false);
  const std::string oldKey = draft.key();
  ASSERT_TRUE(draft.moveInto(m_data, unsent()));
  EXPECT_NE(draft.key(), oldKey);
  auto items = onDisk(unsent());
  ASSERT_EQ(items.size(), 2u);
  // Looks items up by key rather than position: the one under oldKey must still be "other", so the
  // move did not overwrite it, and the one under the new key is the draft.
  for (const auto& [k, subject] : items) EXPECT_EQ(subject, k == oldKey ? "other" : "draft");
  EXPECT_TRUE(onDisk(unfinished()).empty());
}

TEST_F(Binding, FailedOpenChangesNothing) {
  TComposeBinding b;
  // A folder in place of the mailbox file makes the open fail.
  std::filesystem::create_directories(m_dir.file("Mail/Blocked.pvm"));
  EXPECT_FALSE(b.save(m_data, m_dir.file("Mail/Blocked.pvm"), msg("x")));
  // A failed first save must leave the binding unbound, so that the next save adds an item instead
  // of trying to replace one that was never stored.
  EXPECT_FALSE(b.bound());
  EXPECT_FALSE(m_errors.shown.empty());
  ASSERT_TRUE(b.save(m_data, unfinished(), msg("x")));
  const std::string key = b.key();
  m_errors.shown.clear();
  EXPECT_FALSE(b.moveInto(m_data, m_dir.file("Mail/Blocked.pvm")));
  EXPECT_EQ(b.mailbox(), unfinished());
  EXPECT_EQ(b.key(), key);
  // The draft is still in its old mailbox, so a move must not lose the source item when the target
  // cannot be opened.
  EXPECT_EQ(onDisk(unfinished()).size(), 1u);
}

}  // namespace
}  // namespace parlivo::compose
