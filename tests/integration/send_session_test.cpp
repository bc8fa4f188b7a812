// The sending session end to end against the aiosmtpd server: plain,
// STARTTLS with AUTH and SMTPS with AUTH, through the same request
// functions the program uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/compose/composed_message.h"
#include "core/compose/message_setup.h"
#include "core/mailops/send_mail_session.h"
#include "core/mime/header_encoding.h"
#include "core/mime/wyb_util.h"
#include "core/settings/protected_value.h"
#include "core/transport/account_security.h"
#include "tests/integration/servers_env.h"
#include "tests/mailops/send_mail_fixture.h"

using namespace parlivo;
using namespace parlivo::testing;
using transport::TSecurity;

namespace {

// One row of the mode table at the end of the file. The port is a pointer to a member, not a
// number: the row says which of the server's ports to use, and realAccount() reads its value from
// the running instance.
struct SendMode {
  const char* name;
  TSecurity security;
  int MailServers::*port;
  bool auth;
};

// Joins the mailboxes and windows of SendFixture with the real server. A test writes its accounts,
// puts messages into Unsent, queues them and calls runLoop(); then it compares what the server
// wrote to mailOut() with the mailboxes on disk. Each test runs once per SendMode.
class SendSessionReal : public ::testing::TestWithParam<SendMode>, public SendFixture {
 protected:
  void SetUp() override {
    // Must come first, since env() dereferences the instance without a check. A fatal failure here
    // also makes GoogleTest skip the test body.
    ASSERT_TRUE(MailServers::instance && MailServers::instance->ok) << "test servers not running";
    namespace fs = std::filesystem;
    fs::create_directories(env().mailOut());
    // The directory belongs to the servers and outlives a single test, and envelopes() reads every
    // .env file in it, so leftovers would be counted as this test's mail.
    for (const auto& e : fs::directory_iterator(env().mailOut())) fs::remove(e.path());
    shell::setUserKeyPath(dir.file("user.key"));
    setOption("Options", "Advanced_CAFile", env().caFile());
    setOption("Options", "Advanced_NetTimeout", "20");
  }
  static MailServers& env() { return *MailServers::instance; }
  // Adds one section to the accounts file, so a test can call it once per account. The sections
  // differ in nothing but their name: all accounts have the same address, which is why every
  // expected envelope has the same sender.
  void realAccount(const std::string& name) {
    settings::TIniFile ini(dir.file("PV35_Accounts.ini"));
    ini.writeString(name, "Email", "me@example.org");
    ini.writeString(name, "SMTPServer", "localhost");
    // The member access binds tighter than .*, so this takes the port pointer from the parameter
    // first and then applies it to the server instance.
    ini.writeString(name, "SMTPPort", std::to_string(env().*GetParam().port));
    ini.writeInteger(name, "SMTPSecurity", static_cast<int>(GetParam().security));
    ini.writeBool(name, "SMTPAuth", GetParam().auth);
    ini.writeString(name, "UserID", MailServers::kUser);
    ini.writeString(name, "Password", shell::ScrambleText(MailServers::kPassword));
    ini.updateFile();
  }
  // The contents of the server's .env files. Directory order is unspecified, so they are sorted: a
  // comparison shows which envelopes arrived, and how many times, but not in which order.
  std::vector<std::string> envelopes() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(env().mailOut()))
      if (e.path().extension() == ".env") out.push_back(readFile(e.path().string()));
    std::sort(out.begin(), out.end());
    return out;
  }
  // Queues the given keys one after another, for tests whose result depends on which message goes
  // first. The flag passed to DoSendMessageExt is true for the last key only. The session's window
  // exists when this returns, but the tests rely on nothing being sent before runLoop().
  void queueInOrder(const std::vector<std::string>& keys) {
    store::TQDB* e = store.OpenMailbox(unsent(), "test");
    for (size_t i = 0; i < keys.size(); ++i)
      mailops::DoSendMessageExt(unsent(), keys[i], *e, i + 1 == keys.size());
    store.ReleaseMailbox(e);
  }
};

