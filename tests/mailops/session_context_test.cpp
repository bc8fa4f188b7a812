// The mail sessions work on the profile, reporter and state file writer of
// the context they are given, not on the process's: a check run with
// another profile's context stores into that profile and leaves the
// process's profile alone, and a failed write goes to the context's
// reporter through the context's writer; a sending session takes its
// account, files by its rules and writes its log in the context's
// profile; the preview lists and reads the context's accounts (their
// sign-in settings too) and reports to the context's reporter.
#include "core/mailops/session_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/mailops/data_main_store.h"
#include "core/mailops/get_mail_session.h"
#include "core/mailops/oauth2_account.h"
#include "core/mailops/preview_session.h"
#include "core/mailops/send_mail_session_headless.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "tests/mailops/send_mail_fixture.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/recording_get_mail_view.h"
#include "tests/support/scripted_pop3.h"
#include "tests/support/session_fakes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace parlivo;
namespace keys = parlivo::settings::keys;

namespace {

using View = parlivo::testing::RecordingGetMailView;

// Swallows what a preview session displays, answers no to an erase question and counts the
// closeWindow calls. The preview test hands one object to two sessions, so closed adds up over
// both.
class NullPreviewView : public mailops::PreviewView {
 public:
  void setStatus(const std::string&) override {}
  void controlsChanged(const mailops::PreviewControls&) override {}
  void clearRows() override {}
  void addRow(const mailops::PreviewRow&) override {}
  void updateRow(const mailops::PreviewRow&) override {}
  void removeRow(uint16_t) override {}
  bool confirmErase() override { return false; }
  void startRetrieval(const std::string&, const std::vector<std::string>&) override {}
  void closeWindow() override { ++closed; }
  int closed = 0;
};

// A profile folder with a mail folder and, when given a port, the account "Work".
void makeProfile(const parlivo::testing::TempDir& dir, int port) {
  // Creates the profile folder itself as well as Mail. Paths are joined without a separator here,
  // so path() has to end in one.
  fs::create_directories(dir.path() + "Mail");
  settings::TIniFile opts(dir.file("PV35_Options.ini"));
  opts.writeString(keys::kLocations, keys::kMail, dir.path() + "Mail/");
  opts.writeInteger(keys::kOptions, keys::kNetTimeout, 5);
  // ASSERT_TRUE needs a function returning void. A failed write ends this helper, but the SetUp
  // that called it goes on.
  ASSERT_TRUE(opts.updateFile());
  // Port 0 stands for a profile without accounts: no accounts file is written, and the last
  // preview check relies on that.
  if (port == 0) return;
  settings::TIniFile acc(dir.file("PV35_Accounts.ini"));
  acc.writeString("Work", keys::kPOP3Server, "127.0.0.1");
  acc.writeInteger("Work", keys::kPOP3Port, port);
  acc.writeString("Work", keys::kUserID, "joe");
  acc.writeString("Work", keys::kPassword, shell::ScrambleText("pw"));
  acc.writeBool("Work", keys::kLeaveMailOnServer, true);
  ASSERT_TRUE(acc.updateFile());
}

// Keeps two profiles apart: the shell globals point to process, while sessions reach other through
// otherContext(). Each side has its own recorder, so an error landing on the wrong side shows up.
// Members are destroyed in reverse order, so data goes before the recorder it was given and before
// the temporary folders.
class SessionContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::setUserKeyPath(process.file("xdg/parlivo/user.key"));
    // The other profile's paths, then the process's own.
    makeProfile(other, server.port());
    // The paths are process-wide, so the other profile's are loaded first and copied out. Loading
    // the process's own last leaves shell::paths() on process, and the checks for absent files
    // depend on this order.
    shell::loadPaths(other.path());
    otherPaths = shell::paths();
    makeProfile(process, 0);
    shell::loadPaths(process.path());
    // An error that goes to the global reporter instead of the context's ends up here, where the
    // tests expect nothing from a session on otherContext().
    shell::setErrorReporter(&processDialogs);
  }
  void TearDown() override {
    // Mailboxes are closed while their folders and reporter still exist. The global reporter is
    // reset next, because processDialogs dies with the fixture and the pointer to it would dangle.
    data.CloseAllMailboxes();
    shell::setErrorReporter(nullptr);
    shell::setUserKeyPath("");
  }
  // Runs one whole mail check before returning. BeginMailCheck starts it and runAll works off the
  // queued timers, after which the session must be finished and have asked for its window to
  // close. The session and its store are local, so they are gone when the caller looks at the
  // files.
  void check(const mailops::SessionContext& context) {
    mailops::DataMainStore store(data);
    mailops::TGetMailSession session(view, timers, store, nullptr, context);
    session.BeginMailCheck("", {});
    timers.runAll();
    EXPECT_TRUE(session.finished());
    EXPECT_TRUE(session.closeRequested());
  }
  // Starts from the process's context and swaps just the paths and the reporter, so writeFile
  // stays as it was unless a test replaces it. The pointers lead into the fixture, which has to
  // outlive a session using the context.
  mailops::SessionContext otherContext() {
    mailops::SessionContext c = mailops::processSessionContext();
    c.paths = &otherPaths;
    c.errors = &contextDialogs;
    return c;
  }

  // Offers one message with the id U1, on the port that SetUp writes into the account of the other
  // profile.
  parlivo::testing::ScriptedPop3 server{{{"U1", "From: ann@example.org\r\nSubject: s1\r\n\r\nbody\r\n"}}};
  parlivo::testing::TempDir process, other;
  shell::Paths otherPaths;
  using Recorded = parlivo::testing::RecordedErrors;
  Recorded processDialogs{Recorded::Path::ThroughErrorsLog}, contextDialogs{Recorded::Path::ThroughErrorsLog};
  store::TDataMain data{&processDialogs};
  View view;
  parlivo::testing::QueueTimers timers;
};

