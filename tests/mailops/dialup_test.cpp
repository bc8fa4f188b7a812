// The dial-up hang-up over a scripted nmcli: which connection is hung up,
// the failure text, the options and the countdown bar.
#include "core/mailops/dialup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_context.h"

using namespace parlivo;
using namespace parlivo::mailops;

namespace {

// Remembers the last visibility and timer state but collects every text, so a test can check the
// whole countdown. The timer does not run by itself: tests call HangUpTimerTimer for each tick.
class FakePanel : public HangUpPanelView {
 public:
  bool visible = false, timer = false;
  std::vector<std::string> texts;
  void showPanel(bool v) override { visible = v; }
  void setCountText(const std::string& t) override { texts.push_back(t); }
  void setTimerEnabled(bool e) override { timer = e; }
};

class DialUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::loadPaths(dir.path());
    shell::setErrorReporter(&errors);
    // Stands in for running nmcli. Each command is recorded as one line before it is answered, and
    // the returned number plays the part of the exit status, so a test steers the outcome through
    // the fields below.
    setDialUpRunner([this](const std::vector<std::string>& argv, std::string* out) {
      std::string line;
      for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
      calls.push_back(line);
      // Exit status 8 is what nmcli gives when NetworkManager is not running.
      if (argv.size() > 2 && argv[1] == "-t" && argv[3] == "RUNNING") return running ? 0 : 8;
      if (argv.size() > 3 && argv[3] == "NAME,UUID,TYPE,DEVICE") {
        if (out) *out = active;
        return listStatus;
      }
      return downStatus;
    });
    LoadDialUpLibrary();
    // Asks whether NetworkManager runs now, because the answer is remembered until the next
    // LoadDialUpLibrary. Clearing the calls afterwards leaves each test with only the commands it
    // causes itself.
    dialUpAvailable();
    calls.clear();
  }
  void TearDown() override {
    // The panel is a local of the test body and already gone here, and the runner and reporter
    // refer to this fixture. All three are global settings, so they are reset before they could be
    // used by a later test.
    setHangUpPanel(nullptr);
    setDialUpRunner(nullptr);
    shell::setErrorReporter(nullptr);
  }
  // An empty argument leaves its key out of the file, which is how the tests reach the default of
  // an option.
  void options(const std::string& after, const std::string& wait) {
    settings::TIniFile ini(dir.file("PV35_Options.ini"));
    if (!after.empty()) ini.writeString("Options", "HangUpAfterOp", after);
    if (!wait.empty()) ini.writeString("Options", "WaitBeforeHangup", wait);
    ini.updateFile();
  }

  parlivo::testing::TempDir dir;
  parlivo::testing::RecordedErrors errors{parlivo::testing::RecordedErrors::Path::ThroughErrorsLog};
  std::vector<std::string> calls;
  bool running = true;
  // An Ethernet connection comes first and two dial-up ones follow, so both the filter by type and
  // the choice of the first match are tested. The modem's name contains an escaped colon, which
  // must not split the field.
  std::string active =
      "Wired 1:11111111-aaaa:802-3-ethernet:eth0\n"
      "My\\:Modem:22222222-bbbb:gsm:ttyUSB0\n"
      "DSL:33333333-cccc:pppoe:ppp0\n";
  int listStatus = 0, downStatus = 0;
};

TEST(ActiveConnectionsTest, ReadsTerseFieldsWithEscapes) {
  // Four fields make a connection, so "short:line" and the blank line are skipped. A backslash
  // protects the next character: the escaped colon stays in the name, and a doubled backslash
  // becomes one.
  const auto list = parseActiveConnections("a\\:b:u-1:gsm:tty\\\\0\r\nshort:line\n\nx:u-2:pppoe:ppp0");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a:b");
  EXPECT_EQ(list[0].uuid, "u-1");
  EXPECT_EQ(list[0].type, "gsm");
  EXPECT_EQ(list[0].device, "tty\\0");
  EXPECT_EQ(list[1].type, "pppoe");
  EXPECT_TRUE(isDialUpType("bluetooth"));
  EXPECT_TRUE(isDialUpType("cdma"));
  EXPECT_FALSE(isDialUpType("802-11-wireless"));
}

