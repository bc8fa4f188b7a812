// Contact records, contact files and the operations on single contacts.
#include <gtest/gtest.h>

#include "core/addressbook/contact.h"
#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "tests/addressbook/addressbook_fixture.h"

namespace parlivo::addressbook {
namespace {

using parlivo::testing::readFile;
using parlivo::testing::writeFile;
using testing::AddressBookTest;
using namespace std::string_literals;

// Every text field gets a different value, so two swapped keys show up in a comparison. The flag
// and the gender differ from the values a fresh contact has. The semicolon, the comma and the line
// break in the values check that they survive storage.
cContact fullContact(const std::string& name) {
  cContact c;
  c.Name = name;
  c.NickName = "Nick";
  c.Email = "john@example.org";
  c.SecondaryEmail = "j@example.net";
  c.HomePage = "https://example.org/~john";
  c.ShowOnContactPane = false;
  c.HomeAddress = "1 Main St";
  c.HomeStateOrProvince = "Ontario";
  c.HomeCountry = "Canada";
  c.HomePhone = "111";
  c.HomeFax = "112";
  c.HomeMobile = "113";
  c.WorkCompany = "ACME; Inc.";
  c.WorkAddress = "2 Side St";
  c.WorkStateOrProvince = "Quebec, Canada";
  c.WorkPhone = "221";
  c.WorkFax = "222";
  c.workPager = "223";
  c.BirthDate = "1970-01-02";
  c.Anniversary = "next spring";
  c.ICQNumber = "12345";
  c.Gender = 1;
  c.UseAccount = "Home account";
  c.UseSignature = "Formal";
  c.Notes = "first\r\nsecond";
  return c;
}

// Comparing the whole file fixes the order and the spelling of the keys, including the lower-case
// "workPager", and the marks that stand for the line break in the notes.
TEST_F(AddressBookTest, SaveContactWritesEveryKeyInOrderAndReadsBack) {
  const std::string file = shell::paths().ContactsFile;
  cContact c = fullContact("John Doe");
  ASSERT_TRUE(SaveContact(file, c));
  EXPECT_EQ(
      readFile(file),
      "[John Doe]\nNickName=Nick\nEmail=john@example.org\nSecondaryEmail=j@example.net\n"
      "HomePage=https://example.org/~john\nShowOnContactPane=0\nHomeAddress=1 Main St\n"
      "HomeStateOrProvince=Ontario\nHomeCountry=Canada\nHomePhone=111\nHomeFax=112\nHomeMobile=113\n"
      "WorkCompany=ACME; Inc.\nWorkAddress=2 Side St\nWorkStateOrProvince=Quebec, Canada\nWorkPhone=221\n"
      "WorkFax=222\nworkPager=223\nBirthDate=1970-01-02\nAnniversary=next spring\nICQNumber=12345\n"
      "Gender=1\nUseAccount=Home account\nUseSignature=Formal\nNotes=first#13#10second\n");
  // Appending many contacts at once must write exactly what SaveContact writes.
  EXPECT_EQ(contactSectionText(c, "\n"), readFile(file));
  cContact back;
  // The section is looked up in another letter case on purpose.
  LoadContact(file, "john doe", false, back);
  // The name is set to the original so that the comparison covers the other fields, whatever case
  // the lookup left in it.
  back.Name = c.Name;
  EXPECT_EQ(back, c);
  // The second reader parses the whole file at once; here the name is compared too, as it stands
  // in the section head.
  cContactFile whole(file);
  ASSERT_EQ(whole.sections().size(), 1u);
  EXPECT_EQ(cContactFile::contact(whole.sections()[0]), c);
}

TEST_F(AddressBookTest, EmptyValuesAreWrittenAndMissingKeysReadAsFresh) {
  const std::string file = shell::paths().ContactsFile;
  cContact fresh;
  fresh.Name = "Empty";
  ASSERT_TRUE(SaveContact(file, fresh));
  settings::TIniFile ini(file);
  // All 24 keys are written even when their values are empty.
  EXPECT_EQ(ini.readSection("Empty").size(), 24u);
  writeFile(file, "[Sparse]\nEmail=s@x\n");
  cContact c;
  // These values differ from the defaults, so the checks below fail if a full load leaves the
  // fields of missing keys alone.
  c.Gender = 2;
  c.ShowOnContactPane = false;
  LoadContact(file, "Sparse", false, c);
  EXPECT_TRUE(c.ShowOnContactPane);
  EXPECT_EQ(c.Gender, 0);
  EXPECT_EQ(c.Email, "s@x");
}

// With the third argument true, the name, e-mail and home page are loaded, while the nickname,
// notes and work phone keep their old values although the file holds others for them.
TEST_F(AddressBookTest, PartialLoadLeavesOtherFieldsAsTheyWere) {
  const std::string file = shell::paths().ContactsFile;
  ASSERT_TRUE(SaveContact(file, fullContact("John")));
  cContact c;
  c.NickName = "keep";
  c.Notes = "old notes";
  c.WorkPhone = "999";
  LoadContact(file, "John", true, c);
  EXPECT_EQ(c.Name, "John");
  EXPECT_EQ(c.Email, "john@example.org");
  EXPECT_EQ(c.HomePage, "https://example.org/~john");
  EXPECT_EQ(c.NickName, "keep");
  EXPECT_EQ(c.Notes, "old notes");
  EXPECT_EQ(c.WorkPhone, "999");
}

// The notes as typed, as they stand in the file, and as a load returns them. The last differs from
// the first when marks were typed or when single CR or LF characters were used.
struct NotesCase {
  const char* typed;
  const char* stored;
  const char* readBack;
};

// WithParamInterface is used because TestWithParam would bring in a second ::testing::Test base
// beside the fixture's.
class NotesTest : public AddressBookTest, public ::testing::WithParamInterface<NotesCase> {};

TEST_P(NotesTest, LineBreaksAreStoredAsMarks) {
  const std::string file = shell::paths().ContactsFile;
  cContact c;
  c.Name = "N";
  c.Notes = GetParam().typed;
  ASSERT_TRUE(SaveContact(file, c));
  // Reading through the INI class shows the stored marks before LoadContact turns them back. The
  // default "?" tells a missing key from the empty value that the last case expects.
  EXPECT_EQ(settings::TIniFile(file).readString("N", "Notes", "?"), GetParam().stored);
  cContact back;
  LoadContact(file, "N", false, back);
  EXPECT_EQ(back.Notes, GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Notes, NotesTest,
                         ::testing::Values(NotesCase{"a\r\nb\r\nc", "a#13#10b#13#10c", "a\r\nb\r\nc"},
                                           // typed marks come back as a line break
                                           NotesCase{"x#13#10y", "x#13#10y", "x\r\ny"},
                                           // line breaks as an editor here gives them are not lost
                                           NotesCase{"a\nb\rc", "a#13#10b#13#10c", "a\r\nb\r\nc"},
                                           NotesCase{"", "", ""}));

// The limit counts characters, not bytes: 300 two-byte letters are cut to 255, which is 510 bytes.
// Notes are exempt and keep all 1000 characters.
TEST(ContactFields, CutTo255CharactersWithoutSplittingUtf8) {
  EXPECT_EQ(cutField(std::string(300, 'x')), std::string(255, 'x'));
  std::string e;
  for (int i = 0; i < 300; ++i) e += "\xC3\xA9";
  EXPECT_EQ(cutField(e).size(), 510u);
  cContact c;
  c.Email = std::string(256, 'm');
  c.Notes = std::string(1000, 'n');
  cutFields(c);
  EXPECT_EQ(c.Email.size(), 255u);
  EXPECT_EQ(c.Notes.size(), 1000u);
}

// Names that look like INI syntax must be stored and read back unchanged.
class OddContactNames : public AddressBookTest, public ::testing::WithParamInterface<std::string> {};

// The odd name is stored between two ordinary contacts, so a section head that is misread would
// also disturb a neighbour or the order of the sections.
TEST_P(OddContactNames, StoredAndReadBackUnchanged) {
  ASSERT_TRUE(AddContact("Before", "b@x", "Contacts"));
  const std::string name = GetParam();
  ASSERT_TRUE(AddContact(name, "odd@x", "Contacts")) << (reporter.shown.empty() ? "" : reporter.shown[0]);
  ASSERT_TRUE(AddContact("After", "a@x", "Contacts"));
  // The expected name is the cut one, which matters for the name of 300 letters: it is stored with
  // 255.
  const std::string expected = cutField(name);
  settings::TIniFile ini(shell::paths().ContactsFile);
  EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"Before", expected, "After"}));
  for (const char* other : {"Before", "After"}) {
    cContact c;
    LoadContact(shell::paths().ContactsFile, other, false, c);
    // Adding 32 turns the capital into its small letter: 'B' is 66 and 'b' is 98, so "Before" must
    // still have "b@x".
    EXPECT_EQ(c.Email, std::string(1, static_cast<char>(other[0] + 32)) + "@x");
  }
  cContact c;
  LoadContact(shell::paths().ContactsFile, expected, false, c);
  EXPECT_EQ(c.Email, "odd@x");
  // The cut at 30 is in bytes but splits no character here: the name with umlauts is only 15 bytes
  // long, and the one name that is really shortened is plain ASCII.
  const std::string renamed = "R" + expected.substr(0, 30);
  ASSERT_TRUE(RenameContact(expected, renamed, "Contacts"));
  EXPECT_EQ(settings::TIniFile(shell::paths().ContactsFile).readString(renamed, "Email", ""), "odd@x");
  EXPECT_TRUE(reporter.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, OddContactNames,
                         ::testing::Values("[bracketed]", "a]b", "[", "x=y", "=", "  leading blanks",
                                           "trailing ", "; not a comment", "# nor this",
                                           std::string(300, 'L'), "J\xC3\xBCrgen M\xC3\xBCller"));

// A name that must be refused and the exact message shown for it.
struct RefusedName {
  std::string name;
  const char* message;
};

class RefusedContactNames : public AddressBookTest, public ::testing::WithParamInterface<RefusedName> {};

// Adding and renaming must refuse the same names with the same message, and the file must stay the
// same byte for byte.
TEST_P(RefusedContactNames, RefusedWithAClearMessageAndFileUntouched) {
  ASSERT_TRUE(AddContact("Keep", "k@x", "Contacts"));
  ASSERT_TRUE(AddContact("Other", "o@x", "Contacts"));
  const std::string before = readFile(shell::paths().ContactsFile);
  EXPECT_FALSE(AddContact(GetParam().name, "e@x", "Contacts"));
  EXPECT_EQ(reporter.shown, std::vector<std::string>{GetParam().message});
  EXPECT_EQ(readFile(shell::paths().ContactsFile), before);
  // The recorder collects messages, so the one from AddContact has to go before the rename is
  // checked.
  reporter.shown.clear();
  EXPECT_FALSE(RenameContact("Other", GetParam().name, "Contacts"));
  EXPECT_EQ(reporter.shown, std::vector<std::string>{GetParam().message});
  EXPECT_EQ(readFile(shell::paths().ContactsFile), before);
}

// "keep" clashes with the stored "Keep", so the comparison ignores case, and the message quotes
// the name as it was typed.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedContactNames,
    ::testing::Values(
        RefusedName{"", "The contact's full name cannot be empty."},
        RefusedName{"   ", "The contact's full name cannot be empty."},
        RefusedName{"two\nlines", "A contact's full name cannot contain line breaks or control characters."},
        RefusedName{"cr\rhere", "A contact's full name cannot contain line breaks or control characters."},
        RefusedName{"keep", "A contact named \"keep\" already exists in this group."}));

