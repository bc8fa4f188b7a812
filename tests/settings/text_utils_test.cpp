/*
 * Checks the text and file helpers of the settings layer, with a table of cases for replacing and
 * direct calls for the rest. The pure string functions need no setup; those that touch the disk
 * work in a temporary folder so that sizes and names start from a known state. Bad input is
 * answered with a value, such as the caller's fallback number, an empty string, -1 or false.
 */
#include "core/settings/text_utils.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

using namespace parlivo::settings;

struct ReplaceCase {
  const char* text;
  const char* pattern;
  const char* replacement;
  const char* expected;
};

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, Replaces) {
  const auto& c = GetParam();
  EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceAllTest,
                         ::testing::Values(ReplaceCase{"$APPDIR/Mail/", "$APPDIR", "/opt/p", "/opt/p/Mail/"},
                                           ReplaceCase{"aXbXc", "X", "", "abc"},
                                           // a replacement that joins into a new occurrence is replaced again
                                           ReplaceCase{"aabb", "ab", "", ""},
                                           // a replacement holding the pattern is done once, not for ever
                                           ReplaceCase{"x-x", "x", "xx", "xx-xx"},
                                           ReplaceCase{"none", "", "y", "none"}));

TEST(TextUtils, SenderParts) {
  EXPECT_EQ(SenderName("John Doe <john@example.com>"), "John Doe");
  EXPECT_EQ(SenderAddress("John Doe <john@example.com>"), "john@example.com");
  EXPECT_EQ(SenderName("john@example.com"), "john@example.com");
  EXPECT_EQ(SenderAddress("john@example.com"), "john@example.com");
  EXPECT_EQ(SenderName("<a@b>"), "");
  EXPECT_EQ(SenderAddress("x <"), "");
}

TEST(TextUtils, FileNamesAndNumbers) {
  EXPECT_EQ(FileNameWithoutExt("Inbox.pvm"), "Inbox");
  EXPECT_EQ(FileNameWithoutExt("a.b.c"), "a.b");
  EXPECT_EQ(FileNameWithoutExt("Inbox"), "Inbox");
  EXPECT_EQ(StripInvalidFileNameChars("a\\b/c:d*e?f\"g<h>i|j"), "abcdefghij");
  // Letters move 13 places and wrap within the alphabet: n becomes a, z becomes m.
  EXPECT_EQ(Rot13("Hello, World! nz"), "Uryyb, Jbeyq! am");
  EXPECT_EQ(Rot13(Rot13("Parlivo 3.5")), "Parlivo 3.5");
  EXPECT_EQ(StrToIntOr("42", 0), 42);
  EXPECT_EQ(StrToIntOr("-3", 0), -3);
  // The whole text must be a number; the blank inside makes the fallback 9 come back, not 4.
  EXPECT_EQ(StrToIntOr("4 2", 9), 9);
  EXPECT_EQ(StrToIntOr("", 9), 9);
  EXPECT_TRUE(ContainsText("WORLD", "hello world", false));
  EXPECT_FALSE(ContainsText("WORLD", "hello world", true));
  EXPECT_EQ(IncludeTrailingBackslash("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingBackslash("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingBackslash("/a/"), "/a");
  // The root folder keeps its only separator, since stripping it would leave an empty path.
  EXPECT_EQ(ExcludeTrailingBackslash("/"), "/");
}

TEST(TextUtils, FilesOnDisk) {
  parlivo::testing::TempDir dir;
  EXPECT_EQ(FileSizeOf(dir.file("none")), -1);
  // The check leaves an empty file behind where none was, as the size of 0 on the next line shows.
  EXPECT_TRUE(CanWriteFile(dir.file("empty.txt")));
  EXPECT_EQ(FileSizeOf(dir.file("empty.txt")), 0);
  EXPECT_FALSE(CanWriteFile(dir.file("no/such/folder/x")));
  std::string u = UniqueFileName(dir.path(), "sig", "txt");
  ASSERT_EQ(u.rfind(dir.path() + "sig", 0), 0u);
  EXPECT_EQ(u.substr(u.size() - 4), ".txt");
  // Only a name is handed out; no file has been created under it yet.
  EXPECT_EQ(FileSizeOf(u), -1);

  parlivo::testing::writeFile(dir.file("r.ini"), "[One]\na=1\n[Two]\nb=2\n");
  // Sections count from 0, so 1 picks [Two]; the keys and the other section stay as they were.
  EXPECT_TRUE(RenameIniSection(dir.file("r.ini"), 1, "Deux"));
  EXPECT_EQ(parlivo::testing::readFile(dir.file("r.ini")), "[One]\na=1\n[Deux]\nb=2\n");
  EXPECT_FALSE(RenameIniSection(dir.file("r.ini"), 5, "X"));
}
