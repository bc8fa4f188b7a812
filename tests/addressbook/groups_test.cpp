// The group list, group files, the contact pane and moving contacts between groups.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "tests/addressbook/addressbook_fixture.h"

namespace parlivo::addressbook {
namespace {

namespace fs = std::filesystem;
using parlivo::testing::readFile;
using parlivo::testing::writeFile;
using testing::AddressBookTest;
using testing::FakePane;
using Names = std::vector<std::string>;
using namespace std::string_literals;

// Exercises the group functions through real files and checks three views of the result against
// each other: the files on disk, the list from groupNames(), and what a FakePane was given to
// show. SetUp attaches the pane and loads the groups, so a group file that a test writes by hand
// stays unknown to the list until LoadContactGroups runs again, and some tests rely on that gap.
// The built-in "Contacts" holds index 0, so the first group a test adds has index 1. Messages
// meant for the user collect in reporter.shown.
class GroupsTest : public AddressBookTest {
 protected:
  void SetUp() override {
    AddressBookTest::SetUp();
    // The pane is attached before the load so that the load can fill it. It belongs to the fixture
    // object, which googletest creates anew for each test, so no rows carry over.
    setContactPane(&pane);
    LoadContactGroups();
  }
  FakePane pane;
};

TEST_F(GroupsTest, StartUpListsGroupFilesAfterContactsOnceEach) {
  writeFile(groupFile("Friends"), "");
  writeFile(groupFile("contacts"), "[Ghost]\n");  // a file named like the built-in group adds nothing
  writeFile(groupFile("Work"), "");
  // Two entries that must not become groups: a file with another extension, and a directory whose
  // name does end in .mcg.
  writeFile(shell::paths().ContactsFolder + "notes.txt", "");
  fs::create_directories(shell::paths().ContactsFolder + "Dir.mcg");
  LoadContactGroups();
  Names groups = groupNames();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], "Contacts");
  // The test leaves the order of the groups found on disk open. Only the part after index 0 is
  // sorted, because "Contacts" has to come first without any sorting.
  std::sort(groups.begin() + 1, groups.end());
  EXPECT_EQ(groups, (Names{"Contacts", "Friends", "Work"}));
  EXPECT_EQ(pane.groups, groupNames());
  // Look-up ignores case and answers with the path as the list spells it, so "friends" gives the
  // file of "Friends". An unknown group gives an empty string, not a path that could be created by
  // mistake.
  EXPECT_EQ(GetGroupFileName("CONTACTS"), shell::paths().ContactsFile);
  EXPECT_EQ(GetGroupFileName("friends"), groupFile("Friends"));
  EXPECT_EQ(GetGroupFileName("Strangers"), "");
}

TEST_F(GroupsTest, StartUpSelectsTheLastGroupOrContacts) {
  writeFile(groupFile("Friends"),
            "[Zed]\nEmail=z@x\n[amy]\nEmail=a@x\n[Hidden]\nShowOnContactPane=0\n[Bob]\n");
  // The stored name is in lower case on purpose: the selection must still find the group and take
  // on the spelling of its file, "Friends".
  settings::TIniFile(shell::paths().OptionsFile).writeString("ContactPane", "LastSelectedGroup", "friends");
  LoadContactGroups();
  EXPECT_EQ(contactPaneGroup(), "Friends");
  // Sorted without regard to case; the hidden contact is left out.
  EXPECT_EQ(pane.rows, (Names{"amy", "Bob", "Zed"}));
  EXPECT_EQ(pane.focused, 0);
  // A remembered group that no longer exists falls back to "Contacts". That group has no contacts
  // here, so there are no rows and the focus is -1 instead of 0.
  settings::TIniFile(shell::paths().OptionsFile).writeString("ContactPane", "LastSelectedGroup", "Gone");
  LoadContactGroups();
  EXPECT_EQ(contactPaneGroup(), "Contacts");
  EXPECT_TRUE(pane.rows.empty());
  EXPECT_EQ(pane.focused, -1);
}

