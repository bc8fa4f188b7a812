// The retrieval session against the real Dovecot: filing by rules, deleting
// on the server only what it should, leave-on-server without fetching twice,
// the size prompt, attachment names, stop, and a refused login.
#include "core/mailops/get_mail_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/mailops/data_main_store.h"
#include "core/rules/incoming_rules.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/shell/profile_lock.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/store/qdb_file.h"
#include "core/util/write_fault.h"
#include "tests/integration/servers_env.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/session_fakes.h"
#include "tests/support/test_context.h"

namespace fs = std::filesystem;
using namespace parlivo;
using parlivo::testing::MailServers;
using parlivo::testing::QueueTimers;
using parlivo::testing::RecordedErrors;

namespace {

MailServers& env() { return *MailServers::instance; }

// Replaces the whole server mailbox. Both folders are emptied, since a message moves from new to
// cur once the server has handled it.
void setServerMailbox(const std::vector<std::string>& messages) {
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) fs::remove(e.path());
  for (size_t i = 0; i < messages.size(); ++i) {
    // The name depends on the index and the size: a first message of 200 bytes becomes
    // 1100000000.M0P1.session,S=200. Refilling with the same leading messages gives the same
    // names, so the server can treat them as the mail it already had;
    // LeaveOnServerNeverFetchesTwice relies on this.
    std::string name = env().maildir() + "new/" + std::to_string(1100000000 + i) + ".M" + std::to_string(i) +
                       "P1.session,S=" + std::to_string(messages[i].size());
    std::ofstream(name, std::ios::binary) << messages[i];
    // As root the files would belong to root, so they are handed to the user and group 65534. Any
    // other user keeps its own files.
    if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
  }
}

size_t serverMessageCount() {
  size_t n = 0;
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) n += e.is_regular_file();
  return n;
}

// The Message-ID is built from the subject, so different subjects make different messages. The
// extra text sits just before the blank line and must therefore be whole header lines, each ending
// in CR LF.
std::string message(const std::string& subject, const std::string& body = "Hello\r\n",
                    const std::string& extra = "") {
  return "From: Ann Example <ann@example.org>\r\nTo: joe@example.org\r\nSubject: " + subject +
         "\r\nDate: Tue, 22 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n" +
         extra + "\r\n" + body;
}

// The file name is given both as the name of the content type and as the filename of the
// disposition. The small body is the one AttachmentsGetUniqueNames reads back from disk.
std::string withAttachment(const std::string& subject, const std::string& name) {
  return "From: ann@example.org\r\nTo: joe@example.org\r\nSubject: " + subject +
         "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
         "Content-Type: text/plain\r\n\r\nSee attached.\r\n--b1\r\nContent-Type: application/pdf; name=\"" +
         name + "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
         name + "\"\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";
}

// Takes the place of the retrieval window: it keeps what the session reports and answers its
// prompts at once, so a whole check runs without a user. What the tests don't look at is dropped.
class RecordingView : public mailops::GetMailView {
 public:
  void setCurrentAccount(const std::string&) override {}
  void setConnectionState(const std::string&) override {}
  void setOperation(const std::string& t) override { operation = t; }
  void setProgress(int) override {}
  void setOverallProgress(const mailops::OverallProgress& p) override { overall.push_back(p); }
  std::vector<mailops::OverallProgress> overall;
  void setSummary(const std::string&, const std::string&) override {}
  void addTaskRow(const std::string& t) override { tasks.push_back({t, 0}); }
  // The row is the index from addTaskRow's order; at() throws if the session sets a picture for a
  // row it has not added.
  void setTaskPicture(int row, int p) override { tasks.at(static_cast<size_t>(row)).second = p; }
  void appendLog(const std::string& t, mailops::LogColour) override {
    log.push_back(t);
    // Runs inside the session's own call, after the line is recorded. This is how a test can act
    // in the middle of a transfer, for example by calling Stop.
    if (onLog) onLog(t);
  }
  void addErrorRow(const std::string& t) override { errors.push_back(t); }
  int errorRowCount() const override { return static_cast<int>(errors.size()); }
  std::vector<std::string> logLines() const override { return log; }
  void showErrors() override { errorsShown = true; }
  void closeWindow() override { closed = true; }
  // No value means that no password was given, so the tests depend on the one stored in the
  // account.
  std::optional<std::string> askPop3Password(const std::string&) override { return std::nullopt; }
  mailops::ExceedingSizeAnswer askExceedingSize(const mailops::ExceedingSizeInfo& info) override {
    sizePrompts.push_back(info.Subject);
    return sizeAnswer;
  }
  void playSound(const std::string& p) override { sounds.push_back(p); }