TEST_P(SendSessionReal, UnsentOfTwoAccountsReachTheServerAndMoveToSentItems) {
  realAccount("Home");
  realAccount("Work");
  auto m = message("Home", "groups", "to@example.org");
  m.CC = "cc@example.org";
  m.BCC = "bcc@example.org";
  put(unsent(), m);
  put(unsent(), message("Work", "work", "w@example.org"));
  put(unsent(), message("Home", "second", "s@example.org"));

  ASSERT_TRUE(mailops::SendUnsentMessages());
  runLoop();

  EXPECT_EQ(windows.size(), 2u);
  // Five envelopes for three messages: "groups" goes out once each for To, CC and BCC, the other
  // two once each. The list is in sorted order to match envelopes().
  EXPECT_EQ(envelopes(),
            (std::vector<std::string>{
                "from me@example.org\nrcpt bcc@example.org\n", "from me@example.org\nrcpt cc@example.org\n",
                "from me@example.org\nrcpt s@example.org\n", "from me@example.org\nrcpt to@example.org\n",
                "from me@example.org\nrcpt w@example.org\n"}));
  EXPECT_TRUE(subjectsOnDisk(unsent()).empty());
  EXPECT_EQ(subjectsOnDisk(sentItems()), (std::vector<std::string>{"groups", "second", "work"}));
  EXPECT_TRUE(errors.shown.empty());
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  for (auto& w : windows) EXPECT_TRUE(w->errorRows.empty()) << w->errorRows.front();
  // Each window follows its whole queue: message n of N and the octets,
  // never going back, ending with all of them.
  std::vector<int64_t> counts;
  // Progress counts messages, not envelopes: the window for Home ends at 2 of 2 although its mail
  // takes four envelopes. Starting current and done at 0 lets the first report pass, and each
  // later one must be at least as large as the one before.
  for (auto& w : windows) {
    ASSERT_FALSE(w->overall.empty());
    const auto& last = w->overall.back();
    counts.push_back(last.count);
    EXPECT_EQ(last.current, last.count);
    EXPECT_GT(last.bytesTotal, 0);
    EXPECT_EQ(last.bytesDone, last.bytesTotal);
    int64_t current = 0, done = 0;
    for (const auto& p : w->overall) {
      EXPECT_EQ(p.count, last.count);
      EXPECT_GE(p.current, current);
      EXPECT_GE(p.bytesDone, done);
      current = p.current;
      done = p.bytesDone;
    }
    EXPECT_EQ(w->overall.front().current, 1);
  }
  // The test does not fix which account gets the first window, so the totals (1 for Work, 2 for
  // Home) are compared sorted.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<int64_t>{1, 2}));
  // The tray's tooltip follows too.
  bool trayShowedSecond = false;
  // One matching entry anywhere in the recorded list is enough, as the hint changes again later.
  // Only Home can produce "2 of 2", because Work has a single message.
  for (const auto& [picture, hint] : main.tray)
    trayShowedSecond = trayShowedSecond || (picture == mailops::kTrayWorking &&
                                            hint.rfind("Sending mail: message 2 of 2, ", 0) == 0);
  EXPECT_TRUE(trayShowedSecond);
}

TEST_P(SendSessionReal, ARefusedRecipientStaysInUnsentWithTheServersText) {
  realAccount("Home");
  const std::string refused = put(unsent(), message("Home", "refused", "refused@example.org"));
  const std::string later = put(unsent(), message("Home", "later", "ok@example.org"));
  // The order matters: the refused message goes first, and the expectations below say that the
  // refusal also keeps "later" from being sent in this session. The other way round, "later" would
  // already have been delivered.
  queueInOrder({refused, later});
  runLoop();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(window(0).errorRows,
            std::vector<std::string>{"Err #550: 5.1.1 <refused@example.org>: Recipient address rejected"});
  EXPECT_EQ(subjectsOnDisk(unsent()), (std::vector<std::string>{"later", "refused"}));
  EXPECT_TRUE(envelopes().empty());
}