TEST_F(DialUpTest, HangsUpTheFirstDialUpConnectionNotTheFirstOfAll) {
  EXPECT_TRUE(HangUpNow());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "nmcli -t -f NAME,UUID,TYPE,DEVICE connection show --active");
  // The connection is named by its UUID, which avoids any trouble with spaces or colons in its
  // name. The DSL connection further down the list stays up.
  EXPECT_EQ(calls[1], "nmcli connection down uuid 22222222-bbbb");
  EXPECT_TRUE(errors.shown.empty());
}

TEST_F(DialUpTest, NoDialUpConnectionHangsUpNothing) {
  active = "Wired 1:11111111-aaaa:802-3-ethernet:eth0\n";
  EXPECT_FALSE(HangUpNow());
  // Only the listing was run. Having nothing to hang up returns false but is not reported as an
  // error.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(errors.shown.empty());
}

TEST_F(DialUpTest, FailuresAreReportedAsGoingOffline) {
  downStatus = 4;
  EXPECT_FALSE(HangUpNow());
  // From here the listing itself fails, which ends the attempt before any connection is chosen;
  // hence the second message names none.
  listStatus = 8;
  EXPECT_FALSE(HangUpNow());
  EXPECT_EQ(
      errors.shown,
      (std::vector<std::string>{
          "'nmcli could not hang up \"My:Modem\" (exit status 4)' has occured while going offline.",
          "'nmcli could not list the active connections (exit status 8)' has occured while going offline."}));
}

TEST_F(DialUpTest, WithoutNetworkManagerEveryRequestDoesNothing) {
  running = false;
  // Forgets the answer obtained in SetUp; without this the change of running would go unnoticed.
  LoadDialUpLibrary();
  EXPECT_FALSE(dialUpAvailable());
  // Removes the one question about NetworkManager, so the empty list below shows that neither the
  // check nor the direct request ran nmcli again.
  calls.clear();
  options("1", "0");
  FakePanel panel;
  setHangUpPanel(&panel);
  HangUpCheck();
  EXPECT_FALSE(HangUpNow());
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(panel.visible);
}

// A start must not fork nmcli: it is asked once, when a hang-up is first due.
TEST_F(DialUpTest, NmcliIsAskedOnlyWhenDialUpIsUsed) {
  LoadDialUpLibrary();
  options("0", "");
  HangUpCheck();
  EXPECT_TRUE(calls.empty());
  options("1", "0");
  HangUpCheck();
  HangUpNow();
  // The RUNNING question appears once although two hang-ups follow, while the list of active
  // connections is fetched anew for each.
  EXPECT_EQ(calls, (std::vector<std::string>{"nmcli -t -f RUNNING general",
                                             "nmcli -t -f NAME,UUID,TYPE,DEVICE connection show --active",
                                             "nmcli connection down uuid 22222222-bbbb",
                                             "nmcli -t -f NAME,UUID,TYPE,DEVICE connection show --active",
                                             "nmcli connection down uuid 22222222-bbbb"}));
}

struct CheckCase {
  const char* name;
  const char* after;
  const char* wait;
  bool countdown;
  bool hungUpAtOnce;
};

class HangUpCheckTest : public DialUpTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(HangUpCheckTest, FollowsTheOptions) {
  options(GetParam().after, GetParam().wait);
  FakePanel panel;
  setHangUpPanel(&panel);
  HangUpCheck();
  EXPECT_EQ(panel.visible, GetParam().countdown);
  EXPECT_EQ(panel.timer, GetParam().countdown);
  // Two calls are the listing and the hang-up; whether NetworkManager runs was already settled in
  // SetUp.
  EXPECT_EQ(calls.size(), GetParam().hungUpAtOnce ? 2u : 0u);
}

