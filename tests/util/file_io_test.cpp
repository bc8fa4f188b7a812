// The one atomic writer: a failure at any step leaves the old file as it was
// and no temporary file behind, with the literal error text; new files and
// folders are private, a rewritten file keeps its mode.
#include "core/util/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/util/write_fault.h"
#include "tests/support/temp_dir.h"

using namespace parlivo::shell;
using parlivo::testing::readFile;
using parlivo::testing::TempDir;
using parlivo::testing::writeFile;
using parlivo::util::AtomicFile;
using parlivo::util::createFileIfMissing;
using parlivo::util::createPrivateFolders;
using parlivo::util::ScopedWriteFault;
using parlivo::util::writeFileAtomically;
using parlivo::util::WriteStep;

namespace {

// The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, and drops
// the file type, so the result compares directly with values such as 0600.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The iterator skips "." and "..", so a folder holding just the target file counts as 1 and a
// leftover temporary file would make it 2.
size_t entriesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Restores the umask at the end of a test that changes it.
struct Umask {
  // umask returns the mask it replaces, which is how the old one is saved. The mask belongs to the
  // whole process, so leaving it changed would affect later tests.
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

// One step of the atomic write, the errno injected there and the message it must lead to.
struct FailedStep {
  const char* name;
  WriteStep step;
  int err;
  // The expected text with "DIR" and "PATH" for the folder and the file.
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure output
// instead of the raw bytes of the struct.
void PrintTo(const FailedStep& c, std::ostream* os) { *os << c.name; }

// Fills in the first occurrence of each placeholder; a text without one of them passes through
// unchanged. "cannot write PATH: ..." thus gets the path of the temporary folder, which differs
// from run to run.
std::string expand(std::string text, const std::string& dir, const std::string& path) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"PATH", path}, {"DIR", dir}}) {
    const size_t at = text.find(key);
    if (at != std::string::npos) text.replace(at, key.size(), value);
  }
  return text;
}

class AtomicWriteFails : public ::testing::TestWithParam<FailedStep> {};

}  // namespace