  std::string operation;
  std::vector<std::pair<std::string, int>> tasks;
  std::vector<std::string> log, errors, sizePrompts, sounds;
  bool errorsShown = false, closed = false;
  mailops::ExceedingSizeAnswer sizeAnswer = mailops::ExceedingSizeAnswer::SkipIt;
  std::function<void(const std::string&)> onLog;
};

// Gives each test its own profile in a temporary folder, with one account named Work on the real
// POP3 server. Mail is put on the server with setServerMailbox, fetched with check and read back
// with subjectsIn.
class GetMailSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env().ok);
    fs::create_directories(profile.path() + "Mail");
    fs::create_directories(profile.path() + "Attachments");
    // The options must be saved before loadPaths below, which takes the folders from this profile.
    settings::TIniFile opts(profile.file("PV35_Options.ini"));
    opts.writeString("Locations", "Mail", profile.path() + "Mail/");
    opts.writeString("Locations", "Attachments", profile.path() + "Attachments/");
    opts.writeInteger("Options", "Advanced_NetTimeout", 10);
    ASSERT_TRUE(opts.updateFile());
    // Set before addAccount, because ScrambleText protects the password there. The CLI tests pass
    // the same xdg folder, so the other process can read it too.
    shell::setUserKeyPath(profile.file("xdg/parlivo/user.key"));
    shell::loadPaths(profile.path());
    context.paths = shell::profilePaths(profile.path());
    addAccount("Work", false);
  }
  void TearDown() override {
    // Runs while the profile folder still exists, as the members are destroyed after TearDown.
    data.CloseAllMailboxes();
    shell::setUserKeyPath("");
  }

  // Calling it again with the same name overwrites the values in place. Tests use that to switch
  // Work to leaving mail on the server or to give it a wrong password.
  void addAccount(const std::string& name, bool leave, const std::string& password = MailServers::kPassword) {
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString(name, "POP3Server", "127.0.0.1");
    acc.writeInteger(name, "POP3Port", env().pop3);
    acc.writeString(name, "UserID", MailServers::kUser);
    acc.writeString(name, "Password", shell::ScrambleText(password));
    acc.writeBool(name, "LeaveMailOnServer", leave);
    ASSERT_TRUE(acc.updateFile());
  }

  // One whole check; returns the session's new-message count.
  int check(const std::string& account = "", std::function<void(mailops::TGetMailSession&)> during = {}) {
    // Clears what an earlier check recorded, so assertions see the last one. It also resets
    // sizeAnswer and onLog, so setting them before this call has no effect.
    view = RecordingView();
    mailops::DataMainStore store(data);
    mailops::TGetMailSession session(view, timers, store, nullptr, context.context);
    // The callback refers to the local session and is valid only until this function returns; the
    // next check replaces it with the view.
    if (during) view.onLog = [&](const std::string&) { during(session); };
    session.BeginMailCheck(account, {});
    // The session goes on in timer steps. Running the queue here carries it to its end on this
    // thread, so the results can be read right after.
    timers.runAll();
    EXPECT_TRUE(session.finished());
    int n = session.newMessageCount();
    EXPECT_TRUE(session.closeRequested());
    return n;
  }

  std::vector<std::string> subjectsIn(const std::string& mailboxFile) {
    std::vector<std::string> out;
    store::TQDB* db = nullptr;
    // A mailbox that cannot be opened gives an empty list, the same as one without messages.
    if (!data.OpenMailbox(shell::paths().MailFolder + mailboxFile, "test", db)) return out;
    std::vector<std::string> keys;
    db->GetKeys(keys);
    for (const auto& k : keys) {
      store::cPV3Message m;
      // A record that cannot be fetched is left out, so it shows up as a missing subject in the
      // comparison.
      if (data.FetchMessage(*db, k, -1, true, m)) out.push_back(m.Subject);
    }
    data.ReleaseMailbox(db, true);
    // Sorted by subject, so the expected lists don't depend on the order of the keys.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The order of these members matters: context needs the path and the reporter, and data keeps
  // the reporter's address. Destruction runs the other way, so data goes before the reporter and
  // the folder goes last.
  parlivo::testing::TempDir profile;
  RecordedErrors reporter{RecordedErrors::Path::ThroughErrorsLog};
  parlivo::testing::TestContext context{profile.path(), reporter};
  store::TDataMain data{&reporter};
  RecordingView view;
  QueueTimers timers;
};