// A refused addition must not merge into the existing section either: both the e-mail and the
// nickname stay as they were.
TEST_F(AddressBookTest, AddingAnExistingNameKeepsTheOldContact) {
  ASSERT_TRUE(SaveContact(shell::paths().ContactsFile, fullContact("John")));
  EXPECT_FALSE(AddContact("JOHN", "other@x", "Contacts"));
  EXPECT_EQ(reporter.shown,
            std::vector<std::string>{"A contact named \"JOHN\" already exists in this group."});
  cContact c;
  LoadContact(shell::paths().ContactsFile, "John", false, c);
  EXPECT_EQ(c.Email, "john@example.org");
  EXPECT_EQ(c.NickName, "Nick");
}

TEST_F(AddressBookTest, RenameKeepsAllKeysAndPlace) {
  const std::string file = shell::paths().ContactsFile;
  ASSERT_TRUE(AddContact("First", "f@x", "Contacts"));
  // John is saved between the two others so that the check of the section order shows whether a
  // rename keeps its place.
  ASSERT_TRUE(SaveContact(file, fullContact("John")));
  ASSERT_TRUE(AddContact("Last", "l@x", "Contacts"));
  ASSERT_TRUE(RenameContact("john", "Johnny", "Contacts"));
  settings::TIniFile ini(file);
  EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"First", "Johnny", "Last"}));
  cContact c;
  LoadContact(file, "Johnny", false, c);
  cContact expected = fullContact("Johnny");
  EXPECT_EQ(c, expected);
  // A case-only rename of the same contact is allowed; a missing one changes nothing.
  EXPECT_TRUE(RenameContact("Johnny", "JOHNNY", "Contacts"));
  // The copy is taken after the case-only rename, which does change the file; the two refused
  // renames that follow must not.
  const std::string before = readFile(file);
  EXPECT_FALSE(RenameContact("Nobody", "Somebody", "Contacts"));
  EXPECT_FALSE(RenameContact("First", "last", "Contacts"));
  // There is exactly one message, so renaming the missing "Nobody" fails without one.
  EXPECT_EQ(reporter.shown,
            std::vector<std::string>{"A contact named \"last\" already exists in this group."});
  EXPECT_EQ(readFile(file), before);
}