TEST_P(SendSessionReal, StopWhileSendingFilesTheCurrentMessageOnly) {
  realAccount("Home");
  const std::string a = put(unsent(), message("Home", "a", "a@example.org"));
  const std::string b = put(unsent(), message("Home", "b", "b@example.org"));
  queueInOrder({a, b});
  RecordingSendWindow& w = window(0);
  // Has to be set after queueInOrder(), which creates the window, and before runLoop(), which
  // sends. It calls Stop() at every progress report, so repeated calls must do no harm. The
  // message under way is still completed and filed; the next one is not started.
  w.onProgress = [&](int) { w.session.Stop(); };
  runLoop();
  EXPECT_EQ(envelopes(), std::vector<std::string>{"from me@example.org\nrcpt a@example.org\n"});
  EXPECT_EQ(subjectsOnDisk(sentItems()), std::vector<std::string>{"a"});
  EXPECT_EQ(subjectsOnDisk(unsent()), std::vector<std::string>{"b"});
  EXPECT_EQ(w.errorRows, std::vector<std::string>{"Mail transfer cancelled."});
}

// A record that kept a received header block, with names that are not
// ASCII and a recipient named twice: what the server stores has each field
// once, only ASCII header lines of at most 78 octets, and one copy per
// recipient.
TEST_P(SendSessionReal, KeptHeadersNamesAndRepeatedRecipientsArriveClean) {
  realAccount("Home");
  auto m = message("Home", "", "Bob <bob@example.org>, carl@example.org");
  m.From = "Jörg Müller <me@example.org>";
  // Bob is already in To, here in other letter case. Addresses are matched without regard to case,
  // so the CC envelope expected below names only dora.
  m.CC = "BOB@example.org, Dörte <dora@example.org>";
  m.Subject = "Überweisung für das Frühjahrstreffen in Köln, bitte bis Freitag bestätigen, danke schön";
  m.BodyLines = {"Grüße", ".dot"};
  // The first five lines clash with fields the program writes itself, so the old values must be
  // replaced, not sent beside the new ones. The UIDL line must be dropped, and X-Kept must survive
  // with its value encoded.
  m.HeaderLines = {"Message-ID: <old@example.net>",
                   "Date: Mon, 1 Jan 2001 00:00:00 +0000",
                   "From: old@example.net",
                   "To: old@example.net",
                   "Subject: old",
                   "X-Parlivo-UIDL: 42",
                   "X-Kept: Grüße"};
  put(unsent(), m);
  ASSERT_TRUE(mailops::SendUnsentMessages());
  runLoop();
  EXPECT_EQ(envelopes(),
            (std::vector<std::string>{"from me@example.org\nrcpt bob@example.org\nrcpt carl@example.org\n",
                                      "from me@example.org\nrcpt dora@example.org\n"}));
  std::vector<std::string> texts;
  for (const auto& e : std::filesystem::directory_iterator(env().mailOut()))
    if (e.path().extension() == ".eml") texts.push_back(readFile(e.path().string()));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], texts[1]);
  const std::string& text = texts[0];
  const size_t end = text.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  std::map<std::string, int> fields;
  // The last header line ends at end, so pos becomes end + 2 after it and the loop stops before
  // the blank line. With end at 500, the last line has eol 500 and pos goes to 502.
  for (size_t pos = 0; pos < end + 2;) {
    const size_t eol = text.find("\r\n", pos);
    const std::string line = text.substr(pos, eol - pos);
    EXPECT_LE(line.size(), 78u) << line;
    EXPECT_FALSE(mime::hasNonAscii(line)) << line;
    // A line that starts with a blank continues the field above, so it is checked for length and
    // ASCII but not counted as a field.
    if (!line.empty() && line[0] != ' ' && line[0] != '\t')
      ++fields[mime::upperAscii(line.substr(0, line.find(':')))];
    pos = eol + 2;
  }
  // A missing field is caught too: operator[] inserts it with 0, which is not 1.
  for (const char* f : {"MESSAGE-ID", "DATE", "FROM", "TO", "CC", "SUBJECT", "X-KEPT"})
    EXPECT_EQ(fields[f], 1) << f;
  EXPECT_EQ(fields.count("X-PARLIVO-UIDL"), 0u);
  EXPECT_EQ(text.find("old@example.net"), std::string::npos);
  EXPECT_NE(text.find("\r\nFrom: =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <me@example.org>\r\n"), std::string::npos);
  // The server offers 8BITMIME: the text goes as it is.
  EXPECT_NE(text.find("\r\nContent-Transfer-Encoding: 8Bit\r\n"), std::string::npos);
  // The line with the leading dot arrives with exactly one: SMTP doubles such a dot on the wire
  // and the receiver takes it off again. The expected text ends with an empty line after the last
  // body line.
  EXPECT_EQ(text.substr(end + 4), "Grüße\r\n.dot\r\n\r\n");
  // Two envelopes, yet the message is filed once.
  EXPECT_EQ(subjectsOnDisk(sentItems()).size(), 1u);
}