TEST_F(GetMailSessionTest, FilesByRulesAndDeletesOnlyWhatItShould) {
  // Loads the list from this test's profile before rules are added to it.
  rules::LoadIncomingRules();
  rules::cIncomingRule spam;
  spam.Criteria = "spam";
  spam.CriteriaType = rules::ctContains;
  spam.CriteriaField = rules::cfSubject;
  spam.ActionType = rules::iaDeleteOffServer;
  rules::cIncomingRule work;
  work.Criteria = "project";
  work.CriteriaType = rules::ctContains;
  work.CriteriaField = rules::cfSubject;
  work.ActionType = rules::iaDownloadTo;
  work.DownloadDestination = "Projects.pvm";
  rules::cIncomingRule ignore;
  ignore.Criteria = "later";
  ignore.CriteriaType = rules::ctContains;
  ignore.CriteriaField = rules::cfSubject;
  ignore.ActionType = rules::iaIgnore;
  ASSERT_TRUE(rules::AddIncomingRule(spam));
  ASSERT_TRUE(rules::AddIncomingRule(work));
  ASSERT_TRUE(rules::AddIncomingRule(ignore));
  {
    store::TQDB* db = nullptr;  // the rule's mailbox must exist
    ASSERT_TRUE(data.OpenMailbox(shell::paths().MailFolder + "Projects.pvm", "test", db));
    data.ReleaseMailbox(db, true);
  }
  setServerMailbox({message("hello"), message("cheap spam"), message("project plan"), message("read later"),
                    message("dotted", "first\r\n..leading dot\r\n.\r\nlast\r\n")});
  // All five count as new, including the one deleted by rule and the one ignored: two go to the
  // Inbox, one to Projects, one is erased and one stays.
  EXPECT_EQ(check(), 5);
  EXPECT_TRUE(view.errors.empty()) << view.errors.front();
  EXPECT_TRUE(reporter.shown.empty()) << reporter.shown.front();
  EXPECT_EQ(subjectsIn("Inbox.pvm"), (std::vector<std::string>{"dotted", "hello"}));
  EXPECT_EQ(subjectsIn("Projects.pvm"), (std::vector<std::string>{"project plan"}));
  EXPECT_EQ(serverMessageCount(), 1u);  // only the ignored one stays
  EXPECT_EQ(view.tasks.at(0).second, mailops::kTaskDone);

  // The stored record keeps the body with its dot lines unstuffed.
  store::TQDB* db = nullptr;
  ASSERT_TRUE(data.OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "test", db));
  std::vector<std::string> keys;
  db->GetKeys(keys);
  bool found = false;
  for (const auto& k : keys) {
    store::cPV3Message m;
    ASSERT_TRUE(data.FetchMessage(*db, k, -1, true, m));
    EXPECT_FALSE(m.IsRead);
    EXPECT_EQ(m.AccountName, "Work");
    // The sender was written as a name with the address in angle brackets; the record must hold
    // the bare address here.
    EXPECT_EQ(m.FromAddress, "ann@example.org");
    if (m.Subject == "dotted") {
      found = true;
      // The server stuffs dots on the wire; the record has the lines as they were.
      EXPECT_EQ(m.BodyLines, (std::vector<std::string>{"first", "..leading dot", ".", "last"}));
    }
  }
  // Without this the body check would pass unnoticed if the dotted message were missing.
  EXPECT_TRUE(found);
  data.ReleaseMailbox(db, true);
}

