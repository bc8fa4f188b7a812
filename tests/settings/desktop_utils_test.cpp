/*
 * Checks menu captions, Exec line parsing and writing, shortcut files, desktop entry lookup, link
 * filtering, sound paths, system information and the start of the default browser. Tests that
 * depend on the environment point HOME, PATH or the XDG variables into a temporary folder through
 * ScopedEnv, which restores the old values when the test ends. The browser tests go one step
 * further and run small shell scripts from such a folder.
 */
#include "core/settings/desktop_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/settings/ini_file.h"
#include "tests/support/temp_dir.h"

using namespace parlivo::settings;
using parlivo::testing::readFile;
using parlivo::testing::TempDir;
using parlivo::testing::writeFile;

namespace {

// Points one environment variable at a test folder for the test's lifetime.
class ScopedEnv {
 public:
  // The old value is copied before setenv runs, because setenv may invalidate the pointer getenv
  // returned. m_had tells an unset variable from one set to empty text, so the destructor knows
  // whether to restore or unset it.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_had)
      ::setenv(m_name, m_old.c_str(), 1);
    else
      ::unsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is stored, so the name must outlive the object; the tests pass string
  // literals.
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

}  // namespace

// One ampersand is removed, the first: "Save &As && Close" keeps its doubled one.
TEST(MenuCaptions, StripFirstAmpersand) {
  EXPECT_EQ(StripFirstAmpersand("&File"), "File");
  EXPECT_EQ(StripFirstAmpersand("Save &As && Close"), "Save As && Close");
  EXPECT_EQ(StripFirstAmpersand("Plain"), "Plain");
  EXPECT_EQ(StripFirstAmpersand(""), "");
}

// An empty argv is expected both for a line that cannot be parsed and for an empty line.
struct ExecCase {
  const char* raw;
  std::vector<std::string> argv;
};

class ParseExecTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ParseExecTest, Splits) { EXPECT_EQ(parseDesktopExec(GetParam().raw), GetParam().argv); }

// Field codes such as %u and %f vanish, %% becomes one percent sign, and a run of blanks outside
// quotes separates arguments without adding empty ones. An open quote, a trailing backslash or a
// lone percent sign empties the whole result instead of giving a partial command. In the doubled
// case the raw text holds \\" around hi: the file's escape reduces it to \", and the Exec quoting
// then reduces that to a plain quote.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseExecTest,
    ::testing::Values(ExecCase{"firefox-esr %u", {"firefox-esr"}},
                      ExecCase{"/usr/bin/chromium --new-window %U", {"/usr/bin/chromium", "--new-window"}},
                      ExecCase{"\"/opt/My Browser/run\" --x", {"/opt/My Browser/run", "--x"}},
                      // the file's own escape doubles the backslash of the Exec quoting
                      ExecCase{"\"say \\\\\"hi\\\\\"\" 100%%", {"say \"hi\"", "100%"}},
                      ExecCase{"run\\sthis", {"run", "this"}}, ExecCase{"\"100%% sure\" %f", {"100% sure"}},
                      ExecCase{"  spaced   out  ", {"spaced", "out"}}, ExecCase{"\"unterminated", {}},
                      ExecCase{"dangling\\", {}}, ExecCase{"pct %", {}}, ExecCase{"", {}}));

class ExecRoundTripTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExecRoundTripTest, WrittenLineParsesBackToTheSameArguments) {
  const auto& argv = GetParam();
  // The first element is the program and the rest are its arguments, so a parameter needs at least
  // one element for begin() + 1 to be valid.
  std::vector<std::string> args(argv.begin() + 1, argv.end());
  EXPECT_EQ(parseDesktopExec(desktopExecLine(argv[0], args)), argv);
}

// The cases hold blanks, quotes, a dollar sign, a backtick, a backslash, a percent sign and a
// semicolon. The last one ends in an empty argument, which must come back as an element of its
// own.
INSTANTIATE_TEST_SUITE_P(Arguments, ExecRoundTripTest,
                         ::testing::Values(std::vector<std::string>{"/usr/bin/parlivo", "-AttachFile"},
                                           std::vector<std::string>{"/home/u/My Apps/parlivo", "-newmail"},
                                           std::vector<std::string>{"/p/a\"b$c`d\\e", "50%", "x;rm -rf ~"},
                                           std::vector<std::string>{"/p/parlivo", ""}));

// Letters are lowered, a run of other characters becomes one hyphen, and none is left at either
// end: " (" gives one hyphen and ")" disappears. A name with nothing usable falls back to
// "shortcut".
TEST(Shortcuts, FileNameIsASafeDesktopId) {
  EXPECT_EQ(shortcutFileName("Parlivo (attach file)"), "parlivo-attach-file.desktop");
  EXPECT_EQ(shortcutFileName("../../etc/passwd"), "etc-passwd.desktop");
  EXPECT_EQ(shortcutFileName("***"), "shortcut.desktop");
}

