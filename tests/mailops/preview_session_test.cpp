// The server mail preview against a small POP3 server on loopback: header
// fetching, flags that follow the message numbers, erase and what QUIT
// (or its absence) makes of it, download numbers, stop, buttons pressed in
// the middle of a call, protocol errors and the account checks.
#include "core/mailops/preview_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "core/mailops/dialup.h"
#include "core/mime/internet_date.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "tests/mailops/preview_fake_pop3.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/session_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_context.h"

using namespace parlivo;
using namespace parlivo::mailops;
using parlivo::testing::FakePop3;
using parlivo::testing::FakePop3Faults;

namespace {

// Drives a TPreviewSession over a real loopback connection to FakePop3, with the window, timers
// and error display replaced by recorders. A test writes the account "Home" with the server's
// port, and fetch() runs the session's queued work until nothing is left. Buttons are then plain
// calls on the session, and checks read the rows, statuses and errors it produced. What the server
// received may be read only after join(), and the connection must have ended before that, because
// the server thread keeps reading until QUIT or the end of the stream.
std::string message(const std::string& subject, const std::string& date = "Tue, 22 Dec 2026 10:00:00 +0000") {
  return "From: Ann Example <ann@example.org>\r\nTo: joe@example.org\r\nSubject: " + subject +
         "\r\nDate: " + date + "\r\n\r\nbody of " + subject + "\r\n";
}

// Subjects count from 1 like POP3 message numbers, so "note 3" is the message the server knows as
// 3.
std::vector<std::string> messages(int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(message("note " + std::to_string(i)));
  return out;
}

// Stands in for the preview window. It applies row calls to a list as a window would, so tests can
// compare the final rows, and it keeps every status text in order.
class FakeView : public PreviewView {
 public:
  // The text is stored before the hook runs, so a hook that looks at statuses.back() sees the
  // current one. The hook lets a test act in the middle of a fetch.
  void setStatus(const std::string& t) override {
    statuses.push_back(t);
    if (onStatus) onStatus(t);
  }
  void controlsChanged(const PreviewControls& c) override { controls = c; }
  void clearRows() override { rows.clear(); }
  void addRow(const PreviewRow& r) override { rows.push_back(r); }
  // Rows are found by message number, not position; a number that is not listed changes nothing.
  void updateRow(const PreviewRow& r) override {
    for (auto& x : rows)
      if (x.number == r.number) x = r;
  }
  void removeRow(uint16_t n) override {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [n](const PreviewRow& r) { return r.number == n; }),
               rows.end());
  }
  // answerYes plays the user's reply and can be switched between two erase attempts.
  bool confirmErase() override {
    ++confirmations;
    return answerYes;
  }
  void startRetrieval(const std::string& account, const std::vector<std::string>& numbers) override {
    retrievals.push_back({account, numbers});
  }
  void closeWindow() override { closed = true; }

  // Sorted, because rows that come back after a failed erase need not return to their old place.
  std::vector<uint16_t> numbers() const {
    std::vector<uint16_t> out;
    for (const auto& r : rows) out.push_back(r.number);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<std::string> statuses;
  std::function<void(const std::string&)> onStatus;
  PreviewControls controls;
  std::vector<PreviewRow> rows;
  int confirmations = 0;
  bool answerYes = true;
  std::vector<std::pair<std::string, std::vector<std::string>>> retrievals;
  bool closed = false;
};

class PreviewSessionTest : public ::testing::Test {
 protected:
  // The members, the session among them, are already built when this runs, so the paths only have
  // to be in place before the first call that reads the accounts.
  void SetUp() override {
    shell::loadPaths(dir.path());
    shell::setUserKeyPath(dir.file("user.key"));
  }

