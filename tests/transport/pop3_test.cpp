// TWybPOP against scripted servers on loopback: exact client bytes, reply
// handling, multi-line responses, faults (split terminators, closes,
// stalls, overlong lines) and TLS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/mime/wyb_msg.h"
#include "core/transport/transport_errors.h"
#include "core/transport/wyb_pop.h"
#include "tests/support/temp_dir.h"
#include "tests/transport/script_server.h"
#include "tests/transport/test_certs.h"

using parlivo::testing::ScriptPeer;
using parlivo::testing::ScriptServer;
using parlivo::transport::EWybTransportError;
using parlivo::transport::TSecurity;
using parlivo::transport::TWybPOP;

namespace {

struct ErrorRecord {
  int code = 0;
  std::string text;
  int count = 0;
};

// A client wired to a server, recording errors and transcripts.
struct Client {
  TWybPOP pop;
  ErrorRecord error;
  std::vector<std::string> sent;
  std::vector<uint16_t> progress;
  int pumps = 0;
  explicit Client(const ScriptServer& server, int timeout = 5) {
    pop.Host = "127.0.0.1";
    pop.Port = server.portText();
    pop.UserId = "joe";
    pop.UserPasswd = "secret";
    pop.Options.timeoutSeconds = timeout;
    pop.pump = [this] { ++pumps; };
    pop.OnError = [this](TWybPOP&, int code, const std::string& text) {
      error.code = code;
      error.text = text;
      ++error.count;
    };
    pop.OnSendTextToSocket = [this](TWybPOP&, const std::string& s) { sent.push_back(s); };
    pop.OnRetrieveProgress = [this](TWybPOP&, uint16_t p) { progress.push_back(p); };
  }
};

void greetAndLogin(ScriptPeer& p) {
  p.send("+OK ready <1.2@host>\r\n");
  p.readLine();
  p.send("+OK\r\n");
  p.readLine();
  p.send("+OK logged in\r\n");
}

std::set<std::string> tempFiles() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().rfind("wyb", 0) == 0) names.insert(e.path().string());
  return names;
}

}  // namespace

TEST(Pop3Session, LoginSendsUserAndPassAndHidesThePassword) {
  std::vector<std::string> got;
  ScriptServer server([&](ScriptPeer& p) {
    p.send("+OK POP3 ready\r\n");
    got.push_back(p.readLine());
    p.send("+OK\r\n");
    got.push_back(p.readLine());
    p.send("+OK 2 messages\r\n");
    got.push_back(p.readLine());
    p.send("+OK 2 320\r\n");
    got.push_back(p.readLine());
    p.send("+OK bye\r\n");
  });
  Client c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Connected());
  EXPECT_FALSE(c.pop.LoggedIn);
  ASSERT_TRUE(c.pop.Login());
  EXPECT_TRUE(c.pop.LoggedIn);
  c.pop.Stat();
  EXPECT_EQ(c.pop.MessageCount, 2);
  EXPECT_EQ(c.pop.ReplyStatus, "+OK");
  EXPECT_EQ(c.pop.ReplyText, "2 320");
  c.pop.Quit();
  EXPECT_FALSE(c.pop.Connected());
  server.join();
  EXPECT_EQ(got, (std::vector<std::string>{"USER joe", "PASS secret", "STAT", "QUIT"}));
  EXPECT_EQ(c.sent,
            (std::vector<std::string>{"USER joe\r\n", "PASS <PASSWORD>\r\n", "STAT\r\n", "QUIT\r\n"}));
  EXPECT_GT(c.pumps, 0);
}

TEST(Pop3Session, ErrGreetingOnlySetsReplyErrorAndUserIsStillSent) {
  std::string first;
  ScriptServer server([&](ScriptPeer& p) {
    p.send("-ERR busy, but go on\r\n");
    first = p.readLine();
    p.send("+OK\r\n");
    p.readLine();
    p.send("+OK\r\n");
  });
  Client c(server);
  c.pop.Connect();
  EXPECT_TRUE(c.pop.Connected());
  EXPECT_TRUE(c.pop.ReplyError);
  EXPECT_TRUE(c.pop.Login());
  server.join();
  EXPECT_EQ(first, "USER joe");
  EXPECT_EQ(c.error.count, 0);
}

TEST(Pop3Session, RefusedPasswordReports2001WithTheServerText) {
  ScriptServer server([&](ScriptPeer& p) {
    p.send("+OK\r\n");
    p.readLine();
    p.send("+OK\r\n");
    p.readLine();
    p.send("-ERR [AUTH] Authentication failed.\r\n");
  });
  Client c(server);
  c.pop.Connect();
  EXPECT_FALSE(c.pop.Login());
  EXPECT_EQ(c.error.code, 2001);
  EXPECT_EQ(c.error.text, "[AUTH] Authentication failed.");
  EXPECT_FALSE(c.pop.Connected());
  EXPECT_FALSE(c.pop.LoggedIn);
}

TEST(Pop3Session, ReplySplitOverTwoReceivesIsReassembled) {
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    p.readLine();
    p.sendApart("+OK 7 ");
    p.sendApart("9000");
    p.send("\r\n");
  });
  Client c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  c.pop.Stat();
  EXPECT_EQ(c.pop.MessageCount, 7);
}