TEST_F(GetMailSessionTest, LeaveOnServerNeverFetchesTwice) {
  // Overwrites the account made by SetUp, changing it to leave mail on the server.
  addAccount("Work", true);
  setServerMailbox({message("one"), message("two")});
  EXPECT_EQ(check(), 2);
  EXPECT_EQ(check(), 0);
  EXPECT_NE(std::find(view.log.begin(), view.log.end(), "Msg #1 already downloaded."), view.log.end());
  // The first two messages get the same file names as before, so only the third is new to the
  // session.
  setServerMailbox({message("one"), message("two"), message("three")});
  EXPECT_EQ(check(), 1);
  EXPECT_EQ(serverMessageCount(), 3u);
  EXPECT_EQ(subjectsIn("Inbox.pvm"), (std::vector<std::string>{"one", "three", "two"}));
  std::string uidl = parlivo::testing::readFile(shell::paths().PopUidlFile);
  // One line for each message left on the server.
  EXPECT_EQ(std::count(uidl.begin(), uidl.end(), '\n'), 3);
}

// The window is told how far the whole account is, message by message and
// as a large message arrives: message n of N and the octets of STAT's
// total, never going back, ending with everything done.
TEST_F(GetMailSessionTest, OverallProgressCountsMessagesAndOctets) {
  std::string big;
  // The 4000 lines come to about 195,000 bytes, far more than the two small messages, so the
  // progress inside this one can be seen.
  for (int i = 0; i < 4000; ++i)
    big += "line " + std::to_string(i) + " of a long message, to arrive in steps\r\n";
  const std::vector<std::string> mail = {message("one"), message("two"), message("big", big)};
  setServerMailbox(mail);
  EXPECT_EQ(check(), 3);
  ASSERT_FALSE(view.overall.empty());
  size_t octets = 0;
  // The messages already have CR LF line ends, so their sizes add up to the octets the server
  // announces.
  for (const auto& m : mail) octets += m.size();
  const auto& last = view.overall.back();
  EXPECT_EQ(last.current, 3);
  EXPECT_EQ(last.bytesTotal, static_cast<int64_t>(octets));
  EXPECT_EQ(last.bytesDone, last.bytesTotal);
  EXPECT_EQ(last.percent(), 100);
  // Both start at zero and then hold the previous report, so the comparisons below catch any step
  // backwards.
  int64_t current = 0, done = 0;
  int insideBig = 0;
  for (const auto& p : view.overall) {
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.bytesTotal, last.bytesTotal);
    EXPECT_GE(p.current, current);
    EXPECT_GE(p.bytesDone, done);
    current = p.current;
    done = p.bytesDone;
    const int64_t bigStart = static_cast<int64_t>(mail[0].size() + mail[1].size());
    // Counts reports strictly inside the third message: past the bytes of the first two but short
    // of the total. At least one proves that progress also moves during a message, not just
    // between messages.
    if (p.current == 3 && p.bytesDone > bigStart && p.bytesDone < p.bytesTotal) ++insideBig;
  }
  EXPECT_GE(insideBig, 1);
  EXPECT_EQ(mailops::overallProgressText(last), "message 3 of 3, " + mailops::sizeText(last.bytesTotal) +
                                                    " of " + mailops::sizeText(last.bytesTotal));
}