// A reply set up and stored as the composition window does: the server
// gets In-Reply-To with the original's Message-ID and References with the
// original's chain and that Message-ID, folded, and none of the record's
// own bookkeeping lines.
TEST_P(SendSessionReal, AReplyArrivesThreadedUnderItsOriginal) {
  realAccount("Home");
  store::cPV3Message original;
  original.Initialise();
  original.MessageID = "<orig.4711@example.net>";
  original.FromAddress = "ann@example.net";
  original.Subject = "plans";
  original.AccountName = "Home";
  std::string chain;
  original.HeaderLines = {"Subject: plans", "References: <first.0001@example.net>"};
  chain = "<first.0001@example.net>";
  // The References field is stored folded, one tab-led continuation line per id, while chain holds
  // the same ids joined by single spaces. Each of these ids has 46 characters, so two cannot share
  // a line of 78 and the reply's field has to be folded as well.
  for (int i = 2; i <= 6; ++i) {
    const std::string id = "<step." + std::to_string(i) + ".long-identifier-part@mail.example.net>";
    original.HeaderLines.push_back("\t" + id);
    chain += " " + id;
  }
  original.HeaderLines.push_back("In-Reply-To: <step.6.long-identifier-part@mail.example.net>");
  compose::ComposeRequest request;
  request.kind = compose::ComposeKind::Reply;
  const compose::ComposeSetup setup =
      compose::setupMessage(request, compose::ComposeOptions{}, &original, {}, {}, 0);
  compose::ComposeFields f;
  f.to = setup.to;
  f.subject = setup.subject;
  f.accountName = setup.account;
  f.bodyLines = {"yes"};
  // BuildStoredMessage() sees only f, so the threading worked out by setupMessage() has to be
  // carried over here.
  f.inReplyTo = setup.thread.inReplyTo;
  f.references = setup.thread.references;
  put(unsent(), compose::BuildStoredMessage(f));
  ASSERT_TRUE(mailops::SendUnsentMessages());
  runLoop();

  std::vector<std::string> texts;
  for (const auto& e : std::filesystem::directory_iterator(env().mailOut()))
    if (e.path().extension() == ".eml") texts.push_back(readFile(e.path().string()));
  ASSERT_EQ(texts.size(), 1u);
  // Keeps the line break of the last header line, so every line in head ends with one and the loop
  // finishes exactly at head.size().
  const std::string head = texts[0].substr(0, texts[0].find("\r\n\r\n") + 2);
  std::map<std::string, std::string> fields;  // unfolded, by upper-case name
  std::string current;
  for (size_t pos = 0; pos < head.size();) {
    const size_t eol = head.find("\r\n", pos);
    const std::string line = head.substr(pos, eol - pos);
    EXPECT_LE(line.size(), 78u) << line;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      // The leading blank is kept, so it becomes the separator between two ids once the line break
      // is gone.
      fields[current] += line;
    } else {
      current = mime::upperAscii(line.substr(0, line.find(':')));
      EXPECT_EQ(fields.count(current), 0u) << current << " twice";
      fields[current] = line.substr(line.find(':') + 2);
    }
    pos = eol + 2;
  }
  EXPECT_EQ(fields["IN-REPLY-TO"], "<orig.4711@example.net>");
  // Folding put a line break before some blanks; unfolded, the list is the same.
  EXPECT_EQ(fields["REFERENCES"], chain + " <orig.4711@example.net>");
  for (const auto& [name, value] : fields) EXPECT_NE(name.rfind("X-PARLIVO-", 0), 0u) << name;
}

// The last argument names each run after its mode. GoogleTest needs these names to be unique and
// without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Modes, SendSessionReal,
    ::testing::Values(SendMode{"Plain", TSecurity::None, &MailServers::smtpPlain, false},
                      SendMode{"StartTlsAuth", TSecurity::StartTls, &MailServers::smtpTls, true},
                      SendMode{"SmtpsAuth", TSecurity::ImplicitTls, &MailServers::smtps, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
