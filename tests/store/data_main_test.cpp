// The data module: the shared registry, the message operations with their
// report texts, unread bookkeeping through the folder tree, the main-window
// calls, keys, and checkpoints.
#include "core/store/data_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "core/settings/text_utils.h"
#include "core/store/folder_tree.h"
#include "core/store/qdb_engine.h"
#include "core/store/qdb_file.h"
#include "tests/store/data_test_support.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

using parlivo::testing::makeMessage;
using parlivo::testing::readFile;
using parlivo::testing::RecordedErrors;
using parlivo::testing::ScriptedPrompt;
using parlivo::testing::WindowRecorder;
using parlivo::testing::writeFile;
namespace fs = std::filesystem;

class DataMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(mail() + "Work.FLD");
    m_tree.BuildFolderTree(mail(), {});
    m_dm.setFolderTree(&m_tree);
    m_dm.setObserver(&m_window);
    m_dm.setPasswordPrompt(&m_prompt);
  }
  void TearDown() override { setFaultHook({}); }

  std::string mail() const { return m_dir.path(); }
  std::string box(const std::string& name) const { return mail() + name; }
  TQDB* open(const std::string& path) {
    TQDB* e = nullptr;
    EXPECT_TRUE(m_dm.OpenMailbox(path, "Test", e)) << path;
    return e;
  }
  std::string add(TQDB& e, const std::string& subject, bool read = true, const std::string& suggested = "") {
    std::string key;
    EXPECT_TRUE(m_dm.AddMessage(e, makeMessage(subject, read), suggested, &key));
    return key;
  }
  // Subjects stored in the mailbox file, read by an engine of its own.
  std::vector<std::string> subjectsOnDisk(const std::string& path) {
    TQDB db;
    db.setFileName(path);
    std::vector<std::string> out;
    for (int i = 0; i < db.Count(); ++i) {
      db.setItemIndex(i);
      cPV3Message m;
      EXPECT_TRUE(ReadMessageItem(db, false, m));
      out.push_back(m.Subject);
    }
    std::sort(out.begin(), out.end());
    db.setSaveOnClose(false);
    return out;
  }
  TFolderNode* node(const std::string& path) {
    TFolderNode* n = nullptr;
    EXPECT_TRUE(m_tree.FindMailboxNode(path, n)) << path;
    return n;
  }

  parlivo::testing::TempDir m_dir;
  RecordedErrors m_errors;
  WindowRecorder m_window;
  ScriptedPrompt m_prompt;
  TFolderTree m_tree{&m_errors};
  TDataMain m_dm{&m_errors};
};