TEST(Shortcuts, SendToWritesAnOpenWithEntryAndQuickLaunchNothing) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path() + "share");
  const std::string path = CreateShellShortcut("/opt/parlivo bin/parlivo", "Parlivo (attach file)",
                                               {"-AttachFile", "%f"}, ShortcutPlace::SendTo);
  ASSERT_EQ(path, dir.path() + "share/applications/parlivo-attach-file.desktop");
  TIniFile entry(path);
  EXPECT_EQ(entry.readString("Desktop Entry", "Name", ""), "Parlivo (attach file)");
  // The program path is quoted because of its blank, while %f stays bare so that it remains a
  // field code. Parsing the line again drops it, which leaves two arguments.
  EXPECT_EQ(entry.readString("Desktop Entry", "Exec", ""), "\"/opt/parlivo bin/parlivo\" -AttachFile %f");
  EXPECT_FALSE(entry.valueExists("Desktop Entry", "MimeType"));
  EXPECT_EQ(parseDesktopExec(entry.readString("Desktop Entry", "Exec", "")),
            (std::vector<std::string>{"/opt/parlivo bin/parlivo", "-AttachFile"}));

  EXPECT_EQ(CreateShellShortcut("/x", "Quick", {}, ShortcutPlace::QuickLaunch), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "share/applications/quick.desktop"));
}

TEST(Shortcuts, DesktopLauncherIsExecutable) {
  TempDir dir;
  // The home folder does not exist yet, so creating the launcher also has to create home/Desktop.
  ScopedEnv homeDir("HOME", dir.path() + "home");
  ScopedEnv path("PATH", dir.path() + "nothing-here");  // no xdg-user-dir: the fallback folder
  const std::string file = CreateShellShortcut("/opt/parlivo", "Parlivo", {}, ShortcutPlace::Desktop);
  ASSERT_EQ(file, dir.path() + "home/Desktop/parlivo.desktop");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(DesktopEntries, CommandIsFoundAlongTheDataFolders) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path() + "user");
  // One folder is given without a trailing slash and one with it. Folder a is never created, so
  // the search must pass over it and go on to b.
  ScopedEnv dirs("XDG_DATA_DIRS", dir.path() + "a:" + dir.path() + "b/");
  std::filesystem::create_directories(dir.path() + "b/applications");
  std::filesystem::create_directories(dir.path() + "user/applications");
  writeFile(dir.path() + "b/applications/web.desktop",
            "[Desktop Entry]\nType=Application\nName=Web\nExec=\"/opt/web browser/bin\" --incognito %u\n");
  EXPECT_EQ(desktopEntryCommand("web.desktop"),
            (std::vector<std::string>{"/opt/web browser/bin", "--incognito"}));
  // the user's own entry wins over the system's
  writeFile(dir.path() + "user/applications/web.desktop", "[Desktop Entry]\nExec=mine %U\n");
  EXPECT_EQ(desktopEntryCommand("web.desktop"), std::vector<std::string>{"mine"});
  EXPECT_TRUE(desktopEntryCommand("missing.desktop").empty());
  EXPECT_TRUE(desktopEntryCommand("../b/applications/web.desktop").empty());
}

struct LinkCase {
  const char* address;
  bool openable;
};

class LinkPolicyTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkPolicyTest, OnlyWebAndMailLinks) {
  EXPECT_EQ(isOpenableLink(GetParam().address), GetParam().openable);
}

// The scheme is matched without regard to case. An empty address is refused, and so is the bare
// word "http", which has no colon to make it a scheme.
INSTANTIATE_TEST_SUITE_P(
    Schemes, LinkPolicyTest,
    ::testing::Values(LinkCase{"http://example.org/", true}, LinkCase{"HTTPS://example.org", true},
                      LinkCase{"mailto:a@example.org?subject=Hi", true},
                      LinkCase{"file:///etc/passwd", false}, LinkCase{"javascript:alert(1)", false},
                      LinkCase{"/usr/bin/xterm", false}, LinkCase{"smb://host/share", false},
                      LinkCase{"", false}, LinkCase{"http", false}));

TEST(LinkPolicy, RefusalText) {
  EXPECT_EQ(
      linkRefusedText("file:///etc/passwd"),
      "This link was not opened: only http, https and mailto links are opened.\r\n\r\nfile:///etc/passwd");
}

TEST(Sounds, PathFromSettingsWithAppDirOrDirect) {
  TempDir dir;
  const std::string ini = dir.file("PV35_Options.ini");
  writeFile(ini, "[Sounds]\nNewMailSound=$APPDIR/sounds/new.wav\nMailSentSound=\n");
  // With false the second argument is a key in [Sounds] and $APPDIR in its value is replaced by
  // the folder given last. That folder ends in a slash and the value goes on with one, yet the
  // result has a single slash.
  EXPECT_EQ(soundFilePath(ini, "NewMailSound", false, "/home/u/.config/parlivo/"),
            "/home/u/.config/parlivo/sounds/new.wav");
  // A key stored empty and a key that is missing both give an empty path.
  EXPECT_EQ(soundFilePath(ini, "MailSentSound", false, "/x/"), "");
  EXPECT_EQ(soundFilePath(ini, "MailErrorSound", false, "/x/"), "");
  // a test of the field plays the text as it stands
  EXPECT_EQ(soundFilePath(ini, "$APPDIR/a.wav", true, "/x/"), "$APPDIR/a.wav");
}