TEST_F(GetMailSessionTest, SizePromptAnswers) {
  settings::TIniFile opts(shell::paths().OptionsFile);
  opts.writeBool("Options", "FetchSizeLimitExists", true);
  // With this limit the message with 3000 characters in its body prompts and the small one does
  // not.
  opts.writeInteger("Options", "FetchSizeLimit", 1);
  ASSERT_TRUE(opts.updateFile());
  std::string big(3000, 'x');
  struct Case {
    mailops::ExceedingSizeAnswer answer;
    // The expected number of copies of the big message in the Inbox, and of messages still on the
    // server. The small one is fetched and deleted each time, so it adds nothing to the second
    // number.
    size_t stored, leftOnServer;
  };
  for (const Case& c :
       {Case{mailops::ExceedingSizeAnswer::SkipIt, 0, 1}, Case{mailops::ExceedingSizeAnswer::Fetch, 1, 0},
        Case{mailops::ExceedingSizeAnswer::EraseFromServer, 0, 0}}) {
    // Starts each answer with no Inbox, so the count below cannot include a copy stored by an
    // earlier answer.
    fs::remove(shell::paths().MailFolder + "Inbox.pvm");
    setServerMailbox({message("big", big + "\r\n"), message("small")});
    view.sizeAnswer = c.answer;
    mailops::DataMainStore store(data);
    RecordingView v;
    v.sizeAnswer = c.answer;
    // Built by hand instead of through check, which would reset the view and lose the chosen
    // answer.
    mailops::TGetMailSession session(v, timers, store, nullptr, context.context);
    session.BeginMailCheck("", {});
    timers.runAll();
    ASSERT_TRUE(session.closeRequested());
    EXPECT_EQ(v.sizePrompts, (std::vector<std::string>{"big"}));  // the small one is under the limit
    auto inbox = subjectsIn("Inbox.pvm");
    EXPECT_EQ(std::count(inbox.begin(), inbox.end(), "big"), static_cast<long>(c.stored));
    EXPECT_EQ(serverMessageCount(), c.leftOnServer);
  }
}

TEST_F(GetMailSessionTest, AttachmentsGetUniqueNames) {
  setServerMailbox({withAttachment("a", "report.pdf"), withAttachment("b", "report.pdf")});
  EXPECT_EQ(check(), 2);
  const std::string folder = shell::paths().AttachmentsFolder;
  EXPECT_TRUE(fs::exists(folder + "report.pdf"));
  // Both messages carry the same file name; the second file gets a number before its extension
  // instead of replacing the first.
  EXPECT_TRUE(fs::exists(folder + "report (1).pdf"));
  EXPECT_EQ(parlivo::testing::readFile(folder + "report.pdf"), "%PDF-1.4\n");
  // A name that is still free comes back unchanged, here one without an extension.
  EXPECT_EQ(mailops::UniqueAttachmentPath(folder, "README"), folder + "README");
}

TEST_F(GetMailSessionTest, StopEndsTheAccountAndKeepsTheRestOnTheServer) {
  addAccount("Home", false);  // the stop is listed when the walk reaches the next account
  setServerMailbox({message("m1"), message("m2"), message("m3"), message("m4")});
  // The first log line triggers the stop; the test of stopRequested keeps later lines from asking
  // again.
  int n = check("", [](mailops::TGetMailSession& s) {
    if (!s.stopRequested()) s.Stop();
  });
  // One message may still be completed before the stop takes effect, so the count can be 0 or 1.
  EXPECT_LE(n, 1);
  EXPECT_NE(std::find(view.errors.begin(), view.errors.end(), "Mail transfer cancelled."), view.errors.end());
  EXPECT_EQ(view.tasks.at(0).second, mailops::kTaskFailed);
  EXPECT_EQ(view.tasks.at(1).second, mailops::kTaskWaiting);
  EXPECT_TRUE(view.errorsShown);
  // Whatever was fetched is stored; the rest stays on the server.
  EXPECT_EQ(subjectsIn("Inbox.pvm").size() + serverMessageCount(), 4u);
}