TEST_F(DataMainTest, TwoOpensShareOneEngineAndTheLastReleaseWritesTheFile) {
  TQDB* a = open(box("Inbox.pvm"));
  TQDB* b = open(mail() + "Work.FLD/../Inbox.pvm");  // another text for the same file
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  ASSERT_EQ(m_dm.registry().size(), 1u);
  EXPECT_EQ(m_dm.registry().at(0).UseCount, 2);
  EXPECT_EQ(m_dm.registry().at(0).Purpose, "Test");
  EXPECT_EQ(m_dm.registry().at(0).Path, box("Inbox.pvm"));
  add(*a, "one");
  const std::string before = readFile(box("Inbox.pvm"));
  EXPECT_EQ(before.size(), 21u);  // as created: nothing written back yet

  bool closed = true;
  EXPECT_TRUE(m_dm.ReleaseMailbox(a, false, &closed));
  EXPECT_FALSE(closed);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(readFile(box("Inbox.pvm")), before);
  EXPECT_EQ(m_dm.registry().at(0).UseCount, 1);

  EXPECT_TRUE(m_dm.ReleaseMailbox(b, false, &closed));
  EXPECT_TRUE(closed);
  EXPECT_EQ(b, nullptr);
  EXPECT_TRUE(m_dm.registry().empty());
  EXPECT_EQ(subjectsOnDisk(box("Inbox.pvm")), std::vector<std::string>{"one"});
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(DataMainTest, AForcedReleaseClosesWhateverTheUseCount) {
  TQDB* a = open(box("Trash.pvm"));
  open(box("Trash.pvm"));
  add(*a, "gone to trash");
  bool closed = false;
  EXPECT_TRUE(m_dm.ReleaseMailbox(a, true, &closed));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(m_dm.registry().empty());
  EXPECT_EQ(subjectsOnDisk(box("Trash.pvm")), std::vector<std::string>{"gone to trash"});
}

TEST_F(DataMainTest, CloseAllMailboxesWritesBackEveryMailbox) {
  TQDB* inbox = open(box("Inbox.pvm"));
  TQDB* sent = open(box("Sent Items.pvm"));
  open(box("Sent Items.pvm"));
  add(*inbox, "in");
  add(*sent, "out");
  ASSERT_TRUE(m_dm.SetCurrentMailbox(box("Inbox.pvm")));
  m_dm.CloseAllMailboxes();
  EXPECT_TRUE(m_dm.registry().empty());
  EXPECT_EQ(m_dm.currentMailbox(), nullptr);
  EXPECT_EQ(m_dm.CurrentMailboxPath(), "");
  EXPECT_EQ(subjectsOnDisk(box("Inbox.pvm")), std::vector<std::string>{"in"});
  EXPECT_EQ(subjectsOnDisk(box("Sent Items.pvm")), std::vector<std::string>{"out"});
}

TEST_F(DataMainTest, CurrentMailboxIsOneDataModuleUse) {
  EXPECT_FALSE(m_dm.ReleaseCurrentMailbox());
  ASSERT_TRUE(m_dm.SetCurrentMailbox(box("Inbox.pvm")));
  EXPECT_EQ(m_dm.CurrentMailboxPath(), box("Inbox.pvm"));
  EXPECT_EQ(m_dm.registry().at(0).Purpose, "DataModule");
  ASSERT_TRUE(m_dm.SetCurrentMailbox(box("Unsent.pvm")));
  ASSERT_EQ(m_dm.registry().size(), 1u);
  EXPECT_EQ(m_dm.registry().at(0).Path, box("Unsent.pvm"));
  EXPECT_TRUE(m_dm.ReleaseCurrentMailbox());
  EXPECT_EQ(m_dm.CurrentMailboxPath(), "");
  EXPECT_TRUE(m_dm.registry().empty());
}

// ---------------------------------------------------------------- bad input

struct BadOpen {
  const char* name;
  std::string content;  // written to the file before the open, when not empty
  std::vector<std::string> answers;
  std::string expected;  // the report, with {path} for the mailbox path
};

class DataMainBadOpenTest : public DataMainTest, public ::testing::WithParamInterface<BadOpen> {};

std::string protectedMailbox(const std::string& dir) {
  const std::string path = dir + "made-protected.pvm";
  {
    TQDB db;
    db.setFileName(path);
    db.setPassword("right");
    db.Add("payload", "PV35Msg_1");
    db.Close();
  }
  std::string bytes = readFile(path);
  fs::remove(path);
  return bytes;
}

TEST_P(DataMainBadOpenTest, IsReportedOnceAndLeavesNoEntryAndAnUntouchedFile) {
  const BadOpen& c = GetParam();
  const std::string path = box("Bad.pvm");
  const std::string content = c.content == "protected" ? protectedMailbox(mail()) : c.content;
  writeFile(path, content);
  m_prompt.answers = c.answers;
  TQDB* engine = reinterpret_cast<TQDB*>(&m_errors);
  EXPECT_FALSE(m_dm.OpenMailbox(path, "Test", engine));
  EXPECT_EQ(engine, nullptr);
  EXPECT_TRUE(m_dm.registry().empty());
  EXPECT_EQ(readFile(path), content);
  const std::string expected = std::regex_replace(c.expected, std::regex("\\{path\\}"), path);
  EXPECT_EQ(m_errors.shown, std::vector<std::string>{expected});
  // The same path opens once the file is sound.
  fs::remove(path);
  m_errors.shown.clear();
  EXPECT_NE(open(path), nullptr);
  EXPECT_TRUE(m_errors.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataMainBadOpenTest,
    ::testing::Values(
        BadOpen{"damaged",
                std::string("not a mailbox at all, just some bytes"),
                {},
                "The file {path} is not a valid QDB file"},
        BadOpen{"wrong_password", "protected", {"wrong"}, "The password you have provided is invalid"},
        BadOpen{"cancelled_password", "protected", {}, "The password you have provided is invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataMainTest, AMailboxThatCannotBeCreatedIsReportedOnce) {
  const std::string path = mail() + "NoSuch.FLD/Box.pvm";
  TQDB* engine = nullptr;
  EXPECT_FALSE(m_dm.OpenMailbox(path, "Test", engine));
  EXPECT_EQ(m_errors.shown, std::vector<std::string>{"Could not find the file " + path});
  EXPECT_TRUE(m_dm.registry().empty());
  EXPECT_FALSE(fs::exists(mail() + "NoSuch.FLD"));
}

TEST_F(DataMainTest, AProtectedMailboxAsksWithItsNameAndOpensWithTheRightPassword) {
  const std::string path = box("Secret.pvm");
  writeFile(path, protectedMailbox(mail()));
  m_prompt.answers = {"right"};
  TQDB* e = open(path);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(m_prompt.captions, std::vector<std::string>{"Secret - password"});
  EXPECT_EQ(e->Count(), 1);
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(DataMainTest, AMailboxNameThatIsNotUtf8StillOpens) {
  const std::string path = mail() + "Work.FLD/Caf\xE9.pvm";
  TQDB* e = open(path);
  ASSERT_NE(e, nullptr);
  add(*e, "hello", false);
  EXPECT_EQ(m_dm.AskMailboxPassword(*e), "");
  EXPECT_EQ(m_prompt.captions, std::vector<std::string>{"Caf\xEF\xBF\xBD - password"});
  m_dm.CloseAllMailboxes();
  EXPECT_EQ(subjectsOnDisk(path), std::vector<std::string>{"hello"});
}

// ---------------------------------------------------------------- messages

TEST_F(DataMainTest, FetchByKeyAndPositionAndAMissingKeyIsSilent) {
  TQDB* e = open(box("Inbox.pvm"));
  const std::string k1 = add(*e, "first");
  add(*e, "second");
  cPV3Message m;
  ASSERT_TRUE(m_dm.FetchMessage(*e, k1, -1, true, m));
  EXPECT_EQ(m.Subject, "first");
  EXPECT_EQ(m.BodyLines, (std::vector<std::string>{"Body of first", "second line"}));
  ASSERT_TRUE(m_dm.FetchMessage(*e, k1, -1, false, m));
  EXPECT_TRUE(m.BodyLines.empty());
  ASSERT_TRUE(m_dm.FetchMessage(*e, "", e->ItemIndex(), true, m));
  EXPECT_EQ(m.Subject, "first");

  EXPECT_FALSE(m_dm.FetchMessage(*e, "PV35Msg_none", -1, true, m));
  EXPECT_FALSE(m_dm.ReplaceMessage(*e, "PV35Msg_none", false, makeMessage("x", true)));
  EXPECT_FALSE(m_dm.DeleteMessage(*e, "PV35Msg_none"));
  EXPECT_TRUE(m_errors.shown.empty());

  EXPECT_FALSE(m_dm.FetchMessage(*e, "", 7, true, m));
  EXPECT_EQ(m_errors.shown, std::vector<std::string>{"Error fetching item\rThe list index is out of bounds"});
}

TEST_F(DataMainTest, ReplaceAndDeleteChangeTheStoredRecord) {
  TQDB* e = open(box("Inbox.pvm"));
  const std::string k = add(*e, "draft");
  add(*e, "other");
  EXPECT_TRUE(m_dm.ReplaceMessage(*e, k, true, makeMessage("final", true)));
  EXPECT_EQ(m_window.refreshes, 0);  // not the current mailbox
  cPV3Message m;
  ASSERT_TRUE(m_dm.FetchMessage(*e, k, -1, true, m));
  EXPECT_EQ(m.Subject, "final");
  EXPECT_TRUE(m_dm.DeleteMessage(*e, k));
  EXPECT_FALSE(e->FindKey(k));
  EXPECT_EQ(e->Count(), 1);
}

TEST_F(DataMainTest, ChangesToTheCurrentMailboxReachTheMainWindow) {
  ASSERT_TRUE(m_dm.SetCurrentMailbox(box("Inbox.pvm")));
  TQDB* current = m_dm.currentMailbox();
  TQDB* other = open(box("Unsent.pvm"));
  const std::string k = add(*current, "shown");
  add(*other, "not shown");
  ASSERT_EQ(m_window.rows.size(), 1u);
  EXPECT_EQ(m_window.rows[0].subject, "shown");
  EXPECT_EQ(m_window.rows[0].key, k);
  EXPECT_EQ(m_window.totals, 1);

  EXPECT_TRUE(m_dm.ReplaceMessage(*current, k, false, makeMessage("quiet", true)));
  EXPECT_EQ(m_window.refreshes, 0);
  EXPECT_TRUE(m_dm.ReplaceMessage(*current, k, true, makeMessage("loud", true)));
  EXPECT_EQ(m_window.refreshes, 1);
  EXPECT_TRUE(m_dm.TransferMessage(*current, *other, true, true, k));
  EXPECT_EQ(m_window.refreshes, 2);
  EXPECT_EQ(m_window.clears, 0);
}

TEST_F(DataMainTest, AMovedMessageKeepsItsKeyUnlessTheTargetHasIt) {
  TQDB* src = open(box("Inbox.pvm"));
  TQDB* dst = open(box("Trash.pvm"));
  const std::string k1 = add(*src, "kept key");
  const std::string k2 = add(*src, "clashing key");
  add(*dst, "already there", true, k2);

  EXPECT_TRUE(m_dm.TransferMessage(*src, *dst, false, true, k1));
  EXPECT_FALSE(src->FindKey(k1));
  cPV3Message m;
  ASSERT_TRUE(m_dm.FetchMessage(*dst, k1, -1, true, m));
  EXPECT_EQ(m.Subject, "kept key");
  EXPECT_EQ(m.BodyLines, (std::vector<std::string>{"Body of kept key", "second line"}));

  EXPECT_TRUE(m_dm.TransferMessage(*src, *dst, false, false, k2));  // a copy
  EXPECT_TRUE(src->FindKey(k2));
  EXPECT_EQ(dst->Count(), 3);
  ASSERT_TRUE(m_dm.FetchMessage(*dst, k2, -1, true, m));
  EXPECT_EQ(m.Subject, "already there");
  std::vector<std::string> keys;
  dst->GetKeys(keys);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), k2), 1);

  EXPECT_FALSE(m_dm.TransferMessage(*src, *dst, false, true, "PV35Msg_none"));
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(DataMainTest, MoveSingleMessageOpensBothAndReleasesBoth) {
  TQDB* src = open(box("Unsent.pvm"));
  const std::string k = add(*src, "to send");
  EXPECT_TRUE(m_dm.MoveSingleMessage(box("Unsent.pvm"), box("Sent Items.pvm"), true, k));
  ASSERT_EQ(m_dm.registry().size(), 1u);  // only our own use of Unsent is left
  EXPECT_EQ(m_dm.registry().at(0).UseCount, 1);
  EXPECT_FALSE(src->FindKey(k));
  EXPECT_EQ(subjectsOnDisk(box("Sent Items.pvm")), std::vector<std::string>{"to send"});

  // A target that cannot be opened: no transfer, and the source is released again.
  EXPECT_FALSE(m_dm.MoveSingleMessage(box("Unsent.pvm"), mail() + "NoSuch.FLD/x.pvm", true, k));
  EXPECT_EQ(m_dm.registry().size(), 1u);
  EXPECT_EQ(m_dm.registry().at(0).UseCount, 1);
}

TEST_F(DataMainTest, AnUnreadMessageInACollapsedFolderRaisesItsCountAndShowsTheNode) {
  parlivo::testing::TreeRecorder view;
  TFolderNode* work = m_tree.root()->child(5);
  ASSERT_EQ(work->caption(), "Work");
  TFolderNode* projects = m_tree.addMailboxNode(work, mail() + "Work.FLD/Projects.pvm");
  m_tree.addObserver(&view);
  ASSERT_FALSE(work->expanded());
  TQDB* e = open(projects->info()->Path);
  add(*e, "read", true);
  EXPECT_EQ(projects->info()->UnreadCount, 0);
  EXPECT_FALSE(work->expanded());
  add(*e, "unread", false);
  EXPECT_EQ(projects->info()->UnreadCount, 1);
  EXPECT_TRUE(work->expanded());
  EXPECT_EQ(view.events, (std::vector<std::string>{"changed Projects", "expanded Work"}));
  add(*e, "unread too", false);
  EXPECT_EQ(projects->info()->UnreadCount, 2);
  m_tree.removeObserver(&view);
}

TEST_F(DataMainTest, ADiscardedAddTakesBackItsUnreadCountAndItsRow) {
  // A retrieval whose commit fails takes its messages out again: the tree
  // and the list must not go on showing them.
  ASSERT_TRUE(m_dm.SetCurrentMailbox(box("Inbox.pvm")));
  TQDB* inbox = m_dm.currentMailbox();
  TFolderNode* n = node(box("Inbox.pvm"));
  add(*inbox, "kept unread", false);
  const std::string unread = add(*inbox, "taken back", false);
  const std::string read = add(*inbox, "taken back, read", true);
  ASSERT_EQ(n->info()->UnreadCount, 2);
  EXPECT_TRUE(m_dm.discardAddedMessage(*inbox, unread));
  EXPECT_EQ(n->info()->UnreadCount, 1);
  EXPECT_EQ(m_window.refreshes, 1);
  EXPECT_TRUE(m_dm.discardAddedMessage(*inbox, read));
  EXPECT_EQ(n->info()->UnreadCount, 1);
  EXPECT_EQ(inbox->Count(), 1);
  EXPECT_FALSE(m_dm.discardAddedMessage(*inbox, unread));  // already gone: nothing changes
  EXPECT_EQ(n->info()->UnreadCount, 1);
  EXPECT_EQ(m_window.refreshes, 2);
}

TEST_F(DataMainTest, EmptyingAThousandMessagesLeavesTwentyBytesAndNoUnread) {
  ASSERT_TRUE(m_dm.SetCurrentMailbox(box("Inbox.pvm")));
  TQDB* e = m_dm.currentMailbox();
  for (int i = 0; i < 1000; ++i) add(*e, "m" + std::to_string(i), i % 2 == 0);
  EXPECT_EQ(node(box("Inbox.pvm"))->info()->UnreadCount, 500);
  ASSERT_TRUE(m_dm.checkpointMailbox(*e));
  EXPECT_GT(fs::file_size(box("Inbox.pvm")), 1000u);
  ASSERT_TRUE(m_dm.EmptyMailbox(*e));
  EXPECT_EQ(e->Count(), 0);
  EXPECT_TRUE(e->Compression());
  EXPECT_EQ(node(box("Inbox.pvm"))->info()->UnreadCount, 0);
  EXPECT_EQ(m_window.clears, 1);
  EXPECT_TRUE(m_dm.ReleaseCurrentMailbox());
  EXPECT_EQ(fs::file_size(box("Inbox.pvm")), 20u);
  EXPECT_TRUE(m_errors.shown.empty());
}

// ---------------------------------------------------------------- keys

TEST_F(DataMainTest, GeneratedKeysAreFreshAndTheSuggestedOneIsKeptWhenFree) {
  TQDB* e = open(box("Inbox.pvm"));
  const std::regex firstKey("PV35Msg_([0-9]+)");
  std::smatch m;
  const std::string first = m_dm.GenerateMessageKey(*e, "PV35Msg_", "");
  ASSERT_TRUE(std::regex_match(first, m, firstKey)) << first;
  EXPECT_LT(std::stoi(m[1]), 25000);

  EXPECT_EQ(m_dm.GenerateMessageKey(*e, "PV35Msg_", "PV35Msg_77"), "PV35Msg_77");
  add(*e, "lower-case key", true, "pv35msg_77");
  const std::string next = m_dm.GenerateMessageKey(*e, "PV35Msg_", "PV35Msg_77");
  EXPECT_NE(settings::lowerAscii(next), "pv35msg_77");
  ASSERT_TRUE(std::regex_match(next, m, firstKey)) << next;
  const int n = std::stoi(m[1]);
  EXPECT_GE(n, 1);  // r + attempt + Count with Count 1
  EXPECT_LE(n, 25000);

  // The current item stays where it was.
  add(*e, "a", true, "PV35Msg_5");
  add(*e, "b", true, "PV35Msg_9");
  ASSERT_TRUE(e->FindKey("PV35Msg_5"));
  m_dm.GenerateMessageKey(*e, "PV35Msg_", "PV35Msg_9");
  EXPECT_EQ(e->Key(), "PV35Msg_5");
}

TEST_F(DataMainTest, ManyAddsGetDistinctKeys) {
  TQDB* e = open(box("Inbox.pvm"));
  std::set<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.insert(settings::lowerAscii(add(*e, "m")));
  EXPECT_EQ(keys.size(), 3000u);
  EXPECT_EQ(e->Count(), 3000);
}

// ---------------------------------------------------------------- failures

TEST_F(DataMainTest, OperationsOnAReadOnlyMailboxReportTheirOwnTexts) {
  const std::string path = box("Locked.pvm");
  {
    TQDB db;
    db.setFileName(path);
    db.Add(WriteMessageItem(makeMessage("locked", false)), "PV35Msg_1");
    db.Close();
  }
  ::chmod(path.c_str(), 0444);
  TQDB* e = open(path);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->ReadOnly());
  const std::string ro = path + " is marked as read-only";
  EXPECT_FALSE(m_dm.AddMessage(*e, makeMessage("new", false), "", nullptr));
  EXPECT_FALSE(m_dm.ReplaceMessage(*e, "PV35Msg_1", false, makeMessage("x", true)));
  EXPECT_FALSE(m_dm.DeleteMessage(*e, "PV35Msg_1"));
  EXPECT_FALSE(m_dm.EmptyMailbox(*e));
  TQDB* other = open(box("Inbox.pvm"));
  EXPECT_FALSE(m_dm.TransferMessage(*other, *e, false, true, "PV35Msg_none"));  // missing: silent
  add(*other, "inbound", false, "PV35Msg_2");
  EXPECT_FALSE(m_dm.TransferMessage(*other, *e, false, true, "PV35Msg_2"));
  EXPECT_TRUE(other->FindKey("PV35Msg_2"));  // a failed add deletes nothing
  EXPECT_EQ(m_errors.shown, (std::vector<std::string>{
                                "Error adding message key!\r" + ro,
                                "'" + ro + "' has occured while modifying message!",
                                "'" + ro + "' has occured when deleting an email.",
                                "'" + ro + "' has occured while empty a mailbox.",
                                "Error adding message key!\r" + ro,
                            }));
  ::chmod(path.c_str(), 0644);
}

TEST_F(DataMainTest, AFailedWriteBackKeepsTheMailboxOpenWithItsChanges) {
  TQDB* e = open(box("Inbox.pvm"));
  add(*e, "precious");
  const std::string before = readFile(box("Inbox.pvm"));
  setFaultHook([](QdbFileOp op, const std::string&) { return op == QdbFileOp::Write ? ENOSPC : 0; });
  bool closed = true;
  EXPECT_FALSE(m_dm.ReleaseMailbox(e, false, &closed));
  EXPECT_FALSE(closed);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(m_dm.registry().size(), 1u);
  EXPECT_EQ(readFile(box("Inbox.pvm")), before);
  EXPECT_EQ(m_errors.shown, std::vector<std::string>{"Error finalizing QDB\rThe drive is full"});

  setFaultHook({});
  EXPECT_TRUE(m_dm.ReleaseMailbox(e, false, &closed));
  EXPECT_TRUE(closed);
  EXPECT_EQ(subjectsOnDisk(box("Inbox.pvm")), std::vector<std::string>{"precious"});
}

// ---------------------------------------------------------------- durability

TEST_F(DataMainTest, ACheckpointWritesTheFileAndKeepsItOpen) {
  TQDB* e = open(box("Inbox.pvm"));
  add(*e, "fetched");
  ASSERT_TRUE(m_dm.checkpointMailbox(*e));
  EXPECT_EQ(subjectsOnDisk(box("Inbox.pvm")), std::vector<std::string>{"fetched"});
  EXPECT_TRUE(e->active());
  add(*e, "again");
  EXPECT_EQ(m_dm.registry().size(), 1u);

  setFaultHook([](QdbFileOp op, const std::string&) { return op == QdbFileOp::Sync ? EIO : 0; });
  EXPECT_FALSE(m_dm.checkpointMailbox(*e));
  EXPECT_EQ(m_errors.shown,
            std::vector<std::string>{
                "'The drive you are trying to access is not ready' has occured while saving the "
                "mailbox " +
                box("Inbox.pvm") + "."});
  setFaultHook({});
  EXPECT_EQ(subjectsOnDisk(box("Inbox.pvm")), std::vector<std::string>{"fetched"});
}

TEST_F(DataMainTest, TheIdleCheckpointWritesOnlyModifiedMailboxesAndReportsAFailureOnce) {
  ASSERT_TRUE(CreateEmptyMailbox(box("Trash.pvm"), &m_errors));  // already in written-back form
  TQDB* inbox = open(box("Inbox.pvm"));
  TQDB* trash = open(box("Trash.pvm"));
  add(*inbox, "new");
  const std::string trashBefore = readFile(box("Trash.pvm"));
  auto trashTime = fs::last_write_time(box("Trash.pvm"));
  EXPECT_TRUE(m_dm.checkpointModifiedMailboxes());
  EXPECT_EQ(subjectsOnDisk(box("Inbox.pvm")), std::vector<std::string>{"new"});
  EXPECT_EQ(fs::last_write_time(box("Trash.pvm")), trashTime);
  EXPECT_FALSE(inbox->hasUnsavedChanges());

  add(*trash, "deleted");
  setFaultHook([](QdbFileOp op, const std::string&) { return op == QdbFileOp::Write ? ENOSPC : 0; });
  EXPECT_FALSE(m_dm.checkpointModifiedMailboxes());
  EXPECT_FALSE(m_dm.checkpointModifiedMailboxes());
  EXPECT_EQ(m_errors.shown.size(), 1u);
  EXPECT_EQ(readFile(box("Trash.pvm")), trashBefore);
  setFaultHook({});
  EXPECT_TRUE(m_dm.checkpointModifiedMailboxes());
  EXPECT_EQ(subjectsOnDisk(box("Trash.pvm")), std::vector<std::string>{"deleted"});
}

}  // namespace
}  // namespace parlivo::store