// The first and the last section are removed, and "a" has to find "A". A group that does not exist
// makes the call return false.
TEST_F(AddressBookTest, DeleteRemovesOnlyThatSection) {
  ASSERT_TRUE(AddContact("A", "a@x", "Contacts"));
  ASSERT_TRUE(AddContact("B", "b@x", "Contacts"));
  ASSERT_TRUE(AddContact("C", "c@x", "Contacts"));
  ASSERT_TRUE(DeleteContact("a", "Contacts"));
  ASSERT_TRUE(DeleteContact("C", "Contacts"));
  EXPECT_EQ(settings::TIniFile(shell::paths().ContactsFile).readSections(), std::vector<std::string>{"B"});
  EXPECT_FALSE(DeleteContact("A", "No such group"));
}

// The handler collects the addresses instead of opening them. One entry for two calls shows that
// Jane Roe, who has no home page, leads to a message and not to an opened link.
TEST_F(AddressBookTest, HomePageOpensOrReportsItsAbsence) {
  std::vector<std::string> opened;
  setOpenLinkHandler([&](const std::string& url) { opened.push_back(url); });
  ASSERT_TRUE(SaveContact(shell::paths().ContactsFile, fullContact("John")));
  ASSERT_TRUE(AddContact("Jane Roe", "jane@x", "Contacts"));
  VisitContactHomePage("John", "Contacts");
  VisitContactHomePage("Jane Roe", "Contacts");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/~john"});
  EXPECT_EQ(reporter.shown,
            std::vector<std::string>{"The contact Jane Roe doesn't have a defined home page."});
}

