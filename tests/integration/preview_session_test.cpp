// The server mail preview against the real Dovecot: erasing what is flagged
// whatever the list order, QUIT deciding whether it is gone, and a download
// of the flagged messages through a retrieval session after an erase.
#include "core/mailops/preview_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/mailops/data_main_store.h"
#include "core/mailops/get_mail_session.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/integration/servers_env.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/recording_get_mail_view.h"
#include "tests/support/session_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_context.h"

namespace fs = std::filesystem;
using namespace parlivo;
using parlivo::testing::MailServers;
using parlivo::testing::QueueTimers;
using parlivo::testing::RecordedErrors;

namespace {

// Drives a mail preview session against the live POP3 server, with a recording view in place of a
// window and a hand-run timer queue in place of an event loop. A test fills the maildir, fetches
// headers, flags messages by number, then erases or downloads them. The outcome is read from the
// maildir files themselves, not through the client being tested. Erasing only takes hold when the
// session ends with QUIT, and that also shifts the numbers of the messages behind. The server
// object is the one that mail_servers_test.cpp registers.
MailServers& env() { return *MailServers::instance; }

void fillServer(const std::vector<std::string>& subjects) {
  // Names never used before, so Dovecot numbers the messages in this order.
  static int serial = 0;
  // Each call gets its own block of 100 numbers, so a call may pass up to 100 subjects without
  // touching the next block. The second message of the first call is 1300000101.
  serial += 100;
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) fs::remove(e.path());
  for (size_t i = 0; i < subjects.size(); ++i) {
    const std::string text = "From: ann@example.org\r\nTo: joe@example.org\r\nSubject: " + subjects[i] +
                             "\r\nDate: Tue, 22 Dec 2026 10:00:00 +0000\r\n\r\nbody\r\n";
    // S= must match the size of the text written below, which is why the name is built after the
    // text.
    const std::string name = env().maildir() + "new/" + std::to_string(1300000000 + serial + i) + ".M" +
                             std::to_string(i) + "P1.preview,S=" + std::to_string(text.size());
    std::ofstream(name, std::ios::binary) << text;
    if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
  }
}

// Reads the maildir directly, so it also shows messages that are marked as deleted in a session
// but not yet removed. Sorted, because directory order is unspecified.
std::vector<std::string> subjectsOnServer() {
  std::vector<std::string> out;
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) {
      std::ifstream in(e.path());
      // "Subject: " has nine characters: in "Subject: one" the CR is at 12, so 12 - 9 = 3
      // characters are taken. Without a CR the length is huge and substr stops at the end of the
      // line.
      for (std::string line; std::getline(in, line);)
        if (line.rfind("Subject: ", 0) == 0) out.push_back(line.substr(9, line.find('\r') - 9));
    }
  std::sort(out.begin(), out.end());
  return out;
}

// Stands in for the window: it keeps the status, the closing and the retrieval request for the
// tests to look at and ignores the drawing calls.
class PreviewView : public mailops::PreviewView {
 public:
  void setStatus(const std::string& t) override { status = t; }
  void controlsChanged(const mailops::PreviewControls&) override {}
  void clearRows() override {}
  void addRow(const mailops::PreviewRow&) override {}
  void updateRow(const mailops::PreviewRow&) override {}
  void removeRow(uint16_t) override {}
  // Answers yes at once, so eraseSelected() goes through without a user.
  bool confirmErase() override { return true; }
  void startRetrieval(const std::string& a, const std::vector<std::string>& n) override {
    account = a;
    numbers = n;
  }
  void closeWindow() override { closed = true; }
  std::string status, account;
  std::vector<std::string> numbers;
  bool closed = false;
};

using QuietGetMailView = parlivo::testing::RecordingGetMailView;

class PreviewServerTest : public ::testing::Test {
 protected:
  // The order matters: the options with the mail folders are on disk before loadPaths() runs, and
  // AccountsFile comes from the paths loaded there. The key path is set before the password is
  // scrambled.
  void SetUp() override {
    ASSERT_TRUE(env().ok);
    fs::create_directories(profile.path() + "Mail");
    settings::TIniFile opts(profile.file("PV35_Options.ini"));
    opts.writeString("Locations", "Mail", profile.path() + "Mail/");
    opts.writeString("Locations", "Attachments", profile.path() + "Attachments/");
    opts.writeInteger("Options", "Advanced_NetTimeout", 10);
    ASSERT_TRUE(opts.updateFile());
    shell::setUserKeyPath(profile.file("user.key"));
    shell::loadPaths(profile.path());
    // The context was built with the fixture, before the options file existed, so its paths are
    // replaced here.
    context.paths = shell::profilePaths(profile.path());
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Home", "POP3Server", "127.0.0.1");
    acc.writeInteger("Home", "POP3Port", env().pop3);
    acc.writeString("Home", "UserID", MailServers::kUser);
    acc.writeString("Home", "Password", shell::ScrambleText(MailServers::kPassword));
    ASSERT_TRUE(acc.updateFile());
  }
  // The key path is shared by the whole process; resetting it keeps the next test from using this
  // profile's key.
  void TearDown() override {
    data.CloseAllMailboxes();
    shell::setUserKeyPath("");
  }

