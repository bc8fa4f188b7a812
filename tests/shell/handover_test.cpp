#include "core/shell/handover.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

TEST(MailClient, RegistrationWritesEntriesAndBecomesHandler) {
  TempDir dir;
  setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const std::string exe = "/opt/My Apps/parlivo";
  EXPECT_FALSE(isRegisteredMailClient(exe));
  std::string err;
  ASSERT_TRUE(registerMailClient(exe, &err)) << err;
  EXPECT_EQ(currentMailtoHandler(), "parlivo.desktop");
  EXPECT_TRUE(isRegisteredMailClient(exe));
  EXPECT_FALSE(isRegisteredMailClient("/usr/bin/parlivo"));  // another copy of the program is not us
  parlivo::settings::TIniFile entry(applicationsFolder() + "parlivo.desktop");
  EXPECT_EQ(entry.ReadString("Desktop Entry", "Exec", ""), "\"/opt/My Apps/parlivo\" -newmail %u");
  EXPECT_EQ(entry.ReadString("Desktop Entry", "MimeType", ""), "x-scheme-handler/mailto;");
  parlivo::settings::TIniFile attach(applicationsFolder() + "parlivo-attach.desktop");
  EXPECT_EQ(attach.ReadString("Desktop Entry", "Name", ""), "Parlivo (attach file)");
  EXPECT_EQ(attach.ReadString("Desktop Entry", "Exec", ""), "\"/opt/My Apps/parlivo\" -AttachFile %f");
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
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