// An empty third argument selects the contact's main e-mail address; any other text is used as the
// recipient, as with the secondary address here.
TEST_F(AddressBookTest, SendMailToContactUsesItsAccountAndSignature) {
  std::vector<NewMessageRequest> sent;
  setComposeHandler([&](const NewMessageRequest& r) { sent.push_back(r); });
  ASSERT_TRUE(SaveContact(shell::paths().ContactsFile, fullContact("John")));
  SendMailToContact("John", "Contacts", "");
  SendMailToContact("John", "Contacts", "j@example.net");
  // This has to be an ASSERT, since the lines below index into the list.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].To, "john@example.org");
  EXPECT_EQ(sent[0].Account, "Home account");
  EXPECT_EQ(sent[0].Signature, "Formal");
  EXPECT_EQ(sent[1].To, "j@example.net");
}

// The INI reader is the yardstick: the test states no expected values of its own, only that both
// readers give the same sections and values for damaged input.
TEST_F(AddressBookTest, ContactFileReaderAgreesWithIniReader) {
  // Repeated sections and keys, blanks, comments, a byte order mark, CR LF,
  // lines ending in CR CR LF, a value line before any section, and damaged lines.
  const std::string bytes =
      "\xEF\xBB\xBForphan=1\r\n[A]\r\nEmail= spaced \r\nemail=second\r\n; "
      "c=1\r\n#d=2\r\nnoequals\r\n=novalue\r\n"
      "[B]\r\n  HomePage = x=y\r\n[a]\r\nEmail=dup\r\nNickName=hidden\r\n[C\r\n\0\1garbage\r\n  [ D ]  \r\nEmail=d\r\n[E]\r\r\nEmail=e\r\r\n"s;
  const std::string file = shell::paths().ContactsFile;
  // The text holds a NUL byte, so its length is passed along; a plain C string would end there.
  writeFile(file, std::string(bytes.data(), bytes.size()));
  settings::TIniFile ini(file);
  cContactFile fast(file);
  // Equal counts are required first because the loop uses one index for both lists.
  ASSERT_EQ(fast.sections().size(), ini.readSections().size());
  for (size_t i = 0; i < fast.sections().size(); ++i) {
    const auto& s = fast.sections()[i];
    EXPECT_EQ(s.name, ini.readSections()[i]);
    // "c" stands only in a comment line and "noequals" in a line without "="; the default "?"
    // shows whether both readers treat such a key as missing.
    for (const char* key : {"Email", "HomePage", "NickName", "c", "noequals"})
      EXPECT_EQ(cContactFile::value(s, key, "?"), ini.readString(s.name, key, "?")) << s.name << " " << key;
  }
}

}  // namespace
}  // namespace parlivo::addressbook