// Runs once per step. The fault is injected for the target path alone, and the steps asked for are
// recorded to show where the writer stopped.
TEST_P(AtomicWriteFails, OldFileStaysAndTheErrorIsLiteral) {
  TempDir dir;
  const std::string path = dir.file("target.txt");
  const std::string other = dir.file("other.txt");
  writeFile(path, "old content");
  std::vector<WriteStep> asked;
  ScopedWriteFault fault([&](WriteStep step, const std::string& p) {
    // Zero lets the step go ahead; a non-zero result is the errno with which the step fails.
    if (p != path) return 0;
    asked.push_back(step);
    return step == GetParam().step ? GetParam().err : 0;
  });
  std::string error;
  EXPECT_FALSE(writeFileAtomically(path, "new content", &error));
  // dir.path() ends with a slash but the message names the folder without it, so the last
  // character is cut off.
  EXPECT_EQ(error, expand(GetParam().text, dir.path().substr(0, dir.path().size() - 1), path));
  EXPECT_EQ(readFile(path), "old content");
  EXPECT_EQ(entriesIn(dir.path()), 1u) << "a temporary file was left behind";
  EXPECT_EQ(asked.back(), GetParam().step) << "the writer went on after the failed step";

  // The fault point selects by path: another file is written as usual.
  EXPECT_TRUE(writeFileAtomically(other, "x", &error)) << error;
  EXPECT_EQ(readFile(other), "x");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AtomicWriteFails,
    ::testing::Values(
        FailedStep{"Open", WriteStep::Open, ENOSPC,
                   "cannot create a temporary file in DIR: No space left on device"},
        FailedStep{"Write", WriteStep::Write, ENOSPC, "cannot write PATH: No space left on device"},
        FailedStep{"Sync", WriteStep::Sync, EIO, "cannot write PATH: Input/output error"},
        FailedStep{"Rename", WriteStep::Rename, EROFS, "cannot replace PATH: Read-only file system"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first block commits and the second does not. Leaving the second scope without commit must
// drop the written data and its temporary file, so the folder still holds the one committed file.
TEST(AtomicFile, StreamedWriteAppearsOnlyAtCommit) {
  TempDir dir;
  const std::string path = dir.file("stream.txt");
  {
    AtomicFile f;
    ASSERT_TRUE(f.open(path));
    ASSERT_TRUE(f.write("one "));
    ASSERT_TRUE(f.write("two"));
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(f.commit()) << f.error();
  }
  EXPECT_EQ(readFile(path), "one two");
  {
    AtomicFile dropped;
    ASSERT_TRUE(dropped.open(path));
    ASSERT_TRUE(dropped.write("lost"));
  }
  EXPECT_EQ(readFile(path), "one two");
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(FileModes, NewFilesAndFoldersArePrivateAndRewritesKeepTheMode) {
  // With a mask of 0 the system removes no permission bits, so the modes checked below are those
  // the code itself asked for. It is declared before the other objects so that the mask is
  // restored last.
  Umask open(0);  // even a permissive umask gives private files
  TempDir dir;
  const std::string fresh = dir.file("fresh.ini");
  std::string error;
  ASSERT_TRUE(writeFileAtomically(fresh, "a", &error)) << error;
  EXPECT_EQ(modeOf(fresh), 0600u);
  parlivo::settings::TIniFile ini(dir.file("settings.ini"));
  ini.writeString("A", "k", "v");
  ASSERT_TRUE(ini.updateFile());
  EXPECT_EQ(modeOf(dir.file("settings.ini")), 0600u);
  EXPECT_EQ(createFileIfMissing(dir.file("empty")), 0);
  EXPECT_EQ(modeOf(dir.file("empty")), 0600u);

  // A mode the user chose survives a rewrite.
  ASSERT_EQ(::chmod(fresh.c_str(), 0640), 0);
  ASSERT_TRUE(writeFileAtomically(fresh, "b", &error)) << error;
  EXPECT_EQ(modeOf(fresh), 0640u);

  // One call has to create all three levels, and each must be private, not just the innermost. The
  // trailing slash is accepted.
  ASSERT_TRUE(createPrivateFolders(dir.file("a/b/c/"), &error)) << error;
  for (const char* sub : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(dir.file(sub)), 0700u) << sub;
  writeFile(dir.file("plain"), "");
  // A regular file already has the wanted name, so the call must fail with the folder's name and
  // the system's reason.
  EXPECT_FALSE(createPrivateFolders(dir.file("plain"), &error));
  EXPECT_EQ(error, "cannot create folder " + dir.file("plain") + ": Not a directory");
}

TEST(FileModes, ProfileAndDataFoldersArePrivate) {
  Umask open(0);
  TempDir dir;
  // The variable is set just for the one call that reads it and removed right after, so that later
  // tests in the same process do not resolve to this temporary folder.
  setenv("PARLIVO_HOME", dir.file("profile").c_str(), 1);
  EXPECT_EQ(resolveProfileFolder(""), dir.file("profile/"));
  unsetenv("PARLIVO_HOME");
  EXPECT_EQ(modeOf(dir.file("profile")), 0700u);
  // applyFirstRunFolder is not told where the profile is, so loadPaths has to run first; the
  // options file is then expected in that profile folder.
  loadPaths(dir.file("profile/"));
  std::string msg;
  ASSERT_TRUE(applyFirstRunFolder(dir.file("data"), &msg)) << msg;
  EXPECT_EQ(modeOf(dir.file("profile/PV35_Options.ini")), 0600u);
  for (const char* sub : {"data", "data/Mail", "data/Attachments", "data/Signatures", "data/Contacts"})
    EXPECT_EQ(modeOf(dir.file(sub)), 0700u) << sub;
}

// A failed settings write keeps the old file, and the user sees the
// writer's error word for word.
TEST(FailedSettingsWrite, KeepsTheOldFileAndShowsTheLiteralError) {
  TempDir dir;
  loadPaths(dir.path());
  const std::string options = dir.file("PV35_Options.ini");
  writeFile(options, "[Options]\nVerifyDefClient=0\n");
  // Failing at the rename is the latest injected failure: the new content has been written by
  // then, and still the old settings must remain. Other paths pass, so the failure belongs to the
  // options file.
  ScopedWriteFault fault([&](WriteStep step, const std::string& p) {
    return p == options && step == WriteStep::Rename ? ENOSPC : 0;
  });
  std::string msg;
  EXPECT_FALSE(applyFirstRunFolder(dir.file("data"), &msg));
  EXPECT_EQ(msg, "'cannot replace " + options +
                     ": No space left on device' has occured while saving the data locations.");
  EXPECT_EQ(readFile(options), "[Options]\nVerifyDefClient=0\n");
}
