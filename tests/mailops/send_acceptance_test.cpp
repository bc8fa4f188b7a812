// The record of accepted transactions: a message accepted by the server in
// a run that did not get to file it is filed without being sent again, only
// unserved recipients get it, and a record that cannot be written stops the
// session after that message.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/mailops/send_mail_session.h"
#include "core/mailops/send_mail_session_journal.h"
#include "core/util/write_fault.h"
#include "tests/mailops/send_mail_fixture.h"

using namespace parlivo;
using namespace parlivo::testing;

namespace {

class SendAcceptanceTest : public ::testing::Test, public SendFixture {
 protected:
  void SetUp() override { addAccount("Home", sink.port()); }
  std::string journalFile() const { return dir.path() + "sendAccepted.dat"; }
  // Stores m under exactly this key.
  void putAt(const std::string& path, const store::cPV3Message& m, const std::string& key) {
    store::TQDB* e = nullptr;
    ASSERT_TRUE(data.OpenMailbox(path, "test", e));
    std::string chosen;
    ASSERT_TRUE(data.AddMessage(*e, m, key, &chosen));
    ASSERT_EQ(chosen, key);
    data.checkpointMailbox(*e);
    data.ReleaseMailbox(e, false);
  }
  std::string fingerprint(const std::string& key, const store::cPV3Message& m) {
    return mailops::messageFingerprint(unsent(), key, m);
  }
  void record(const std::string& fp, const std::string& key, const std::vector<std::string>& recipients) {
    mailops::AcceptanceJournal journal(journalFile());
    std::string error;
    ASSERT_TRUE(journal.record(fp, unsent(), key, "<earlier@example.org>", recipients, &error)) << error;
  }
  SmtpSink sink;
};

store::cPV3Message twoGroups() {
  auto m = SendFixture::message("Home", "groups", "a@example.org");
  m.CC = "c@example.org";
  return m;
}

struct EarlierCase {
  const char* name;
  std::vector<std::string> recorded;  // recipients the earlier run served
  bool otherContent;                  // the record is of another message under the same key
  bool alreadyInSentItems;            // the earlier run committed Sent Items, not Unsent
  std::vector<std::vector<std::string>> transactions;
  std::string messageId;  // of the transactions, "" for a new one
};

class SendAcceptedEarlier : public SendAcceptanceTest, public ::testing::WithParamInterface<EarlierCase> {};

TEST_P(SendAcceptedEarlier, NobodyGetsASecondCopyAndTheMessageIsFiledOnce) {
  const EarlierCase& tc = GetParam();
  const auto m = twoGroups();
  const std::string key = put(unsent(), m);
  auto other = m;
  other.Subject = "another message";
  record(fingerprint(key, tc.otherContent ? other : m), key, tc.recorded);
  if (tc.alreadyInSentItems) putAt(sentItems(), m, key);

  ASSERT_TRUE(mailops::SendUnsentMessages());
  runLoop();

  const auto mails = sink.mails();
  ASSERT_EQ(mails.size(), tc.transactions.size());
  for (size_t i = 0; i < mails.size(); ++i) {
    EXPECT_EQ(mails[i].rcpts, tc.transactions[i]);
    const bool sameId = mails[i].data.find("Message-Id: <earlier@example.org>\r\n") != std::string::npos;
    EXPECT_EQ(sameId, !tc.messageId.empty());
  }
  EXPECT_TRUE(window(0).errorRows.empty()) << window(0).errorRows.front();
  EXPECT_EQ(window(0).session.sentCount(), 1);
  EXPECT_TRUE(subjectsOnDisk(unsent()).empty());
  EXPECT_EQ(subjectsOnDisk(sentItems()), std::vector<std::string>{"groups"});
  // Filed for good: nothing is left in the record.
  EXPECT_EQ(readFile(journalFile()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SendAcceptedEarlier,
    ::testing::Values(
        EarlierCase{"AllServed", {"A@example.org", "c@example.org"}, false, false, {}, ""},
        EarlierCase{"AllServedAndInSentItems", {"a@example.org", "c@example.org"}, false, true, {}, ""},
        EarlierCase{
            "ToServed", {"a@example.org"}, false, false, {{"<c@example.org>"}}, "<earlier@example.org>"},
        EarlierCase{"AnotherMessage",
                    {"a@example.org", "c@example.org"},
                    true,
                    false,
                    {{"<a@example.org>"}, {"<c@example.org>"}},
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendAcceptanceTest, RecordOfAFinishedMessageIsTrimmedAtTheNextRun) {
  // Filing committed, then a crash before the record was trimmed: the key is
  // gone from Unsent, and the next run drops the line.
  record("0123456789abcdef", "PV35Msg_gone", {"a@example.org"});
  const std::string key = put(unsent(), message("Home", "new"));
  ASSERT_TRUE(mailops::SendUnsentMessages());
  runLoop();
  EXPECT_EQ(sink.mails().size(), 1u);
  EXPECT_EQ(readFile(journalFile()), "");
  EXPECT_EQ(subjectsOnDisk(sentItems()), std::vector<std::string>{"new"});
}

struct RecordFault {
  const char* name;
  util::WriteStep step;
  std::string what;
};

class SendRecordFails : public SendAcceptanceTest, public ::testing::WithParamInterface<RecordFault> {};

TEST_P(SendRecordFails, SendingStopsAfterThatMessageWithAClearError) {
  const RecordFault& tc = GetParam();
  const std::string first = put(unsent(), message("Home", "first", "a@example.org"));
  const std::string second = put(unsent(), message("Home", "second", "b@example.org"));
  {
    const std::string file = journalFile();
    util::ScopedWriteFault fault([&](util::WriteStep step, const std::string& path) {
      return step == tc.step && path == file ? ENOSPC : 0;
    });
    store::TQDB* e = store.OpenMailbox(unsent(), "test");
    mailops::DoSendMessageExt(unsent(), first, *e, false);
    mailops::DoSendMessageExt(unsent(), second, *e, true);
    store.ReleaseMailbox(e);
    runLoop();
  }
  ASSERT_EQ(sink.mails().size(), 1u);
  EXPECT_EQ(sink.mails()[0].rcpts, std::vector<std::string>{"<a@example.org>"});
  // Nothing more was started.
  EXPECT_EQ(sink.dataStarts(), 1);
  EXPECT_EQ(window(0).errorRows,
            std::vector<std::string>{"Message #1 was accepted, but that could not be recorded (" + tc.what +
                                     " " + journalFile() + ": No space left on device); sending stopped."});
  // The accepted message is filed (every recipient has it); the rest waits.
  EXPECT_EQ(subjectsOnDisk(sentItems()), std::vector<std::string>{"first"});
  EXPECT_EQ(subjectsOnDisk(unsent()), std::vector<std::string>{"second"});

  // The next run sends the rest, and nothing twice.
  windows.front()->session.closeRequested();
  ASSERT_TRUE(mailops::SendUnsentMessages());
  runLoop();
  ASSERT_EQ(sink.mails().size(), 2u);
  EXPECT_EQ(sink.mails()[1].rcpts, std::vector<std::string>{"<b@example.org>"});
  EXPECT_TRUE(subjectsOnDisk(unsent()).empty());
  EXPECT_EQ(subjectsOnDisk(sentItems()), (std::vector<std::string>{"first", "second"}));
}

INSTANTIATE_TEST_SUITE_P(Steps, SendRecordFails,
                         ::testing::Values(RecordFault{"Open", util::WriteStep::Open, "cannot open"},
                                           RecordFault{"Write", util::WriteStep::Write, "cannot write"},
                                           RecordFault{"Sync", util::WriteStep::Sync, "cannot sync"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AcceptanceJournal, ATornLastLineIsIgnoredAndEndedByTheNextRecord) {
  TempDir dir;
  const std::string file = dir.file("sendAccepted.dat");
  writeFile(file,
            "fp1\tUnsent.pvm\tk1\t<id1>\ta@example.org\t.\nfp2\tUnsent.pvm\tk2\t<id2>\tb@example.org\t");
  mailops::AcceptanceJournal journal(file);
  mailops::AcceptedMessage found;
  EXPECT_TRUE(journal.find("fp1", found));
  EXPECT_EQ(found.recipients, std::set<std::string>{"a@example.org"});
  EXPECT_FALSE(journal.find("fp2", found));
  std::string error;
  // Fields keep tabs and line ends of odd paths.
  ASSERT_TRUE(journal.record("fp3", "odd\tpath\n%", "k3", "<id3>", {"C@Example.org"}, &error)) << error;
  ASSERT_TRUE(journal.find("fp3", found));
  EXPECT_EQ(found.path, "odd\tpath\n%");
  EXPECT_EQ(found.messageId, "<id3>");
  EXPECT_EQ(found.recipients, std::set<std::string>{"c@example.org"});
  EXPECT_FALSE(journal.find("fp2", found));
  ASSERT_TRUE(journal.forget({"fp1", "fp3"}, &error)) << error;
  EXPECT_EQ(readFile(file), "");
}

}  // namespace

namespace {

// Appended lines are in the file at once (a killed process keeps them);
// their flush is reported by waitAll, a failure exactly once.
TEST(AcceptanceFlusher, LinesAreWrittenAtOnceAndAFailedFlushIsReportedOnce) {
  TempDir dir;
  const std::string file = dir.file("sendAccepted.dat");
  mailops::AcceptanceJournal journal(file);
  std::string error;
  {
    mailops::AcceptanceFlusher flusher;
    EXPECT_FALSE(flusher.pending());
    ASSERT_TRUE(journal.append("fp1", "Unsent.pvm", "k1", "<id1>", {"a@example.org"}, flusher, &error))
        << error;
    ASSERT_TRUE(journal.append("fp2", "Unsent.pvm", "k2", "<id2>", {"b@example.org"}, flusher, &error))
        << error;
    EXPECT_EQ(readFile(file),
              "fp1\tUnsent.pvm\tk1\t<id1>\ta@example.org\t.\nfp2\tUnsent.pvm\tk2\t<id2>\tb@example.org\t.\n");
    int pumped = 0;
    EXPECT_TRUE(flusher.waitAll([&] { ++pumped; }, &error)) << error;
    EXPECT_FALSE(flusher.pending());
    uint64_t ticket = 0;
    {
      util::ScopedWriteFault fault([&](util::WriteStep step, const std::string& path) {
        return step == util::WriteStep::Sync && path == file ? EIO : 0;
      });
      ASSERT_TRUE(
          journal.append("fp3", "Unsent.pvm", "k3", "<id3>", {"c@example.org"}, flusher, &error, &ticket))
          << error;
    }
    EXPECT_EQ(ticket, 3u);
    // Known at once, and pending until reported.
    EXPECT_TRUE(flusher.failed());
    EXPECT_TRUE(flusher.pending());
    uint64_t failedTicket = 0;
    EXPECT_FALSE(flusher.waitAll(nullptr, &error, &failedTicket));
    EXPECT_EQ(error, "cannot sync " + file + ": Input/output error");
    EXPECT_EQ(failedTicket, 3u);
    EXPECT_FALSE(flusher.failed());
    error.clear();
    EXPECT_TRUE(flusher.waitAll(nullptr, &error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(flusher.flushed(3));
    EXPECT_FALSE(flusher.pending());
    ASSERT_TRUE(journal.append("fp4", "Unsent.pvm", "k4", "<id4>", {"d@example.org"}, flusher, &error))
        << error;
    // Destroyed with a flush outstanding: it finishes first.
  }
  mailops::AcceptedMessage found;
  EXPECT_TRUE(journal.find("fp3", found));
  EXPECT_TRUE(journal.find("fp4", found));
}

}  // namespace
