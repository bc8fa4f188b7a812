// TWybPOP and TWybSMTP against real servers: Dovecot (plain, STLS, POP3S)
// and aiosmtpd (plain, STARTTLS, SMTPS, AUTH).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/mime/wyb_msg.h"
#include "core/transport/wyb_pop.h"
#include "core/transport/wyb_smtp.h"
#include "tests/integration/servers_env.h"
#include "tests/support/temp_dir.h"

using parlivo::mime::TWybMsg;
using parlivo::testing::MailServers;
using parlivo::transport::TSecurity;
using parlivo::transport::TWybPOP;
using parlivo::transport::TWybSMTP;

// Runs the POP3 and SMTP clients through whole sessions with live servers, once per security mode.
// The servers belong to a global test environment that is registered during static initialisation
// and reached through one shared pointer. The POP3 tests that read mail first write message files
// straight into the maildir, then log in and compare what arrives with what was written. The SMTP
// tests work the other way: they send, quit, then read the files the server stored in its output
// directory. Mailbox and output directory are shared by the tests, so each test that depends on
// their contents clears them first.
MailServers* MailServers::instance = nullptr;
namespace {
// The registration has to happen before RUN_ALL_TESTS, hence a namespace-scope initialiser. The
// pointer's own nullptr is a constant initialiser, so it cannot overwrite this assignment later.
// GoogleTest owns the environment and deletes it; nothing here may do so.
const auto* const kEnvRegistered =
    ::testing::AddGlobalTestEnvironment(MailServers::instance = new MailServers);

MailServers& env() { return *MailServers::instance; }

// Replaces the mailbox with the given messages, in this order.
void setMailbox(const std::vector<std::string>& messages) {
  namespace fs = std::filesystem;
  // A maildir server moves messages from new to cur once it has seen them, so both have to be
  // emptied.
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) fs::remove(e.path());
  // Fresh, increasing names: Dovecot keeps state for names it has seen.
  static long serial = 1000000000;
  for (size_t i = 0; i < messages.size(); ++i) {
    // Static, so a second call goes on counting: the first call with three messages uses
    // 1000000001 to 1000000003, the next starts at 1000000004.
    ++serial;
    // The S= field of a maildir name tells Dovecot the file size, so it must equal the bytes
    // written below. Binary mode keeps the two equal.
    std::string name = env().maildir() + "new/" + std::to_string(serial) + ".M" + std::to_string(i) +
                       "P1.test,S=" + std::to_string(messages[i].size());
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the owner changes or a client connects.
    std::ofstream(name, std::ios::binary) << messages[i];
    // Only root can give a file away; under another user the file keeps its owner.
    if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
  }
}

// The fixed seed gives the same bytes in each run, and a shorter result is a prefix of a longer
// one. Keeping the low eight bits lets zero bytes, line ends and values above 127 occur, which
// base64 and the parser must carry unchanged.
std::string randomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Encodes without help from the code under test, so an error there cannot cancel itself out. Each
// output line ends in CRLF, the last one too; empty data gives an empty string.
std::string base64Lines(const std::string& data) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out, line;
  for (size_t i = 0; i < data.size(); i += 3) {
    // Without the cast to unsigned char, a byte such as 0xFF would be negative where char is
    // signed and would fill the upper bits of v.
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    size_t rest = data.size() - i;
    if (rest > 1) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    if (rest > 2) v |= static_cast<unsigned char>(data[i + 2]);
    line += a[(v >> 18) & 63];
    line += a[(v >> 12) & 63];
    // A missing byte becomes padding: the single byte "A" (0x41) gives v = 0x410000, the indexes
    // 16 and 16, and so "QQ==".
    line += rest > 1 ? a[(v >> 6) & 63] : '=';
    line += rest > 2 ? a[v & 63] : '=';
    // A line grows by four characters at a time, so it is cut at exactly 76, which is 19 groups or
    // 57 data bytes.
    if (line.size() >= 76) {
      out += line + "\r\n";
      line.clear();
    }
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

// Three body lines start with a dot, which POP3 doubles in transit: "..x" travels as "...x". A
// bare "." that was not doubled would end the message early.
const std::string kDotMessage =
    "From: ann@example.org\r\nTo: joe@example.org\r\nSubject: Dots\r\n\r\nfirst\r\n.\r\n..x\r\n.last\r\n";

// The encoded data ends in CRLF, or is empty after the blank line, so the closing boundary starts
// a line in both cases. "--BB" cannot occur inside the data, as base64 has no "-".
std::string attachmentMessage(const std::string& data) {
  return "From: ann@example.org\r\nTo: joe@example.org\r\nSubject: Big\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n--BB\r\nContent-Type: text/plain\r\n\r\nsee "
         "attachment\r\n--BB\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
         "filename=\"data.bin\"\r\n\r\n" +
         base64Lines(data) + "--BB--\r\n";
}

// implicitPort chooses the port and security the protocol, independently of each other. They must
// agree: a server on the POP3S port expects TLS from the first byte.
struct Pop3Mode {
  const char* name;
  TSecurity security;
  bool implicitPort;
};

// Fills in the connection settings, so it has to run before Connect(). A test that needs a
// different value sets it after this call.
void setUp(TWybPOP& pop, const Pop3Mode& mode) {
  pop.Host = "localhost";
  pop.Port = std::to_string(mode.implicitPort ? env().pop3s : env().pop3);
  pop.Security = mode.security;
  pop.UserId = MailServers::kUser;
  pop.UserPasswd = MailServers::kPassword;
  // Lets the client check the certificate of the test server against the test CA; it is set in the
  // plain mode as well.
  pop.Options.caFile = env().caFile();
  pop.Options.timeoutSeconds = 20;
}

class Pop3Real : public ::testing::TestWithParam<Pop3Mode> {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so missing servers show as one
  // clear failure instead of a chain of connection errors.
  void SetUp() override { ASSERT_TRUE(env().ok) << "test servers not running"; }
};

}  // namespace