TEST(Pop3Session, NotConnectedCallsFailWithTheirTexts) {
  TWybPOP pop;
  try {
    pop.Login();
    FAIL();
  } catch (const EWybTransportError& e) {
    EXPECT_STREQ(e.what(), "Invalid Op. Not connected.");
  }
  for (auto call : {+[](TWybPOP& p) { p.Retrieve(1); }, +[](TWybPOP& p) { p.RetrieveHeader(1); },
                    +[](TWybPOP& p) { p.DeleteMessage(1); }}) {
    try {
      call(pop);
      FAIL();
    } catch (const EWybTransportError& e) {
      EXPECT_STREQ(e.what(), "Not connected.");
    }
  }
  pop.Quit();  // does nothing
}

TEST(Pop3Session, UidlDeleteAndTheirRefusals) {
  std::vector<std::string> got;
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    got.push_back(p.readLine());
    p.send("+OK 2 000001a4.4f3e\r\n");
    got.push_back(p.readLine());
    p.send("-ERR unknown command\r\n");
    got.push_back(p.readLine());
    p.send("+OK 3 messages\r\n");
    got.push_back(p.readLine());
    p.send("+OK deleted\r\n");
    got.push_back(p.readLine());
    p.send("-ERR no such message\r\n");
  });
  Client c(server);
  std::vector<uint16_t> deleted;
  c.pop.OnDelete = [&](TWybPOP&, uint16_t n) { deleted.push_back(n); };
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  EXPECT_EQ(c.pop.GetUidl(2), "000001a4.4f3e");
  EXPECT_EQ(c.pop.GetUidl(3), "");
  EXPECT_TRUE(c.pop.ReplyError);
  EXPECT_TRUE(c.pop.Connected());
  EXPECT_EQ(c.error.count, 0);
  c.pop.Stat();
  c.pop.DeleteMessage(2);
  EXPECT_EQ(c.pop.MessageCount, 2);
  EXPECT_EQ(deleted, std::vector<uint16_t>{2});
  c.pop.DeleteMessage(9);
  EXPECT_EQ(c.error.code, 2003);
  EXPECT_EQ(c.error.text, "no such message");
  EXPECT_FALSE(c.pop.Connected());
  server.join();
  EXPECT_EQ(got, (std::vector<std::string>{"UIDL 2", "UIDL 3", "STAT", "DELE 2", "DELE 9"}));
}

// With PIPELINING offered, LIST and UIDL go as one group: this server
// reads both commands before it answers either, which a client waiting for
// each reply would never get past. A refused LIST still has its UIDL reply
// read, so the next command gets its own reply.
TEST(Pop3Session, ListAndUidlGoAsOneGroupWhenOffered) {
  std::vector<std::string> got;
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    got.push_back(p.readLine());
    p.send("+OK capabilities\r\nUIDL\r\npipelining\r\nSASL PLAIN\r\n.\r\n");
    got.push_back(p.readLine());
    got.push_back(p.readLine());
    p.send("+OK 2 1200\r\n+OK 2 uid-two\r\n");
    got.push_back(p.readLine());
    got.push_back(p.readLine());
    p.send("-ERR no such message\r\n-ERR no such message\r\n");
    got.push_back(p.readLine());
    got.push_back(p.readLine());
    p.send("+OK 3 30\r\n-ERR not now\r\n");
    got.push_back(p.readLine());
    p.send("+OK 1 uid-one\r\n");
  });
  Client c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  c.pop.capa();
  EXPECT_TRUE(c.pop.Pipelining);
  std::string uid;
  bool refused = true;
  EXPECT_EQ(c.pop.listAndUidl(2, uid, refused), 1200);
  EXPECT_EQ(uid, "uid-two");
  EXPECT_FALSE(refused);
  EXPECT_EQ(c.pop.listAndUidl(9, uid, refused), -1);
  EXPECT_TRUE(c.pop.ReplyError);
  EXPECT_EQ(c.pop.ReplyText, "no such message");
  EXPECT_TRUE(c.pop.Connected());
  EXPECT_EQ(c.pop.listAndUidl(3, uid, refused), 30);
  EXPECT_TRUE(refused);
  EXPECT_EQ(uid, "");
  EXPECT_EQ(c.pop.GetUidl(1), "uid-one");
  EXPECT_EQ(c.error.count, 0) << c.error.text;
  c.pop.Quit();
  server.join();
  EXPECT_EQ(got, (std::vector<std::string>{"CAPA", "LIST 2", "UIDL 2", "LIST 9", "UIDL 9", "LIST 3", "UIDL 3",
                                           "UIDL 1"}));
}

// Without PIPELINING (or without CAPA at all) each command waits for its
// reply, and UIDL is not sent after a refused LIST.
TEST(Pop3Session, ListAndUidlOneAfterTheOtherWithoutPipelining) {
  std::vector<std::string> got;
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    got.push_back(p.readLine());
    p.send("-ERR unknown command\r\n");
    got.push_back(p.readLine());
    p.send("+OK 1 77\r\n");
    got.push_back(p.readLine());
    p.send("+OK 1 uid-one\r\n");
    got.push_back(p.readLine());
    p.send("-ERR no such message\r\n");
    got.push_back(p.readLine());
    p.send("+OK bye\r\n");
  });
  Client c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  c.pop.capa();
  EXPECT_FALSE(c.pop.Pipelining);
  EXPECT_TRUE(c.pop.Connected());
  std::string uid;
  bool refused = true;
  EXPECT_EQ(c.pop.listAndUidl(1, uid, refused), 77);
  EXPECT_EQ(uid, "uid-one");
  EXPECT_FALSE(refused);
  EXPECT_EQ(c.pop.listAndUidl(2, uid, refused), -1);
  c.pop.Quit();
  server.join();
  EXPECT_EQ(got, (std::vector<std::string>{"CAPA", "LIST 1", "UIDL 1", "LIST 2", "QUIT"}));
}