TEST_F(GetMailSessionTest, WrongPasswordListsTheServerText) {
  addAccount("Work", false, "wrong");
  setServerMailbox({message("m1")});
  EXPECT_EQ(check(), 0);
  ASSERT_FALSE(view.errors.empty());
  // The row names the account before the error number, so a check of several accounts shows which
  // one failed.
  EXPECT_NE(view.errors.front().find("(Work) Error #2001"), std::string::npos) << view.errors.front();
  EXPECT_EQ(serverMessageCount(), 1u);
}

// When what was fetched cannot be kept, the session closes without QUIT:
// the mail stays on the server, the error is shown with its text, and the
// next check stores every message exactly once.
struct KeepFault {
  const char* name;
  bool leave;
  // Puts the fault in place just before the first check; the test body clears it again.
  std::function<void(GetMailSessionTest&)> install;
  // The error rows expected from the first check. An empty list also means that the session ends
  // normally with QUIT.
  std::vector<std::string> errors;
  std::vector<std::string> dialogs;  // "{P}" is the profile folder
  // The subjects in the Inbox after the first check, before the fault-free one.
  std::vector<std::string> storedFirst;
};

class GetMailKeepFault : public GetMailSessionTest, public ::testing::WithParamInterface<KeepFault> {};

TEST_P(GetMailKeepFault, NoQuitMailStaysAndTheNextCheckStoresOnce) {
  const KeepFault& c = GetParam();
  addAccount("Work", c.leave);
  // Only m2 has an attachment, so a fault in saving attachments hits it and leaves m1 and m3
  // alone.
  setServerMailbox({message("m1"), withAttachment("m2", "report.pdf"), message("m3")});
  {
    store::TQDB* db = nullptr;  // the Inbox exists; only its commit is to fail
    ASSERT_TRUE(data.OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "test", db));
    data.ReleaseMailbox(db, true);
  }
  // Installed after the Inbox has been created, so the fault cannot hit that preparation.
  c.install(*this);
  check();
  // All three hooks are cleared, whichever the case installed, before the mailbox is read and the
  // second check runs.
  util::setWriteFaultHook({});
  store::setFaultHook({});
  mailops::setRetrievalStopHook({});
  // The IdentifierFile case puts a directory where the file belongs; it has to go before the next
  // check can save there.
  if (fs::is_directory(shell::paths().PopUidlFile)) fs::remove_all(shell::paths().PopUidlFile);
  EXPECT_EQ(view.errors, c.errors);
  std::vector<std::string> dialogs;
  for (std::string d : c.dialogs) {
    // Replaces each placeholder of three characters with the profile path, which is known only
    // when the test runs.
    for (size_t p; (p = d.find("{P}")) != std::string::npos;) d.replace(p, 3, profile.path());
    dialogs.push_back(d);
  }
  EXPECT_EQ(reporter.shown, dialogs);
  const bool quitSent = std::find(view.log.begin(), view.log.end(), "QUIT\r\n") != view.log.end();
  EXPECT_EQ(quitSent, c.errors.empty());
  // With an error, or when mail is left on the server, all three stay. AttachmentSave has neither,
  // so m1 and m3 are deleted and only m2 remains.
  EXPECT_EQ(serverMessageCount(), c.errors.empty() && !c.leave ? 1u : 3u);
  EXPECT_EQ(subjectsIn("Inbox.pvm"), c.storedFirst);

  reporter.shown.clear();
  // The number is not compared, as it depends on what the first check stored. The check after it
  // must find nothing new in any case.
  check();
  EXPECT_TRUE(view.errors.empty()) << view.errors.front();
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(subjectsIn("Inbox.pvm"), (std::vector<std::string>{"m1", "m2", "m3"}));
  // After a check without a fault the server is empty, unless the account leaves its mail there.
  EXPECT_EQ(serverMessageCount(), c.leave ? 3u : 0u);
  EXPECT_TRUE(reporter.shown.empty()) << reporter.shown.front();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GetMailKeepFault,
    ::testing::Values(
        KeepFault{"MailboxCheckpoint",
                  false,
                  [](GetMailSessionTest&) {
                    // The hook returns an error number to make a step fail, or 0 to let it go on.
                    // Only the sync of the Inbox fails, as if the disk were full.
                    store::setFaultHook([](store::QdbFileOp op, const std::string& path) {
                      return op == store::QdbFileOp::Sync && path.find("Inbox.pvm") != std::string::npos
                                 ? ENOSPC
                                 : 0;
                    });
                  },
                  {"(Work) The fetched messages could not be saved; they were left on the server."},
                  {"'The drive is full' has occured while saving the mailbox {P}Mail/Inbox.pvm.",
                   "Error finalizing QDB\rThe drive is full"},
                  {}},
        // popUIDL.dat cannot replace the old one after the mailbox commit:
        // the stored messages are pending, never stored twice.
        KeepFault{
            "IdentifierFile",
            true,
            [](GetMailSessionTest&) {
              // The paths are read when the hook runs, inside the check. A directory with that
              // name makes replacing the file fail with "Is a directory".
              mailops::setRetrievalStopHook([](const char* point) {
                if (std::string(point) == "before-commit")
                  fs::create_directories(shell::paths().PopUidlFile + "/in-the-way");
              });
            },
            {"(Work) The fetched messages could not be saved; they were left on the server."},
            {"'cannot replace {P}popUIDL.dat: Is a directory' has occured while saving the UIDL to file "
             "{P}popUIDL.dat",
             "'cannot replace {P}popUIDL.dat: Is a directory' has occured while saving the UIDL to file "
             "{P}popUIDL.dat"},
            {"m1", "m2", "m3"}},
        // An attachment that cannot be saved: that message is left as it
        // is (not stored, not deleted, unknown); the others are fetched.
        KeepFault{"AttachmentSave",
                  false,
                  [](GetMailSessionTest&) {
                    // Copied into the hook, which is still called after this function has
                    // returned.
                    const std::string folder = shell::paths().AttachmentsFolder;
                    // rfind from position 0 tests whether the path starts with the folder, so
                    // writes to mailboxes and settings go on as usual.
                    util::setWriteFaultHook([folder](util::WriteStep step, const std::string& path) {
                      return step == util::WriteStep::Write && path.rfind(folder, 0) == 0 ? EIO : 0;
                    });
                  },
                  {},
                  {"'Cannot create file \"{P}Attachments/report.pdf\". Input/output error' has occured while "
                   "saving "
                   "an attachment to {P}Attachments/report.pdf"},
                  {"m1", "m3"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Runs the CLI on this profile and returns its exit code, or -1 if it did not exit normally. The
// folder must end in a slash, as xdg is appended directly.
int runCli(const std::string& profile, const std::string& args, std::string* out = nullptr) {
  std::string cmd = "XDG_DATA_HOME='" + profile + "xdg' PARLIVO_HOME='" + profile + "' '" + PARLIVO_CLI_EXE +
                    "' " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  // Reads to the end even when the caller wants no text, so the program is not cut off while it
  // still has output to write.
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (out) out->append(buf, n);
  int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(GetMailSessionTest, CliChecksMailListsAndShows) {
  setServerMailbox({message("from cron", "line one\r\nline two\r\n")});
  // This process must let go of the mailbox files before another program works on them.
  data.CloseAllMailboxes();
  std::string out;
  ASSERT_EQ(runCli(profile.path(), "check-mail", &out), 0) << out;
  EXPECT_NE(out.find("1 new message(s)"), std::string::npos) << out;
  EXPECT_EQ(serverMessageCount(), 0u);
  out.clear();
  ASSERT_EQ(runCli(profile.path(), "list Inbox", &out), 0) << out;
  ASSERT_NE(out.find("\tunread\tAnn Example <ann@example.org>\tfrom cron"), std::string::npos) << out;
  // The key is the first field of the listed line, up to the first tab, and is what show expects.
  std::string key = out.substr(0, out.find('\t'));
  out.clear();
  ASSERT_EQ(runCli(profile.path(), "show Inbox " + key, &out), 0) << out;
  EXPECT_NE(out.find("Subject: from cron\n"), std::string::npos) << out;
  // The message arrived with CR LF line ends; the CLI prints plain newlines.
  EXPECT_NE(out.find("\nline one\nline two\n"), std::string::npos) << out;

  // A wrong password: an error and a non-zero exit; the message stays.
  setServerMailbox({message("kept")});
  // Written while the mailbox holds a message, so the count below shows that a refused login
  // deletes nothing.
  addAccount("Work", false, "wrong");
  out.clear();
  EXPECT_EQ(runCli(profile.path(), "check-mail", &out), 1) << out;
  EXPECT_EQ(serverMessageCount(), 1u);

  // While another program holds the profile, the CLI refuses to run.
  shell::ProfileLock lock;
  // The lock is held until the end of the test. Exit code 3 tells a profile in use from the 1 of a
  // failed check.
  ASSERT_TRUE(lock.tryLock(profile.path()));
  EXPECT_EQ(runCli(profile.path(), "list Inbox"), 3);
}

TEST_F(GetMailSessionTest, ForwardRuleCopyGoesOutWithTheNextSend) {
  settings::TIniFile acc(shell::paths().AccountsFile);
  // SetUp gives the account only its POP3 values; sending needs a server and port too.
  acc.writeString("Work", "SMTPServer", "127.0.0.1");
  acc.writeInteger("Work", "SMTPPort", env().smtpPlain);
  ASSERT_TRUE(acc.updateFile());
  rules::LoadIncomingRules();
  rules::cIncomingRule fwd;
  fwd.Criteria = "invoice";
  fwd.CriteriaType = rules::ctContains;
  fwd.CriteriaField = rules::cfSubject;
  fwd.ActionType = rules::iaForward;
  // The rule also files the received message, here in the Inbox, apart from the copy it makes for
  // the forward address.
  fwd.DownloadDestination = "Inbox.pvm";
  fwd.ForwardAddress = "accounts@example.org";
  ASSERT_TRUE(rules::AddIncomingRule(fwd));
  {
    store::TQDB* db = nullptr;  // a rule's mailbox must exist, or the rule falls back
    ASSERT_TRUE(data.OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "test", db));
    data.ReleaseMailbox(db, true);
  }
  setServerMailbox({message("invoice 42"), message("hello")});
  EXPECT_EQ(check(), 2);
  // Only the invoice matches the rule, so one copy waits to be sent and the other message makes
  // none.
  EXPECT_EQ(subjectsIn("Unsent.pvm"), (std::vector<std::string>{"invoice 42"}));
  // Closed so that the CLI can send from Unsent and move the copy.
  data.CloseAllMailboxes();

  // Made first because listing a missing folder throws. It is then emptied, so an envelope found
  // later comes from this send.
  fs::create_directories(env().mailOut());
  for (const auto& e : fs::directory_iterator(env().mailOut())) fs::remove(e.path());
  std::string out;
  ASSERT_EQ(runCli(profile.path(), "send-unsent", &out), 0) << out;
  EXPECT_NE(out.find("1 of 1 message(s) sent"), std::string::npos) << out;
  std::string envelope;
  // The recipient is looked for in the envelope files, which shows where the mail was really sent
  // and not just what its headers say.
  for (const auto& e : fs::directory_iterator(env().mailOut()))
    if (e.path().extension() == ".env") envelope += parlivo::testing::readFile(e.path().string());
  EXPECT_NE(envelope.find("accounts@example.org"), std::string::npos) << envelope;
  // The sent copy has moved from Unsent to Sent Items, so a later send would not send it again.
  EXPECT_TRUE(subjectsIn("Unsent.pvm").empty());
  EXPECT_EQ(subjectsIn("Sent Items.pvm"), (std::vector<std::string>{"invoice 42"}));
}
