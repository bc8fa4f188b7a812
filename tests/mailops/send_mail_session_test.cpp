// The sending session against a small SMTP sink: queueing per account,
// sending, filing with checkpoints, refusals, stop, offline mode and the
// closing step.
#include "core/mailops/send_mail_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/rules/outgoing_rules.h"
#include "core/transport/wyb_smtp.h"
#include "tests/mailops/send_mail_fixture.h"

using namespace parlivo;
using namespace parlivo::testing;
using mailops::LogColour;

namespace {

// The sink belongs to the derived class, so its threads are joined before the fixture takes down
// windows and mailboxes. Each test has a new sink with its counters at zero.
class SendMailTest : public ::testing::Test, public SendFixture {
 protected:
  // Queues the keys of Unsent in the given order, as one batch.
  void sendInOrder(const std::vector<std::string>& keys) {
    // One open mailbox serves the whole batch, as each request takes it by reference.
    store::TQDB* e = store.OpenMailbox(unsent(), "test");
    // Only the final key carries the last mark: for two keys the flags are false, then true. An
    // empty list makes no request.
    for (size_t i = 0; i < keys.size(); ++i)
      mailops::DoSendMessageExt(unsent(), keys[i], *e, i + 1 == keys.size());
    store.ReleaseMailbox(e);
  }
  SmtpSink sink;
};

// Reads the subjects from what went over the wire, not from the store. "Subject: " is 9
// characters: found at 100 with its line end at 111, it gives 111 - 100 - 9 = 2 characters, such
// as "h1". Each mail must have that header. The result is sorted because the connections of two
// windows may finish in either order.
std::vector<std::string> subjectsOf(const std::vector<SinkMail>& mails) {
  std::vector<std::string> out;
  for (const auto& m : mails) {
    const size_t p = m.data.find("Subject: ");
    out.push_back(m.data.substr(p + 9, m.data.find("\r\n", p) - p - 9));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Covers the whole way of a successful run: grouping by account, sending, filing, the status texts
// and the closing of the windows.
TEST_F(SendMailTest, UnsentOfTwoAccountsGoOutThroughOneWindowEachAndMoveToSentItems) {
  addAccount("Home", sink.port());
  addAccount("Work", sink.port());
  put(unsent(), message("Home", "h1"));
  put(unsent(), message("work", "w1"));  // the account name in another case
  put(unsent(), message("Home", "h2"));

  EXPECT_TRUE(mailops::SendUnsentMessages());
  runLoop();

  // Three messages but two windows: "work" joined the window of "Work", so account names match
  // without regard to case.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(subjectsOf(sink.mails()), (std::vector<std::string>{"h1", "h2", "w1"}));
  // One connection per window; the two messages of Home share theirs.
  EXPECT_EQ(sink.connections(), 2);
  EXPECT_EQ(sink.quits(), 2);
  EXPECT_TRUE(subjectsOnDisk(unsent()).empty());
  EXPECT_EQ(subjectsOnDisk(sentItems()), (std::vector<std::string>{"h1", "h2", "w1"}));
  std::vector<std::string> counts;
  // Other status texts come in between, so only the final counts are picked out, and they are
  // sorted because the order of the windows does not matter here.
  for (auto& [panel, text] : main.status)
    if (text.find("email(s) sent.") != std::string::npos) counts.push_back(text);
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::string>{" 1 email(s) sent.", " 2 email(s) sent."}));
  for (auto& w : windows) {
    EXPECT_EQ(w->closedCount, 1);
    // The expected vector takes its length from the window itself, so the same check fits the
    // window with one row and the one with two.
    EXPECT_EQ(w->rows, std::vector<std::string>(w->rows.size(), "Email from 'Unsent.pvm'"));
    EXPECT_EQ(w->pictures, std::vector<int>(w->pictures.size(), mailops::kQueueSent));
    // The pause before closing is only recorded by ManualTimers; exactly one is expected.
    EXPECT_EQ(w->timers.paused, std::vector<int>{1200});
    EXPECT_EQ(w->operations.back(), "All tasks completed.");
    EXPECT_TRUE(w->errorRows.empty());
  }
  EXPECT_EQ(main.tray.front(), std::make_pair(29, std::string("Sending mail - Tobrin Parlivo")));
  EXPECT_EQ(main.tray.back(), std::make_pair(28, std::string("Tobrin Parlivo")));
  // A closed window must leave the list of sending windows, though the fixture still keeps the
  // object.
  EXPECT_TRUE(mailops::sendWindows().empty());
  EXPECT_TRUE(errors.shown.empty());
}

// To, CC and BCC each become a transaction of their own, while the queue, the count and the filing
// see a single message.
TEST_F(SendMailTest, RecipientGroupsAreSeparateTransactionsOfOneRowFiledOnce) {
  addAccount("Home", sink.port());
  auto m = message("Home", "groups", "a@example.org, b@example.org");
  m.CC = "c@example.org";
  m.BCC = "hidden@example.org";
  const std::string key = put(unsent(), m);

  mailops::DoSendMessage(unsent(), key);
  runLoop();

  const auto mails = sink.mails();
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[0].rcpts, (std::vector<std::string>{"<a@example.org>", "<b@example.org>"}));
  EXPECT_EQ(mails[1].rcpts, std::vector<std::string>{"<c@example.org>"});
  EXPECT_EQ(mails[2].rcpts, std::vector<std::string>{"<hidden@example.org>"});
  // The BCC address may appear in the envelope only. Even the copy sent to that recipient must not
  // show it in its text.
  for (const auto& mail : mails) EXPECT_EQ(mail.data.find("hidden@"), std::string::npos);
  EXPECT_EQ(window(0).rows.size(), 1u);
  EXPECT_EQ(subjectsOnDisk(sentItems()), std::vector<std::string>{"groups"});
  // Counts messages, not transactions: three transactions give 1.
  EXPECT_EQ(window(0).session.sentCount(), 1);
}

