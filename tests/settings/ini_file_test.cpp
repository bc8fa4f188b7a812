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
    EXPECT_EQ(ini.ReadInteger("OPTIONS", "verifymailinterval", 0), 10);
    // Values are kept as written after the first "=" (no trimming of the value's inside).
    EXPECT_EQ(ini.ReadString("options", "NAME", ""), " a=b ");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Options", "Second"}));
    EXPECT_EQ(ini.ReadSection("second"), (std::vector<std::string>{"x"}));
    ini.WriteString("Options", "New", "v");
    ini.WriteInteger("second", "X", 2);
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(readFile(path),
            "; leading comment\r\n[Options]\r\nVerifyMailInterval=10\r\nname = a=b \r\nNew=v\r\n\r\n"
            "[Second]\r\nbroken line\r\nx=2\r\n");
}

TEST(IniFile, DefaultsForMissingFileMissingKeysAndNonNumbers) {
  TempDir dir;
  TIniFile ini(dir.file("missing.ini"));
  EXPECT_EQ(ini.ReadString("S", "k", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("S", "k", 7), 7);
  EXPECT_TRUE(ini.ReadBool("S", "k", true));
  ini.WriteString("S", "n", "12x");
  ini.WriteString("S", "b", "-1");
  ini.WriteString("S", "z", "0");
  EXPECT_EQ(ini.ReadInteger("S", "n", 5), 5);
  EXPECT_TRUE(ini.ReadBool("S", "b", false));  // any non-zero integer is true
  EXPECT_FALSE(ini.ReadBool("S", "z", true));
  EXPECT_TRUE(ini.ReadBool("S", "n", true));  // not a number: the default
}

TEST(IniFile, EraseDeleteRenameAndLineBreaksInValues) {
  TempDir dir;
  const std::string path = dir.file("b.ini");
  writeFile(path, "[A]\nk=1\n[B]\nk=2\n[C]\nk=3\n");
  TIniFile ini(path);
  ini.EraseSection("b");
  ini.DeleteKey("C", "K");
  ASSERT_TRUE(ini.RenameSection("a", "Renamed"));
  ini.WriteString("C", "multi", "one\r\ntwo");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(readFile(path), "[Renamed]\nk=1\n[C]\nmulti=onetwo\n");
}

TEST(IniFile, FailedWriteKeepsOldFile) {
  TempDir dir;
  const std::string path = dir.file("c.ini");
  writeFile(path, "[A]\nk=1\n");
  TIniFile ini(path);
  ini.WriteString("A", "k", "2");
  {
    parlivo::shell::ScopedWriteFault fault([&](parlivo::shell::WriteStep step, const std::string& p) {
      return p == path && step == parlivo::shell::WriteStep::Write ? EIO : 0;
    });
    EXPECT_FALSE(ini.UpdateFile());
  }
  EXPECT_EQ(ini.lastError(), "cannot write " + path + ": Input/output error");
  EXPECT_EQ(readFile(path), "[A]\nk=1\n");
  // The change is kept in memory and goes out with the next write.
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(readFile(path), "[A]\nk=2\n");
}
