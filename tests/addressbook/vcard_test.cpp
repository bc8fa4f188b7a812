// vCard import and export.
#include "core/addressbook/vcard.h"

#include <gtest/gtest.h>

#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "tests/addressbook/addressbook_fixture.h"

namespace parlivo::addressbook {
namespace {

using parlivo::testing::readFile;
using parlivo::testing::writeFile;
using testing::AddressBookTest;

// Checks the conversion between vCard text and cContact in both directions. Cards from the test
// data folder or from literals go through parseVCards and are compared field by field, while
// made-up contacts go through writeVCards and back for versions 3 and 4. The last test carries
// this on to group files, where an import has to leave existing contacts alone; it alone needs the
// address book fixture with its folder and reporter.
std::vector<cContact> parseFixture(const std::string& name) {
  return parseVCards(readFile(std::string(PARLIVO_TEST_DATA) + "/vcard/" + name));
}

// Builds a contact full of characters that vCard text must escape, and varies it with i. For i = 1
// there is no second address, the contact is hidden, BirthDate is a real date and Gender is 1; for
// i = 2 the address is there, both dates are free text and Gender is 2.
cContact tricky(int i) {
  cContact c;
  c.Name = "Tricky, \"Name\"; \\ " + std::to_string(i) + " J\xC3\xBCrgen";
  c.NickName = "Bob, Rob";
  c.Email = "a" + std::to_string(i) + "@x.org";
  c.SecondaryEmail = i % 2 ? "" : "second@x.org";
  c.HomePage = "http://example.org/?a=1&b=2";
  c.ShowOnContactPane = i % 2 == 0;
  c.HomeAddress = "12 Long Street; Flat 3, back door " + std::string(200, 'x');  // folded on export
  c.HomeStateOrProvince = "Province";
  c.HomeCountry = "Country \xE2\x80\x94 far";
  c.HomePhone = "+1 555 0101";
  c.HomeFax = "+1 555 0102";
  c.HomeMobile = "+1 555 0103";
  c.WorkCompany = "ACME; Widgets, Inc.";
  c.WorkAddress = "Work St 1";
  c.WorkStateOrProvince = "State, Land";
  c.WorkPhone = "+1 555 0201";
  c.WorkFax = "+1 555 0202";
  c.workPager = "+1 555 0203";
  // Free text and dates in different notations must come back exactly as they were, so export and
  // import may not tidy them into one form.
  c.BirthDate = i % 2 ? "1970-01-02" : "spring of 1970";
  c.Anniversary = i % 2 ? "20000101" : "sometime";
  c.ICQNumber = "123456";
  c.Gender = i % 3;
  c.UseAccount = "My account";
  c.UseSignature = "Sig";
  // "\\n" is a backslash followed by the letter n, not a line break. Export has to escape the
  // backslash, or import would read the pair as a new line.
  c.Notes = "line one\r\nline two, with; marks \\n and " + std::string(100, '\xC3') + "\r\n";
  // Turns the hundred 0xC3 bytes into "n". A 0xC3 without a continuation byte is not valid UTF-8,
  // whereas a long run of letters only forces the line to be folded.
  for (auto& ch : c.Notes)
    if (static_cast<unsigned char>(ch) == 0xC3) ch = 'n';
  return c;
}

class VCardRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(VCardRoundTrip, ExportThenImportGivesTheSameContacts) {
  std::vector<cContact> in;
  for (int i = 0; i < 4; ++i) in.push_back(tricky(i));
  // A contact with nothing but a name shows that empty fields stay empty and do not pick up
  // defaults on the way.
  cContact sparse;
  sparse.Name = "Only a name";
  in.push_back(sparse);
  const std::string text = writeVCards(in, GetParam());
  // Walks the text from one CRLF to the next and measures each line in bytes without its line end.
  // For "AB\r\nC\r\n" the first nl is 2, giving length 2, and the next line starts at 4. A folded
  // line must stay within 75 bytes.
  for (size_t pos = 0, nl; (nl = text.find("\r\n", pos)) != std::string::npos; pos = nl + 2)
    EXPECT_LE(nl - pos, 75u) << text.substr(pos, nl - pos);
  EXPECT_EQ(parseVCards(text), in);
}

INSTANTIATE_TEST_SUITE_P(Versions, VCardRoundTrip, ::testing::Values(3, 4));

TEST(VCardImport, Rfc6350Example) {
  auto cards = parseFixture("rfc6350_example_work_address_and_uri_phones.vcf");
  ASSERT_EQ(cards.size(), 1u);
  const cContact& c = cards[0];
  EXPECT_EQ(c.Name, "Simon Perreault");
  EXPECT_EQ(c.Email, "simon.perreault@viagenie.ca");
  EXPECT_EQ(c.HomePage, "http://nomis80.org");
  EXPECT_EQ(c.WorkCompany, "Viagenie");
  // The parts are joined with commas, except that the postal code stands before the city with only
  // a space between them. Region and country share the next field.
  EXPECT_EQ(c.WorkAddress, "Suite D2-630, 2875 Laurier, G1V 2M2 Quebec");
  EXPECT_EQ(c.WorkStateOrProvince, "QC, Canada");
  EXPECT_EQ(c.WorkPhone, "+1-418-656-9254;ext=102");
  EXPECT_EQ(c.HomeMobile, "+1-418-262-6501");
  // A birthday without a year, and below it a date with time and zone, are kept as written and not
  // converted.
  EXPECT_EQ(c.BirthDate, "--0203");
  EXPECT_EQ(c.Anniversary, "20090808T1430-0500");
  EXPECT_EQ(c.Gender, 1);
}

TEST(VCardImport, Rfc2426TwoCards) {
  auto cards = parseFixture("rfc2426_two_cards_work_fax_and_pref_email.vcf");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].Name, "Frank Dawson");
  EXPECT_EQ(cards[0].Email, "Frank_Dawson@Lotus.com");
  EXPECT_EQ(cards[0].SecondaryEmail, "fdawson@earthlink.net");
  EXPECT_EQ(cards[0].WorkCompany, "Lotus Development Corporation");
  EXPECT_EQ(cards[0].WorkAddress, "6544 Battleford Drive, 27613-3502 Raleigh");
  EXPECT_EQ(cards[0].WorkStateOrProvince, "NC, U.S.A.");
  EXPECT_EQ(cards[0].WorkPhone, "+1-919-676-9515");
  EXPECT_EQ(cards[0].WorkFax, "+1-919-676-9564");
  EXPECT_EQ(cards[0].HomePage, "http://home.earthlink.net/~fdawson");
  EXPECT_EQ(cards[1].Name, "Tim Howes");
  EXPECT_EQ(cards[1].Email, "howes@netscape.com");
  EXPECT_EQ(cards[1].WorkAddress, "501 E. Middlefield Rd., 94043 Mountain View");
  EXPECT_EQ(cards[1].WorkFax, "+1-415-528-4164");
}

