// The folder tree model: building from disk, the path index, bolded
// mailboxes, tree edits and their notifications, and the two file routines.
#include "core/store/folder_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/qdb_engine.h"
#include "tests/store/data_test_support.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

using parlivo::testing::RecordedErrors;
using parlivo::testing::TreeRecorder;
using parlivo::testing::writeFile;
namespace fs = std::filesystem;

class FolderTreeTest : public ::testing::Test {
 protected:
  std::string mail() const { return m_dir.path(); }
  void touch(const std::string& rel) { writeFile(mail() + rel, "x"); }
  void mkdir(const std::string& rel) { fs::create_directories(mail() + rel); }
  void build(const std::vector<std::string>& bolded = {}) { m_tree.BuildFolderTree(mail(), bolded); }
  std::vector<std::string> captions(const TFolderNode* node) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < node->childCount(); ++i) out.push_back(node->child(i)->caption());
    return out;
  }
  TFolderNode* childNamed(const TFolderNode* node, const std::string& caption) const {
    for (size_t i = 0; i < node->childCount(); ++i)
      if (node->child(i)->caption() == caption) return node->child(i);
    return nullptr;
  }

  parlivo::testing::TempDir m_dir;
  RecordedErrors m_errors;
  TFolderTree m_tree{&m_errors};
};

TEST_F(FolderTreeTest, FreshMailFolderHasRootAndFiveSpecialMailboxesAndNoFiles) {
  build();
  TFolderNode* root = m_tree.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->caption(), "Parlivo Mail");
  EXPECT_EQ(root->icon(), 0);
  EXPECT_EQ(root->info()->Kind, 0);
  EXPECT_EQ(root->info()->Path, mail());
  EXPECT_TRUE(root->expanded());
  EXPECT_EQ(captions(root),
            (std::vector<std::string>{"Inbox", "Unsent", "Sent Items", "Unfinished", "Trash"}));
  for (int i = 0; i < kSpecialMailboxCount; ++i) {
    TFolderNode* n = root->child(static_cast<size_t>(i));
    EXPECT_EQ(n->icon(), i + 1);
    EXPECT_EQ(n->info()->Kind, 2);
    EXPECT_EQ(n->info()->UnreadCount, 0);
    EXPECT_EQ(n->info()->Path, mail() + n->caption() + ".pvm");
    EXPECT_EQ(m_tree.specialNode(static_cast<SpecialMailbox>(i)), n);
    TFolderNode* found = nullptr;
    EXPECT_TRUE(m_tree.FindMailboxNode(n->info()->Path, found));
    EXPECT_EQ(found, n);
  }
  EXPECT_TRUE(fs::is_empty(mail()));
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(FolderTreeTest, MailboxesComeBeforeFoldersAndSpecialNamesAreSkippedOnlyAtTheTop) {
  touch("Inbox.pvm");
  touch("Trash.pvm");
  touch("inbox.pvm");  // not exactly a special name: an ordinary mailbox
  touch("notes.txt");
  mkdir("Work.FLD/Old.FLD");
  touch("Work.FLD/Projects.pvm");
  touch("Work.FLD/Inbox.pvm");
  mkdir("Plain");  // no .FLD: not a folder of the tree
  build();
  TFolderNode* root = m_tree.root();
  ASSERT_EQ(root->childCount(), 7u);
  EXPECT_EQ(root->child(5)->caption(), "inbox");
  EXPECT_EQ(root->child(5)->icon(), 6);
  TFolderNode* work = root->child(6);
  EXPECT_EQ(work->caption(), "Work");
  EXPECT_EQ(work->icon(), 7);
  EXPECT_EQ(work->info()->Kind, 1);
  EXPECT_EQ(work->info()->Path, mail() + "Work.FLD/");
  EXPECT_FALSE(work->expanded());
  ASSERT_EQ(work->childCount(), 3u);
  // Mailboxes (in file-system order) before the folder.
  EXPECT_EQ(work->child(2)->caption(), "Old");
  EXPECT_EQ(work->child(2)->info()->Path, mail() + "Work.FLD/Old.FLD/");
  TFolderNode* nestedInbox = childNamed(work, "Inbox");
  ASSERT_NE(nestedInbox, nullptr);
  EXPECT_EQ(nestedInbox->icon(), 6);
  EXPECT_EQ(nestedInbox->info()->Path, mail() + "Work.FLD/Inbox.pvm");
  TFolderNode* found = nullptr;
  EXPECT_TRUE(m_tree.FindMailboxNode(mail() + "Work.FLD/Projects.pvm", found));
  EXPECT_EQ(found, childNamed(work, "Projects"));
  EXPECT_FALSE(m_tree.FindMailboxNode(mail() + "Work.FLD/", found));  // folders are not indexed
  EXPECT_EQ(found, nullptr);
}