TEST_F(SessionContextTest, ACheckStoresIntoTheContextsProfileAndLeavesTheProcesssAlone) {
  check(otherContext());
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(view.errors.empty()) << view.errors.front();
  EXPECT_TRUE(fs::is_regular_file(other.path() + "Mail/Inbox.pvm"));
  EXPECT_EQ(parlivo::testing::readFile(otherPaths.PopUidlFile), "U1\r\n");
  EXPECT_FALSE(fs::exists(process.path() + "Mail/Inbox.pvm"));
  EXPECT_FALSE(fs::exists(shell::paths().PopUidlFile));
  EXPECT_TRUE(processDialogs.shown.empty());
  EXPECT_TRUE(contextDialogs.shown.empty());
}

TEST_F(SessionContextTest, AFailedStateFileWriteGoesThroughTheContextsWriterToItsReporter) {
  mailops::SessionContext context = otherContext();
  std::vector<std::string> written;
  // Stands in for the state file writer: it notes the path, writes nothing and reports failure. It
  // holds written by reference, so that vector must live as long as the context is used.
  context.writeFile = [&written](const std::string& path, const std::string&, std::string* error, unsigned) {
    written.push_back(path);
    *error = "disk full";
    return false;
  };
  check(context);
  ASSERT_FALSE(written.empty());
  // rfind with start 0 can match only at the beginning, so a result of 0 means the path lies below
  // the other profile's folder.
  for (const auto& path : written) EXPECT_EQ(path.rfind(other.path(), 0), 0u) << path;
  ASSERT_FALSE(contextDialogs.shown.empty());
  EXPECT_NE(contextDialogs.shown.front().find("'disk full' has occured while saving"), std::string::npos)
      << contextDialogs.shown.front();
  EXPECT_TRUE(processDialogs.shown.empty()) << processDialogs.shown.front();
  // The replaced writer creates no file, so an existing one would mean that a write had gone
  // around the context.
  EXPECT_FALSE(fs::exists(otherPaths.PopUidlFile));
}

}  // namespace