TEST(VCardImport, GroupsLfFoldingUtf8AndQuotedPrintable) {
  auto cards = parseFixture("apple_style_groups_lf_folding_and_v21_quoted_printable.vcf");
  ASSERT_EQ(cards.size(), 2u);  // the card without any name is skipped
  const cContact& j = cards[0];
  EXPECT_EQ(j.Name, "Dr. J\xC3\xBCrgen M\xC3\xBCller");
  EXPECT_EQ(j.NickName, "J\xC3\xBCrg, JM");
  EXPECT_EQ(j.Email, "juergen@example.de");
  EXPECT_EQ(j.HomeMobile, "+49 170 1234567");
  EXPECT_EQ(j.HomePhone, "+49 30 123456");
  EXPECT_EQ(j.HomeFax, "+49 30 123457");
  // The literal is split because the "e" that follows is a hex digit and would otherwise become
  // part of the escape \x9F.
  EXPECT_EQ(j.HomeAddress,
            "Hauptstra\xC3\x9F"
            "e 1, Hinterhaus, 10115 Berlin");
  EXPECT_EQ(j.HomeCountry, "Deutschland");
  // The card's own note comes first, then the fields without a place, each on its own line. Line
  // breaks are CRLF even though the fixture is folded with LF, and a photo leaves only a remark.
  EXPECT_EQ(
      j.Notes,
      "Erste Zeile\r\nZweite Zeile mit Komma, und Semikolon; und einem sehr langen Text, der gefaltet wurde "
      "\xE2\x80\x94 mitten im Satz.\r\nX-ablabel: private\r\nPhoto: (photo data not kept)");
  EXPECT_EQ(j.BirthDate, "1970-05-17");
  EXPECT_EQ(j.Anniversary, "1999-09-09");
  const cContact& a = cards[1];
  EXPECT_EQ(a.Name, "Anna Smith");
  EXPECT_EQ(a.WorkPhone, "555-0100");
  EXPECT_EQ(a.workPager, "555-0199");
  EXPECT_EQ(a.Notes, "Caf\xC3\xA9 au lait\r\nsecond line");
}