TEST_F(GroupsTest, AddGroupCreatesAnEmptyFileAndRefusesDuplicates) {
  ASSERT_TRUE(AddGroup("Friends"));
  EXPECT_TRUE(fs::exists(groupFile("Friends")));
  EXPECT_EQ(fs::file_size(groupFile("Friends")), 0u);
  EXPECT_EQ(pane.groups.back(), "Friends");
  EXPECT_TRUE(GroupExists("FRIENDS"));
  // Duplicates are found without regard to case, and the built-in group counts as taken too. Each
  // refusal adds one message, hence two equal entries below.
  EXPECT_FALSE(AddGroup("fRiEnDs"));
  EXPECT_FALSE(AddGroup("contacts"));
  EXPECT_EQ(reporter.shown, (Names{"Group already exists!", "Group already exists!"}));
  EXPECT_EQ(groupNames(), (Names{"Contacts", "Friends"}));
  pane.selectGroupIndex(1);
  FillContactPane("Friends");
  EXPECT_TRUE(pane.rows.empty());
}

TEST_F(GroupsTest, AddGroupKeepsAFileLeftFromBefore) {
  writeFile(groupFile("Old"), "[Kept]\nEmail=k@x\n");
  // The list was not reloaded after the file was written, so "Old" is no duplicate to it. AddGroup
  // has to take over the existing file without emptying it.
  ASSERT_TRUE(AddGroup("Old"));
  EXPECT_EQ(readFile(groupFile("Old")), "[Kept]\nEmail=k@x\n");
}

struct BadGroupName {
  std::string name;
  const char* message;
};

class BadGroupNames : public GroupsTest, public ::testing::WithParamInterface<BadGroupName> {};

TEST_P(BadGroupNames, RefusedOnAddAndRename) {
  ASSERT_TRUE(AddGroup("Friends"));
  // Cleared so that the comparison below counts exactly two messages, one from the add and one
  // from the rename.
  reporter.shown.clear();
  EXPECT_FALSE(AddGroup(GetParam().name));
  EXPECT_FALSE(RenameGroup(1, GetParam().name));
  EXPECT_EQ(reporter.shown, (Names{GetParam().message, GetParam().message}));
  EXPECT_EQ(groupNames(), (Names{"Contacts", "Friends"}));
  EXPECT_TRUE(fs::exists(groupFile("Friends")));
  // Nothing was created outside the Contacts folder.
  EXPECT_FALSE(fs::exists(dir.path() + "evil.mcg"));
  // This is the file that ".." would produce as a group name: ".." plus ".mcg" gives "...mcg".
  EXPECT_FALSE(fs::exists(shell::paths().ContactsFolder + "...mcg"));
}

// Blanks alone count as empty, though leading blanks before other text are allowed. The last case
// is one character over the limit: 242 is refused here, while the next test adds a group of 241.
INSTANTIATE_TEST_SUITE_P(
    Names, BadGroupNames,
    ::testing::Values(BadGroupName{"../evil", "A group name cannot contain \"/\"."},
                      BadGroupName{"a/b", "A group name cannot contain \"/\"."},
                      BadGroupName{"..", "A group name cannot be \".\" or \"..\"."},
                      BadGroupName{".", "A group name cannot be \".\" or \"..\"."},
                      BadGroupName{"", "The group name cannot be empty."},
                      BadGroupName{"  ", "The group name cannot be empty."},
                      BadGroupName{"tab\there", "A group name cannot contain control characters."},
                      BadGroupName{"line\nbreak", "A group name cannot contain control characters."},
                      BadGroupName{std::string(242, 'g'), "The group name is too long."}));

TEST_F(GroupsTest, OddButValidGroupNamesWorkAsFiles) {
  // Brackets, "=" and leading blanks have a meaning in INI text or are easily trimmed, so these
  // names show that a group name reaches the file name unchanged.
  for (const std::string& name : Names{"a..b", "[x]", "  spaced", "=eq", std::string(241, 'g')}) {
    ASSERT_TRUE(AddGroup(name)) << name;
    ASSERT_TRUE(AddContact("C", "c@x", name));
  }
  // The names are compared before and after a reload from disk. Both lists are sorted because the
  // load need not return the groups in the order they were added.
  Names before = groupNames();
  LoadContactGroups();
  Names after = groupNames();
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(settings::TIniFile(GetGroupFileName("[x]")).readString("C", "Email", ""), "c@x");
}