  // Fetches the headers; returns the message numbers sorted by subject.
  std::vector<uint16_t> fetchSortedBySubject() {
    // The work is done by queued timer callbacks, so nothing is complete until runAll() returns.
    session.fetchHeaders("Home");
    timers.runAll();
    // EXPECT rather than ASSERT, because the ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(view.status, "All headers retrieved.");
    // A copy: sorting it leaves the session's own rows as they are.
    std::vector<mailops::PreviewRow> rows = session.rows();
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Subject < b.Subject; });
    std::vector<uint16_t> order;
    for (const auto& r : rows) order.push_back(r.number);
    return order;
  }

  // Declaration order counts: the context takes the profile and reporter, the session takes the
  // view, timers and context. Members are destroyed in reverse, so the session goes before what it
  // refers to.
  parlivo::testing::TempDir profile;
  RecordedErrors reporter{RecordedErrors::Path::ThroughErrorsLog};
  store::TDataMain data{&reporter};
  parlivo::testing::TestContext context{profile.path(), reporter};
  QueueTimers timers;
  PreviewView view;
  mailops::TPreviewSession session{view, timers, context.context};
};

// left lists the subjects expected to remain, sorted as subjectsOnServer() returns them.
struct ClosingCase {
  const char* name;
  bool byCommand;
  std::vector<std::string> left;
};

class PreviewClosingTest : public PreviewServerTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(PreviewClosingTest, ErasesTheFlaggedRowsOfASortedList) {
  // The server numbers them in this order: delta 1, alpha 2, echo 3, charlie 4, bravo 5. Sorted by
  // subject this gives 2, 5, 4, 1, 3, so a row's position and its message number differ and mixing
  // them up would erase the wrong mail.
  fillServer({"delta", "alpha", "echo", "charlie", "bravo"});
  const std::vector<uint16_t> order = fetchSortedBySubject();  // alpha bravo charlie delta echo
  ASSERT_EQ(order, (std::vector<uint16_t>{2, 5, 4, 1, 3}));
  session.toggleFlag(order[1]);  // bravo
  session.toggleFlag(order[3]);  // delta
  session.eraseSelected();
  EXPECT_EQ(view.status, "Done erasing flagged emails.");
  // Close() ends with QUIT and makes the deletions final. closeRequested() leaves without it, and
  // POP3 then drops the marks, so the five messages stay.
  if (GetParam().byCommand)
    session.Close();
  else
    EXPECT_TRUE(session.closeRequested());
  EXPECT_TRUE(reporter.shown.empty()) << reporter.shown.front();
  // Dovecot applies the deletions when the connection ends; give it a moment.
  for (int i = 0; i < 50 && subjectsOnServer() != GetParam().left; ++i) ::usleep(20000);
  // The wait above ends as soon as the list matches and lasts about a second at most. In the title
  // bar case the list matches from the start.
  EXPECT_EQ(subjectsOnServer(), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, PreviewClosingTest,
    ::testing::Values(ClosingCase{"CloseCommand", true, {"alpha", "charlie", "echo"}},
                      ClosingCase{"TitleBar", false, {"alpha", "bravo", "charlie", "delta", "echo"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewServerTest, DownloadFetchesTheFlaggedMessagesAfterAnErase) {
  fillServer({"one", "two", "three", "four"});
  // Called for the fetch; the returned order is not needed, as the numbers follow the list above.
  fetchSortedBySubject();
  session.toggleFlag(1);
  session.eraseSelected();  // "one" goes at QUIT, the rest move up a number
  // The flags still use the numbers of the fetched list, since those change only after QUIT.
  session.toggleFlag(4);
  session.toggleFlag(3);
  // The argument gives the list order and includes the unflagged 2. With message 1 gone, 4 becomes
  // 3 and 3 becomes 2; the unflagged one is left out, hence "3", "2" below.
  session.downloadSelected({4, 3, 2});
  ASSERT_TRUE(view.closed);
  ASSERT_EQ(view.account, "Home");
  ASSERT_EQ(view.numbers, (std::vector<std::string>{"3", "2"}));

  QuietGetMailView getView;
  mailops::DataMainStore store(data);
  QueueTimers getTimers;
  {
    // The retrieval session lives in its own block, so it is gone before the mailbox is opened for
    // checking.
    mailops::TGetMailSession check(getView, getTimers, store, nullptr, context.context);
    check.BeginMailCheck(view.account, view.numbers);
    getTimers.runAll();
    EXPECT_TRUE(check.finished());
    EXPECT_TRUE(getView.errors.empty()) << getView.errors.front();
    EXPECT_TRUE(check.closeRequested());
  }
  std::vector<std::string> inbox;
  store::TQDB* db = nullptr;
  ASSERT_TRUE(data.OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "test", db));
  std::vector<std::string> keys;
  db->GetKeys(keys);
  for (const auto& k : keys) {
    store::cPV3Message m;
    // A record that cannot be read is skipped here and shows up as a missing subject in the
    // comparison below.
    if (data.FetchMessage(*db, k, -1, true, m)) inbox.push_back(m.Subject);
  }
  data.ReleaseMailbox(db, true);
  std::sort(inbox.begin(), inbox.end());
  EXPECT_EQ(inbox, (std::vector<std::string>{"four", "three"}));
  // "one" was erased, "three" and "four" left the server after their download; "two" was never
  // flagged.
  EXPECT_EQ(subjectsOnServer(), (std::vector<std::string>{"two"}));
}

}  // namespace
