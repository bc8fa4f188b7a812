// Renaming a mailbox file never replaces another one, and a refusal names
// the system's reason.
#include "core/view/node_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

using parlivo::testing::readFile;
using parlivo::testing::TempDir;
using parlivo::testing::writeFile;
using parlivo::view::renameNoReplace;

// The three renames share one folder and run in order: the last needs a.pv3 still in place and the
// name c.pv3 still free after the two refusals.
TEST(renameNoReplace, MovesOrRefusesWithTheSystemsReasonAndChangesNothing) {
  TempDir dir;
  writeFile(dir.file("a.pv3"), "first");
  writeFile(dir.file("b.pv3"), "second");
  std::string reason;

  // Both contents are checked because a plain POSIX rename would succeed here and leave "first" in
  // b.pv3.
  EXPECT_FALSE(renameNoReplace(dir.file("a.pv3"), dir.file("b.pv3"), &reason));
  EXPECT_EQ(reason, "File exists");
  EXPECT_EQ(readFile(dir.file("a.pv3")), "first");
  EXPECT_EQ(readFile(dir.file("b.pv3")), "second");

  // Emptied first, so the earlier text cannot stand in for a reason that was not set.
  reason.clear();
  EXPECT_FALSE(renameNoReplace(dir.file("missing.pv3"), dir.file("c.pv3"), &reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.file("c.pv3")));

  reason.clear();
  EXPECT_TRUE(renameNoReplace(dir.file("a.pv3"), dir.file("c.pv3"), &reason));
  EXPECT_EQ(reason, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.pv3")));
  EXPECT_EQ(readFile(dir.file("c.pv3")), "first");
}
