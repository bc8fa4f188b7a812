// The main window's message and mailbox commands on real mailbox files: what
// reaches the disk, what the folder tree's unread counts become, and the
// texts shown when a file operation fails.
#include "core/view/mailbox_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/store/data_main.h"
#include "core/store/folder_tree.h"
#include "core/store/qdb_engine.h"
#include "core/util/write_fault.h"
#include "tests/store/data_test_support.h"
#include "tests/support/temp_dir.h"

namespace parlivo::view {
namespace {

namespace fs = std::filesystem;
using store::SpecialMailbox;
using store::TFolderNode;
using store::TQDB;

// A profile's mail folder: the special mailboxes, a mailbox "Work" and a
// folder "Lists.FLD", with the data module and tree the window would use.
class MailboxCommandsTest : public ::testing::Test {
 protected:
  // The folder has to be on disk before build() runs, because the tree is made from what it finds
  // in the mail folder.
  void SetUp() override {
    fs::create_directories(mail() + "Lists.FLD");
    build();
  }
  // Mailboxes are closed while the tree, the observer and the temporary folder still exist.
  void TearDown() override { m_dm.CloseAllMailboxes(); }

  // Reads the mail folder into the tree and connects the data module to it. Tests call it again
  // after changing files directly, and look their nodes up afterwards instead of keeping pointers
  // from an earlier build.
  void build() {
    m_tree.BuildFolderTree(mail(), {});
    m_dm.setFolderTree(&m_tree);
    m_dm.setObserver(&m_window);
  }
  std::string mail() const { return m_dir.path(); }
  TFolderNode* special(SpecialMailbox which) const { return m_tree.specialNode(which); }
  // Searches the top level only and returns null when nothing matches. Captions carry no
  // extension: "Lists" finds the folder stored as Lists.FLD.
  TFolderNode* folderNode(const std::string& caption) const {
    for (size_t i = 0; i < m_tree.root()->childCount(); ++i)
      if (m_tree.root()->child(i)->caption() == caption) return m_tree.root()->child(i);
    return nullptr;
  }
  // A failed open is reported here but does not end the test, so callers check the result for null
  // before using it. Each successful open is paired with release().
  TQDB* open(const std::string& path) {
    TQDB* e = nullptr;
    EXPECT_TRUE(m_dm.OpenMailbox(path, "Test", e)) << path;
    return e;
  }
  void release(TQDB*& e) { EXPECT_TRUE(m_dm.ReleaseMailbox(e, true)); }
  // An empty mailbox file, as a first open writes it.
  void makeMailbox(const std::string& path) {
    TQDB* e = open(path);
    ASSERT_NE(e, nullptr);
    release(e);
  }
  // Fills a mailbox through the data module (which counts the unread ones
  // in the tree) and returns the selection of every message.
  std::vector<cSelectedMessage> fill(TQDB& db,
                                     const std::vector<std::pair<std::string, bool>>& subjectsRead) {
    std::vector<cSelectedMessage> out;
    for (const auto& [subject, read] : subjectsRead) {
      std::string key;
      EXPECT_TRUE(m_dm.AddMessage(db, parlivo::testing::makeMessage(subject, read), "", &key));
      // The second member of a selection is the unread flag, hence the negation of read.
      out.push_back({key, !read});
    }
    return out;
  }
  // Subjects stored in the file, read by an engine of its own, sorted.
  std::vector<std::string> onDisk(const std::string& path) {
    std::vector<std::string> out;
    // A missing file gives the same empty list as an empty mailbox, so an empty result does not
    // prove that the file exists.
    if (!fs::exists(path)) return out;
    // A separate engine sees what has reached the file and not what the data module still holds in
    // memory. Tests therefore release the mailbox before they call this.
    TQDB db;
    db.setFileName(path);
    for (int i = 0; i < db.Count(); ++i) {
      db.setItemIndex(i);
      store::cPV3Message m;
      EXPECT_TRUE(store::ReadMessageItem(db, false, m));
      // The asterisk marks an unread message, so one list of strings checks both which messages
      // are stored and their read state.
      out.push_back(m.Subject + (m.IsRead ? "" : "*"));
    }
    // Looking at the file must not rewrite it, or the check itself would change what is being
    // tested.
    db.setSaveOnClose(false);
    std::sort(out.begin(), out.end());
    return out;
  }
  int unread(const TFolderNode* n) const { return n->info()->UnreadCount; }

