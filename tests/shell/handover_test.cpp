#include "core/shell/handover.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/settings/desktop_utils.h"
#include "core/settings/ini_file.h"
#include "tests/support/temp_dir.h"

using namespace parlivo::shell;
using parlivo::testing::TempDir;

TEST(HandOver, RequestsAndFile) {
  TempDir dir;
  const std::string file = dir.file("PV35_TempInfo.ini");
  StartupRequest check;
  check.CheckMailRequested = true;
  EXPECT_EQ(prepareHandOver(check, file), "3022\n");
  EXPECT_FALSE(std::filesystem::exists(file));  // nothing to hand over for a new message

  StartupRequest empty;
  empty.NewMessageRequested = true;  // "-newmail" with an empty value
  EXPECT_EQ(prepareHandOver(empty, file), "");

  StartupRequest both;
  both.CheckMailRequested = true;
  both.NewMessageRequested = true;
  both.AttachedFile = "/home/u/report.pdf";
  EXPECT_EQ(prepareHandOver(both, file), "3022\n3017\n");
  HandOverMessage m = takeHandOverFile(file);
  EXPECT_EQ(m.AttachedFile, "/home/u/report.pdf");
  EXPECT_EQ(m.MailTo, "");
  EXPECT_FALSE(std::filesystem::exists(file));
  HandOverMessage none = takeHandOverFile(file);  // unreadable: empty values
  EXPECT_EQ(none.AttachedFile, "");

  EXPECT_EQ(parseRequestLine("3017\r\n"), 3017);
  EXPECT_EQ(parseRequestLine("3022"), 3022);
  EXPECT_EQ(parseRequestLine("30170"), 0);
  EXPECT_EQ(parseRequestLine("rm -rf /"), 0);
}

TEST(HandOver, SocketNamePerUserAndProfile) {
  EXPECT_EQ(instanceSocketName("/a/"), instanceSocketName("/a/"));
  EXPECT_NE(instanceSocketName("/a/"), instanceSocketName("/b/"));
  EXPECT_EQ(instanceSocketName("/a/").rfind("parlivo-" + std::to_string(::getuid()) + "-", 0), 0u);
}