TEST_F(GroupsTest, RenameGroupMovesTheFileAndKeepsTheSelection) {
  ASSERT_TRUE(AddGroup("Friends"));
  ASSERT_TRUE(AddContact("Ann", "ann@x", "Friends"));
  pane.selectGroupIndex(1);
  ASSERT_TRUE(RenameGroup(1, "Pals"));
  EXPECT_FALSE(fs::exists(groupFile("Friends")));
  EXPECT_EQ(settings::TIniFile(groupFile("Pals")).readString("Ann", "Email", ""), "ann@x");
  EXPECT_EQ(groupNames(), (Names{"Contacts", "Pals"}));
  EXPECT_EQ(pane.groups, groupNames());
  EXPECT_EQ(pane.selected, 1);
  // The built-in group cannot be renamed, and the refusal is silent: reporter.shown is still empty
  // at the end of the test.
  EXPECT_FALSE(RenameGroup(0, "Other"));
  // "PALS" matches only the group being renamed, so it must not be refused as a duplicate of
  // itself.
  EXPECT_TRUE(RenameGroup(1, "PALS"));  // a change of case only
  EXPECT_TRUE(reporter.shown.empty());
}

TEST_F(GroupsTest, RenameGroupNeverReplacesAnotherFile) {
  ASSERT_TRUE(AddGroup("Friends"));
  ASSERT_TRUE(AddGroup("Work"));
  ASSERT_TRUE(AddContact("Boss", "boss@x", "Work"));
  EXPECT_FALSE(RenameGroup(1, "work"));
  EXPECT_EQ(reporter.shown, Names{"Group already exists!"});
  // A file of the new name that the list does not know (added from outside).
  writeFile(groupFile("Outside"), "[Stranger]\n");
  reporter.shown.clear();
  // The list has no "Outside", so the duplicate check on names cannot catch this. The refusal
  // comes from the file already being there, and the message carries its path.
  EXPECT_FALSE(RenameGroup(1, "Outside"));
  ASSERT_EQ(reporter.shown.size(), 1u);
  EXPECT_EQ(reporter.shown[0],
            "'File exists: " + groupFile("Outside") + "' has occured while renaming a contact group.");
  EXPECT_EQ(readFile(groupFile("Outside")), "[Stranger]\n");
  EXPECT_EQ(groupNames(), (Names{"Contacts", "Friends", "Work"}));
  EXPECT_TRUE(fs::exists(groupFile("Friends")));
}

TEST_F(GroupsTest, DeleteGroupRemovesFileAndMovesTheSelection) {
  ASSERT_TRUE(AddGroup("A"));
  ASSERT_TRUE(AddGroup("B"));
  pane.selectGroupIndex(1);
  // Removing index 1 moves "B" down from 2 to 1, and the selection lands on it.
  ASSERT_TRUE(DeleteGroup("a"));
  EXPECT_FALSE(fs::exists(groupFile("A")));
  EXPECT_EQ(groupNames(), (Names{"Contacts", "B"}));
  EXPECT_EQ(pane.groups, groupNames());
  EXPECT_EQ(contactPaneGroup(), "B");
  EXPECT_FALSE(DeleteGroup("A"));
  // Adding a contact makes sure the contacts file exists, so the check after the refused delete
  // proves something.
  ASSERT_TRUE(AddContact("Kept", "k@x", "Contacts"));
  EXPECT_FALSE(DeleteGroup("Contacts"));
  EXPECT_TRUE(fs::exists(shell::paths().ContactsFile));
  EXPECT_EQ(groupNames()[0], "Contacts");
}

TEST_F(GroupsTest, SendMailToGroupJoinsEveryAddressInFileOrder) {
  std::vector<NewMessageRequest> sent;
  setComposeHandler([&](const NewMessageRequest& r) { sent.push_back(r); });
  ASSERT_TRUE(AddGroup("Team"));
  ASSERT_TRUE(AddContact("Zoe", "zoe@x", "Team"));
  ASSERT_TRUE(AddContact("Nomail", "", "Team"));
  ASSERT_TRUE(AddContact("Adam", "adam@x", "Team"));
  SendMailToGroup("team");
  ASSERT_EQ(sent.size(), 1u);
  // Addresses keep the order of the file, Zoe before Adam. A contact without an address still
  // takes its place as an empty item: "zoe@x" + "," + "" + "," + "adam@x".
  EXPECT_EQ(sent[0].To, "zoe@x,,adam@x");
}