  // A failed ASSERT in here returns from this helper only, and the test itself goes on. An empty
  // password is stored as an empty value instead of being scrambled, which the NoPassword case
  // relies on.
  void writeAccount(const std::string& server, const std::string& port, const std::string& user,
                    const std::string& password) {
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Home", "POP3Server", server);
    acc.writeString("Home", "POP3Port", port);
    acc.writeString("Home", "UserID", user);
    acc.writeString("Home", "Password", password.empty() ? "" : shell::ScrambleText(password));
    ASSERT_TRUE(acc.updateFile());
  }
  // "pw" is also the default password of FakePop3Faults, so the login succeeds unless a test gives
  // the server another one.
  void useServer(const FakePop3& server) { writeAccount("127.0.0.1", server.port(), "joe", "pw"); }

  // fetchHeaders only starts the work; runAll carries it through, so on return the fetch has
  // finished, stopped or failed.
  void fetch() {
    session.fetchHeaders("Home");
    timers.runAll();
  }
  // The reference points into view.rows and goes stale once rows are added or removed. A missing
  // number throws, which GoogleTest reports as a failure of the test.
  PreviewRow& row(uint16_t n) {
    for (auto& r : view.rows)
      if (r.number == n) return r;
    throw std::runtime_error("no row");
  }

  parlivo::testing::TempDir dir;
  parlivo::testing::RecordedErrors errors{parlivo::testing::RecordedErrors::Path::ThroughErrorsLog};
  parlivo::testing::TestContext context{dir.path(), errors};
  FakeView view;
  parlivo::testing::QueueTimers timers{true};
  // Declared last because it keeps using the view, timers and context above: they are built before
  // it and destroyed after it.
  TPreviewSession session{view, timers, context.context};
};

TEST_F(PreviewSessionTest, FetchListsEveryHeaderAndKeepsTheConnection) {
  FakePop3 server({message("first"), message("second", "not a date"), message(".dotted")});
  useServer(server);
  fetch();

  ASSERT_EQ(view.rows.size(), 3u);
  EXPECT_EQ(view.rows[0].number, 1);
  EXPECT_EQ(view.rows[0].Subject, "first");
  EXPECT_EQ(view.rows[0].From, "Ann Example <ann@example.org>");
  EXPECT_EQ(view.rows[0].SendTo, "joe@example.org");
  // The size is the one LIST reports, so it covers the whole message with its body, although TOP
  // brings only the header.
  EXPECT_EQ(view.rows[0].size, static_cast<int32_t>(message("first").size()));
  EXPECT_FALSE(view.rows[0].flagged);
  EXPECT_DOUBLE_EQ(view.rows[0].date, mime::ParseInternetDate("Tue, 22 Dec 2026 10:00:00 +0000"));
  EXPECT_GT(view.rows[0].date, 0);
  EXPECT_EQ(view.rows[1].date, 0);  // unreadable: the zero date
  EXPECT_EQ(view.rows[2].Subject, ".dotted");

  EXPECT_EQ(view.statuses, (std::vector<std::string>{
                               "Connecting...", "Connected, authorizing...", "Retrieving message count",
                               "Fetching header #1 out of 3", "Fetching header #2 out of 3",
                               "Fetching header #3 out of 3", "All headers retrieved."}));
  EXPECT_TRUE(session.connected());
  EXPECT_EQ(view.controls, (PreviewControls{false, false, false, true, true, true}));
  EXPECT_TRUE(errors.shown.empty());

  // The button stays disabled while the connection is open, and so does the call.
  session.fetchHeaders("Home");
  // Still three rows: the second call neither cleared the list nor added to it. The command list
  // below, with a single USER, shows that it sent nothing either.
  EXPECT_EQ(view.rows.size(), 3u);

  session.Disconnect();
  EXPECT_EQ(view.statuses.back(), "Disconnected");
  // A default PreviewControls is the state without a connection, and the other tests compare
  // against it after every way a connection can end.
  EXPECT_EQ(view.controls, PreviewControls{});
  server.join();
  // STAT gives the count, then each message takes a LIST for its size and a TOP with 0 body lines
  // for its header.
  EXPECT_EQ(server.commands(), (std::vector<std::string>{"USER joe", "PASS pw", "STAT", "LIST 1", "TOP 1 0",
                                                         "LIST 2", "TOP 2 0", "LIST 3", "TOP 3 0", "QUIT"}));
}

