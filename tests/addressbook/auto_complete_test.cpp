// The completion list, its loader and the completion of an address line.
#include "core/addressbook/auto_complete.h"

#include <gtest/gtest.h>

#include "core/addressbook/contact_groups.h"
#include "tests/addressbook/addressbook_fixture.h"

namespace parlivo::addressbook {
namespace {

using parlivo::testing::writeFile;
using testing::AddressBookTest;
using Names = std::vector<std::string>;

// Each address gives two entries, the bare one and the one with the name. "No Mail" gives none,
// and the lower-case key "email" is accepted. John Doe is listed again for the Work group, so
// duplicates across groups stay. The direct call and the background loader must give the same
// list.
TEST_F(AddressBookTest, CompletionListFollowsGroupAndFileOrder) {
  writeFile(
      shell::paths().ContactsFile,
      "[John Doe]\nEmail=john@x.org\nSecondaryEmail=jd@y.org\n[No Mail]\nHomePage=h\n[Zed]\nemail=z@x\n");
  ASSERT_TRUE(AddGroup("Work"));
  ASSERT_TRUE(AddContact("John Doe", "john@x.org", "Work"));
  Names expected{"john@x.org", "John Doe <john@x.org>", "jd@y.org", "John Doe <jd@y.org>", "z@x", "Zed <z@x>",
                 "john@x.org", "John Doe <john@x.org>"};
  EXPECT_EQ(buildCompletionList(cAutoCompleteListLoader::currentGroupFiles()), expected);
  cAutoCompleteListLoader loader(cAutoCompleteListLoader::currentGroupFiles());
  loader.wait();
  ASSERT_TRUE(loader.Ready());
  EXPECT_EQ(loader.List(), expected);
}

// The large file makes it likely that the stop arrives while the loader is still working, but the
// test accepts either outcome.
TEST_F(AddressBookTest, StoppedLoaderNeverBecomesReady) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "[C" + std::to_string(i) + "]\nEmail=c" + std::to_string(i) + "@x\n";
  writeFile(shell::paths().ContactsFile, big);
  auto loader = std::make_unique<cAutoCompleteListLoader>(cAutoCompleteListLoader::currentGroupFiles());
  loader->stop();
  loader->wait();
  // Either it had finished before the stop, with the whole list, or it shows nothing.
  if (loader->Ready()) {
    // 20000 contacts with one address each give two entries apiece, hence 40000.
    EXPECT_EQ(loader->List().size(), 40000u);
  }
  loader.reset();  // destroying a running loader must not hang or crash
  // This one is neither stopped nor waited for, so its destructor at the end of the scope has to
  // deal with a loader that may still be running.
  cAutoCompleteListLoader running(cAutoCompleteListLoader::currentGroupFiles());
}

// One typed line and its expected completion; for a line without a match the last two fields are
// not compared.
struct CompletionCase {
  const char* line;
  bool matched;
  const char* text;
  const char* kept;  // the text before the selection
};

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionTest, CompletesTheLastAddress) {
  const Names list{"john@x.org",  "John Doe <john@x.org>",   "ms@x.org", "Mary Smith <ms@x.org>",
                   "mary2@y.org", "Mary Smith <mary2@y.org>"};
  cCompletion c = completeAddress(GetParam().line, list);
  EXPECT_EQ(c.matched, GetParam().matched);
  if (!c.matched) return;
  EXPECT_EQ(c.text, GetParam().text);
  // The text before the caret takes the letter case of the list entry, so "JOHN" is expected to
  // become "john".
  EXPECT_EQ(c.text.substr(0, c.caretBytes), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CompletionTest,
    ::testing::Values(CompletionCase{"jo", true, "john@x.org", "jo"},
                      // the bare e-mail comes first; a name completes to the name form
                      CompletionCase{"JOHN", true, "john@x.org", "john"},
                      CompletionCase{"John D", true, "John Doe <john@x.org>", "John D"},
                      CompletionCase{"mar", true, "Mary Smith <ms@x.org>", "Mar"},
                      CompletionCase{"mary2", true, "mary2@y.org", "mary2"},
                      CompletionCase{"Mary ", true, "Mary Smith <ms@x.org>", "Mary "},
                      // after a comma: the head is kept, the blanks go
                      CompletionCase{"a@b.c,   ms", true, "a@b.c,ms@x.org", "a@b.c,ms"},
                      CompletionCase{"a@b.c, ma", true, "a@b.c,Mary Smith <ms@x.org>", "a@b.c,Ma"},
                      CompletionCase{"x@y, z@w,Mary S", true, "x@y, z@w,Mary Smith <ms@x.org>",
                                     "x@y, z@w,Mary S"},
                      CompletionCase{"a@b.c, ", false, "", ""}, CompletionCase{"", false, "", ""},
                      CompletionCase{"nobody", false, "", ""}));

TEST(CompletionKeys, EditingAndMovingKeysNeverComplete) {
  for (int vk : {8, 12, 13, 16, 17, 18, 20, 36, 37, 38, 39, 40, 46, 160, 161, 162, 163})
    EXPECT_FALSE(keyTriggersCompletion(vk)) << vk;
  // The int casts are needed because a braced list in a range for must have elements of one type.
  for (int vk : {int('A'), int('J'), int('0'), 32, 35 /* End */, 188 /* comma */, 190})
    EXPECT_TRUE(keyTriggersCompletion(vk)) << vk;
}

}  // namespace
}  // namespace parlivo::addressbook