// The refused message goes first on purpose; in the other order the good one would be out before
// the error and the end of the queue would not be tested.
TEST_F(SendMailTest, RefusedRecipientKeepsTheMessageUnsentAndEndsTheQueue) {
  addAccount("Home", sink.port());
  const std::string refused = put(unsent(), message("Home", "a-refused", "refused@example.org"));
  const std::string fine = put(unsent(), message("Home", "b-fine"));

  sendInOrder({refused, fine});
  runLoop();

  RecordingSendWindow& w = window(0);
  // The row has the reply code after "Err #" and then the server's text without the code.
  EXPECT_EQ(w.errorRows,
            std::vector<std::string>{"Err #550: 5.1.1 <refused@example.org>: Recipient address rejected"});
  // The second row still shows queued, not failed: it was never tried.
  EXPECT_EQ(w.pictures, (std::vector<int>{mailops::kQueueFailed, mailops::kQueueQueued}));
  EXPECT_TRUE(sink.mails().empty());
  EXPECT_EQ(subjectsOnDisk(unsent()), (std::vector<std::string>{"a-refused", "b-fine"}));
  EXPECT_TRUE(subjectsOnDisk(sentItems()).empty());
  // Left open on its errors page.
  EXPECT_EQ(w.closedCount, 0);
  EXPECT_EQ(w.errorsPageShown, 1);
  EXPECT_EQ(main.tray.back(), std::make_pair(31, std::string("Errors during mail sending - Parlivo")));
  EXPECT_EQ(main.status.back(), std::make_pair(1, std::string("Error sending mail")));
  // A window left open on its errors stays registered, and the lookup finds "Home" by "HOME".
  EXPECT_EQ(mailops::findSendWindow("HOME"), &w.session);
}

// A window that has ended with errors stays the window of its account: a further request lands
// there as a row but starts no sending.
TEST_F(SendMailTest, RequestForAWindowShowingErrorsOnlyAddsARow) {
  addAccount("Home", sink.port());
  put(unsent(), message("Home", "refused", "refused@example.org"));
  mailops::SendUnsentMessages();
  runLoop();
  ASSERT_EQ(windows.size(), 1u);

  const std::string key = put(unsent(), message("Home", "later"));
  mailops::DoSendMessage(unsent(), key);
  runLoop();
  EXPECT_EQ(windows.size(), 1u);
  // The refused message and the later one; the sink still has nothing.
  EXPECT_EQ(window(0).rows.size(), 2u);
  EXPECT_TRUE(sink.mails().empty());

  // Once that window is closed, a new request sends everything waiting.
  window(0).session.closeRequested();
  mailops::DoSendMessage(unsent(), key);
  runLoop();
  // Closing released the account, so the same request now gets a new window.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(subjectsOf(sink.mails()), std::vector<std::string>{"later"});
}