TEST_F(FolderTreeTest, PathIndexFoldsCaseAndPrefersAnExactMatch) {
  mkdir("Work.FLD");
  touch("Work.FLD/Box.pvm");
  touch("Work.FLD/BOX.pvm");
  build();
  TFolderNode* found = nullptr;
  ASSERT_TRUE(m_tree.FindMailboxNode(mail() + "WORK.fld/box.PVM", found));
  EXPECT_EQ(found->info()->Path.substr(0, mail().size()), mail());
  ASSERT_TRUE(m_tree.FindMailboxNode(mail() + "Work.FLD/BOX.pvm", found));
  EXPECT_EQ(found->info()->Path, mail() + "Work.FLD/BOX.pvm");
  ASSERT_TRUE(m_tree.FindMailboxNode(mail() + "Work.FLD/Box.pvm", found));
  EXPECT_EQ(found->info()->Path, mail() + "Work.FLD/Box.pvm");
  EXPECT_FALSE(m_tree.FindMailboxNode(mail() + "Work.FLD/Nothing.pvm", found));
}

TEST_F(FolderTreeTest, BoldedMailboxesStartAtOneAndTheirFoldersExpand) {
  mkdir("Work.FLD/Old.FLD");
  touch("Work.FLD/Old.FLD/Archive.pvm");
  touch("Work.FLD/Projects.pvm");
  build({mail() + "UNSENT.pvm", mail() + "Work.FLD/Old.FLD/Archive.pvm"});
  TFolderNode* work = childNamed(m_tree.root(), "Work");
  TFolderNode* old = childNamed(work, "Old");
  EXPECT_EQ(m_tree.specialNode(SpecialMailbox::Unsent)->info()->UnreadCount, 1);
  EXPECT_TRUE(m_tree.specialNode(SpecialMailbox::Unsent)->bold());
  EXPECT_EQ(m_tree.specialNode(SpecialMailbox::Inbox)->info()->UnreadCount, 0);
  EXPECT_EQ(childNamed(old, "Archive")->info()->UnreadCount, 1);
  EXPECT_EQ(childNamed(work, "Projects")->info()->UnreadCount, 0);
  EXPECT_TRUE(work->expanded());
  EXPECT_TRUE(old->expanded());
}

TEST_F(FolderTreeTest, BoldedStateSurvivesARestartThroughTheOptionsFile) {
  mkdir("Work.FLD");
  touch("Work.FLD/Projects.pvm");
  const std::string options = m_dir.file("PV35_Options.ini");
  {
    settings::TIniFile ini(options);
    ini.writeString("BoldedFolders", mail() + "Gone.pvm", "1");  // stale: must disappear
    ini.writeString("Options", "Keep", "yes");
    ASSERT_TRUE(ini.updateFile());
  }
  build();
  TFolderNode* projects = childNamed(childNamed(m_tree.root(), "Work"), "Projects");
  m_tree.AddToUnreadCount(projects, 3);
  m_tree.AddToUnreadCount(m_tree.specialNode(SpecialMailbox::Trash), 1);
  ASSERT_TRUE(m_tree.SaveBoldedFolders(options));
  settings::TIniFile ini(options);
  EXPECT_EQ(ini.readSection("BoldedFolders"),
            (std::vector<std::string>{mail() + "Trash.pvm", mail() + "Work.FLD/Projects.pvm"}));
  EXPECT_EQ(ini.readString("BoldedFolders", mail() + "Trash.pvm", ""), "1");
  EXPECT_EQ(ini.readString("Options", "Keep", ""), "yes");

  TFolderTree again(&m_errors);
  again.BuildFolderTree(mail(), ini.readSection("BoldedFolders"));
  TFolderNode* node = nullptr;
  ASSERT_TRUE(again.FindMailboxNode(mail() + "Work.FLD/Projects.pvm", node));
  EXPECT_EQ(node->info()->UnreadCount, 1);
  EXPECT_TRUE(node->parent()->expanded());
}