// The rows with empty texts fix the defaults: hanging up is off unless switched on, and waiting is
// on unless switched off.
INSTANTIATE_TEST_SUITE_P(Options, HangUpCheckTest,
                         ::testing::Values(CheckCase{"Off", "", "", false, false},
                                           CheckCase{"OnWaitDefault", "1", "", true, false},
                                           CheckCase{"OnWait", "1", "1", true, false},
                                           CheckCase{"OnNoWait", "1", "0", false, true},
                                           CheckCase{"ExplicitOff", "0", "1", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialUpTest, CountdownShowsFiveToOneAndHangsUpAtZero) {
  FakePanel panel;
  setHangUpPanel(&panel);
  StartHangUpCountdown();
  EXPECT_TRUE(panel.visible);
  EXPECT_TRUE(panel.timer);
  // Starting shows 5, and these four ticks show 4 to 1 without running nmcli. The fifth tick shows
  // 0, stops the timer, hides the bar and hangs up.
  for (int i = 0; i < 4; ++i) HangUpTimerTimer();
  EXPECT_TRUE(calls.empty());
  HangUpTimerTimer();
  EXPECT_EQ(panel.texts,
            (std::vector<std::string>{"Hanging up in 5 seconds... (click to preserve connection)",
                                      "Hanging up in 4 seconds... (click to preserve connection)",
                                      "Hanging up in 3 seconds... (click to preserve connection)",
                                      "Hanging up in 2 seconds... (click to preserve connection)",
                                      "Hanging up in 1 seconds... (click to preserve connection)",
                                      "Hanging up in 0 seconds... (click to preserve connection)"}));
  EXPECT_FALSE(panel.visible);
  EXPECT_FALSE(panel.timer);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(DialUpTest, AClickKeepsTheConnection) {
  FakePanel panel;
  setHangUpPanel(&panel);
  StartHangUpCountdown();
  HangUpTimerTimer();
  CancelHangUpCountdown();
  EXPECT_FALSE(panel.visible);
  EXPECT_FALSE(panel.timer);
  EXPECT_TRUE(calls.empty());
}

TEST_F(DialUpTest, WithoutACountdownBarTheCheckHangsUpAtOnce) {
  // Waiting is switched on, but no panel is set that could show the countdown or be clicked, so
  // the wait is skipped.
  options("1", "1");
  HangUpCheck();
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace

namespace {

// A check on another profile's context reads that profile's options and
// reports to that context's reporter; the process's profile says nothing.
TEST_F(DialUpTest, ACheckOnAContextUsesItsOptionsAndReporter) {
  parlivo::testing::TempDir other;
  {
    settings::TIniFile ini(other.file("PV35_Options.ini"));
    ini.writeString("Options", "HangUpAfterOp", "1");
    ini.writeString("Options", "WaitBeforeHangup", "0");
    ASSERT_TRUE(ini.updateFile());
  }
  parlivo::testing::RecordedErrors otherErrors;
  parlivo::testing::TestContext context(other.path(), otherErrors);
  // The failure is needed to have something reported, which then shows whose reporter receives it.
  downStatus = 4;
  // The process's own profile has no options file, so hanging up is off there and nothing runs.
  HangUpCheck();
  EXPECT_TRUE(calls.empty());
  HangUpCheck(context.context);
  // The other context still goes through the same runner, and the earlier answer about
  // NetworkManager holds for it too, so no RUNNING question appears.
  EXPECT_EQ(calls, (std::vector<std::string>{"nmcli -t -f NAME,UUID,TYPE,DEVICE connection show --active",
                                             "nmcli connection down uuid 22222222-bbbb"}));
  EXPECT_EQ(otherErrors.shown,
            std::vector<std::string>{
                "'nmcli could not hang up \"My:Modem\" (exit status 4)' has occured while going offline."});
  EXPECT_TRUE(errors.shown.empty());
}

}  // namespace
