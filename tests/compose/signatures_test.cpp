// The signature store and the management operations on real files.
#include "core/compose/signatures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/compose/compose_fixture.h"

namespace parlivo::compose {
namespace {

using Lines = std::vector<std::string>;
using testing::ComposeProfile;

class Signatures : public ComposeProfile {
 protected:
  // Reads the recorded file name straight from the ini file, past the signature functions under
  // test. The result is empty when the signature has no entry.
  std::string fileOf(const std::string& name) {
    return settings::TIniFile(shell::paths().SignaturesFile).readString(name, "FileName", "");
  }
};

TEST_F(Signatures, SavedTextRoundTripsInACrLfFileOfAUniqueName) {
  // An empty last argument lets the store choose a new file name; a path given there is written to
  // instead, as the failed-write test does.
  ASSERT_TRUE(SaveSignatureText("Formal", {"Best regards,", "", "Bob"}, ""));
  const std::string file = fileOf("Formal");
  EXPECT_TRUE(std::regex_match(file, std::regex("Signature[0-9]{1,4}\\.sig"))) << file;
  EXPECT_EQ(parlivo::testing::readFile(m_dir.file("Sigs/" + file)), "Best regards,\r\n\r\nBob\r\n");
  EXPECT_EQ(GetSignatureFileName("Formal"), m_dir.file("Sigs/" + file));
  Lines lines;
  // The lookup uses "formal" for what was saved as "Formal", so names are matched without regard
  // to case.
  ASSERT_TRUE(LoadSignatureText("formal", lines));
  EXPECT_EQ(lines, (Lines{"Best regards,", "", "Bob"}));
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(Signatures, MissingFileOrSectionLoadsNothingSilently) {
  // The list starts with a line of its own to show that a failed load leaves the caller's lines
  // untouched.
  Lines lines{"keep"};
  // An unknown name yields the bare folder path, so callers must not take a non-empty result as
  // proof that a file exists.
  EXPECT_EQ(GetSignatureFileName("None"), m_dir.file("Sigs/"));
  EXPECT_FALSE(LoadSignatureText("None", lines));
  ASSERT_TRUE(SaveSignatureText("Gone", {"x"}, ""));
  std::filesystem::remove(GetSignatureFileName("Gone"));
  EXPECT_FALSE(LoadSignatureText("Gone", lines));
  EXPECT_EQ(lines, Lines{"keep"});
  EXPECT_TRUE(m_errors.shown.empty());
}

TEST_F(Signatures, UnreadableFileIsReportedWithItsName) {
  {
    settings::TIniFile ini(shell::paths().SignaturesFile);
    ini.writeString("Odd", "Filename", "adir");
    ini.updateFile();
  }
  // A folder in the file's place makes reading fail for every user, whatever rights the test runs
  // with. Unlike a file that is absent, this failure is reported.
  std::filesystem::create_directories(m_dir.file("Sigs/adir"));
  Lines lines;
  EXPECT_FALSE(LoadSignatureText("Odd", lines));
  ASSERT_EQ(m_errors.shown.size(), 1u);
  EXPECT_EQ(m_errors.shown[0], "'" + m_dir.file("Sigs/adir") +
                                   ": Is a directory' has occured while loading the signature 'Odd'");
}

TEST_F(Signatures, FailedWriteIsReportedAndTheNameStillRecorded) {
  std::filesystem::create_directories(m_dir.file("Sigs/blocked.sig"));
  EXPECT_FALSE(SaveSignatureText("S", {"x"}, m_dir.file("Sigs/blocked.sig")));
  ASSERT_EQ(m_errors.shown.size(), 1u);
  EXPECT_EQ(m_errors.shown[0], "'" + m_dir.file("Sigs/blocked.sig") +
                                   ": Is a directory' has occured while saving a signature to blocked.sig");
  // Only the file name is recorded, without its folder, and the entry is there although the text
  // could not be written.
  EXPECT_EQ(fileOf("S"), "blocked.sig");
}

TEST_F(Signatures, FirstCreatedBecomesDefaultAndSecondLeavesIt) {
  ASSERT_TRUE(createSignature("One", {"1"}));
  EXPECT_EQ(GetDefaultSignature(), "One");
  ASSERT_TRUE(createSignature("Two", {"2"}));
  EXPECT_EQ(GetDefaultSignature(), "One");
  EXPECT_EQ(signatureNames(), (Lines{"One", "Two"}));
  EXPECT_NE(fileOf("One"), fileOf("Two"));
}

TEST_F(Signatures, CreatingWithoutADefaultMakesOne) {
  ASSERT_TRUE(createSignature("One", {"1"}));
  // Clears the default while "One" still exists, so the next creation must look for a missing
  // default and not for an empty list.
  SetDefaultSignature("");
  ASSERT_TRUE(createSignature("Two", {"2"}));
  EXPECT_EQ(GetDefaultSignature(), "Two");
}

TEST_F(Signatures, RenamingTheDefaultKeepsItDefaultAndItsFile) {
  ASSERT_TRUE(createSignature("One", {"1"}));
  ASSERT_TRUE(createSignature("Two", {"2"}));
  const std::string file = fileOf("One");
  // The arguments are the row, the old name, the new name and the new text. The row keeps the
  // signature's place in the list, and the text goes into the file it already had.
  ASSERT_TRUE(updateSignature(0, "One", "First", {"1", "more"}));
  EXPECT_EQ(signatureNames(), (Lines{"First", "Two"}));
  EXPECT_EQ(GetDefaultSignature(), "First");
  EXPECT_EQ(fileOf("First"), file);
  Lines lines;
  ASSERT_TRUE(LoadSignatureText("First", lines));
  EXPECT_EQ(lines, (Lines{"1", "more"}));
  // In place, on the second row: the default stays with the first.
  ASSERT_TRUE(renameSignatureAt(1, "Two", "Second"));
  EXPECT_EQ(signatureNames(), (Lines{"First", "Second"}));
  EXPECT_EQ(GetDefaultSignature(), "First");
  ASSERT_TRUE(renameSignatureAt(0, "First", "Primary"));
  EXPECT_EQ(GetDefaultSignature(), "Primary");
}

TEST_F(Signatures, DeletingTheDefaultLeavesNoneAndRemovesOnlyItsFile) {
  ASSERT_TRUE(createSignature("One", {"1"}));
  ASSERT_TRUE(createSignature("Two", {"2"}));
  // Both paths are fetched first, because after the deletion the name no longer leads to its file.
  const std::string one = GetSignatureFileName("One");
  const std::string two = GetSignatureFileName("Two");
  ASSERT_TRUE(deleteSignature("One"));
  EXPECT_FALSE(std::filesystem::exists(one));
  EXPECT_TRUE(std::filesystem::exists(two));
  // The remaining signature is not promoted: the default stays empty until one is set or created.
  EXPECT_EQ(GetDefaultSignature(), "");
  EXPECT_EQ(signatureNames(), Lines{"Two"});
  ASSERT_TRUE(deleteSignature("Two"));
  EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("Sigs")));  // never the folder itself
}

struct SplitCase {
  const char* name;
  std::string text;
  Lines lines;
};
class SplitLines : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitLines, ReadsEveryLineEnd) { EXPECT_EQ(splitTextLines(GetParam().text), GetParam().lines); }
// CR LF, a lone LF and a lone CR each end one line. An end closes a line and does not open
// another, so "a\r\nb\r\n" gives two lines and "\n\n" gives two empty ones.
INSTANTIATE_TEST_SUITE_P(Texts, SplitLines,
                         ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"NoEnd", "a", {"a"}},
                                           SplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                                           SplitCase{"Mixed", "a\nb\rc\r\n\r\n", {"a", "b", "c", ""}},
                                           SplitCase{"OnlyEnds", "\n\n", {"", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parlivo::compose