namespace {

// Sets (or, with nullptr, removes) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    m_had = std::getenv(name) != nullptr;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

void writeExecutable(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  parlivo::testing::writeFile(path, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

int runShell(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace

// A desktop of our own: its XDG folders, another mail client installed (in
// the system's desktop database) and chosen as the mailto default, and none
// of the machine's entries. Registering must make
// xdg-mime name Parlivo.
TEST(MailClient, RegistrationTakesOverFromAnotherClient) {
  ASSERT_EQ(runShell("command -v xdg-mime >/dev/null && command -v desktop-file-validate >/dev/null"), 0)
      << "xdg-utils and desktop-file-utils are needed (scripts/install-deps.sh)";
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.file("data").c_str());
  ScopedEnv config("XDG_CONFIG_HOME", dir.file("config").c_str());
  ScopedEnv dataDirs("XDG_DATA_DIRS", dir.file("system").c_str());
  ScopedEnv configDirs("XDG_CONFIG_DIRS", dir.file("system-config").c_str());
  // xdg-mime asks a desktop's own tools when it knows the desktop; the
  // generic path is the one that reads the folders above.
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", nullptr);
  ScopedEnv session("DESKTOP_SESSION", nullptr);
  ScopedEnv kde("KDE_FULL_SESSION", nullptr);
  ScopedEnv gnome("GNOME_DESKTOP_SESSION_ID", nullptr);

  const std::string other = dir.file("bin/othermail");
  writeExecutable(other);
  std::filesystem::create_directories(dir.file("system/applications"));
  parlivo::testing::writeFile(dir.file("system/applications/othermail.desktop"),
                              "[Desktop Entry]\nType=Application\nName=Other Mail\nExec=" + other +
                                  " %u\nMimeType=x-scheme-handler/mailto;\n");
  // As a package install leaves it: the system's cache names the client.
  ASSERT_EQ(runShell("update-desktop-database '" + dir.file("system/applications") + "'"), 0);
  std::filesystem::create_directories(dir.file("config"));
  parlivo::testing::writeFile(dir.file("config/mimeapps.list"),
                              "[Default Applications]\nx-scheme-handler/mailto=othermail.desktop\n");

  const std::string exe = dir.file("bin/parlivo");
  writeExecutable(exe);
  ASSERT_EQ(currentMailtoHandler(), "othermail.desktop");
  EXPECT_FALSE(isRegisteredMailClient(exe));

  std::string err;
  ASSERT_TRUE(registerMailClient(exe, &err)) << err;
  std::string out;
  FILE* p = ::popen("xdg-mime query default x-scheme-handler/mailto", "r");
  ASSERT_NE(p, nullptr);
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  EXPECT_EQ(out, "parlivo.desktop\n");
  EXPECT_TRUE(isRegisteredMailClient(exe));
  EXPECT_FALSE(isRegisteredMailClient(dir.file("bin/parlivo2")));  // another copy of the program is not us

  parlivo::settings::TIniFile entry(applicationsFolder() + "parlivo.desktop");
  EXPECT_EQ(entry.readString("Desktop Entry", "Exec", ""), exe + " -newmail %u");
  EXPECT_EQ(entry.readString("Desktop Entry", "MimeType", ""), "x-scheme-handler/mailto;");
  parlivo::settings::TIniFile attach(applicationsFolder() + "parlivo-attach.desktop");
  EXPECT_EQ(attach.readString("Desktop Entry", "Name", ""), "Parlivo (attach file)");
  EXPECT_EQ(attach.readString("Desktop Entry", "Exec", ""), exe + " -AttachFile %F");
  EXPECT_FALSE(attach.valueExists("Desktop Entry", "MimeType")) << "it would claim files of that type";
  for (const char* name : {"parlivo.desktop", "parlivo-attach.desktop"})
    EXPECT_EQ(runShell("desktop-file-validate '" + applicationsFolder() + name + "'"), 0) << name;
}

// Exec quotes an argument only when the Desktop Entry Specification asks
// for it, with its escapes; the file layer doubles every backslash.
TEST(MailClient, ExecLineQuotesOnlyWhatNeedsQuoting) {
  struct Case {
    std::string exe, exec;
  };
  for (const Case& c : std::vector<Case>{
           {"/usr/bin/parlivo", "/usr/bin/parlivo -newmail %u"},
           {"/opt/My Apps/parlivo", "\"/opt/My Apps/parlivo\" -newmail %u"},
           {"/opt/100%/parlivo", "/opt/100%%/parlivo -newmail %u"},
           {"/opt/a\"b$c/parlivo", "\"/opt/a\\\"b\\$c/parlivo\" -newmail %u"},
           {"/opt/back\\slash/parlivo", "\"/opt/back\\\\slash/parlivo\" -newmail %u"},
       }) {
    const std::string text = mailtoDesktopEntry(c.exe);
    const size_t at = text.find("\nExec=");
    ASSERT_NE(at, std::string::npos);
    const std::string raw = text.substr(at + 6, text.find('\n', at + 1) - at - 6);
    // What the file holds, with the string escape undone by the reader.
    std::string unescaped;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
      unescaped += raw[i];
    }
    EXPECT_EQ(unescaped, c.exec) << c.exe;
    EXPECT_EQ(parlivo::settings::parseDesktopExec(raw), (std::vector<std::string>{c.exe, "-newmail"}))
        << c.exe;
  }
}

#include <sys/wait.h>

#include "core/shell/profile_lock.h"

TEST(ProfileLockTest, ExclusiveAcrossProcessesAndFreedOnExit) {
  TempDir dir;
  ProfileLock lock;
  ASSERT_TRUE(lock.tryLock(dir.path()));
  pid_t child = ::fork();
  if (child == 0) {
    ProfileLock other;
    ::_exit(other.tryLock(dir.path()) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a second process took a held lock";
  lock.unlock();
  ProfileLock again;
  EXPECT_TRUE(again.tryLock(dir.path()));
}
