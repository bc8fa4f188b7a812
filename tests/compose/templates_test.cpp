// Template file and the launch parameters it gives.
#include "core/compose/templates.h"

#include <gtest/gtest.h>

#include "core/compose/signatures.h"
#include "tests/compose/compose_fixture.h"

namespace parlivo::compose {
namespace {

using Lines = std::vector<std::string>;

class Templates : public testing::ComposeProfile {};

TEST_F(Templates, SavingWritesAllEightKeysAndTheSameNameOverwrites) {
  cMessageTemplate t;
  t.To = "a@example.org";
  t.FocusedItem = 3;
  ASSERT_TRUE(saveTemplate("Weekly", t));
  settings::TIniFile ini(shell::paths().TemplatesFile);
  // Only To and FocusedItem were set, yet every key is there: empty values are written as well, in
  // this fixed order.
  EXPECT_EQ(ini.readSection("Weekly"),
            (Lines{"Subject", "To", "CC", "BCC", "Signature", "Account", "TextFile", "FocusedItem"}));
  t.Subject = "Report";
  // Saving again under the same name must replace the old values and not add a second entry, so
  // the list of names still holds one.
  t.To = "b@example.org";
  ASSERT_TRUE(saveTemplate("Weekly", t));
  EXPECT_EQ(templateNames(), Lines{"Weekly"});
  const cMessageTemplate back = loadTemplate("Weekly");
  EXPECT_EQ(back.Subject, "Report");
  EXPECT_EQ(back.To, "b@example.org");
  EXPECT_EQ(back.FocusedItem, 3);
}

TEST_F(Templates, DeletingLeavesTheTextFileAlone) {
  // The text file belongs to the user and the template only points to it, so its bytes must be the
  // same after the deletion.
  parlivo::testing::writeFile(m_dir.file("body.txt"), "x\r\n");
  cMessageTemplate t;
  t.TextFile = m_dir.file("body.txt");
  ASSERT_TRUE(saveTemplate("T", t));
  ASSERT_TRUE(deleteTemplate("T"));
  EXPECT_TRUE(templateNames().empty());
  EXPECT_EQ(parlivo::testing::readFile(m_dir.file("body.txt")), "x\r\n");
}

TEST_F(Templates, RequestCarriesEveryValueAndTheTextFileLines) {
  // The last line ends in a lone LF while the others end in CR LF, so the body has to be split at
  // both kinds.
  parlivo::testing::writeFile(m_dir.file("body.txt"), "Dear all,\r\n\r\nfirst\n");
  // The values are given by position, in the order in which the struct declares its fields; moving
  // a field there would silently shift them here.
  cMessageTemplate t{"Subj",   "to@example.org", "cc@example.org",       "bcc@example.org",
                     "Formal", "Work",           m_dir.file("body.txt"), 1};
  ASSERT_TRUE(saveTemplate("Full", t));
  const ComposeRequest r = templateRequest("Full");
  EXPECT_EQ(r.kind, ComposeKind::New);
  EXPECT_FALSE(r.forceQuote);
  EXPECT_EQ(r.to, "to@example.org");
  EXPECT_EQ(r.cc, "cc@example.org");
  EXPECT_EQ(r.bcc, "bcc@example.org");
  EXPECT_EQ(r.subject, "Subj");
  EXPECT_EQ(r.signature, "Formal");
  EXPECT_EQ(r.account, "Work");
  EXPECT_EQ(r.attachment, "");
  // Item 1 from the template has been turned into a control name, which the request carries in
  // place of the number.
  EXPECT_EQ(r.focusControl, "edtSubject");
  ASSERT_TRUE(r.bodyLines.has_value());
  EXPECT_EQ(*r.bodyLines, (Lines{"Dear all,", "", "first"}));
}

TEST_F(Templates, MissingTextFileThrowsAndNoFileGivesNoBody) {
  cMessageTemplate t;
  t.TextFile = m_dir.file("none.txt");
  ASSERT_TRUE(saveTemplate("Broken", t));
  // The exception's text already holds the path and the system's reason; templateLaunchError only
  // wraps it with the template's name. FAIL leaves the test if nothing is thrown.
  try {
    templateRequest("Broken");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(templateLaunchError(e.what(), "Broken"),
              "'" + m_dir.file("none.txt") +
                  ": No such file or directory' has occured while luanching the template 'Broken'");
  }
  t.TextFile.clear();
  ASSERT_TRUE(saveTemplate("Plain", t));
  // No text file means no body value at all, which differs from a body with no lines, as an empty
  // file would give.
  EXPECT_FALSE(templateRequest("Plain").bodyLines.has_value());
}

class FocusItem : public ::testing::TestWithParam<std::pair<long long, const char*>> {};
TEST_P(FocusItem, NamesTheControlOrNone) {
  EXPECT_EQ(focusControlOfItem(GetParam().first), GetParam().second);
}
// The items 0 to 4 each name a control. Values just outside that range, 5 and -1, give an empty
// name instead of an error, so a bad number in the file does no more than leave the focus unset.
INSTANTIATE_TEST_SUITE_P(Items, FocusItem,
                         ::testing::Values(std::pair<long long, const char*>{0, "RichEdit"},
                                           std::pair<long long, const char*>{1, "edtSubject"},
                                           std::pair<long long, const char*>{2, "edtTo"},
                                           std::pair<long long, const char*>{3, "edtCC"},
                                           std::pair<long long, const char*>{4, "edtBCC"},
                                           std::pair<long long, const char*>{5, ""},
                                           std::pair<long long, const char*>{-1, ""}));

}  // namespace
}  // namespace parlivo::compose