// Hostile groups: a reply missing in the middle (the one that comes is
// taken for LIST's, UIDL's never comes: the time-out ends the connection),
// and a close after LIST's reply. Neither gives an identifier.
struct BrokenGroupCase {
  const char* name;
  std::string replies;  // sent after both commands of the group arrived
  bool close;           // then the server closes
  int code;             // the error reported
};

class Pop3BrokenGroup : public ::testing::TestWithParam<BrokenGroupCase> {};

TEST_P(Pop3BrokenGroup, EndsTheConnectionWithoutAnIdentifier) {
  const BrokenGroupCase& tc = GetParam();
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    p.readLine();
    p.send("+OK\r\nPIPELINING\r\n.\r\n");
    p.readLine();
    p.readLine();
    p.send(tc.replies);
    if (!tc.close) p.readLine();  // waits until the client gives up
  });
  Client c(server, 1);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  c.pop.capa();
  ASSERT_TRUE(c.pop.Pipelining);
  std::string uid = "x";
  bool refused = false;
  EXPECT_EQ(c.pop.listAndUidl(4, uid, refused), -1);
  EXPECT_EQ(uid, "");
  EXPECT_FALSE(c.pop.Connected());
  EXPECT_EQ(c.error.code, tc.code) << c.error.text;
  server.join();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pop3BrokenGroup,
    ::testing::Values(BrokenGroupCase{"ReplyMissingInTheMiddle", "+OK 4 uid-four\r\n", false, 10060},
                      BrokenGroupCase{"CloseAfterTheFirstReply", "+OK 4 100\r\n", true, 10060}),
    [](const auto& info) { return std::string(info.param.name); });

// How the server sends a multi-line response: a list of chunks, each a
// receive of its own.
struct RetrCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> text;  // expected body lines after parsing
};

class Pop3Retrieve : public ::testing::TestWithParam<RetrCase> {};

// A response far larger than the listed 52 bytes, in a few sends: the
// receive buffer grows (and may move) many times under lines already
// found. Every line is distinct, so one read from a stale place shows.
RetrCase farPastTheListedSize() {
  RetrCase tc{"FarPastTheListedSize", {}, {}};
  std::string body = "+OK\r\nSubject: Hi\r\n\r\n";
  for (int i = 0; i < 60000; ++i) {
    std::string line = (i % 1000 == 7 ? ".dot " : "line ") + std::to_string(i) + " ";
    line += std::string(70 - line.size(), static_cast<char>('a' + i % 26));
    tc.text.push_back(line);
    body += (line[0] == '.' ? "." : "") + line + "\r\n";
  }
  body += ".\r\n";
  for (size_t at = 0; at < body.size(); at += 1500000) tc.chunks.push_back(body.substr(at, 1500000));
  return tc;
}

TEST_P(Pop3Retrieve, UnstuffsAndFindsTheTerminator) {
  const RetrCase& tc = GetParam();
  std::vector<std::string> got;
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    got.push_back(p.readLine());
    p.send("+OK 1 52\r\n");
    got.push_back(p.readLine());
    for (const auto& chunk : tc.chunks) p.sendApart(chunk);
    got.push_back(p.readLine());
    p.send("+OK\r\n");
  });
  Client c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  auto msg = c.pop.Retrieve(1);
  ASSERT_NE(msg, nullptr) << c.error.text;
  EXPECT_EQ(msg->Subject, "Hi");
  EXPECT_EQ(msg->Size, 52);
  EXPECT_EQ(msg->Text, tc.text);
  c.pop.Quit();
  server.join();
  EXPECT_EQ(got, (std::vector<std::string>{"LIST 1", "RETR 1", "QUIT"}));
  ASSERT_FALSE(c.progress.empty());
  EXPECT_GE(c.progress.back(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pop3Retrieve,
    ::testing::Values(
        RetrCase{"OneChunk", {"+OK 52 octets\r\nSubject: Hi\r\n\r\nline\r\n.\r\n"}, {"line"}},
        RetrCase{"DotLinesUnstuffed", {"+OK\r\nSubject: Hi\r\n\r\n..\r\n...x\r\n.\r\n"}, {".", "..x"}},
        RetrCase{
            "LastLineBeginningWithDot", {"+OK\r\nSubject: Hi\r\n\r\na\r\n..end\r\n.\r\n"}, {"a", ".end"}},
        RetrCase{"TerminatorSplitBeforeFinalCrLf", {"+OK\r\nSubject: Hi\r\n\r\nx\r\n.", "\r\n"}, {"x"}},
        RetrCase{"TerminatorSplitAfterFirstCrLf", {"+OK\r\nSubject: Hi\r\n\r\nx\r\n", ".\r\n"}, {"x"}},
        RetrCase{"StatusLineAlone", {"+OK\r\n", "Subject: Hi\r\n\r\ny\r\n", ".\r\n"}, {"y"}},
        RetrCase{"DotInsideALineIsNoTerminator", {"+OK\r\nSubject: Hi\r\n\r\na.\r\nb\r\n.\r\n"}, {"a.", "b"}},
        // Over the 1 MB line limit: pieces of 1 MB, the rest last.
        RetrCase{"LineOverTheLimitIsSplit",
                 {"+OK\r\nSubject: Hi\r\n\r\n" + std::string(2 * 1048576 + 5, 'q') + "\r\nend\r\n.\r\n"},
                 {std::string(1048576, 'q'), std::string(1048576, 'q'), "qqqqq", "end"}},
        farPastTheListedSize()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pop3Session, TopAndAListReplyWithoutSize) {
  std::vector<std::string> got;
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    got.push_back(p.readLine());
    p.send("+OK\r\n");  // no size: progress runs against 100 bytes
    got.push_back(p.readLine());
    p.send("+OK\r\nSubject: Hi\r\nFrom: a@b\r\n\r\n.\r\n");
  });
  Client c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  auto msg = c.pop.RetrieveHeader(3);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->Size, 100);
  EXPECT_EQ(msg->Subject, "Hi");
  server.join();
  EXPECT_EQ(got, (std::vector<std::string>{"LIST 3", "TOP 3 0"}));
  // 34 bytes of 100 (the status line included), then 100 at the end.
  EXPECT_EQ(c.progress, (std::vector<uint16_t>{34, 100}));
}