TEST_P(Pop3Real, LoginStatUidlRetrieveAndTop) {
  // 3145745 bytes leave two over after division by three, so the encoded attachment ends in a
  // single "=".
  const std::string data = randomBytes(3 * 1024 * 1024 + 17);
  // A large base64 text body: decoded ahead while it arrives, but the
  // parser wants it as lines.
  std::string text;
  for (int i = 0; text.size() < 1500000; ++i) text += "line " + std::to_string(i) + " of a long text\r\n";
  const std::string textMessage =
      "From: ann@example.org\r\nTo: joe@example.org\r\nSubject: Long\r\nContent-Type: text/plain\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      base64Lines(text);
  // The order fixes the message numbers used below: 1 is the dots, 2 the attachment, 3 the long
  // text.
  setMailbox({kDotMessage, attachmentMessage(data), textMessage});
  TWybPOP pop;
  setUp(pop, GetParam());
  std::string error;
  // Keeps the latest error for the assertion messages. The last check wants it empty, so no step
  // in between may report one, not even the refused request for message 9.
  pop.OnError = [&](TWybPOP&, int code, const std::string& text) {
    error = std::to_string(code) + " " + text;
  };
  pop.Connect();
  ASSERT_TRUE(pop.Connected()) << error;
  ASSERT_TRUE(pop.Login()) << error;
  pop.Stat();
  EXPECT_EQ(pop.MessageCount, 3);
  std::string uidl1 = pop.GetUidl(1);
  EXPECT_FALSE(uidl1.empty());
  EXPECT_NE(uidl1, pop.GetUidl(2));
  // Dovecot offers PIPELINING: LIST and UIDL as one group give what they
  // give one by one, and the connection stays in step after a refusal.
  pop.capa();
  EXPECT_TRUE(pop.Pipelining);
  std::string grouped;
  // Starts as true so that the false expected below must have been written by the call.
  bool refused = true;
  EXPECT_EQ(pop.listAndUidl(2, grouped, refused), pop.List(2));
  EXPECT_FALSE(refused);
  EXPECT_EQ(grouped, pop.GetUidl(2));
  // The mailbox has three messages, so number 9 is refused. If a reply of that group were left
  // unread, the next request would take it as its own answer and the comparisons for message 1
  // would fail.
  EXPECT_EQ(pop.listAndUidl(9, grouped, refused), -1);
  EXPECT_TRUE(pop.Connected());
  EXPECT_EQ(pop.listAndUidl(1, grouped, refused), pop.List(1));
  EXPECT_EQ(grouped, uidl1);

  auto dots = pop.Retrieve(1);
  ASSERT_NE(dots, nullptr) << error;
  EXPECT_EQ(dots->Subject, "Dots");
  EXPECT_EQ(dots->Text, (std::vector<std::string>{"first", ".", "..x", ".last"}));
  // Size is that of the message as stored; counting the doubled dots would make it three bytes
  // larger.
  EXPECT_EQ(dots->Size, static_cast<int>(kDotMessage.size()));

  auto big = pop.Retrieve(2);
  ASSERT_NE(big, nullptr) << error;
  ASSERT_EQ(big->AttachedFiles.Count(), 1);
  EXPECT_EQ(big->AttachedFiles[0].FileName, "data.bin");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both three-megabyte strings on a
  // failure.
  EXPECT_TRUE(big->AttachedFiles[0].Data == data);

  auto longText = pop.Retrieve(3);
  ASSERT_NE(longText, nullptr) << error;
  // The same bytes parsed in one piece serve as the reference for the text that was parsed as it
  // arrived. Comparing the line counts first gives a readable number when they differ.
  parlivo::mime::TWybMsg whole;
  whole.parseBytes(textMessage);
  EXPECT_EQ(longText->Text.size(), whole.Text.size());
  EXPECT_TRUE(longText->Text == whole.Text);

  // Message 2 has an attachment, so a count of zero shows that its body was not taken in.
  auto head = pop.RetrieveHeader(2);
  ASSERT_NE(head, nullptr) << error;
  EXPECT_EQ(head->Subject, "Big");
  EXPECT_EQ(head->AttachedFiles.Count(), 0);
  pop.Quit();
  EXPECT_FALSE(pop.Connected());
  EXPECT_EQ(error, "");
}