// Erasing goes by the rows' own numbers; only QUIT makes it final.
struct EraseCase {
  const char* name;
  // True ends the session with Close(), which sends QUIT; false goes through closeRequested(),
  // which drops the connection without it.
  bool closeByCommand;
  // The message numbers gone from the server once the connection has ended.
  std::set<int> removed;
};

class PreviewEraseTest : public PreviewSessionTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(PreviewEraseTest, ErasesExactlyTheFlaggedMessages) {
  FakePop3 server(messages(4));
  useServer(server);
  fetch();
  // The list shows 4, 3, 2, 1 (sorted); the user flags the second and the last row.
  session.toggleFlag(3);
  session.toggleFlag(1);
  session.toggleFlag(2);
  // The second toggle takes the flag off again, leaving 3 and 1 flagged.
  session.toggleFlag(2);
  EXPECT_TRUE(row(3).flagged);
  EXPECT_FALSE(row(2).flagged);

  // A refused confirmation must keep the flags as well as the rows, since the next attempt erases
  // without flagging anything again.
  view.answerYes = false;
  session.eraseSelected();
  EXPECT_EQ(view.rows.size(), 4u);

  view.answerYes = true;
  session.eraseSelected();
  // The rows go as soon as DELE is accepted, although the server has only marked the messages so
  // far.
  EXPECT_EQ(view.numbers(), (std::vector<uint16_t>{2, 4}));
  EXPECT_EQ(view.statuses.back(), "Done erasing flagged emails.");
  EXPECT_NE(std::find(view.statuses.begin(), view.statuses.end(), "Erasing email #3"), view.statuses.end());

  if (GetParam().closeByCommand) {
    session.Close();
    EXPECT_TRUE(view.closed);
  } else {
    // True means that no call is under way and the window may close at once. In the middle of a
    // call the answer is false, as the TitleBarClose case below shows.
    EXPECT_TRUE(session.closeRequested());
  }
  server.join();
  EXPECT_EQ(server.removed(), GetParam().removed);
  EXPECT_EQ(server.quitSeen(), GetParam().closeByCommand);
  const auto& c = server.commands();
  // Both ways of closing send the same two DELE commands, and the refused attempt added none, so
  // the different outcome comes from QUIT alone.
  EXPECT_EQ(std::count_if(c.begin(), c.end(), [](const std::string& l) { return l.rfind("DELE", 0) == 0; }),
            2);
}