struct RetrFault {
  const char* name;
  std::function<void(ScriptPeer&)> afterRetr;
  int timeout;
  std::string text;
  bool staysConnected;  // a refusal is about one message, not the connection
};

class Pop3RetrieveFault : public ::testing::TestWithParam<RetrFault> {};

TEST_P(Pop3RetrieveFault, EndsWith2004AndLeavesNoTemporaryFile) {
  const RetrFault& tc = GetParam();
  // A private temporary folder: other tests running at the same time make
  // temporary files of their own.
  char tmpl[] = "/tmp/parlivo-pop3-tmp-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const char* oldTmp = std::getenv("TMPDIR");
  std::string saved = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", tmpl, 1);
  struct Restore {
    std::string saved, dir;
    bool had;
    ~Restore() {
      if (had)
        ::setenv("TMPDIR", saved.c_str(), 1);
      else
        ::unsetenv("TMPDIR");
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } restore{saved, tmpl, oldTmp != nullptr};
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    p.readLine();
    p.send("+OK 1 500\r\n");
    p.readLine();
    tc.afterRetr(p);
  });
  Client c(server, tc.timeout);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  auto before = tempFiles();
  EXPECT_EQ(c.pop.Retrieve(1), nullptr);
  EXPECT_EQ(c.error.code, 2004);
  EXPECT_EQ(c.error.text, tc.text);
  EXPECT_TRUE(c.pop.ReplyError);
  EXPECT_EQ(c.pop.Connected(), tc.staysConnected);
  auto after = tempFiles();
  for (const auto& f : after) EXPECT_TRUE(before.count(f)) << "left behind: " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pop3RetrieveFault,
    ::testing::Values(RetrFault{"Refused", [](ScriptPeer& p) { p.send("-ERR no such message\r\n"); }, 5,
                                "no such message", true},
                      RetrFault{"ClosedMidMessage",
                                [](ScriptPeer& p) { p.send("+OK\r\nSubject: x\r\n\r\nhalf"); }, 5,
                                "The server closed the connection", false},
                      RetrFault{"Stalls",
                                [](ScriptPeer& p) {
                                  p.send("+OK\r\nSubject: x\r\n");
                                  p.pause(1600);
                                },
                                1, "No answer from the server within the time-out of 1 seconds", false},
                      // A long line inside a message is no fault of its own (it is split);
                      // the end of the connection inside it is.
                      RetrFault{"ClosedInsideALineOf3MB",
                                [](ScriptPeer& p) {
                                  p.send("+OK\r\n");
                                  std::string block(1 << 20, 'a');
                                  for (int i = 0; i < 3; ++i) p.send(block);
                                },
                                5, "The server closed the connection", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pop3Session, StalledGreetingTimesOutAndPumpsMeanwhile) {
  ScriptServer server([&](ScriptPeer& p) { p.pause(1500); });
  Client c(server, 1);
  c.pop.Connect();
  EXPECT_FALSE(c.pop.Connected());
  EXPECT_TRUE(c.pop.ReplyError);
  EXPECT_EQ(c.error.code, 10060);
  EXPECT_EQ(c.error.text, "No answer from the server within the time-out of 1 seconds");
  EXPECT_GE(c.pumps, 15);  // at least every 50 ms during the second
}

TEST(Pop3Session, SocketErrorsUseWindowsSocketsNumbers) {
  int port;
  {
    ScriptServer closed([](ScriptPeer&) {});
    port = closed.port();
    // connect once so the script ends, then the port is free again
    TWybPOP pop;
    pop.Host = "127.0.0.1";
    pop.Port = closed.portText();
    pop.Connect();
  }
  TWybPOP pop;
  int code = 0;
  pop.OnError = [&](TWybPOP&, int c, const std::string&) { code = c; };
  pop.Host = "127.0.0.1";
  pop.Port = std::to_string(port);
  pop.Connect();
  EXPECT_FALSE(pop.Connected());
  EXPECT_TRUE(pop.ReplyError);
  EXPECT_EQ(code, 10061);
  EXPECT_EQ(pop.ReplyText, "Connection refused");

  pop.Host = "no-such-host.invalid";
  pop.Options.timeoutSeconds = 10;
  pop.Connect();
  EXPECT_EQ(code, 11001);
  EXPECT_EQ(pop.ReplyText, "Host not found");
}

class Pop3Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certs = new parlivo::testing::TestCerts(); }
  static void TearDownTestSuite() { delete certs; }
  static parlivo::testing::TestCerts* certs;
};
parlivo::testing::TestCerts* Pop3Tls::certs = nullptr;