TEST_F(GroupsTest, ContactPaneFollowsAddsAndEdits) {
  ASSERT_TRUE(AddGroup("Team"));
  pane.selectGroupIndex(1);
  FillContactPane("Team");
  ASSERT_TRUE(AddContact("Bea", "b@x", "Team"));
  // The pane shows "Team", so a contact added to another group must not appear in it.
  ASSERT_TRUE(AddContact("Other group", "o@x", "Contacts"));
  EXPECT_EQ(pane.rows, Names{"Bea"});
  cContact c;
  LoadContact(GetGroupFileName("Team"), "Bea", false, c);
  c.ShowOnContactPane = false;
  ASSERT_TRUE(saveGroupContact(c, "Team"));
  EXPECT_TRUE(pane.rows.empty());
}

TEST_F(GroupsTest, DraggingMovesOrCopiesEveryKey) {
  ASSERT_TRUE(AddGroup("Target"));
  const std::string src = shell::paths().ContactsFile;
  writeFile(src, "[Ann]\nEmail=ann@x\nCustom=kept\n[Bob]\nEmail=bob@x\n[Empty]\n");
  writeFile(groupFile("Target"), "[ann]\nEmail=old@x\nNickName=stays\n");
  // The last argument false means move. "Ann" merges into the existing "[ann]": the target keeps
  // its spelling and its NickName, Email is overwritten, and the key Custom comes along. "Empty"
  // has no keys at all and must still arrive as a section.
  ASSERT_TRUE(transferContacts({"Ann", "Empty"}, "Contacts", "Target", false));
  settings::TIniFile target(groupFile("Target"));
  EXPECT_EQ(target.readSections(), (Names{"ann", "Empty"}));
  EXPECT_EQ(target.readString("ann", "Email", ""), "ann@x");
  EXPECT_EQ(target.readString("ann", "Custom", ""), "kept");
  EXPECT_EQ(target.readString("ann", "NickName", ""), "stays");
  EXPECT_EQ(settings::TIniFile(src).readSections(), Names{"Bob"});

  ASSERT_TRUE(transferContacts({"Bob"}, "Contacts", "Target", true));
  EXPECT_EQ(settings::TIniFile(src).readSections(), Names{"Bob"});
  EXPECT_EQ(settings::TIniFile(groupFile("Target")).readString("Bob", "Email", ""), "bob@x");

  // Source and target are the same group in different case. The move is refused, and Bob must
  // still be there afterwards.
  EXPECT_FALSE(transferContacts({"Bob"}, "Contacts", "contacts", false));
  EXPECT_EQ(settings::TIniFile(src).readSections(), Names{"Bob"});
}

TEST_F(GroupsTest, DamagedGroupFileLoadsWhatItCan) {
  // The s suffix builds a std::string with its full length. As a plain C string the text would end
  // at the first \0, and the damaged part would never be written.
  const std::string damaged =
      "[Good One]\nEmail=g@x\n\0\0\xFF\xFE binary\n[Half\nEmail=lost?\n=\n[Second]\r\nEmail=s@x\r\n["s;
  writeFile(groupFile("Broken"), std::string(damaged.data(), damaged.size()));
  LoadContactGroups();
  pane.selectGroupIndex(groupIndex("Broken"));
  FillContactPane("Broken");
  // "[Half" has no closing bracket and so opens no contact, and neither does the lone "[" at the
  // end. "Second" is found although its lines end in CRLF while the earlier ones end in LF.
  EXPECT_EQ(pane.rows, (Names{"Good One", "Second"}));
  // Adding to it keeps what was readable.
  ASSERT_TRUE(AddContact("Third", "t@x", "Broken"));
  settings::TIniFile ini(groupFile("Broken"));
  EXPECT_EQ(ini.readString("Good One", "Email", ""), "g@x");
  EXPECT_EQ(ini.readString("Second", "Email", ""), "s@x");
  EXPECT_EQ(ini.readString("Third", "Email", ""), "t@x");
}

}  // namespace
}  // namespace parlivo::addressbook