// The fake server copies its marks to the removed set only when it accepts QUIT. With Close() the
// marks {1, 3} become final; with the title bar the stream just ends and the set stays empty.
INSTANTIATE_TEST_SUITE_P(Closing, PreviewEraseTest,
                         ::testing::Values(EraseCase{"CloseCommandQuits", true, {1, 3}},
                                           EraseCase{"TitleBarLeavesThem", false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewSessionTest, FlagAllFlagsEveryRow) {
  FakePop3 server(messages(3));
  useServer(server);
  fetch();
  // Row 2 is flagged beforehand, so flagAll has to set flags; toggling them would clear this one.
  session.toggleFlag(2);
  session.flagAll();
  for (const auto& r : view.rows) EXPECT_TRUE(r.flagged) << r.number;
  session.Close();  // the server waits for the client to finish
}

TEST_F(PreviewSessionTest, StopEndsAfterTheCurrentHeaderAndALaterFetchWorks) {
  {
    FakePop3 server(messages(4));
    useServer(server);
    // Presses Stop from inside the status call for header 2. That header is still completed, which
    // is why rows 1 and 2 are expected and not only row 1.
    view.onStatus = [this](const std::string& s) {
      if (s == "Fetching header #2 out of 4") session.Stop();
    };
    fetch();
    // The next fetch also reports "Fetching header #2 out of 4", so a hook left in place would
    // stop it as well.
    view.onStatus = nullptr;
    EXPECT_EQ(view.numbers(), (std::vector<uint16_t>{1, 2}));
    EXPECT_FALSE(session.connected());
    EXPECT_EQ(view.controls, PreviewControls{});
    server.join();
    EXPECT_EQ(server.commands().back(), "QUIT");
  }
  // A new server has a new port, so the account is written again. The session object stays the
  // same, which shows that an earlier Stop does not carry over into the next fetch.
  FakePop3 again(messages(4));
  useServer(again);
  fetch();
  EXPECT_EQ(view.numbers(), (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(view.statuses.back(), "All headers retrieved.");
  session.Close();
}

// A button pressed while a POP3 call waits is carried out after the call.
struct HeldCase {
  const char* name;
  std::function<void(TPreviewSession&)> press;
  // Whether the server should see QUIT before the connection ends.
  bool quit;
  bool closed;
};

class PreviewHeldTest : public PreviewSessionTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(PreviewHeldTest, RunsAfterTheCallReturns) {
  FakePop3 server(messages(4));
  useServer(server);
  bool pressed = false;
  // The pump runs while a POP3 call waits and may run many times during one call, so the pressed
  // flag limits the test to a single press. The status text picks the call for header 2.
  timers.onPump = [&] {
    if (!pressed && view.statuses.back() == "Fetching header #2 out of 4") {
      pressed = true;
      GetParam().press(session);
    }
  };
  fetch();
  // Without this check the test could run to its end without ever having pressed the button during
  // the call.
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(session.connected());
  EXPECT_EQ(view.closed, GetParam().closed);
  EXPECT_EQ(view.numbers(), (std::vector<uint16_t>{1, 2}));  // the header in progress still arrives
  server.join();
  const auto& c = server.commands();
  EXPECT_EQ(std::count(c.begin(), c.end(), "TOP 3 0"), 0);
  EXPECT_EQ(server.quitSeen(), GetParam().quit);
}

// All three presses end the fetch after header 2. Disconnect and Close then send QUIT, and only
// Disconnect leaves the window open. The title bar is first told that it cannot close yet; once
// the call returns, the session closes the window itself, without QUIT.
INSTANTIATE_TEST_SUITE_P(
    Buttons, PreviewHeldTest,
    ::testing::Values(HeldCase{"Disconnect", [](TPreviewSession& s) { s.Disconnect(); }, true, false},
                      HeldCase{"Close", [](TPreviewSession& s) { s.Close(); }, true, true},
                      HeldCase{"TitleBarClose", [](TPreviewSession& s) { EXPECT_FALSE(s.closeRequested()); },
                               false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Protocol errors: the server's text is shown, the rows so far stay, and the
// account list and "&Fetch headers" come back.
struct ErrorCase {
  const char* name;
  // Filled by position in the table below: password, refused TOP, refused DELE, refused QUIT. A 0
  // refuses nothing, because message numbers start at 1.
  FakePop3Faults faults;
  std::string shown;
  std::vector<uint16_t> rows;
};

class PreviewErrorTest : public PreviewSessionTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PreviewErrorTest, ReportsAndEndsTheFetch) {
  FakePop3 server(messages(3), GetParam().faults);
  useServer(server);
  fetch();
  EXPECT_EQ(errors.shown, std::vector<std::string>{GetParam().shown});
  EXPECT_EQ(view.numbers(), GetParam().rows);
  EXPECT_FALSE(session.connected());
  EXPECT_EQ(view.controls, PreviewControls{});
  EXPECT_EQ(view.statuses.back(), "Not connected.");
}

// In RefusedTop message 1 is listed, TOP 2 fails and message 3 is never asked for, leaving {1}. In
// WrongPassword the account sends "pw" to a server that expects "other", so the fetch ends before
// STAT and lists nothing.
INSTANTIATE_TEST_SUITE_P(
    Faults, PreviewErrorTest,
    ::testing::Values(ErrorCase{"RefusedTop", {"pw", 2, 0, false}, "POP3 Error: #2004:no such message", {1}},
                      ErrorCase{"WrongPassword",
                                {"other", 0, 0, false},
                                "POP3 Error: #2001:[AUTH] Authentication failed.",
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewSessionTest, RefusedConnectionGivesTheButtonsBack) {
  {
    // Serves only to obtain a port number that was free a moment ago; its server is gone before
    // the fetch connects there.
    FakePop3 probe({});
    writeAccount("127.0.0.1", probe.port(), "joe", "pw");
  }  // nothing listens there now
  fetch();
  ASSERT_EQ(errors.shown.size(), 1u);
  // Only the start of the message is compared, so the wording after the number is left open.
  EXPECT_EQ(errors.shown[0].rfind("POP3 Error: #10061:", 0), 0u) << errors.shown[0];
  EXPECT_EQ(view.controls, PreviewControls{});
  EXPECT_EQ(view.statuses.back(), "Not connected.");
}

TEST_F(PreviewSessionTest, FailedEraseListsTheRowsAgainAndRemovesNothing) {
  // The server accepts DELE 1 and refuses DELE 2, so the erase fails halfway with one message
  // already marked.
  FakePop3 server(messages(3), {"pw", 0, 2, false});
  useServer(server);
  fetch();
  session.toggleFlag(1);
  session.toggleFlag(2);
  session.eraseSelected();
  EXPECT_EQ(errors.shown, std::vector<std::string>{"POP3 Error: #2003:no such message"});
  // The connection went without QUIT, so message 1 is still on the server.
  EXPECT_EQ(view.numbers(), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(view.statuses.back(), "Not connected.");
  EXPECT_EQ(view.controls, PreviewControls{});
  server.join();
  EXPECT_TRUE(server.removed().empty());
}

TEST_F(PreviewSessionTest, RefusedQuitListsTheErasedRowsAgain) {
  // Here DELE works and only QUIT is refused.
  FakePop3 server(messages(2), {"pw", 0, 0, true});
  useServer(server);
  fetch();
  session.toggleFlag(2);
  session.eraseSelected();
  EXPECT_EQ(view.numbers(), (std::vector<uint16_t>{1}));
  session.Disconnect();
  EXPECT_EQ(errors.shown, std::vector<std::string>{"POP3 Error: #2002:cannot remove"});
  // The refused QUIT removed nothing, so row 2, hidden since the erase, has to come back to match
  // the server.
  EXPECT_EQ(view.numbers(), (std::vector<uint16_t>{1, 2}));
}

TEST_F(PreviewSessionTest, DownloadHandsOverTheFlaggedNumbersInListOrder) {
  FakePop3 server(messages(5));
  useServer(server);
  fetch();
  // Nothing is flagged yet: the call reports this and leaves the window and the connection open,
  // so the test can go on with the same session.
  session.downloadSelected({5, 4, 3, 2, 1});
  EXPECT_EQ(errors.shown, std::vector<std::string>{"No messages selected for download!"});
  EXPECT_TRUE(view.retrievals.empty());
  EXPECT_FALSE(view.closed);

  session.toggleFlag(2);
  session.eraseSelected();  // message 2 goes at QUIT
  session.toggleFlag(1);
  session.toggleFlag(4);
  session.toggleFlag(5);
  // The argument is the order of the rows on screen. Message 3 is in it but not flagged, so it is
  // not handed over.
  session.downloadSelected({5, 1, 4, 3});
  EXPECT_TRUE(view.closed);
  server.join();
  EXPECT_EQ(server.removed(), std::set<int>{2});
  // After the removal the server numbers 3, 4, 5 as 2, 3, 4.
  ASSERT_EQ(view.retrievals.size(), 1u);
  EXPECT_EQ(view.retrievals[0].first, "Home");
  // The flagged rows in list order are 5, 1, 4. With message 2 removed, 5 becomes 4, 1 stays 1 and
  // 4 becomes 3. Passing on the old numbers would fetch the wrong messages.
  EXPECT_EQ(view.retrievals[0].second, (std::vector<std::string>{"4", "1", "3"}));
}

TEST(PreviewNumbers, AfterExpungeCountsOnlyTheLowerOnes) {
  EXPECT_EQ(numberAfterExpunge(7, {}), 7);
  // Of the removed numbers only 1 and 6 lie below 7, so it moves down by two to 5; 8 and 9 have no
  // effect.
  EXPECT_EQ(numberAfterExpunge(7, {1, 6, 8, 9}), 5);
  EXPECT_EQ(numberAfterExpunge(1, {2, 3}), 1);
}

struct VitalCase {
  const char* name;
  const char* server;
  const char* user;
  const char* password;
};

class PreviewVitalInfoTest : public PreviewSessionTest, public ::testing::WithParamInterface<VitalCase> {};

TEST_P(PreviewVitalInfoTest, MissingDataIsReportedWithoutConnecting) {
  // No server is started. The empty status list below shows that the session gave up before
  // "Connecting...".
  writeAccount(GetParam().server, "1", GetParam().user, GetParam().password);
  fetch();
  EXPECT_EQ(errors.shown, std::vector<std::string>{"Home has missing vital info, cannot continue."});
  EXPECT_TRUE(view.statuses.empty());
  EXPECT_EQ(session.controls(), PreviewControls{});
  EXPECT_FALSE(session.fetching());
}

// Each case blanks exactly one of server, user and password, so every one of them is shown to be
// required by itself.
INSTANTIATE_TEST_SUITE_P(Accounts, PreviewVitalInfoTest,
                         ::testing::Values(VitalCase{"NoServer", "", "joe", "pw"},
                                           VitalCase{"NoUser", "127.0.0.1", "", "pw"},
                                           VitalCase{"NoPassword", "127.0.0.1", "joe", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewSessionTest, ShowingWithoutAccountsReportsAndCloses) {
  // No accounts file has been written at this point, so the list is empty and the session closes
  // the window by itself.
  EXPECT_TRUE(session.accountsForShowing().empty());
  EXPECT_EQ(errors.shown, std::vector<std::string>{"Cannot preview mail - no accounts present!"});
  EXPECT_TRUE(view.closed);

  TPreviewSession other(view, timers, context.context);
  view.closed = false;
  writeAccount("127.0.0.1", "110", "joe", "pw");
  EXPECT_EQ(other.accountsForShowing(), std::vector<std::string>{"Home"});
  EXPECT_FALSE(view.closed);
}

TEST_F(PreviewSessionTest, HangUpQuitsAndHangsUpWhateverTheOptionsSay) {
  std::vector<std::string> calls;
  // Replaces the external dial-up command. Every call succeeds with the same one-line list of
  // connections, and the second and third arguments are recorded.
  setDialUpRunner([&](const std::vector<std::string>& argv, std::string* out) {
    calls.push_back(argv.size() > 2 ? argv[1] + " " + argv[2] : argv[0]);
    if (out) *out = "Phone:abc-1:gsm:ttyUSB0\n";
    return 0;
  });
  setDialUpAvailable(true);
  FakePop3 server(messages(1));
  useServer(server);
  fetch();
  session.hangUpDUN();
  EXPECT_FALSE(session.connected());
  EXPECT_FALSE(view.closed);
  server.join();
  EXPECT_TRUE(server.quitSeen());
  // The active connections are listed first, then one is taken down.
  EXPECT_EQ(calls, (std::vector<std::string>{"-t -f", "connection down"}));
  // The runner holds a reference to the local calls vector, so it must be removed before this test
  // returns.
  setDialUpRunner(nullptr);
}

}  // namespace