TEST(VCardImport, Latin1TextAndHostileNames) {
  // The byte E9 alone is not valid UTF-8, so it is read as Latin-1 and becomes C3 A9. The second
  // name holds an escaped line break and a control character. The stray END and the FN after it
  // belong to no card and must not make a contact.
  auto cards = parseVCards("BEGIN:VCARD\nFN:Ren\xE9\nEND:VCARD\nBEGIN:VCARD\nFN:two\\nlines\x01" +
                           std::string(300, 'n') + "\nEND:VCARD\nEND:VCARD\nFN:outside\n");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].Name, "Ren\xC3\xA9");
  // The line break turned into ", " and the control character into a space, so the name fits on
  // one line. In full it would have 5 + 5 + 1 + 300 = 311 bytes; it is cut to 255.
  EXPECT_EQ(cards[1].Name.substr(0, 12), "two, lines n");
  EXPECT_EQ(cards[1].Name.size(), 255u);
}

// Fields without a place in the contact go into its notes as text, never
// away; N is written as family;given.
TEST(VCardImport, FieldsWithoutAPlaceGoIntoTheNotes) {
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\nEMAIL;TYPE=internet,pref:a@x.org\r\n"
      "EMAIL:b@x.org\r\nEMAIL:c@x.org\r\nTITLE:Chief Cook\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRg==\r\n"
      "NOTE:Likes tea\r\nUID:1234\r\nEND:VCARD\r\n";
  const auto cards = parseVCards(card);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].Email, "a@x.org");
  EXPECT_EQ(cards[0].SecondaryEmail, "b@x.org");
  // The first two addresses have fields of their own, so only the third goes to the notes. It
  // stands last although it comes before TITLE in the card. UID leaves no trace here.
  EXPECT_EQ(cards[0].Notes,
            "Likes tea\r\nTitle: Chief Cook\r\nPhoto: (photo data not kept)\r\nE-mail: c@x.org");
  for (int version : {3, 4}) {
    const std::string out = writeVCards(cards, version);
    EXPECT_NE(out.find("\r\nN:Lee;Ann;;;\r\n"), std::string::npos) << version << out;
    EXPECT_NE(out.find("Title: Chief Cook"), std::string::npos) << out;
  }
}

TEST_F(AddressBookTest, ImportIntoGroupKeepsExistingContacts) {
  ASSERT_TRUE(AddGroup("Imported"));
  ASSERT_TRUE(AddContact("Frank Dawson", "old@x", "Imported"));
  const std::string vcf = dir.file("in.vcf");
  writeFile(
      vcf, readFile(std::string(PARLIVO_TEST_DATA) + "/vcard/rfc2426_two_cards_work_fax_and_pref_email.vcf"));
  int n = 0;
  ASSERT_TRUE(importVCardFile(vcf, "Imported", &n));
  EXPECT_EQ(n, 2);
  settings::TIniFile ini(GetGroupFileName("Imported"));
  // The imported card of the same name gets the suffix " (2)" and does not replace or merge with
  // the contact already there. New contacts follow the existing one in card order.
  EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"Frank Dawson", "Frank Dawson (2)", "Tim Howes"}));
  EXPECT_EQ(ini.readString("Frank Dawson", "Email", ""), "old@x");
  EXPECT_EQ(ini.readString("Frank Dawson (2)", "Email", ""), "Frank_Dawson@Lotus.com");

  // Export the group and import it into another: the same contacts.
  const std::string out = dir.file("out.vcf");
  ASSERT_TRUE(exportGroupToVCard("Imported", out, 4));
  ASSERT_TRUE(AddGroup("Copy"));
  ASSERT_TRUE(importVCardFile(out, "Copy", &n));
  // Three this time: the contact that was there at the start and the two imported ones.
  EXPECT_EQ(n, 3);
  cContactFile a(GetGroupFileName("Imported"));
  cContactFile b(GetGroupFileName("Copy"));
  // The sizes must match before the loop, which uses one index for both files. Comparing by index
  // also checks that the order survives export and import.
  ASSERT_EQ(a.sections().size(), b.sections().size());
  for (size_t i = 0; i < a.sections().size(); ++i)
    EXPECT_EQ(cContactFile::contact(a.sections()[i]), cContactFile::contact(b.sections()[i]));
  EXPECT_FALSE(importVCardFile(dir.file("missing.vcf"), "Copy", &n));
  // Comparing the whole list also shows that the successful imports and the export above reported
  // nothing.
  EXPECT_EQ(reporter.shown, std::vector<std::string>{"'Cannot open the file " + dir.file("missing.vcf") +
                                                     "' has occured while importing contacts."});
}

}  // namespace
}  // namespace parlivo::addressbook
