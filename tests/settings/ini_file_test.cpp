/*
 * Checks that TIniFile finds names without regard to case, holds edits in memory until updateFile,
 * and leaves untouched lines as they were. Most tests seed a file, edit it through the class and
 * compare the complete text on disk, so order, spelling and line ends count too.
 */
#include "core/settings/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/util/write_fault.h"
#include "tests/support/temp_dir.h"

using parlivo::settings::TIniFile;
using parlivo::testing::readFile;
using parlivo::testing::TempDir;
using parlivo::testing::writeFile;

TEST(IniFile, ReadsCaseInsensitiveKeepsOrderAndCommentsAcrossRewrite) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  writeFile(path,
            "; leading comment\r\n[Options]\r\nVerifyMailInterval=10\r\nname = a=b \r\n\r\n"
            "[Second]\r\nbroken line\r\nx=1\r\n");
  {
    TIniFile ini(path);
    EXPECT_EQ(ini.readInteger("OPTIONS", "verifymailinterval", 0), 10);
    // Values are kept as written after the first "=" (no trimming of the value's inside).
    EXPECT_EQ(ini.readString("options", "NAME", ""), " a=b ");
    EXPECT_EQ(ini.readSections(), (std::vector<std::string>{"Options", "Second"}));
    EXPECT_EQ(ini.readSection("second"), (std::vector<std::string>{"x"}));
    // The new key lands after the section's last entry, ahead of the blank line that follows it.
    // Writing "X" changes the existing entry, which keeps its spelling "x".
    ini.writeString("Options", "New", "v");
    ini.writeInteger("second", "X", 2);
    ASSERT_TRUE(ini.updateFile());
  }
  EXPECT_EQ(readFile(path),
            "; leading comment\r\n[Options]\r\nVerifyMailInterval=10\r\nname = a=b \r\nNew=v\r\n\r\n"
            "[Second]\r\nbroken line\r\nx=2\r\n");
}

TEST(IniFile, DefaultsForMissingFileMissingKeysAndNonNumbers) {
  TempDir dir;
  TIniFile ini(dir.file("missing.ini"));
  EXPECT_EQ(ini.readString("S", "k", "def"), "def");
  EXPECT_EQ(ini.readInteger("S", "k", 7), 7);
  EXPECT_TRUE(ini.readBool("S", "k", true));
  // These values are read back from memory, as updateFile is never called. "12x" counts as no
  // number at all, not as 12.
  ini.writeString("S", "n", "12x");
  ini.writeString("S", "b", "-1");
  ini.writeString("S", "z", "0");
  EXPECT_EQ(ini.readInteger("S", "n", 5), 5);
  EXPECT_TRUE(ini.readBool("S", "b", false));  // any non-zero integer is true
  EXPECT_FALSE(ini.readBool("S", "z", true));
  EXPECT_TRUE(ini.readBool("S", "n", true));  // not a number: the default
}

TEST(IniFile, EraseDeleteRenameAndLineBreaksInValues) {
  TempDir dir;
  const std::string path = dir.file("b.ini");
  writeFile(path, "[A]\nk=1\n[B]\nk=2\n[C]\nk=3\n");
  TIniFile ini(path);
  ini.eraseSection("b");
  ini.deleteKey("C", "K");
  ASSERT_TRUE(ini.renameSection("a", "Renamed"));
  // Carriage return and line feed are dropped, so a value cannot spill into a second line.
  ini.writeString("C", "multi", "one\r\ntwo");
  ASSERT_TRUE(ini.updateFile());
  EXPECT_EQ(readFile(path), "[Renamed]\nk=1\n[C]\nmulti=onetwo\n");
}

TEST(IniFile, FailedWriteKeepsOldFile) {
  TempDir dir;
  const std::string path = dir.file("c.ini");
  writeFile(path, "[A]\nk=1\n");
  TIniFile ini(path);
  ini.writeString("A", "k", "2");
  {
    // Returning an errno value makes that step fail and 0 lets it proceed. The fault ends with
    // this block, so the later updateFile can succeed.
    parlivo::util::ScopedWriteFault fault([&](parlivo::util::WriteStep step, const std::string& p) {
      return p == path && step == parlivo::util::WriteStep::Write ? EIO : 0;
    });
    EXPECT_FALSE(ini.updateFile());
  }
  EXPECT_EQ(ini.lastError(), "cannot write " + path + ": Input/output error");
  EXPECT_EQ(readFile(path), "[A]\nk=1\n");
  // The change is kept in memory and goes out with the next write.
  EXPECT_TRUE(ini.updateFile());
  EXPECT_EQ(readFile(path), "[A]\nk=2\n");
}