  // Members are destroyed in reverse order, so the data module goes first, then the tree, and
  // after them the window and error recorders they point to. The folder with the files goes last.
  // Keep this order when adding members.
  parlivo::testing::TempDir m_dir;
  parlivo::testing::RecordedErrors m_errors;
  parlivo::testing::WindowRecorder m_window;
  store::TFolderTree m_tree{&m_errors};
  store::TDataMain m_dm{&m_errors};
};

// --- delete, move and copy ---------------------------------------------------

struct RemovalCase {
  const char* name;
  SpecialMailbox from;
  bool useDelete;  // the Delete command; otherwise a transfer into Unfinished
  bool move;
  // The lists are in sorted order, as onDisk() returns them, not in the order in which the
  // messages were added.
  std::vector<std::string> sourceAfter, destAfter;  // "*" marks unread
  int sourceUnread, destUnread;
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class MessageRemovalTest : public MailboxCommandsTest, public ::testing::WithParamInterface<RemovalCase> {};

// Four messages are stored, three of them unread, and all but "keep" are selected. The command's
// own report, the two files and the two tree counts are then compared, because each could go wrong
// without the others.
TEST_P(MessageRemovalTest, FilesAndUnreadCountsFollowTheCommand) {
  const RemovalCase& c = GetParam();
  TFolderNode* source = special(c.from);
  // For the row that deletes inside Trash, source and destination are the same node, which is why
  // that row expects identical lists and counts for both.
  TFolderNode* dest = special(c.useDelete ? SpecialMailbox::Trash : SpecialMailbox::Unfinished);
  TQDB* db = open(source->info()->Path);
  ASSERT_NE(db, nullptr);
  std::vector<cSelectedMessage> all = fill(*db, {{"keep", false}, {"a", false}, {"b", true}, {"c", false}});
  ASSERT_EQ(unread(source), 3);
  // "keep" stays unselected; a key that is gone meanwhile is left out.
  std::vector<cSelectedMessage> selected(all.begin() + 1, all.end());
  // The missing key claims to be unread, so a command that trusted the selection would report 3
  // unread messages instead of 2.
  selected.push_back({"no such key", true});

  cMessagesDone done;
  if (c.useDelete) {
    ASSERT_TRUE(deleteMessages(m_dm, m_tree, source, *db, selected, done));
  } else {
    // A transfer gets its target from the caller, who opens and releases it; deleteMessages is
    // given the tree and finds Trash by itself.
    TQDB* target = open(dest->info()->Path);
    ASSERT_NE(target, nullptr);
    done = transferMessages(m_dm, m_tree, source, *db, *target, c.move, selected);
    release(target);
  }
  // Keys come back in the order of the selection, without the missing one.
  EXPECT_EQ(done.Keys, (std::vector<std::string>{all[1].Key, all[2].Key, all[3].Key}));
  // Of a, b and c only a and c are unread. A move therefore takes the source from 3 to 1 and the
  // destination from 0 to 2, while a copy leaves the source at 3.
  EXPECT_EQ(done.Unread, 2);
  release(db);
  EXPECT_EQ(onDisk(source->info()->Path), c.sourceAfter);
  EXPECT_EQ(onDisk(dest->info()->Path), c.destAfter);
  EXPECT_EQ(unread(source), c.sourceUnread);
  EXPECT_EQ(unread(dest), c.destUnread);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MessageRemovalTest,
    ::testing::Values(
        RemovalCase{
            "DeleteMovesToTrash", SpecialMailbox::Inbox, true, true, {"keep*"}, {"a*", "b", "c*"}, 1, 2},
        RemovalCase{"DeleteInTrashErases", SpecialMailbox::Trash, true, true, {"keep*"}, {"keep*"}, 1, 1},
        RemovalCase{"Move", SpecialMailbox::Inbox, false, true, {"keep*"}, {"a*", "b", "c*"}, 1, 2},
        RemovalCase{"Copy",
                    SpecialMailbox::Inbox,
                    false,
                    false,
                    {"a*", "b", "c*", "keep*"},
                    {"a*", "b", "c*"},
                    3,
                    2}),
    [](const auto& info) { return std::string(info.param.name); });

// Messages may leave the source only once Trash is open. If that fails, the command returns false,
// reports no keys, and both the file and the unread count stay as they were.
TEST_F(MailboxCommandsTest, DeleteChangesNothingWhenTrashCannotBeOpened) {
  TFolderNode* inbox = special(SpecialMailbox::Inbox);
  TQDB* db = open(inbox->info()->Path);
  ASSERT_NE(db, nullptr);
  const std::vector<cSelectedMessage> selected = fill(*db, {{"a", false}, {"b", true}});
  fs::create_directories(special(SpecialMailbox::Trash)->info()->Path);  // a directory where the file belongs

  cMessagesDone done;
  EXPECT_FALSE(deleteMessages(m_dm, m_tree, inbox, *db, selected, done));
  EXPECT_TRUE(done.Keys.empty());
  EXPECT_FALSE(m_errors.shown.empty());
  release(db);
  EXPECT_EQ(onDisk(inbox->info()->Path), (std::vector<std::string>{"a*", "b"}));
  EXPECT_EQ(unread(inbox), 1);
}

// --- read marks ---------------------------------------------------------------

struct MarkCase {
  const char* name;
  bool read;
  std::vector<std::string> after;
  int unreadAfter;
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class MarkTest : public MailboxCommandsTest, public ::testing::WithParamInterface<MarkCase> {};

// The selection mixes messages that already have the wanted state with some that do not, so the
// count may move only for real changes.
TEST_P(MarkTest, RewritesOnlyWhatChangesAndCountsIt) {
  const MarkCase& c = GetParam();
  TFolderNode* inbox = special(SpecialMailbox::Inbox);
  TQDB* db = open(inbox->info()->Path);
  ASSERT_NE(db, nullptr);
  const std::vector<cSelectedMessage> all =
      fill(*db, {{"a", false}, {"b", true}, {"html", false}, {"rest", false}});
  // fill() takes just a subject and a read state, so the HTML message is made by replacing a
  // stored record under its key.
  store::cPV3Message html = parlivo::testing::makeMessage("html", false);
  html.IsHTML = true;
  ASSERT_TRUE(m_dm.ReplaceMessage(*db, all[2].Key, false, html));

  const std::vector<cMarkedMessage> marked =
      markMessages(m_dm, m_tree, inbox, *db, {all[0].Key, all[1].Key, all[2].Key, "no such key"}, c.read);
  ASSERT_EQ(marked.size(), 3u);  // every message read back, changed or not; the missing key is left out
  EXPECT_EQ(marked[0].Key, all[0].Key);
  EXPECT_FALSE(marked[0].IsHTML);
  EXPECT_EQ(marked[2].Key, all[2].Key);
  EXPECT_TRUE(marked[2].IsHTML);
  // The count starts at 3. Marking as read changes a and html and leaves 1; marking as unread
  // changes only b and gives 4.
  EXPECT_EQ(unread(inbox), c.unreadAfter);
  release(db);
  EXPECT_EQ(onDisk(inbox->info()->Path), c.after);
}

INSTANTIATE_TEST_SUITE_P(Commands, MarkTest,
                         ::testing::Values(MarkCase{"Read", true, {"a", "b", "html", "rest*"}, 1},
                                           MarkCase{"Unread", false, {"a*", "b*", "html*", "rest*"}, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- empty and compress -------------------------------------------------------

TEST_F(MailboxCommandsTest, EmptyTrashErasesItAndTellsWhetherItWasShown) {
  // Both rounds use the same fixture, so the second one also shows that an emptied Trash can be
  // filled and emptied again.
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    TFolderNode* trashNode = special(SpecialMailbox::Trash);
    TQDB* trash = open(trashNode->info()->Path);
    ASSERT_NE(trash, nullptr);
    fill(*trash, {{"a", false}, {"b", true}});
    release(trash);
    ASSERT_EQ(unread(trashNode), 1);
    if (shown) {
      ASSERT_TRUE(m_dm.SetCurrentMailbox(trashNode->info()->Path));
    }

    // Preset to the opposite of the expected answer, so the check fails if EmptyTrash does not
    // write the flag.
    bool wasCurrent = !shown;
    EXPECT_TRUE(EmptyTrash(m_dm, m_tree, &wasCurrent));
    EXPECT_EQ(wasCurrent, shown);
    EXPECT_EQ(unread(trashNode), 0);
    // Any mailbox still being shown is let go before the file is read by another engine.
    m_dm.ReleaseCurrentMailbox();
    EXPECT_TRUE(onDisk(trashNode->info()->Path).empty());
  }
}

TEST_F(MailboxCommandsTest, EmptyTrashFailsWhenTrashCannotBeOpened) {
  // A directory at the path of the mailbox file makes opening it fail.
  fs::create_directories(special(SpecialMailbox::Trash)->info()->Path);
  bool wasCurrent = true;
  EXPECT_FALSE(EmptyTrash(m_dm, m_tree, &wasCurrent));
  EXPECT_FALSE(m_errors.shown.empty());
}

TEST_F(MailboxCommandsTest, CompressKeepsTheMailOrNamesTheFailure) {
  TFolderNode* inbox = special(SpecialMailbox::Inbox);
  TQDB* db = open(inbox->info()->Path);
  ASSERT_NE(db, nullptr);
  fill(*db, {{"a", false}, {"b", true}});
  {
    // The fault hits the write step of any file and ends with this block, so the second
    // compression below runs undisturbed.
    util::ScopedWriteFault fault(
        [](util::WriteStep step, const std::string&) { return step == util::WriteStep::Write ? ENOSPC : 0; });
    // ENOSPC is worded here as "The drive is full" and not with the system's own text for that
    // error.
    EXPECT_EQ(compressMailbox(*db),
              "'The drive is full' happened when compressing the mailbox " + inbox->info()->Path);
  }
  // The same open engine is used again: a failed compression must leave it usable and its messages
  // complete.
  EXPECT_EQ(compressMailbox(*db), "");
  EXPECT_TRUE(db->Compression());
  release(db);
  EXPECT_EQ(onDisk(inbox->info()->Path), (std::vector<std::string>{"a*", "b"}));
}

// --- mailbox files: moves and renames ---------------------------------------

TEST_F(MailboxCommandsTest, MovingAMailboxMovesItsFileNodeAndCount) {
  TQDB* db = open(mail() + "Work.pvm");
  ASSERT_NE(db, nullptr);
  fill(*db, {{"a", false}, {"b", false}});
  release(db);
  // The mailbox file was created after the first build, so the tree needs another one to get a
  // node for it.
  build();
  TFolderNode* work = folderNode("Work");
  ASSERT_NE(work, nullptr);
  // The count is set directly to have a known number that must travel with the node to its new
  // place.
  m_tree.setUnreadCount(work, 2);
  // Makes the mailbox the shown one, so that the move has something to release and Released can be
  // true.
  ASSERT_TRUE(m_dm.SetCurrentMailbox(mail() + "Work.pvm"));

  const cMailboxMove moved = moveMailboxNode(m_dm, m_tree, work, folderNode("Lists"));
  ASSERT_NE(moved.Moved, nullptr) << moved.Error;
  EXPECT_TRUE(moved.Released);
  EXPECT_EQ(m_dm.currentMailbox(), nullptr);  // the shown mailbox was let go before its file moved
  EXPECT_EQ(moved.Moved->info()->Path, mail() + "Lists.FLD/Work.pvm");
  EXPECT_EQ(moved.Moved->parent(), folderNode("Lists"));
  EXPECT_EQ(unread(moved.Moved), 2);
  EXPECT_FALSE(fs::exists(mail() + "Work.pvm"));
  EXPECT_EQ(onDisk(mail() + "Lists.FLD/Work.pvm"), (std::vector<std::string>{"a*", "b*"}));
  // The lookup by path must follow the move too: the new path is found and the old one is not.
  TFolderNode* found = nullptr;
  EXPECT_TRUE(m_tree.FindMailboxNode(mail() + "Lists.FLD/Work.pvm", found));
  EXPECT_FALSE(m_tree.FindMailboxNode(mail() + "Work.pvm", found));
}

TEST_F(MailboxCommandsTest, AMailboxMoveThatCannotHappenLeavesEverythingInPlace) {
  struct Case {
    const char* name;
    bool clashingName;  // a mailbox "work" (another case) waits in the folder
    bool folderGone;    // the folder's directory vanished behind the tree's back
    std::string error;
    // Tells how far the move got: a name clash is noticed before the mailbox is released, a
    // failing rename only afterwards.
    bool released;
  };
  const Case cases[] = {
      {"name taken", true, false,
       "A mailbox or folder named 'Work' already exists here. Please choose another name.", false},
      {"rename fails", false, true, "'No such file or directory' has occured while moving a mailbox.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round starts from an empty mail folder, so files of the previous case cannot cause a
    // clash.
    fs::remove_all(mail());
    fs::create_directories(mail() + "Lists.FLD");
    TQDB* db = open(mail() + "Work.pvm");
    ASSERT_NE(db, nullptr);
    fill(*db, {{"a", true}});
    release(db);
    // The names differ in case alone. On a case-sensitive file system both files could exist side
    // by side, so the clash has to be found by comparing names without regard to case.
    if (c.clashingName) makeMailbox(mail() + "Lists.FLD/work.pvm");
    build();
    TFolderNode* lists = folderNode("Lists");
    // Removed after build(), so the tree still offers the folder as a target and the failure comes
    // from the rename on disk.
    if (c.folderGone) fs::remove_all(mail() + "Lists.FLD");

    const cMailboxMove moved = moveMailboxNode(m_dm, m_tree, folderNode("Work"), lists);
    EXPECT_EQ(moved.Moved, nullptr);
    EXPECT_EQ(moved.Error, c.error);
    EXPECT_EQ(moved.Released, c.released);
    // The node must still be found at the top level, matching the file that stayed in place.
    ASSERT_NE(folderNode("Work"), nullptr);
    EXPECT_EQ(onDisk(mail() + "Work.pvm"), (std::vector<std::string>{"a"}));
  }
}

TEST_F(MailboxCommandsTest, RenamesChangeFilesAndPathsButNeverReplace) {
  // On failure pathAfter is the old path, so one check covers both outcomes: the node's path must
  // agree with where the file or directory really is.
  struct Case {
    const char* name;
    bool folder;
    const char* caption;
    bool makeFile;  // the mailbox has a file (else it was never opened)
    std::string error;
    std::string pathAfter;  // relative to the mail folder
  };
  const Case cases[] = {
      {"mailbox", false, "Jobs", true, "", "Jobs.pvm"},
      {"never-opened mailbox", false, "Jobs", false, "", "Jobs.pvm"},
      {"mailbox over a file", false, "Taken", true, "'File exists' has occured while renaming a node.",
       "Work.pvm"},
      {"folder", true, "Groups", false, "", "Groups.FLD/"},
      {"folder over a directory", true, "Taken", false, "'File exists' has occured while renaming a node.",
       "Lists.FLD/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mailboxes left open by the previous round are closed before their files are deleted.
    m_dm.CloseAllMailboxes();
    fs::remove_all(mail());
    fs::create_directories(mail() + "Lists.FLD");
    // An obstacle of each kind: this directory blocks the folder rename, and Taken.pvm below
    // blocks the mailbox rename.
    fs::create_directories(mail() + "Taken.FLD");
    makeMailbox(mail() + "Lists.FLD/Inner.pvm");
    makeMailbox(mail() + "Taken.pvm");
    makeMailbox(mail() + "Work.pvm");
    build();
    TFolderNode* node = folderNode(c.folder ? "Lists" : "Work");
    ASSERT_NE(node, nullptr);
    // The file is deleted after build(), so the node remains without a file. The rename must then
    // succeed and change the path alone.
    if (!c.makeFile && !c.folder) fs::remove(mail() + "Work.pvm");
    // The shown mailbox lies inside what is renamed: it must be let go first.
    const std::string shown = c.folder ? mail() + "Lists.FLD/Inner.pvm" : mail() + "Work.pvm";
    if (c.makeFile || c.folder) {
      ASSERT_TRUE(m_dm.SetCurrentMailbox(shown));
    }

    const std::string error = c.folder ? renameFolderNode(m_dm, m_tree, node, c.caption)
                                       : renameMailboxNode(m_dm, m_tree, node, c.caption);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(node->info()->Path, mail() + c.pathAfter);
    // Holds for the failing rows as well: the shown mailbox is released before the rename is tried
    // and is not opened again.
    EXPECT_EQ(m_dm.currentMailbox(), nullptr);
    if (c.makeFile || c.folder) {
      EXPECT_TRUE(fs::exists(mail() + c.pathAfter));
    }
    // Whatever already has the wanted name must survive, since a plain POSIX rename would silently
    // replace an existing file.
    EXPECT_TRUE(fs::exists(mail() + "Taken.pvm"));
    EXPECT_TRUE(fs::is_directory(mail() + "Taken.FLD"));
  }
}

// The slash at the end of the folder path matters: without it "/m/Lists.FLDX/a.pvm" would pass as
// lying in Lists.FLD. A folder counts as below itself, and an empty path is below nothing.
TEST(MailboxPaths, PathBelowAFolder) {
  EXPECT_TRUE(pathBelow("/m/Lists.FLD/a.pvm", "/m/Lists.FLD/"));
  EXPECT_TRUE(pathBelow("/m/Lists.FLD/", "/m/Lists.FLD/"));
  EXPECT_FALSE(pathBelow("/m/Lists.FLDX/a.pvm", "/m/Lists.FLD/"));
  EXPECT_FALSE(pathBelow("/m/Inbox.pvm", "/m/Lists.FLD/"));
  EXPECT_FALSE(pathBelow("", "/m/Lists.FLD/"));
}

}  // namespace
}  // namespace parlivo::view