namespace {

TEST_F(SessionContextTest, ASendingSessionTakesTheContextsAccountAndFilesAndLogsInItsProfile) {
  parlivo::testing::SmtpSink sink;
  {
    // Adds the sending account and switches on the SMTP log in the other profile only. Both files
    // are saved before the session is made, so it finds them on disk.
    settings::TIniFile acc(other.file("PV35_Accounts.ini"));
    acc.writeString("Out", keys::kEmail, "me@example.org");
    acc.writeString("Out", keys::kSMTPServer, "127.0.0.1");
    acc.writeInteger("Out", keys::kSMTPPort, sink.port());
    ASSERT_TRUE(acc.updateFile());
    settings::TIniFile opts(otherPaths.OptionsFile);
    opts.writeBool(keys::kLogging, keys::kLogSMTP, true);
    ASSERT_TRUE(opts.updateFile());
  }
  mailops::DataMainMailStore store(data);
  store::cPV3Message m = parlivo::testing::SendFixture::message("Out", "via the context");
  store::TQDB* unsent = store.OpenMailbox(store.unsentMailboxPath(), "test");
  ASSERT_NE(unsent, nullptr);
  std::string key;
  // AddMessage fills in key, which QueueMessage needs further down to name the stored message.
  ASSERT_TRUE(store.AddMessage(*unsent, m, key));
  ASSERT_TRUE(store.checkpointMailbox(*unsent));
  {
    mailops::HeadlessTimerLoop loop;
    // Declared after the loop it uses, so it is destroyed first. The account is set before the
    // message is queued and sending starts, and the loop then runs until the session says it is
    // finished.
    parlivo::testing::RecordingSendWindow window(loop, store, store, otherContext());
    window.session.setAccountName("Out");
    window.session.QueueMessage(store.unsentMailboxPath(), key, m);
    window.session.StartSendingMail();
    loop.run([&] { return window.session.finished(); });
    EXPECT_TRUE(window.errorRows.empty()) << window.errorRows.front();
    EXPECT_EQ(window.session.sentCount(), 1);
  }
  store.ReleaseMailbox(unsent);
  ASSERT_EQ(sink.mails().size(), 1u);
  // Filed by the outgoing rules of the context's profile into its Sent Items.
  EXPECT_EQ(parlivo::testing::SendFixture::subjectsOnDisk(otherPaths.MailFolder + "Sent Items.pvm"),
            std::vector<std::string>{"via the context"});
  EXPECT_FALSE(fs::exists(shell::paths().MailFolder + "Sent Items.pvm"));
  // The log was enabled in the other profile's options alone, so its presence shows that both the
  // option and the log path came from the context.
  EXPECT_TRUE(fs::is_regular_file(otherPaths.SMTPLog));
  EXPECT_FALSE(fs::exists(shell::paths().SMTPLog));
  EXPECT_TRUE(processDialogs.shown.empty()) << processDialogs.shown.front();
  EXPECT_TRUE(contextDialogs.shown.empty()) << contextDialogs.shown.front();
}

TEST_F(SessionContextTest, ThePreviewListsAndReadsTheContextsAccountsAndReportsToItsReporter) {
  NullPreviewView preview;
  mailops::TPreviewSession onOther(preview, timers, otherContext());
  EXPECT_EQ(onOther.accountsForShowing(), std::vector<std::string>{"Work"});
  EXPECT_TRUE(onOther.LoadPreviewAccount("Work"));
  EXPECT_FALSE(onOther.LoadPreviewAccount("Nobody"));
  // The whole list is compared, so loading Work just before must have reported nothing.
  EXPECT_EQ(contextDialogs.shown,
            std::vector<std::string>{"Nobody has missing vital info, cannot continue."});
  EXPECT_TRUE(processDialogs.shown.empty()) << processDialogs.shown.front();

  // An account of the context's profile that signs in with its provider
  // needs no password there; without a sign-in its token is refused.
  {
    settings::TIniFile acc(otherPaths.AccountsFile);
    acc.writeString("Tok", keys::kPOP3Server, "127.0.0.1");
    acc.writeString("Tok", keys::kUserID, "joe");
    acc.writeString("Tok", keys::kAuthMethod, mailops::oauth2::kAuthOAuth2);
    ASSERT_TRUE(acc.updateFile());
  }
  // Emptied so that the size check below counts the message about Tok alone.
  contextDialogs.shown.clear();
  EXPECT_FALSE(onOther.LoadPreviewAccount("Tok"));
  ASSERT_EQ(contextDialogs.shown.size(), 1u);
  EXPECT_EQ(contextDialogs.shown.front().rfind("The account Tok is not signed in with its provider.", 0), 0u)
      << contextDialogs.shown.front();
  EXPECT_TRUE(processDialogs.shown.empty()) << processDialogs.shown.front();

  // The process's profile has no account: its own context says so to its own reporter.
  contextDialogs.shown.clear();
  // Shares the view with onOther. The final count of 1 therefore also shows that the failed loads
  // of Nobody and Tok did not close the window.
  mailops::TPreviewSession onProcess(preview, timers, mailops::processSessionContext());
  EXPECT_TRUE(onProcess.accountsForShowing().empty());
  EXPECT_EQ(processDialogs.shown, std::vector<std::string>{"Cannot preview mail - no accounts present!"});
  EXPECT_TRUE(contextDialogs.shown.empty());
  EXPECT_EQ(preview.closed, 1);
}

}  // namespace