TEST_F(FolderTreeTest, BuildsFromTheConfiguredMailFolderAndItsBoldedList) {
  parlivo::testing::TempDir profile;
  {
    settings::TIniFile ini(profile.file("PV35_Options.ini"));
    ini.writeString("Locations", "Mail", mail());
    ini.writeString("BoldedFolders", mail() + "Work.FLD/Projects.pvm", "1");
    ASSERT_TRUE(ini.updateFile());
  }
  mkdir("Work.FLD");
  touch("Work.FLD/Projects.pvm");
  shell::loadPaths(profile.path());
  m_tree.BuildFolderTree();
  EXPECT_EQ(m_tree.root()->info()->Path, mail());
  TFolderNode* projects = childNamed(childNamed(m_tree.root(), "Work"), "Projects");
  ASSERT_NE(projects, nullptr);
  EXPECT_EQ(projects->info()->UnreadCount, 1);
  m_tree.setUnreadCount(projects, 0);
  m_tree.AddToUnreadCount(m_tree.specialNode(SpecialMailbox::Inbox), 2);
  ASSERT_TRUE(m_tree.SaveBoldedFolders());
  EXPECT_EQ(settings::TIniFile(profile.file("PV35_Options.ini")).readSection("BoldedFolders"),
            std::vector<std::string>{mail() + "Inbox.pvm"});
}

TEST_F(FolderTreeTest, SaveBoldedFoldersReportsAnUnwritableFile) {
  build();
  m_tree.AddToUnreadCount(m_tree.specialNode(SpecialMailbox::Inbox), 1);
  mkdir("options-is-a-folder.ini");
  EXPECT_FALSE(m_tree.SaveBoldedFolders(mail() + "options-is-a-folder.ini"));
  ASSERT_EQ(m_errors.shown.size(), 1u);
  const std::string& text = m_errors.shown[0];
  EXPECT_EQ(text.front(), '\'');
  EXPECT_NE(text.find("' has occured while saving the nodes' bolded state."), std::string::npos) << text;
}

TEST_F(FolderTreeTest, NamesThatAreNotUtf8ShowReplacementCharactersAndKeepTheirPath) {
  touch("Caf\xE9.pvm");
  mkdir("R\xFC\x63k.FLD");
  build();
  TFolderNode* box = m_tree.root()->child(5);
  EXPECT_EQ(box->caption(), "Caf\xEF\xBF\xBD");
  EXPECT_EQ(box->info()->Path, mail() + "Caf\xE9.pvm");
  EXPECT_EQ(m_tree.root()->child(6)->caption(),
            "R\xEF\xBF\xBD"
            "ck");
  fs::remove(box->info()->Path);
  EXPECT_TRUE(CreateEmptyMailbox(box->info()->Path, &m_errors));
  EXPECT_EQ(fs::file_size(box->info()->Path), 20u);
  EXPECT_TRUE(m_errors.shown.empty());
}

struct Utf8Case {
  const char* name;
  std::string in;
  std::string out;
};

class DisplayUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(DisplayUtf8Test, KeepsValidSequencesAndReplacesEachBadByte) {
  EXPECT_EQ(displayUtf8(GetParam().in), GetParam().out);
}