// Stopping takes effect between messages: the one on the wire is finished and filed, so that it is
// neither cut off nor sent again later.
TEST_F(SendMailTest, StopDuringATransmissionFilesThatMessageAndKeepsTheRest) {
  addAccount("Home", sink.port());
  put(unsent(), message("Home", "m1"));
  put(unsent(), message("Home", "m2"));
  put(unsent(), message("Home", "m3"));
  mailops::SendUnsentMessages();
  RecordingSendWindow& w = window(0);
  w.onProgress = [&](int) {
    // Progress is reported more than once, so the check keeps the hook from calling Stop again.
    if (!w.session.stopRequested()) w.session.Stop();
  };
  runLoop();

  EXPECT_EQ(sink.mails().size(), 1u);
  // Only numbers are compared, as the test does not fix which of the three messages goes first.
  EXPECT_EQ(subjectsOnDisk(sentItems()).size(), 1u);
  EXPECT_EQ(subjectsOnDisk(unsent()).size(), 2u);
  EXPECT_EQ(w.errorRows, std::vector<std::string>{"Mail transfer cancelled."});
  EXPECT_EQ(w.pictures,
            (std::vector<int>{mailops::kQueueSent, mailops::kQueueQueued, mailops::kQueueQueued}));
  EXPECT_NE(std::find(w.log.begin(), w.log.end(),
                      std::make_pair(std::string("Stopping all tasks"), LogColour::Red)),
            w.log.end());
  // Even a stopped session takes its leave with QUIT instead of just dropping the connection.
  EXPECT_EQ(sink.quits(), 1);
}

