// The system-information text carries the folders of the profile in use
// beside the machine's own facts.
#include "core/shell/system_info.h"

#include <gtest/gtest.h>

#include "core/shell/locations.h"
#include "tests/support/temp_dir.h"

using namespace parlivo::shell;
using parlivo::testing::TempDir;

TEST(SystemInfo, NamesTheProfileFoldersInUse) {
  TempDir dir;
  loadPaths(dir.path());
  std::string msg;
  ASSERT_TRUE(applyFirstRunFolder(dir.file("data"), &msg)) << msg;
  // Loaded again so that the comparison runs against the locations stored in the options file.
  loadPaths(dir.path());
  const Paths& p = paths();
  ASSERT_EQ(p.MailFolder, dir.file("data/Mail/"));
  const std::string text = SystemInfoText();
  // The line breaks around each entry make a match cover the whole line, blanks and tab included.
  // The last literal is wrapped in std::string because all elements of the list must have one
  // type.
  for (const std::string& line :
       {"\r\nApp folder:\t" + p.ProgramFolder + "\r\n", "\r\nMail:      \t" + p.MailFolder + "\r\n",
        "\r\nContacts:\t" + p.ContactsFolder + "\r\n", "\r\nSignatures:\t" + p.SignaturesFolder + "\r\n",
        "\r\nAttachments:\t" + p.AttachmentsFolder + "\r\n\r\n", std::string("\r\nPlatform: Linux\r\n")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
  }
}