const std::string kRep = "\xEF\xBF\xBD";
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayUtf8Test,
    ::testing::Values(Utf8Case{"ascii", "Inbox", "Inbox"}, Utf8Case{"two_byte", "Caf\xC3\xA9", "Caf\xC3\xA9"},
                      Utf8Case{"four_byte", "\xF0\x9F\x93\xAC", "\xF0\x9F\x93\xAC"},
                      Utf8Case{"latin1", "Caf\xE9", "Caf" + kRep},
                      Utf8Case{"truncated_at_end", "a\xE2\x82", "a" + kRep + kRep},
                      Utf8Case{"overlong_slash", "\xC0\xAF", kRep + kRep},
                      Utf8Case{"overlong_three", "\xE0\x80\xAF", kRep + kRep + kRep},
                      Utf8Case{"surrogate", "\xED\xA0\x80", kRep + kRep + kRep},
                      Utf8Case{"past_max", "\xF4\x90\x80\x80", kRep + kRep + kRep + kRep},
                      Utf8Case{"lone_continuation", "\x80x", kRep + "x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderTreeTest, ContainerOfNodeIsTheParentOfAMailboxElseTheNodeItself) {
  mkdir("Work.FLD");
  touch("Work.FLD/Projects.pvm");
  build();
  TFolderNode* root = m_tree.root();
  TFolderNode* work = childNamed(root, "Work");
  TFolderNode* projects = childNamed(work, "Projects");
  EXPECT_EQ(m_tree.ContainerOfNode(root), root);
  EXPECT_EQ(m_tree.ContainerOfNode(work), work);
  EXPECT_EQ(m_tree.ContainerOfNode(projects), work);
  EXPECT_EQ(m_tree.ContainerOfNode(m_tree.specialNode(SpecialMailbox::Inbox)), root);
  EXPECT_EQ(m_tree.ContainerOfNode(nullptr), nullptr);
}

TEST_F(FolderTreeTest, EditsKeepThePathIndexAndTellTheView) {
  mkdir("Work.FLD/Old.FLD");
  touch("Work.FLD/Old.FLD/Archive.pvm");
  build();
  TreeRecorder view;
  m_tree.addObserver(&view);
  TFolderNode* work = childNamed(m_tree.root(), "Work");

  TFolderNode* added = m_tree.addMailboxNode(work, mail() + "Work.FLD/New.pvm");
  EXPECT_EQ(added->caption(), "New");
  EXPECT_EQ(added->row(), 1u);  // after Old: a new node goes last
  TFolderNode* found = nullptr;
  EXPECT_TRUE(m_tree.FindMailboxNode(mail() + "Work.FLD/New.pvm", found));

  // Renaming a folder moves every mailbox below it in the index.
  m_tree.setNodePath(work, mail() + "Job.FLD");
  EXPECT_EQ(work->caption(), "Job");
  EXPECT_EQ(work->info()->Path, mail() + "Job.FLD/");
  EXPECT_FALSE(m_tree.FindMailboxNode(mail() + "Work.FLD/Old.FLD/Archive.pvm", found));
  ASSERT_TRUE(m_tree.FindMailboxNode(mail() + "Job.FLD/Old.FLD/Archive.pvm", found));
  EXPECT_EQ(found->info()->Path, mail() + "Job.FLD/Old.FLD/Archive.pvm");
  EXPECT_EQ(childNamed(work, "Old")->info()->Path, mail() + "Job.FLD/Old.FLD/");

  m_tree.AddToUnreadCount(found, 2);
  m_tree.AddToUnreadCount(found, -5);
  EXPECT_EQ(found->info()->UnreadCount, 0);
  m_tree.makeNodeVisible(found);

  m_tree.removeNode(childNamed(work, "Old"));
  EXPECT_FALSE(m_tree.FindMailboxNode(mail() + "Job.FLD/Old.FLD/Archive.pvm", found));

  EXPECT_EQ(view.events,
            (std::vector<std::string>{"aboutToAdd Work 1", "added New", "changed Old", "changed Archive",
                                      "changed New", "changed Job", "changed Archive", "changed Archive",
                                      "expanded Job", "expanded Old", "aboutToRemove Old", "removed Job 0"}));
  m_tree.removeObserver(&view);
}

TEST_F(FolderTreeTest, RebuildIsOneResetForTheView) {
  build();
  TreeRecorder view;
  m_tree.addObserver(&view);
  touch("Later.pvm");
  build();
  EXPECT_EQ(view.events, (std::vector<std::string>{"aboutToReset", "reset"}));
  EXPECT_EQ(m_tree.root()->childCount(), 6u);
  m_tree.removeObserver(&view);
}

TEST_F(FolderTreeTest, ALinkBackToAnOuterFolderIsScannedOnce) {
  mkdir("Work.FLD");
  touch("Work.FLD/Projects.pvm");
  fs::create_directory_symlink(mail() + "Work.FLD", mail() + "Work.FLD/Loop.FLD");
  build();
  TFolderNode* work = childNamed(m_tree.root(), "Work");
  EXPECT_EQ(captions(work), (std::vector<std::string>{"Projects", "Loop"}));
  EXPECT_EQ(childNamed(work, "Loop")->childCount(), 0u);
}

TEST_F(FolderTreeTest, MailboxPathOfNodeReportsANullNode) {
  build();
  EXPECT_EQ(m_tree.MailboxPathOfNode(m_tree.specialNode(SpecialMailbox::Trash)), mail() + "Trash.pvm");
  EXPECT_EQ(m_tree.MailboxPathOfNode(m_tree.root()), mail());
  EXPECT_EQ(m_tree.MailboxPathOfNode(nullptr), "");
  EXPECT_EQ(m_errors.shown, (std::vector<std::string>{
                                "'The node has no folder information' has occured while getting a node's "
                                "mailbox file ()"}));
}

TEST_F(FolderTreeTest, CreateEmptyMailboxLeavesTwentyBytesAndReportsFailure) {
  EXPECT_TRUE(CreateEmptyMailbox(mail() + "New.pvm", &m_errors));
  EXPECT_EQ(fs::file_size(mail() + "New.pvm"), 20u);
  TQDB db;
  db.setFileName(mail() + "New.pvm");
  EXPECT_EQ(db.Count(), 0);
  db.Close();

  const std::string bad = mail() + "Missing.FLD/New.pvm";
  EXPECT_FALSE(CreateEmptyMailbox(bad, &m_errors));
  EXPECT_EQ(m_errors.shown, (std::vector<std::string>{"'Could not find the file " + bad +
                                                      "' has occured when creating an empty mailbox."}));
}

TEST_F(FolderTreeTest, DeleteMailboxFolderRemovesMailboxesAndTheEmptyFolder) {
  mkdir("Done.FLD");
  touch("Done.FLD/a.pvm");
  touch("Done.FLD/b.pvm");
  EXPECT_TRUE(DeleteMailboxFolder(mail() + "Done.FLD/"));
  EXPECT_FALSE(fs::exists(mail() + "Done.FLD"));
}

struct LeftOver {
  const char* name;
  const char* file;
  bool readOnly;
};

class DeleteMailboxFolderLeftOverTest : public ::testing::TestWithParam<LeftOver> {};

TEST_P(DeleteMailboxFolderLeftOverTest, FailsWhileAnythingIsLeftAndDeletesTheRest) {
  parlivo::testing::TempDir dir;
  const std::string folder = dir.file("Busy.FLD/");
  fs::create_directories(folder);
  writeFile(folder + "plain.pvm", "x");
  writeFile(folder + GetParam().file, "x");
  if (GetParam().readOnly) ::chmod((folder + GetParam().file).c_str(), 0444);
  EXPECT_FALSE(DeleteMailboxFolder(folder));
  EXPECT_FALSE(fs::exists(folder + "plain.pvm"));
  EXPECT_TRUE(fs::exists(folder + GetParam().file));
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteMailboxFolderLeftOverTest,
                         ::testing::Values(LeftOver{"other_file", "notes.txt", false},
                                           LeftOver{"hidden_mailbox", ".hidden.pvm", false},
                                           LeftOver{"read_only_mailbox", "kept.pvm", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parlivo::store