// POP3 only marks a message on DELE and removes it at QUIT, so the result has to be looked up in a
// second session.
TEST_P(Pop3Real, DeleteAndQuitRemoveTheMessageOnTheServer) {
  setMailbox({"Subject: one\r\n\r\n1\r\n", "Subject: two\r\n\r\n2\r\n"});
  {
    TWybPOP pop;
    setUp(pop, GetParam());
    pop.Connect();
    ASSERT_TRUE(pop.Login());
    pop.Stat();
    ASSERT_EQ(pop.MessageCount, 2);
    pop.DeleteMessage(1);
    // The count falls at once, without another Stat(), although the server still holds the
    // message.
    EXPECT_EQ(pop.MessageCount, 1);
    pop.Quit();
  }
  TWybPOP pop;
  setUp(pop, GetParam());
  pop.Connect();
  ASSERT_TRUE(pop.Login());
  pop.Stat();
  EXPECT_EQ(pop.MessageCount, 1);
  // Numbers are given out anew per session: with "one" gone, "two" is message 1.
  auto msg = pop.Retrieve(1);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->Subject, "two");
  pop.Quit();
}

TEST_P(Pop3Real, WrongPasswordIs2001WithTheServerText) {
  TWybPOP pop;
  setUp(pop, GetParam());
  // Has to follow setUp(), which writes the right password.
  pop.UserPasswd = "wrong";
  int code = 0;
  std::string text;
  pop.OnError = [&](TWybPOP&, int c, const std::string& t) {
    code = c;
    text = t;
  };
  pop.Connect();
  ASSERT_TRUE(pop.Connected());
  EXPECT_FALSE(pop.Login());
  EXPECT_EQ(code, 2001);
  // The text is the server's reply without its leading "-ERR", but with the bracketed response
  // code.
  EXPECT_EQ(text, "[AUTH] Authentication failed.");
  // A refused login also ends the connection, so another try needs a new Connect().
  EXPECT_FALSE(pop.Connected());
}

INSTANTIATE_TEST_SUITE_P(Modes, Pop3Real,
                         ::testing::Values(Pop3Mode{"Plain", TSecurity::None, false},
                                           Pop3Mode{"Stls", TSecurity::StartTls, false},
                                           Pop3Mode{"Pop3s", TSecurity::ImplicitTls, true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// port is a pointer to a member, so the table below names a port without knowing its number; SetUp
// reads the number from the running environment.
struct SmtpMode {
  const char* name;
  TSecurity security;
  int MailServers::*port;
  bool auth;
};

class SmtpReal : public ::testing::TestWithParam<SmtpMode> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env().ok) << "test servers not running";
    namespace fs = std::filesystem;
    fs::create_directories(env().mailOut());
    // stored() returns whatever is in this directory, so mail from an earlier test would spoil the
    // counts.
    for (const auto& e : fs::directory_iterator(env().mailOut())) fs::remove(e.path());
    smtp.Host = "localhost";
    // Member access binds tighter than ".*", so GetParam().port is taken first and then applied to
    // env().
    smtp.Port = std::to_string(env().*GetParam().port);
    smtp.Security = GetParam().security;
    smtp.UseAuth = GetParam().auth;
    smtp.UserId = MailServers::kUser;
    smtp.Password = MailServers::kPassword;
    smtp.Options.caFile = env().caFile();
    smtp.Options.timeoutSeconds = 20;
    smtp.OnError = [this](TWybSMTP&, int code, const std::string& text) {
      error = std::to_string(code) + " " + text;
    };
  }
  // Returns file contents, not names. Directory order is unspecified, so the names are sorted;
  // this puts the .eml and .env lists in step and lets a test compare by position. ext includes
  // the dot.
  std::vector<std::string> stored(const std::string& ext) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(env().mailOut()))
      if (e.path().extension() == ext) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> contents;
    for (const auto& n : names) contents.push_back(parlivo::testing::readFile(n));
    return contents;
  }
  TWybSMTP smtp;
  std::string error;
};

}  // namespace