TEST_F(Pop3Tls, StlsDiscardsPlainBytesAndLogsInOverTls) {
  SSL_CTX* ctx = ScriptServer::serverContext(certs->file("server.pem"), certs->file("server.key"));
  std::string afterTls;
  ScriptServer server([&](ScriptPeer& p) {
    p.send("+OK\r\n");
    if (p.readLine() != "STLS") return;
    // An injected refusal after the STLS reply must not be read once TLS runs.
    p.send("+OK Begin TLS\r\n-ERR injected\r\n");
    if (!p.acceptTls(ctx)) return;
    afterTls = p.readLine();
    p.send("+OK\r\n");
    p.readLine();
    p.send("+OK\r\n");
  });
  Client c(server);
  c.pop.Host = "localhost";
  c.pop.Security = TSecurity::StartTls;
  c.pop.Options.caFile = certs->file("ca.pem");
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Connected()) << c.error.text;
  EXPECT_TRUE(c.pop.Login());
  server.join();
  EXPECT_EQ(afterTls, "USER joe");
  SSL_CTX_free(ctx);
}

TEST_F(Pop3Tls, RefusedStlsIsAnErrorNotAPlainLogin) {
  std::string next;
  ScriptServer server([&](ScriptPeer& p) {
    p.send("+OK\r\n");
    p.readLine();
    p.send("-ERR not here\r\n");
    next = p.readLine();
  });
  Client c(server);
  c.pop.Security = TSecurity::StartTls;
  c.pop.Connect();
  EXPECT_FALSE(c.pop.Connected());
  EXPECT_EQ(c.error.code, 12157);
  EXPECT_EQ(c.error.text, "The server refused STLS: not here");
  server.join();
  EXPECT_EQ(next, "");
}

TEST_F(Pop3Tls, CertificateForAnotherHostIsRefusedWithItsFingerprintUnlessTrusted) {
  const std::string fp = certs->fingerprint("other.pem");
  for (bool trusted : {false, true}) {
    ScriptServer server(
        [&](ScriptPeer& p) {
          p.send("+OK secure\r\n");
          p.readLine();
        },
        certs->file("other.pem"), certs->file("other.key"));
    Client c(server);
    c.pop.Host = "localhost";
    c.pop.Security = TSecurity::ImplicitTls;
    c.pop.Options.caFile = certs->file("ca.pem");
    if (trusted) c.pop.TrustedCert = fp;
    c.pop.Connect();
    if (trusted) {
      EXPECT_TRUE(c.pop.Connected()) << c.error.text;
      EXPECT_EQ(c.pop.ReplyText, "secure");
      c.pop.Quit();
    } else {
      EXPECT_FALSE(c.pop.Connected());
      EXPECT_EQ(c.error.code, 12175);
      EXPECT_EQ(c.error.text, "Certificate refused: hostname mismatch (SHA-256 fingerprint " + fp + ")");
      EXPECT_EQ(c.pop.RefusedCertFingerprint, fp);
    }
  }
}

// Base64 bodies are decoded while the message arrives, on a guess at where
// each body is; whatever the guess and however the bytes are split into
// receives, the result must be what parsing the whole message gives.
struct PredecodeCase {
  const char* name;
  std::string message;                                           // as stored (unstuffed), CR LF line ends
  size_t piece;                                                  // bytes per receive
  std::vector<std::pair<std::string, std::string>> attachments;  // expected name, bytes
  // The size LIST gives, when not the true one (room is sized from it).
  int64_t listed = -1;
};

class Pop3Predecode : public ::testing::TestWithParam<PredecodeCase> {};

TEST_P(Pop3Predecode, GivesWhatAWholeParseGives) {
  const PredecodeCase& tc = GetParam();
  std::string wire;  // byte-stuffed, as the server sends it
  for (size_t i = 0; i < tc.message.size();) {
    size_t e = tc.message.find("\r\n", i);
    e = e == std::string::npos ? tc.message.size() : e + 2;
    if (tc.message[i] == '.') wire += '.';
    wire.append(tc.message, i, e - i);
    i = e;
  }
  wire = "+OK\r\n" + wire + ".\r\n";
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    p.readLine();
    p.send("+OK 1 " + std::to_string(tc.listed >= 0 ? tc.listed : static_cast<int64_t>(tc.message.size())) +
           "\r\n");
    p.readLine();
    for (size_t i = 0; i < wire.size(); i += tc.piece) p.sendApart(wire.substr(i, tc.piece), 2);
    p.readLine();
  });
  Client c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  auto msg = c.pop.Retrieve(1);
  ASSERT_NE(msg, nullptr) << c.error.text;
  c.pop.Quit();
  server.join();

  parlivo::mime::TWybMsg whole;
  whole.parseBytes(tc.message);
  EXPECT_EQ(msg->Subject, whole.Subject);
  EXPECT_EQ(msg->Headers, whole.Headers);
  EXPECT_EQ(msg->Text, whole.Text);
  ASSERT_EQ(msg->AttachedFiles.Count(), static_cast<int>(tc.attachments.size()));
  ASSERT_EQ(whole.AttachedFiles.Count(), msg->AttachedFiles.Count());
  for (int i = 0; i < msg->AttachedFiles.Count(); ++i) {
    EXPECT_EQ(msg->AttachedFiles[i].FileName, tc.attachments[static_cast<size_t>(i)].first);
    EXPECT_EQ(msg->AttachedFiles[i].Data, tc.attachments[static_cast<size_t>(i)].second);
    EXPECT_EQ(msg->AttachedFiles[i].Data, whole.AttachedFiles[i].Data);
  }
}

