/*
 * Covers how the folders of a profile are found, stored and expanded, and how the error log is
 * written. The location step reads the Locations section of PV35_Options.ini or, where it is
 * absent, runs the wizard, whose chosen folder applyFirstRunFolder saves; paths() then gives the
 * result. The ShowError test depends on that shared state too, so it calls loadPaths first. Tests
 * that change environment variables clear or restore them at the end, as later tests in the
 * process would see them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/temp_dir.h"

using namespace parlivo::shell;
using parlivo::settings::TIniFile;
using parlivo::testing::readFile;
using parlivo::testing::TempDir;
using parlivo::testing::writeFile;

namespace {

// Stands in for the wizard without a dialog: an empty folder plays a user who cancels, while
// another one is applied as if chosen and the outcome passed on.
class ScriptedWizard : public FirstRunWizard {
 public:
  explicit ScriptedWizard(std::string folder) : m_folder(std::move(folder)) {}
  bool run() override {
    ++runs;
    if (m_folder.empty()) return false;  // cancelled
    std::string msg;
    return applyFirstRunFolder(m_folder, &msg);
  }
  int runs = 0;

 private:
  std::string m_folder;
};

}  // namespace

TEST(Locations, DefaultsAndAppDirExpansion) {
  TempDir dir;
  writeFile(dir.file("PV35_Options.ini"), "[Locations]\nMail=$APPDIR/Mail/\nSignatures=/x/sig\n");
  bool firstRun = false;
  // No wizard is needed here because the Locations section already exists; Contacts has no entry
  // and falls back to a folder inside the profile.
  ASSERT_TRUE(runLocationStep(dir.path(), nullptr, &firstRun));
  EXPECT_FALSE(firstRun);
  const Paths& p = paths();
  EXPECT_EQ(p.MailFolder, dir.path() + "Mail/");  // one separator between the parts
  EXPECT_EQ(p.ContactsFolder, dir.path() + "Contacts/");
  EXPECT_EQ(p.SignaturesFolder, "/x/sig/");
  EXPECT_EQ(p.AccountsFile, dir.path() + "PV35_Accounts.ini");
  EXPECT_EQ(p.PopUidlFile, dir.path() + "popUIDL.dat");
}

TEST(Locations, WizardCancelLeavesNoLocationsAndCompletionCreatesFolders) {
  TempDir dir;
  ScriptedWizard cancel("");
  bool firstRun = false;
  EXPECT_FALSE(runLocationStep(dir.path(), &cancel, &firstRun));
  EXPECT_TRUE(firstRun);
  EXPECT_FALSE(TIniFile(dir.file("PV35_Options.ini")).sectionExists("Locations"));

  // A path through a file can never be a folder.
  std::ofstream(dir.file("plain.txt")) << "x";
  std::string msg;
  // A refused folder must leave the options untouched, or the next start would take the section
  // for a finished setup.
  EXPECT_FALSE(applyFirstRunFolder(dir.file("plain.txt/data"), &msg));
  EXPECT_EQ(msg, "The path does not lead to a valid folder!");
  EXPECT_FALSE(TIniFile(dir.file("PV35_Options.ini")).sectionExists("Locations"));

  ScriptedWizard ok(dir.file("data"));
  firstRun = false;
  ASSERT_TRUE(runLocationStep(dir.path(), &ok, &firstRun));
  EXPECT_TRUE(firstRun);
  for (const char* sub : {"Mail", "Attachments", "Signatures", "Contacts"})
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(std::string("data/") + sub))) << sub;
  TIniFile ini(dir.file("PV35_Options.ini"));
  EXPECT_EQ(ini.readSection("Locations"),
            (std::vector<std::string>{"Mail", "Attachments", "Signatures", "Contacts"}));
  EXPECT_EQ(paths().MailFolder, dir.file("data/Mail/"));
  // Missing parents are made (a fresh account has no ~/.local/share yet).
  ASSERT_TRUE(applyFirstRunFolder(dir.file("no/parent/data"), &msg)) << msg;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("no/parent/data/Mail")));
}

TEST(Locations, ProfileFolderFromEnvironment) {
  TempDir dir;
  setenv("PARLIVO_HOME", dir.file("profile").c_str(), 1);
  EXPECT_EQ(resolveProfileFolder(""), dir.file("profile/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("profile")));
  // Cleared so that the options file and XDG_CONFIG_HOME decide the results below.
  unsetenv("PARLIVO_HOME");
  writeFile(dir.file("PV35_Options.ini"), "");
  setenv("XDG_CONFIG_HOME", dir.file("cfg").c_str(), 1);
  EXPECT_EQ(resolveProfileFolder(dir.file("parlivo")), dir.path());  // portable: options beside the program
  EXPECT_EQ(resolveProfileFolder(""), dir.file("cfg/parlivo/"));
  unsetenv("XDG_CONFIG_HOME");
}

// The proposed data folder: inside a profile of its own, else the desktop's
// data folder.
TEST(Locations, ProposedDataFolder) {
  struct Case {
    const char* parlivoHome;
    const char* xdgDataHome;
    const char* home;
    const char* expected;
  };
  // A null pointer means the variable is unset. PARLIVO_HOME wins over XDG_DATA_HOME, which wins
  // over HOME, and the closing slash of "/p/two/" is not doubled.
  const Case cases[] = {
      {"/p/one", "/x/data", "/h", "/p/one/Data"},
      {"/p/two/", nullptr, "/h", "/p/two/Data"},
      {nullptr, "/x/data", "/h", "/x/data/parlivo"},
      {nullptr, nullptr, "/h", "/h/.local/share/parlivo"},
  };
  const char* oldHome = std::getenv("HOME");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv returned.
  const std::string savedHome = oldHome ? oldHome : "";
  for (const Case& c : cases) {
    auto set = [](const char* name, const char* value) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    };
    set("PARLIVO_HOME", c.parlivoHome);
    set("XDG_DATA_HOME", c.xdgDataHome);
    set("HOME", c.home);
    EXPECT_EQ(proposedDataFolder(), c.expected);
  }
  unsetenv("PARLIVO_HOME");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(Logs, EntryLayoutAndFlushAtLimit) {
  TempDir dir;
  const std::string log = dir.file("Errors.log");
  // The same time value 0 is used for the entry and for the expected text, so both carry the same
  // date.
  ASSERT_TRUE(AppendToLog(log, {"first", "second"}, nullptr, 0));
  std::string text = readFile(log);
  std::string expectedHead = std::string(35, '*') + "\r\nDATE: " + shortDateText(0) + " " + shortTimeText(0) +
                             "\r\n\r\nfirst\r\nsecond\r\n";
  EXPECT_EQ(text, expectedHead);

  // Exactly at the limit: kept; one byte more: flushed.
  writeFile(log, std::string(102400, 'x'));
  // The size is checked before the entry is added: the file ends up above 102400 bytes here, yet
  // its old text stays in front.
  ASSERT_TRUE(AppendToLog(log, {"e"}, nullptr, 0));
  EXPECT_EQ(readFile(log).substr(0, 102400), std::string(102400, 'x'));
  writeFile(log, std::string(102401, 'x'));
  ASSERT_TRUE(AppendToLog(log, {"e"}, nullptr, 0));
  EXPECT_EQ(readFile(log), shortDateText(0) + " - Log File Size exceeds - flushed\r\n" +
                               std::string(35, '*') + "\r\nDATE: " + shortDateText(0) + " " +
                               shortTimeText(0) + "\r\n\r\ne\r\n");
}

TEST(Logs, ShowErrorLogsOnlyWhenOnAndUnwritableLogReportsOnce) {
  TempDir dir;
  loadPaths(dir.path());
  parlivo::testing::RecordedErrors rec{parlivo::testing::RecordedErrors::Path::ThroughErrorsLog};
  rec.ShowError("off\r\nstill off");
  EXPECT_FALSE(std::filesystem::exists(paths().ErrorsLog));
  // The second argument keeps the message from being shown, so the count stays at the one from
  // "off".
  rec.ShowError("silent", true);
  EXPECT_EQ(rec.shown.size(), 1u);

  // Takes effect without another loadPaths, as the switch is read from the options file when an
  // error is shown.
  writeFile(paths().OptionsFile, "[Logging]\nLogErrors=1\n");
  rec.ShowError("line one\nline two");
  std::string log = readFile(paths().ErrorsLog);
  EXPECT_NE(log.find("\r\n\r\nline one\r\nline two\r\n"), std::string::npos);

  // A folder in place of the log file: it cannot be written.
  std::filesystem::remove(paths().ErrorsLog);
  std::filesystem::create_directory(paths().ErrorsLog);
  rec.shown.clear();
  rec.ShowError("boom");
  // Exactly two: the error itself, then the failed log write, which must not set off a further
  // report in turn.
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_EQ(rec.shown[0], "boom");
  EXPECT_NE(
      rec.shown[1].find("' has occured while appending contents to the logfile: '" + paths().ErrorsLog + "'"),
      std::string::npos);
}