TEST(SystemInfo, LayoutOfTheLines) {
  // The facts are filled in by hand, so the expected text does not depend on the machine.
  SystemFacts f;
  f.homeDir = "/home/u";
  f.tempDir = "/var/t";
  f.appFolder = "/home/u/.config/parlivo/";
  f.mailFolder = "/d/Mail/";
  f.contactsFolder = "/d/Contacts/";
  f.signaturesFolder = "/d/Signatures/";
  f.attachmentsFolder = "/d/Attachments/";
  f.processors = 4;
  f.kernelName = "Linux";
  f.kernelRelease = "6.1.0";
  f.kernelVersion = "#1 SMP";
  f.machine = "x86_64";
  f.uptimeSeconds = 4500000;  // 1,250 hours
  // "Mail:" is padded with blanks because it is shorter than eight characters: with tab stops
  // every eight columns its folder would otherwise start one stop before the others.
  EXPECT_EQ(SystemInfoText(f),
            "\r\nHome Dir: /home/u\r\nTemp Dir: /var/t\r\n\r\nParlivo folder locations:\r\n"
            "App folder:\t/home/u/.config/parlivo/\r\nMail:      \t/d/Mail/\r\nContacts:\t/d/Contacts/\r\n"
            "Signatures:\t/d/Signatures/\r\nAttachments:\t/d/Attachments/\r\n\r\n"
            "Number of processors: 4\r\nPlatform: Linux\r\nPlatform version: 6.1.0 (build: #1 SMP)\r\n"
            "Additional info: x86_64\r\nComputer uptime: 1,250.00 hours.\r\n");
}

// These values differ between machines, so apart from the kernel name only lower bounds are
// checked.
TEST(SystemInfo, CollectsThisMachine) {
  SystemFacts f = collectSystemFacts();
  EXPECT_EQ(f.kernelName, "Linux");
  EXPECT_GE(f.processors, 1);
  EXPECT_GT(f.uptimeSeconds, 0);
}

// Rounding comes before grouping: 999.999 becomes 1000.00 and only then gets its comma. Negative
// hours read as zero.
TEST(SystemInfo, formatHours) {
  EXPECT_EQ(formatHours(0), "0.00");
  EXPECT_EQ(formatHours(1.004), "1.00");
  EXPECT_EQ(formatHours(999.999), "1,000.00");
  EXPECT_EQ(formatHours(1234567.891), "1,234,567.89");
  EXPECT_EQ(formatHours(-3), "0.00");
}

TEST(DefaultBrowser, StartedThroughItsDesktopEntryWithoutParameters) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "bin");
  std::filesystem::create_directories(dir.path() + "share/applications");
  const std::string marker = dir.path() + "started.txt";
  // Takes the place of the real xdg-settings and answers only when called with exactly these
  // arguments.
  writeFile(dir.path() + "bin/xdg-settings",
            "#!/bin/sh\n[ \"$*\" = \"get default-web-browser\" ] && echo web.desktop\n");
  // The fake browser writes its argument count to the marker, so a leftover %u passed as an
  // argument would show as 1.
  writeFile(dir.path() + "bin/web browser", "#!/bin/sh\necho \"$#\" > '" + marker + "'\n");
  for (const char* f : {"bin/xdg-settings", "bin/web browser"}) ::chmod((dir.path() + f).c_str(), 0755);
  writeFile(dir.path() + "share/applications/web.desktop",
            "[Desktop Entry]\nType=Application\nExec=\"" + dir.path() + "bin/web browser\" %u\n");
  // PATH holds nothing but the two scripts. They still run because they name /bin/sh by its full
  // path and use only commands built into the shell.
  ScopedEnv path("PATH", dir.path() + "bin");
  ScopedEnv data("XDG_DATA_HOME", dir.path() + "share");
  // A folder that does not exist keeps the machine's own desktop entries out of the lookup.
  ScopedEnv dirs("XDG_DATA_DIRS", dir.path() + "none");
  EXPECT_EQ(defaultBrowserCommand(), std::vector<std::string>{dir.path() + "bin/web browser"});
  ASSERT_TRUE(LaunchDefaultBrowser());
  // The browser runs as a separate process, so the marker is polled up to 200 times, 10 ms apart,
  // which is about two seconds.
  for (int i = 0; i < 200 && readFile(marker).empty(); ++i) ::usleep(10000);
  EXPECT_EQ(readFile(marker), "0\n");  // no parameters
}

TEST(DefaultBrowser, NoneKnownStartsNothing) {
  TempDir dir;
  // The folder does not exist, so xdg-settings cannot be found and there is no browser to name.
  ScopedEnv path("PATH", dir.path() + "empty");
  EXPECT_TRUE(defaultBrowserCommand().empty());
  EXPECT_FALSE(LaunchDefaultBrowser());
}