const std::string kMixedHead =
    "From: a@b\r\nSubject: Hi\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
    "Content-Type: text/plain\r\n\r\ntext\r\n--B\r\nContent-Type: application/octet-stream; "
    "name=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\n";

// Messages from a megabyte on keep no copy of the base64 lines decoded
// ahead; these bodies are large enough for that.
std::string bytesOf(size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (char& c : out) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return out;
}

// bytes as base64 lines of width characters (the last may be shorter and
// padded), each ended by CR LF.
std::string base64Lines(const std::string& bytes, size_t width) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t g = 0;
    for (size_t k = 0; k < 3; ++k) g = (g << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    flat += abc[g >> 18];
    flat += abc[(g >> 12) & 63];
    flat += n > 1 ? abc[(g >> 6) & 63] : '=';
    flat += n > 2 ? abc[g & 63] : '=';
  }
  std::string out;
  for (size_t i = 0; i < flat.size(); i += width) out += flat.substr(i, width) + "\r\n";
  return out;
}

const std::string kBig = bytesOf(1200001, 7);  // ends in a padded group
const std::string kBig2 = bytesOf(900000, 11);

PredecodeCase largeAttachment() {
  return {"LargeAttachment", kMixedHead + base64Lines(kBig, 76) + "--B--\r\n", 65537, {{"a.bin", kBig}}};
}

// Lines of one width, then others: what comes after the first line of
// another form is kept as it came.
PredecodeCase largeAttachmentOfMixedLines() {
  std::string body = base64Lines(kBig.substr(0, 600000), 76);
  body += "  " + base64Lines(kBig.substr(600000, 3000), 64);
  body += base64Lines(kBig.substr(603000), 72) + "\r\n";
  return {"LargeAttachmentOfMixedLines", kMixedHead + body + "--B--\r\n", 100003, {{"a.bin", kBig}}};
}

// A base64 text part is parsed into Text, not taken as decoded: its lines
// are written again and the message parsed again.
PredecodeCase largeBase64Text() {
  std::string text;
  for (int i = 0; text.size() < 1100000; ++i) text += "line " + std::to_string(i) + " of the text\r\n";
  return {
      "LargeBase64TextPart",
      "From: a@b\r\nSubject: Text\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          base64Lines(text, 76),
      70001,
      {}};
}

// Nothing to drop: every line stays, stuffed ones unstuffed.
PredecodeCase largeText() {
  std::string text;
  for (int i = 0; text.size() < 1200000; ++i)
    text += (i % 7 ? "text " : ".dot ") + std::to_string(i) + "\r\n";
  return {"LargeTextMessage", "From: a@b\r\nSubject: Long\r\n\r\n" + text, 99991, {}};
}