TEST_P(SmtpReal, ToCcAndBccAreThreeTransactionsWithTheSameText) {
  smtp.Connect();
  ASSERT_TRUE(smtp.Connected()) << error;
  TWybMsg m;
  m.From = "ann@example.org";
  m.UserName = "Ann";
  // The display name belongs to the header alone; the envelope expected below has the bare
  // address.
  m.SendTo = "Joe <joe@example.org>";
  m.CC = "cc@example.org";
  m.BCC = "hidden@example.org";
  m.Subject = "Report";
  m.Text = {"Line one", ".", "end"};
  smtp.SendMessage(m);
  EXPECT_FALSE(smtp.ReplyError) << error;
  smtp.Quit();
  auto mails = stored(".eml");
  auto envs = stored(".env");
  // Fatal, because the lines below index three entries.
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[0], mails[1]);
  EXPECT_EQ(mails[0], mails[2]);
  // The BCC address may appear in an envelope but not in the message text, not even in the copy
  // sent to that address.
  EXPECT_EQ(mails[0].find("hidden@"), std::string::npos);
  // The lone "." went out stuffed and came back as the body line it was.
  EXPECT_NE(mails[0].find("\r\nLine one\r\n.\r\nend\r\n"), std::string::npos);
  // One recipient per transaction, in the order To, CC, BCC.
  EXPECT_EQ(envs, (std::vector<std::string>{"from ann@example.org\nrcpt joe@example.org\n",
                                            "from ann@example.org\nrcpt cc@example.org\n",
                                            "from ann@example.org\nrcpt hidden@example.org\n"}));
}

// Attachments go out from their encoded text in large runs, once per
// transaction: every copy the server stored decodes to the files' bytes.
TEST_P(SmtpReal, AttachmentsArriveWholeInEveryTransaction) {
  parlivo::testing::TempDir dir;
  // 716805 bytes divide evenly by three and need no padding, while 1000 leave one over and end in
  // "==", so both endings are covered.
  const std::string big = randomBytes(700 * 1024 + 5), small = randomBytes(1000);
  std::ofstream(dir.file("big.bin"), std::ios::binary) << big;
  std::ofstream(dir.file("small.bin"), std::ios::binary) << small;
  smtp.Connect();
  ASSERT_TRUE(smtp.Connected()) << error;
  TWybMsg m;
  m.From = "ann@example.org";
  m.SendTo = "joe@example.org";
  m.CC = "cc@example.org";
  m.Subject = "Files";
  m.Text = {"two files"};
  m.AttachedFiles.Add(dir.file("big.bin"));
  m.AttachedFiles.Add(dir.file("small.bin"));
  smtp.SendMessage(m);
  EXPECT_FALSE(smtp.ReplyError) << error;
  smtp.Quit();
  const auto mails = stored(".eml");
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0], mails[1]);
  TWybMsg got;
  // Decoding uses the project's own parser, so this checks the round trip from file to stored mail
  // and back.
  got.parseBytes(mails[0]);
  ASSERT_EQ(got.AttachedFiles.Count(), 2);
  EXPECT_TRUE(got.AttachedFiles[0].Data == big);
  EXPECT_TRUE(got.AttachedFiles[1].Data == small);
  EXPECT_EQ(got.Text, (std::vector<std::string>{"two files"}));
}

TEST_P(SmtpReal, RefusedRecipientIsAnErrorWithTheServerText) {
  smtp.Connect();
  ASSERT_TRUE(smtp.Connected()) << error;
  TWybMsg m;
  m.From = "ann@example.org";
  m.SendTo = "refused@example.org";
  smtp.SendMessage(m);
  EXPECT_TRUE(smtp.ReplyError);
  EXPECT_EQ(error, "550 5.1.1 <refused@example.org>: Recipient address rejected");
  // The refusal comes before any message data is stored, so the output directory stays empty.
  EXPECT_TRUE(stored(".eml").empty());
}

TEST_P(SmtpReal, WrongPasswordIsRefused) {
  smtp.UseAuth = true;  // the plain port takes AUTH without TLS
  smtp.Password = "wrong";
  smtp.Connect();
  // Authentication is part of Connect(), so a refused password leaves no connection on which to
  // send.
  EXPECT_FALSE(smtp.Connected());
  EXPECT_TRUE(smtp.ReplyError);
  EXPECT_EQ(error.substr(0, 4), "535 ");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SmtpReal,
    ::testing::Values(SmtpMode{"Plain", TSecurity::None, &MailServers::smtpPlain, false},
                      SmtpMode{"StartTlsAuth", TSecurity::StartTls, &MailServers::smtpTls, true},
                      SmtpMode{"SmtpsAuth", TSecurity::ImplicitTls, &MailServers::smtps, true}),
    [](const auto& info) { return std::string(info.param.name); });
