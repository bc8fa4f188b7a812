/*
 * Checks how command-line arguments become a StartupRequest and in which order the program starts.
 * runStartup does its work through the StartupHost interface, so a fake host can note the actions
 * and answer the questions from flags, without windows or network. Comparing the whole list of
 * steps shows both the order and the point where a start is cut short. The password test uses the
 * process-wide key path and resets it.
 */
#include "core/shell/startup.h"

#include <gtest/gtest.h>

#include "core/settings/protected_value.h"
#include "tests/support/temp_dir.h"

using namespace parlivo::shell;

struct CmdCase {
  std::vector<std::string> args;
  std::string mailTo, subject, attached;
  bool newMsg, check;
};

class CommandLine : public ::testing::TestWithParam<CmdCase> {};

TEST_P(CommandLine, Parses) {
  const auto& c = GetParam();
  StartupRequest r;
  parseCommandLine(c.args, r, nullptr);
  EXPECT_EQ(r.MailTo, c.mailTo);
  EXPECT_EQ(r.Subject, c.subject);
  EXPECT_EQ(r.AttachedFile, c.attached);
  EXPECT_EQ(r.NewMessageRequested, c.newMsg);
  EXPECT_EQ(r.CheckMailRequested, c.check);
}

// Switches and the "mailto:" prefix ignore case, but "?subject=" does not, so "?SUBJECT=Hi" stays
// part of the address. Of several plain file names the last one is attached, and "%41" is kept
// undecoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CmdCase{{"-NEWMAIL", "MAILTO:joe@x.org?subject=Hi there"}, "joe@x.org", "Hi there", "", true, false},
        CmdCase{{"-newmail", "mailto:joe@x.org?SUBJECT=Hi"}, "joe@x.org?SUBJECT=Hi", "", "", true, false},
        CmdCase{{"-newmail"}, "", "", "", true, false},
        CmdCase{{"a.txt", "b.txt"}, "", "", "b.txt", true, false},
        CmdCase{{"-CheckMail"}, "", "", "", false, true},
        CmdCase{{"-AttachFile", "/tmp/x y.pdf"}, "", "", "/tmp/x y.pdf", true, false},
        CmdCase{{"-checkmail", "-newmail", "%41@b"}, "%41@b", "", "", true, true}));

namespace {

// Records the steps that act; plain questions such as startInTray are answered without a record.
// The defaults describe an ordinary start, so a test sets only what differs.
struct Host : StartupHost {
  std::vector<std::string> steps;
  bool wizardOk = true, firstRun = false, other = false, tray = false, pwdRequired = false, pwdOk = true;
  bool checkOnStart = false;
  std::vector<std::string> args;
  void initApplication() override { steps.push_back("init"); }
  bool locationStep(StartupRequest& r) override {
    steps.push_back("locations");
    r.FirstRun = firstRun;
    return wizardOk;
  }
  std::vector<std::string> arguments() override { return args; }
  // True means another running copy has taken the request, and this start ends.
  bool handOver(const StartupRequest&) override {
    steps.push_back("handover");
    return other;
  }
  void checkDefaultMailClient() override { steps.push_back("defclient"); }
  bool startInTray() override { return tray; }
  bool startupPasswordRequired() override { return pwdRequired; }
  bool checkStartupPassword() override {
    steps.push_back("password");
    return pwdOk;
  }
  void initDialUp() override { steps.push_back("dialup"); }
  void createMainObjects() override { steps.push_back("create"); }
  void loadContactGroups() override { steps.push_back("groups"); }
  void showInbox() override { steps.push_back("inbox"); }
  void setMainWindowVisible(bool v) override { steps.push_back(v ? "show" : "hide"); }
  void showNewAccountDialog() override { steps.push_back("newaccount"); }
  void composeNewMessage(const StartupRequest&) override { steps.push_back("compose"); }
  bool checkForMailOnStartup() override { return checkOnStart; }
  void startMailCheck(bool hidden) override { steps.push_back(hidden ? "check-hidden" : "check"); }
  int runMessageLoop() override {
    steps.push_back("loop");
    return 0;
  }
  parlivo::ErrorReporter* reporter() override { return nullptr; }
};

using V = std::vector<std::string>;

}  // namespace

TEST(Startup, OrderOfStepsAndEarlyExits) {
  Host h;
  h.firstRun = true;
  // "file.txt" leads to compose and "-checkmail" to check; newaccount comes from firstRun. No
  // password step appears because none is required.
  h.args = {"-checkmail", "file.txt"};
  runStartup(h);
  EXPECT_EQ(h.steps, (V{"init", "locations", "handover", "defclient", "dialup", "create", "groups", "inbox",
                        "show", "newaccount", "compose", "check", "loop"}));

  Host cancelled;
  cancelled.wizardOk = false;
  runStartup(cancelled);
  EXPECT_EQ(cancelled.steps, (V{"init", "locations"}));

  Host second;
  second.other = true;
  second.args = {"-checkmail"};
  runStartup(second);
  EXPECT_EQ(second.steps, (V{"init", "locations", "handover"}));

  // The password is asked before dial-up and the main objects, so a wrong one leaves nothing
  // created.
  Host wrongPwd;
  wrongPwd.pwdRequired = true;
  wrongPwd.pwdOk = false;
  runStartup(wrongPwd);
  EXPECT_EQ(wrongPwd.steps, (V{"init", "locations", "handover", "defclient", "password"}));

  Host tray;
  tray.tray = true;
  // No arguments are given, so the mail check comes from this option alone; with a start in the
  // tray it runs hidden, like the window.
  tray.checkOnStart = true;
  runStartup(tray);
  EXPECT_EQ(tray.steps, (V{"init", "locations", "handover", "defclient", "dialup", "create", "groups",
                           "inbox", "hide", "check-hidden", "loop"}));
}

TEST(Startup, PasswordComparedExactly) {
  parlivo::testing::TempDir dir;
  setUserKeyPath(dir.file("user.key"));
  std::string stored = ScrambleText("Secret");
  EXPECT_TRUE(startupPasswordMatches("Secret", stored));
  EXPECT_FALSE(startupPasswordMatches("secret", stored));
  EXPECT_FALSE(startupPasswordMatches("", stored));
  setUserKeyPath("");
}