// bytes as base64 lines of 76 characters, with a byte outside the alphabet
// inside one of them well into the message: that line ends the run of
// dropped lines, and it and the lines behind it are decoded as they came
// (one group off), as the whole parse does.
std::string base64LinesWithAStrayByte(const std::string& bytes) {
  std::string flat;
  for (char c : base64Lines(bytes, 76))
    if (c != '\r' && c != '\n') flat += c;
  flat.insert(600001, " ");
  std::string out;
  for (size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
  return out;
}
PredecodeCase strayByteInARun() {
  return {"StrayByteInsideTheRun",
          kMixedHead + base64LinesWithAStrayByte(kBig) + "--B--\r\n",
          65537,
          {{"a.bin", kBig}}};
}
// The same in a base64 text part, parsed from its lines again: the lines
// written out again must be the ones that came.
std::string longText() {
  std::string text;
  for (int i = 0; text.size() < 1100000; ++i) text += "line " + std::to_string(i) + " of the text\r\n";
  return text;
}
PredecodeCase strayByteInATextRun() {
  return {
      "StrayByteInsideARunOfText",
      "From: a@b\r\nSubject: Text\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
          base64LinesWithAStrayByte(longText()),
      65537,
      {}};
}

// An attachment taken as decoded, then a guess that was wrong (a text part
// quoting a base64 header and lines that look like base64): the second
// parse needs the first attachment's bytes again.
PredecodeCase takenThenWrongGuess() {
  std::string quoted = "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(kBig2, 76);
  return {"TakenAttachmentThenAWrongGuess",
          kMixedHead + base64Lines(kBig2, 76) + "--B\r\nContent-Type: text/plain\r\n\r\nquoted:\r\n" +
              quoted + "--B--\r\n",
          131072,
          {{"a.bin", kBig2}}};
}

// A wrong guess first, then an attachment taken as decoded: once the first
// run of dropped lines is written out again, the attachment's lines lie
// further on, and the second parse must still find them.
PredecodeCase wrongGuessThenTaken() {
  std::string quoted = "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(kBig2, 76);
  return {"WrongGuessThenATakenAttachment",
          "From: a@b\r\nSubject: Hi\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
          "Content-Type: text/plain\r\n\r\nquoted:\r\n" +
              quoted + "--B\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n" +
              "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(kBig, 76) + "--B--\r\n",
          131072,
          {{"a.bin", kBig}}};
}

// A size far above the truth: every body is given room for the rest of the
// claim, the small ones give it back; far below: the bodies grow.
std::string manyParts() {
  std::string m = kMixedHead + base64Lines(kBig, 76);
  for (int i = 0; i < 3; ++i)
    m += "--B\r\nContent-Type: application/octet-stream; name=\"s" + std::to_string(i) +
         ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64Lines(kBig2.substr(0, 1000u * (i + 1)), 76);
  return m + "--B--\r\n";
}
std::vector<std::pair<std::string, std::string>> manyPartsFiles() {
  return {{"a.bin", kBig},
          {"s0.bin", kBig2.substr(0, 1000)},
          {"s1.bin", kBig2.substr(0, 2000)},
          {"s2.bin", kBig2.substr(0, 3000)}};
}
PredecodeCase overstatedSize() {
  return {"ListedSizeFarTooLarge", manyParts(), 65536, manyPartsFiles(), 2000000000};
}
PredecodeCase understatedSize() {
  return {"ListedSizeFarTooSmall", manyParts(), 65536, manyPartsFiles(), 1200};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pop3Predecode,
    ::testing::Values(PredecodeCase{"AttachmentSplitEverywhere",
                                    kMixedHead + "SGVsbG8sIHdvcmxkIQ==\r\nQUJD\r\n--B--\r\n",
                                    3,
                                    {{"a.bin", "Hello, world!ABC"}}},
                      // A line starting with "-" ends the guess early: the parser decodes
                      // the whole body itself.
                      PredecodeCase{"DashLineInsideTheBody",
                                    kMixedHead + "QUJD\r\n-REVG\r\nR0hJ\r\n--B--\r\n",
                                    5,
                                    {{"a.bin", "ABCDEFGHI"}}},
                      PredecodeCase{"TwoAttachmentsAndNoClosingLine",
                                    kMixedHead +
                                        "QUJD\r\n--B\r\nContent-Type: image/gif; name=g.gif\r\n"
                                        "Content-Transfer-Encoding: BASE64\r\n\r\n\r\nR0lG\r\nODlh\r\n",
                                    4,
                                    {{"a.bin", "ABC"}, {"g.gif", "GIF89a"}}},
                      // A base64 text part goes to Text; its guessed body is not used.
                      PredecodeCase{"Base64TextPart",
                                    "From: a@b\r\nSubject: Hi\r\nContent-Transfer-Encoding: "
                                    "base64\r\n\r\nWmVpbGUgZWlucw0KWmVpbGUgendlaQ==\r\n",
                                    6,
                                    {}},
                      PredecodeCase{"StuffedLinesInTheBody",
                                    kMixedHead + ".QUJD\r\n..\r\nREVG\r\n--B--\r\n",
                                    64,
                                    {{"a.bin", "ABCDEF"}}},
                      largeAttachment(), largeAttachmentOfMixedLines(), strayByteInARun(),
                      strayByteInATextRun(), largeBase64Text(), takenThenWrongGuess(), wrongGuessThenTaken(),
                      largeText(), overstatedSize(), understatedSize()),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Replies that are not POP3 end the connection with 2007 and name the reply;
// nothing is taken from them.
struct ForeignCase {
  const char* name;
  std::function<void(ScriptPeer&)> script;
  std::function<void(TWybPOP&)> call;
  std::string text;
};

class Pop3Foreign : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(Pop3Foreign, IsAProtocolErrorNamingTheReply) {
  const ForeignCase& tc = GetParam();
  ScriptServer server(tc.script);
  Client c(server);
  c.pop.Connect();
  if (c.pop.Connected()) tc.call(c.pop);
  server.join();
  EXPECT_FALSE(c.pop.Connected());
  EXPECT_TRUE(c.pop.ReplyError);
  EXPECT_EQ(c.error.code, 2007);
  EXPECT_EQ(c.error.text, tc.text);
  EXPECT_EQ(c.error.count, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pop3Foreign,
    ::testing::Values(
        ForeignCase{"ImapGreeting", [](ScriptPeer& p) { p.send("* OK IMAP4rev1 ready\r\n"); },
                    [](TWybPOP&) {}, "The server's reply is not POP3: \"* OK IMAP4rev1 ready\""},
        ForeignCase{"UserAnsweredOtherwise",
                    [](ScriptPeer& p) {
                      p.send("+OK\r\n");
                      p.readLine();
                      p.send("* OK\r\n");
                    },
                    [](TWybPOP& pop) { EXPECT_FALSE(pop.Login()); },
                    "The server's reply is not POP3: \"* OK\""},
        ForeignCase{"OkWithoutBlank",
                    [](ScriptPeer& p) {
                      greetAndLogin(p);
                      p.readLine();
                      p.send("+OKAY 3 300\r\n");
                    },
                    [](TWybPOP& pop) {
                      ASSERT_TRUE(pop.Login());
                      pop.Stat();
                      EXPECT_EQ(pop.MessageCount, 0);
                    },
                    "The server's reply is not POP3: \"+OKAY 3 300\""},
        // A multi-line answer to a one-line command: its second line is
        // taken for the next reply and refused, never for a message.
        ForeignCase{"UidlListingForOneMessage",
                    [](ScriptPeer& p) {
                      greetAndLogin(p);
                      p.readLine();
                      p.send("+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n");
                      p.readLine();
                    },
                    [](TWybPOP& pop) {
                      ASSERT_TRUE(pop.Login());
                      EXPECT_EQ(pop.GetUidl(1), "bad-uid ");
                      EXPECT_EQ(pop.Retrieve(1), nullptr);
                    },
                    "The server's reply is not POP3: \"1 aaa\""},
        ForeignCase{"UidlForAnotherMessage",
                    [](ScriptPeer& p) {
                      greetAndLogin(p);
                      p.readLine();
                      p.send("+OK 2 abc\r\n");
                    },
                    [](TWybPOP& pop) {
                      ASSERT_TRUE(pop.Login());
                      EXPECT_EQ(pop.GetUidl(1), "");
                    },
                    "The server answered about message 2 when asked about message 1: \"+OK 2 abc\""},
        ForeignCase{"ControlBytesAreShownAsQuestionMarks",
                    [](ScriptPeer& p) { p.send(std::string("HELLO\x01\x1b[2J\r\n")); }, [](TWybPOP&) {},
                    "The server's reply is not POP3: \"HELLO??[2J\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Pop3Session, NumbersPast65535AndIdentifiersRfc1939Forbids) {
  std::vector<std::string> got;
  const std::string longId(71, 'x');
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    got.push_back(p.readLine());
    p.send("+OK 70000 ab\rcd\r\n");
    got.push_back(p.readLine());
    p.send("+OK 70001 " + longId + "\r\n");
    got.push_back(p.readLine());
    p.send("+OK 70001 U-70001\r\n");
    got.push_back(p.readLine());
    p.send("+OK 70001 40\r\n");
    got.push_back(p.readLine());
    p.send("-ERR gone\r\n");
    got.push_back(p.readLine());
    p.send("+OK 12\r\nSubject: x\r\n\r\nhi\r\n.\r\n");
    got.push_back(p.readLine());
    p.send("+OK deleted\r\n");
  });
  Client c(server);
  c.pop.Connect();
  ASSERT_TRUE(c.pop.Login());
  // Not kept as given (a CR cannot be written to the identifier file), but
  // the same at every check and unlike any valid identifier.
  EXPECT_EQ(c.pop.GetUidl(70000), "bad-uid 61620d6364");
  std::string hex;
  for (int i = 0; i < 71; ++i) hex += "78";
  EXPECT_EQ(c.pop.GetUidl(70001), "bad-uid " + hex);
  EXPECT_EQ(c.pop.GetUidl(70001), "U-70001");
  EXPECT_EQ(c.pop.List(70001), 40);
  EXPECT_EQ(c.pop.List(70002), -1);
  EXPECT_TRUE(c.pop.ReplyError);
  EXPECT_TRUE(c.pop.Connected());
  auto msg = c.pop.Retrieve(70001, 40);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->Subject, "x");
  c.pop.DeleteMessage(70001);
  EXPECT_FALSE(c.pop.ReplyError);
  server.join();
  EXPECT_EQ(got, (std::vector<std::string>{"UIDL 70000", "UIDL 70001", "UIDL 70001", "LIST 70001",
                                           "LIST 70002", "RETR 70001", "DELE 70001"}));
  EXPECT_EQ(c.error.count, 0);
}

// Message 1 as a server that answers RETR with `body` gives it, announced
// as `size` bytes.
std::unique_ptr<parlivo::mime::TWybMsg> retrieveServed(const std::string& body, int size) {
  ScriptServer server([&](ScriptPeer& p) {
    greetAndLogin(p);
    p.readLine();
    p.send("+OK\r\n" + body + ".\r\n");
  });
  Client c(server);
  c.pop.Connect();
  EXPECT_TRUE(c.pop.Login());
  auto msg = c.pop.Retrieve(1, size);
  server.join();
  return msg;
}

// A message the parser cannot read comes back as it came, so the walk goes on.
TEST(Pop3Session, UnreadableMessageComesBackAsItCame) {
  // A valid first uuencode line, then bytes outside its alphabet.
  const std::string body = "From: a@b\r\n\r\nbegin 644 x.txt\r\n#0V%T\r\n~~~~ not uuencode\r\nend\r\n";
  auto msg = retrieveServed(body, 100);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->Subject, "(message could not be read)");
  EXPECT_EQ(msg->From, "a@b");
  EXPECT_EQ(msg->ContentType, "text/plain");
  EXPECT_EQ(msg->Text, (std::vector<std::string>{"From: a@b", "", "begin 644 x.txt", "#0V%T",
                                                 "~~~~ not uuencode", "end"}));
}

// The same for a big message whose attachment was decoded while it
// arrived: the failed parse gives those bytes back, and the message comes
// back whole, every line as it came.
TEST(Pop3Session, UnreadableBigMessageWithADecodedAttachmentComesBackWhole) {
  std::vector<std::string> lines = {"From: a@b",
                                    "Content-Type: multipart/mixed; boundary=\"B\"",
                                    "",
                                    "--B",
                                    "Content-Type: application/octet-stream; name=\"a.bin\"",
                                    "Content-Transfer-Encoding: base64",
                                    ""};
  const std::string b64line = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0MTIzQUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0";
  for (int i = 0; i < 20000; ++i) lines.push_back(b64line);
  for (const char* l : {"--B", "Content-Type: text/plain", "", "begin 644 x.txt", "#0V%T",
                        "~~~~ not uuencode", "end", "--B--"})
    lines.emplace_back(l);
  std::string body;
  for (const std::string& l : lines) body += l + "\r\n";
  auto msg = retrieveServed(body, static_cast<int>(body.size()));
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->Subject, "(message could not be read)");
  EXPECT_EQ(msg->Text, lines);
}

}  // namespace