// An account without a server name and an account that does not exist give the same error, and
// both are caught before a connection is tried.
TEST_F(SendMailTest, MissingServerAndUnknownAccountAreListedAndStayUnsent) {
  addAccount("NoServer", sink.port(), "");
  put(unsent(), message("NoServer", "a"));
  put(unsent(), message("Gone", "b"));
  mailops::SendUnsentMessages();
  runLoop();

  std::vector<std::string> rows;
  // Gathered over all windows and sorted, so the test does not depend on which window was made
  // first.
  for (auto& w : windows) rows.insert(rows.end(), w->errorRows.begin(), w->errorRows.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows,
            (std::vector<std::string>{"Gone has missing vital info.", "NoServer has missing vital info."}));
  EXPECT_EQ(subjectsOnDisk(unsent()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sink.connections(), 0);
}

TEST_F(SendMailTest, ServerNotListeningIsListedAsCouldNotConnect) {
  int port;
  {
    // Takes a port and gives it up again at the end of the block, which leaves a number on which
    // nothing listens.
    SmtpSink closed;
    port = closed.port();
  }
  addAccount("Home", port);
  put(unsent(), message("Home", "a"));
  mailops::SendUnsentMessages();
  runLoop();
  RecordingSendWindow& w = window(0);
  // One failure gives two rows, first the socket error and then the step that failed.
  EXPECT_EQ(w.errorRows, (std::vector<std::string>{"Err #10061: Connection refused",
                                                   "Could not connect: Connection refused"}));
  EXPECT_EQ(subjectsOnDisk(unsent()), std::vector<std::string>{"a"});
}

// sent is how many of the two stored messages reach the sink after that answer.
struct OfflineCase {
  const char* name;
  bool answer;
  size_t sent;
};

class SendOfflineTest : public SendMailTest, public ::testing::WithParamInterface<OfflineCase> {};

// While offline, a request that is not the last of its batch is passed over without a question.
// Only the last one asks, and a yes sends that message alone; the first is not picked up
// afterwards.
TEST_P(SendOfflineTest, OnlyTheLastOfABatchAsksAndGoesOut) {
  addAccount("Home", sink.port());
  put(unsent(), message("Home", "first"));
  put(unsent(), message("Home", "last"));
  std::vector<std::string> keys;
  {
    store::TQDB* e = store.OpenMailbox(unsent(), "test");
    // Read before sending, in mailbox order, because the last of these keys is compared with what
    // was filed.
    e->GetKeys(keys);
    store.ReleaseMailbox(e);
  }
  main.offline = true;
  main.answerGoOnline = GetParam().answer;
  mailops::SendUnsentMessages();
  runLoop();
  EXPECT_EQ(main.goOnlineAsked, 1);
  EXPECT_EQ(sink.mails().size(), GetParam().sent);
  // The request marked last is the one for the last key of Unsent.
  std::vector<std::string> sentKeys;
  store::TQDB* e = store.OpenMailbox(sentItems(), "test");
  e->GetKeys(sentKeys);
  store.ReleaseMailbox(e);
  // With yes, Sent Items holds exactly the last key, which also shows that filing keeps the key;
  // with no it stays empty.
  EXPECT_EQ(sentKeys, GetParam().answer ? std::vector<std::string>{keys.back()} : std::vector<std::string>{});
  // 2 - 1 = 1 message waits after a yes, 2 - 0 = 2 after a no.
  EXPECT_EQ(subjectsOnDisk(unsent()).size(), 2 - GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Answers, SendOfflineTest,
                         ::testing::Values(OfflineCase{"Yes", true, 1}, OfflineCase{"No", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The window shows the greeting, EHLO and the progress texts, but neither the MAIL FROM command
// nor lines of the message body. With both options set, the log files get their share too.
TEST_F(SendMailTest, LogShowsTheDialogueButNotTheMessageAndGoesToTheLogFiles) {
  addAccount("Home", sink.port());
  setOption("Logging", "LogSMTP", "1");
  setOption("Logging", "LogErrors", "1");
  const std::string logged = put(unsent(), message("Home", "logged"));
  const std::string refused = put(unsent(), message("Home", "refused", "refused@example.org"));
  // The order is fixed because the checks below rely on the numbers: "logged" is message #1 and
  // "refused" is #2.
  sendInOrder({logged, refused});
  runLoop();

  const auto& log = window(0).log;
  // Text and colour must both match exactly.
  auto has = [&](const std::string& t, LogColour c) {
    return std::find(log.begin(), log.end(), std::make_pair(t, c)) != log.end();
  };
  EXPECT_TRUE(has("Sending queued msg #1", LogColour::Black));
  EXPECT_TRUE(has("220 sink ready", LogColour::Green));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& l) {
    // rfind with position 0 matches only at the start of the line. The name after EHLO is left
    // open, as it may differ between machines.
    return l.second == LogColour::Blue && l.first.rfind("EHLO ", 0) == 0;
  }));
  for (auto& [t, c] : log) {
    EXPECT_EQ(t.find("MAIL FROM"), std::string::npos);
    // Part of the body that message() writes for the subject "logged".
    EXPECT_EQ(t.find("this is logged"), std::string::npos);
  }
  const std::string smtpLog = readFile(dir.file("SMTP.log"));
  EXPECT_NE(smtpLog.find("Sending queued msg #2"), std::string::npos);
  const std::string errorsLog = readFile(dir.file("Errors.log"));
  EXPECT_NE(errorsLog.find("While Sending mail:\r\nErr #550: 5.1.1 <refused@example.org>"),
            std::string::npos);
}

// A log that takes no more lines is cleared, and the message goes out all the same.
TEST_F(SendMailTest, AFailingLogIsEmptied) {
  addAccount("Home", sink.port());
  put(unsent(), message("Home", "a"));
  mailops::SendUnsentMessages();
  // Set between the request, which made the window, and the loop, in which the session works.
  window(0).failAppend = true;
  runLoop();
  EXPECT_GT(window(0).logCleared, 0);
  EXPECT_EQ(sink.mails().size(), 1u);
}

// Checks that the session writes its filing out by itself, in all three mailboxes, and does not
// count on a mailbox being closed to get it there.
TEST_F(SendMailTest, FilingIsOnDiskWhileTheMailboxesStayOpenElsewhere) {
  addAccount("Home", sink.port());
  const std::string archive = mailFolder() + "Archive.pvm";
  {
    store::TQDB* e = store.OpenMailbox(archive, "test");
    store.ReleaseMailbox(e);
  }
  // Matches the subject "copied" but not "plain", so the archive must end up with one message and
  // Sent Items with both.
  rules::cOutgoingRule copy;
  copy.Criteria = "copied";
  copy.CriteriaType = rules::ctContains;
  copy.CriteriaField = rules::cfSubject;
  copy.ActionType = rules::oaCopyTo;
  copy.MoveDestination = "Archive.pvm";
  // Loaded from this test's profile first, so that the new rule is added to that list.
  rules::LoadOutgoingRules();
  ASSERT_TRUE(rules::AddOutgoingRule(copy));
  put(unsent(), message("Home", "copied"));
  put(unsent(), message("Home", "plain"));

  // The main window shows these mailboxes: nobody else's release writes them.
  store::TQDB* keepUnsent = store.OpenMailbox(unsent(), "view");
  store::TQDB* keepSent = store.OpenMailbox(sentItems(), "view");
  store::TQDB* keepArchive = store.OpenMailbox(archive, "view");
  mailops::SendUnsentMessages();
  runLoop();

  // The disk is read while the three mailboxes are still held; after the releases below, a write
  // caused by closing could hide a missing one.
  EXPECT_TRUE(subjectsOnDisk(unsent()).empty());
  EXPECT_EQ(subjectsOnDisk(sentItems()), (std::vector<std::string>{"copied", "plain"}));
  EXPECT_EQ(subjectsOnDisk(archive), std::vector<std::string>{"copied"});
  store.ReleaseMailbox(keepUnsent);
  store.ReleaseMailbox(keepSent);
  store.ReleaseMailbox(keepArchive);
}

// With the option set, the window closes in spite of the error instead of staying on its errors
// page. The refusal still ends the queue, so the good message behind it is not sent and the count
// is 0.
TEST_F(SendMailTest, SuppressedErrorsCloseTheWindowCountingOnlyWhatWasSent) {
  addAccount("Home", sink.port());
  setOption("Options", "Advanced_SuppressErrors", "1");
  const std::string refused = put(unsent(), message("Home", "a-refused", "refused@example.org"));
  const std::string fine = put(unsent(), message("Home", "b"));
  sendInOrder({refused, fine});
  runLoop();
  EXPECT_EQ(window(0).closedCount, 1);
  EXPECT_EQ(main.status.back(), std::make_pair(1, std::string(" 0 email(s) sent.")));
}

// An empty sender makes the step itself fail, not the server. This goes to the application's error
// display with the number and the account, the row is marked failed, and the message stays in
// Unsent.
TEST_F(SendMailTest, AFailureInsideAStepIsReportedWithTheMessageNumber) {
  addAccount("Home", sink.port());
  auto m = message("Home", "no sender");
  m.From.clear();
  put(unsent(), m);
  mailops::SendUnsentMessages();
  runLoop();
  EXPECT_EQ(errors.shown,
            std::vector<std::string>{
                "'\"From\" field not specified.' has occured when sending message #1 on account Home"});
  EXPECT_EQ(window(0).pictures, std::vector<int>{mailops::kQueueFailed});
  EXPECT_EQ(subjectsOnDisk(unsent()), std::vector<std::string>{"no sender"});
}

// The failure is reported inside the request, so no loop has to run, and the text names the
// mailbox and the key for finding the message.
TEST_F(SendMailTest, RequestsWithoutAWindowFactoryReportWhereTheyFailed) {
  const std::string key = put(unsent(), message("Home", "a"));
  // A changed copy of the installed context; store and filer stay as they are, so the missing
  // factory is the only difference.
  mailops::SendMailContext c = mailops::sendMailContext();
  c.makeWindow = nullptr;
  mailops::setSendMailContext(c);
  mailops::DoSendMessage(unsent(), key);
  EXPECT_EQ(errors.shown,
            std::vector<std::string>{"'No sending window can be opened' has occured unitSendMailSupport "
                                     "-> DoSendMessageExt. mailbox Unsent.pvm (key: " +
                                     key + ")"});
}

// The record lists two files in both cases; only its HasAttachments mark differs.
struct BuildCase {
  const char* name;
  bool hasAttachments;
  int expectedAttachments;
};

class BuildOutgoingTest : public ::testing::TestWithParam<BuildCase> {};

// Each field of the stored record has to arrive in the message to be sent. The attachment list is
// taken over only when the record is marked as having attachments, so a leftover list without the
// mark attaches nothing.
TEST_P(BuildOutgoingTest, CopiesTheRecordIntoTheMessage) {
  store::cPV3Message r;
  r.From = "Me <me@example.org>";
  r.ReplyTo = "r@example.org";
  r.To = "t@example.org";
  r.CC = "c@example.org";
  r.BCC = "b@example.org";
  r.Subject = "S";
  r.BodyLines = {"one", "two"};
  r.HeaderLines = {"X-Original: yes"};
  r.Attachments = {"files/a.txt", "files/b.bin"};
  r.HasAttachments = GetParam().hasAttachments;
  r.DateTime = 45000.5;
  auto m = mailops::BuildOutgoingMessage(r);
  EXPECT_EQ(m->From, r.From);
  EXPECT_EQ(m->ReplyTo, r.ReplyTo);
  EXPECT_EQ(m->SendTo, r.To);
  EXPECT_EQ(m->CC, r.CC);
  EXPECT_EQ(m->BCC, r.BCC);
  EXPECT_EQ(m->Subject, "S");
  EXPECT_EQ(m->Text, r.BodyLines);
  EXPECT_EQ(m->ExtraHeaders, r.HeaderLines);
  EXPECT_EQ(m->Date, mime::DateTimeToInternetStr(45000.5));
  EXPECT_TRUE(m->UserName.empty());
  EXPECT_EQ(m->Priority, mime::prNormal);
  // An ASSERT, because the index below must not be reached with a shorter list.
  ASSERT_EQ(m->AttachedFiles.Count(), GetParam().expectedAttachments);
  if (GetParam().expectedAttachments) {
    EXPECT_EQ(m->AttachedFiles[1].FilePath, "files/b.bin");
  }
}

INSTANTIATE_TEST_SUITE_P(Marks, BuildOutgoingTest,
                         ::testing::Values(BuildCase{"WithMark", true, 2},
                                           BuildCase{"WithoutMark", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Header lines kept in the record go out as real headers, placed behind the ones the message
// writes itself.
TEST_F(SendMailTest, ForwardedHeaderLinesAreSentAfterTheWritersOwn) {
  addAccount("Home", sink.port());
  auto m = message("Home", "fwd");
  m.HeaderLines = {"X-Forwarded-From: someone@example.net"};
  put(unsent(), m);
  mailops::SendUnsentMessages();
  runLoop();
  ASSERT_EQ(sink.mails().size(), 1u);
  const std::string d = sink.mails()[0].data;
  // Searched with its line end, so the line must have arrived whole.
  const size_t extra = d.find("X-Forwarded-From: someone@example.net\r\n");
  ASSERT_NE(extra, std::string::npos);
  EXPECT_LT(d.find("Subject: fwd"), extra);
  // The first empty line ends the headers; behind it the line would be body text.
  EXPECT_LT(extra, d.find("\r\n\r\n"));
}

// The run without windows drives its own loop, so runLoop is not called here. An error at one
// account must not keep the other account's message from going out.
TEST_F(SendMailTest, HeadlessRunSendsEveryAccountAndCollectsTheErrors) {
  addAccount("Home", sink.port());
  addAccount("Work", sink.port());
  put(unsent(), message("Home", "h1"));
  put(unsent(), message("Work", "w-refused", "refused@example.org"));
  std::vector<std::string> operations;
  mailops::HeadlessSendObserver observer;
  observer.operation = [&](const std::string& account, const std::string& text) {
    operations.push_back(account + "|" + text);
  };
  const auto result = mailops::sendUnsentHeadless(store, observer, context.context);
  EXPECT_TRUE(result.anyMessage);
  // Both messages were queued but only h1 was sent, so ok() is false although the run itself went
  // through.
  EXPECT_EQ(result.queued, 2);
  EXPECT_EQ(result.sent, 1);
  EXPECT_FALSE(result.ok());
  // The account name is put in front, as the errors of all accounts share one list.
  EXPECT_EQ(result.errors, std::vector<std::string>{
                               "Work: Err #550: 5.1.1 <refused@example.org>: Recipient address rejected"});
  EXPECT_NE(std::find(operations.begin(), operations.end(), "Home|All tasks completed."), operations.end());
  EXPECT_TRUE(mailops::sendWindows().empty());
  // The fixture's own context is back.
  EXPECT_EQ(mailops::sendMailContext().store, &store);
  // The fixture's factory was never asked: the run used a context of its own and put the former
  // one back.
  EXPECT_TRUE(windows.empty());
}

}  // namespace
