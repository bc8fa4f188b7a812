// TWybSMTP against scripted servers: the exact dialogue, one transaction
// per recipient group, EHLO/HELO, AUTH, STARTTLS, refusals and faults.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/mime/header_encoding.h"
#include "core/mime/wyb_msg.h"
#include "core/transport/transport_errors.h"
#include "core/transport/wyb_smtp.h"
#include "tests/transport/script_server.h"
#include "tests/transport/test_certs.h"

using parlivo::mime::TWybMsg;
using parlivo::testing::ScriptPeer;
using parlivo::testing::ScriptServer;
using parlivo::transport::EWybTransportError;
using parlivo::transport::TSecurity;
using parlivo::transport::TWybSMTP;

namespace {

// Pairs a client with recorders for its callbacks. The callbacks capture this, so an instance has
// to stay where it was built; the tests keep it as a local variable and read the recorded fields
// directly.
struct SmtpClient {
  TWybSMTP smtp;
  // Starts at -1 because 0 is a real value here: the fault cases expect code 0 for a closed
  // connection, a time-out or an overlong line, where no SMTP reply code exists.
  int errorCode = -1;
  std::string errorText;
  int errors = 0;
  std::vector<std::string> sent;
  // The server must exist first, since its port is read here. The listener is already open once
  // the ScriptServer constructor returns, so Connect needs no wait for the thread.
  explicit SmtpClient(const ScriptServer& server, int timeout = 5) {
    smtp.Host = "127.0.0.1";
    smtp.Port = server.portText();
    smtp.Options.timeoutSeconds = timeout;
    smtp.OnError = [this](TWybSMTP&, int code, const std::string& text) {
      errorCode = code;
      errorText = text;
      ++errors;
    };
    // Keeps the text as the client reports it, CR LF included, which can differ from the bytes the
    // server receives: SmtpAuth compares the two to prove that credentials are masked.
    smtp.OnSendTextToSocket = [this](TWybSMTP&, const std::string& s) { sent.push_back(s); };
  }
};

// Reads commands and answers them like a permissive server; records the
// commands and each DATA block.
struct FakeMta {
  // Each line read outside a DATA block, recorded before it is answered, so a refused command and
  // the bare answers of an AUTH LOGIN exchange appear here too.
  std::vector<std::string> commands;
  // One entry per completed DATA block, still dot-stuffed as on the wire and without the closing
  // ".".
  std::vector<std::vector<std::string>> data;
  // Offers no PIPELINING, so the client waits for each reply and a refusal stops it before the
  // next command is sent.
  std::string ehloReply = "250-mx.test hello\r\n250-SIZE 100000\r\n250 8BITMIME\r\n";
  // Looked at first for each command. An empty result means the default answer below; any other
  // text is sent as it stands, so it must carry its own CR LF, and the default handling is
  // skipped.
  std::function<std::string(const std::string&)> override;
  // Runs on the ScriptServer thread and fills commands and data without a lock, so a test may read
  // them only after server.join().
  void serve(ScriptPeer& p) {
    p.send("220 mx.test ESMTP\r\n");
    for (;;) {
      std::string cmd = p.readLine();
      // readLine gives an empty string when the client has closed; a blank line from the client
      // looks the same and ends the session too.
      if (cmd.empty()) return;
      commands.push_back(cmd);
      std::string reply = override ? override(cmd) : std::string();
      if (!reply.empty()) {
        p.send(reply);
        if (reply == "CLOSE") return;
        continue;
      }
      if (cmd.rfind("EHLO", 0) == 0) {
        p.send(ehloReply);
      } else if (cmd == "DATA") {
        p.send("354 go ahead\r\n");
        // Blocks until the lone ".", so the 250 below is sent only after the whole text has
        // arrived, and the block is recorded before the client can see it accepted.
        data.push_back(p.readData());
        p.send("250 queued\r\n");
      } else if (cmd == "QUIT") {
        p.send("221 bye\r\n");
        return;
      } else {
        // Covers HELO, MAIL, RCPT, RSET and whatever else a test does not override.
        p.send("250 ok\r\n");
      }
    }
  }
};

// Fills all three recipient groups with awkward input: mixed-case addresses, a trailing comma in
// BCC that must not become an empty recipient, and body lines starting with dots that need
// stuffing.
void fill(TWybMsg& m) {
  m.From = "Ann <Ann@Example.org>";
  m.SendTo = "Bob <bob@example.org>, carl@example.org";
  m.CC = "Dora <DORA@example.org>";
  m.BCC = "eve@example.org,";
  m.Subject = "Plans";
  m.Text = {"Hello", ".", "..x"};
}

}  // namespace

TEST(SmtpSession, ThreeGroupsAreThreeTransactionsWithTheSameText) {
  FakeMta mta;
  // The order of these locals matters: they are destroyed in reverse, so the client goes first,
  // then the server joins its thread, and mta outlives the script that writes to it.
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  std::vector<uint16_t> progress;
  c.smtp.OnSendProgress = [&](TWybSMTP&, uint16_t p) { progress.push_back(p); };
  c.smtp.Connect();
  ASSERT_TRUE(c.smtp.Connected()) << c.errorText;
  TWybMsg m;
  fill(m);
  c.smtp.SendMessage(m);
  EXPECT_FALSE(c.smtp.ReplyError) << c.errorText;
  c.smtp.Quit();
  EXPECT_FALSE(c.smtp.Connected());
  // Waits for the script to return, after which reading mta from this thread is no longer a race.
  server.join();
  // EHLO, then five commands for the two SendTo recipients, four each for CC and BCC, and QUIT: 1
  // + 5 + 4 + 4 + 1 = 15. The sender keeps its case, while recipients are sent in lower case (DORA
  // becomes dora).
  ASSERT_EQ(mta.commands.size(), 15u);
  EXPECT_EQ(mta.commands[0].rfind("EHLO ", 0), 0u);
  std::vector<std::string> rest(mta.commands.begin() + 1, mta.commands.end());
  EXPECT_EQ(rest,
            (std::vector<std::string>{
                "MAIL FROM:<Ann@Example.org>", "RCPT TO:<bob@example.org>", "RCPT TO:<carl@example.org>",
                "DATA", "RSET", "MAIL FROM:<Ann@Example.org>", "RCPT TO:<dora@example.org>", "DATA", "RSET",
                "MAIL FROM:<Ann@Example.org>", "RCPT TO:<eve@example.org>", "DATA", "RSET", "QUIT"}));
  ASSERT_EQ(mta.data.size(), 3u);
  EXPECT_EQ(mta.data[0], mta.data[1]);
  EXPECT_EQ(mta.data[0], mta.data[2]);
  const auto& d = mta.data[0];
  // The BCC address may not show in any copy, not even in the one delivered to that recipient.
  for (const auto& line : d) EXPECT_EQ(line.find("eve@"), std::string::npos) << line;
  // Dot-stuffed body, then the empty line the client always adds.
  ASSERT_GE(d.size(), 4u);
  // Each line that starts with a dot gains one: "." arrives as ".." and "..x" as "...x". Without
  // that the second body line would end the DATA block early.
  EXPECT_EQ(std::vector<std::string>(d.end() - 4, d.end()),
            (std::vector<std::string>{"Hello", "..", "...x", ""}));
  EXPECT_EQ(progress.back(), 100);
}

TEST(SmtpSession, MultiLineRepliesAreReadToTheLastLine) {
  FakeMta mta;
  // "250-" marks a line with more to follow and "250 " the last one. The first line is the
  // greeting and yields no capability; the rest are stored in upper case, and the old "AUTH=PLAIN"
  // spelling becomes "AUTH PLAIN".
  mta.ehloReply = "250-first\r\n250-AUTH=PLAIN\r\n250-STARTTLS\r\n250 last\r\n";
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  c.smtp.Connect();
  ASSERT_TRUE(c.smtp.Connected());
  EXPECT_EQ(c.smtp.ReplyCode, "250");
  EXPECT_EQ(c.smtp.ReplyText, "last");
  EXPECT_EQ(c.smtp.capabilities(), (std::vector<std::string>{"AUTH PLAIN", "STARTTLS", "LAST"}));
}

struct HeloCase {
  const char* name;
  bool auth;
  bool expectConnected;
  // Holds the first four characters of each command after EHLO; empty when the client must send
  // nothing more.
  std::vector<std::string> commandsAfterEhlo;
};

class SmtpHelo : public ::testing::TestWithParam<HeloCase> {};

TEST_P(SmtpHelo, FallsBackToHeloOnlyWithoutAuthentication) {
  const HeloCase& tc = GetParam();
  FakeMta mta;
  // Refuses EHLO alone; a HELO falls through to the default 250. AUTH is an EHLO extension, so a
  // client asked to authenticate has to fail with the 502 instead of going on through HELO.
  mta.override = [](const std::string& cmd) {
    return cmd.rfind("EHLO", 0) == 0 ? std::string("502 5.5.1 command not implemented\r\n") : std::string();
  };
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  c.smtp.UseAuth = tc.auth;
  c.smtp.Connect();
  EXPECT_EQ(c.smtp.Connected(), tc.expectConnected);
  if (!tc.expectConnected) {
    EXPECT_EQ(c.errorCode, 502);
    EXPECT_EQ(c.errorText, "5.5.1 command not implemented");
  }
  // Called in both cases: after the failed connect it must send nothing, which the empty command
  // list of that case checks.
  c.smtp.Quit();
  server.join();
  std::vector<std::string> after;
  // Starts at 1 to skip the EHLO, and cuts to four characters so that the host name after HELO
  // does not enter the comparison.
  for (size_t i = 1; i < mta.commands.size(); ++i) after.push_back(mta.commands[i].substr(0, 4));
  EXPECT_EQ(after, tc.commandsAfterEhlo);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmtpHelo,
                         ::testing::Values(HeloCase{"Plain", false, true, {"HELO", "QUIT"}},
                                           HeloCase{"AuthAskedFor", true, false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// offer is the EHLO keyword line, wire what the server must receive, and shown what
// OnSendTextToSocket must report for the same commands.
struct AuthCase {
  const char* name;
  std::string offer;
  std::vector<std::string> wire;
  std::vector<std::string> shown;
};

class SmtpAuth : public ::testing::TestWithParam<AuthCase> {};

TEST_P(SmtpAuth, SendsCredentialsAndHidesThemInTheTranscript) {
  const AuthCase& tc = GetParam();
  FakeMta mta;
  mta.ehloReply = "250-mx\r\n250 " + tc.offer + "\r\n";
  // AUTH PLAIN carries the credentials on its own line and succeeds at once. AUTH LOGIN takes two
  // more rounds: a 334 asks for the user, another 334 for the password, and 235 ends it. An answer
  // that matches none of these gets the default 250, which is not the reply the exchange expects.
  mta.override = [](const std::string& cmd) -> std::string {
    if (cmd.rfind("AUTH PLAIN ", 0) == 0) return "235 2.7.0 ok\r\n";
    if (cmd == "AUTH LOGIN") return "334 VXNlcm5hbWU6\r\n";
    if (cmd == "am9l") return "334 UGFzc3dvcmQ6\r\n";
    if (cmd == "c2VjcmV0") return "235 2.7.0 ok\r\n";
    return {};
  };
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  c.smtp.UseAuth = true;
  c.smtp.UserId = "joe";
  c.smtp.Password = "secret";
  c.smtp.Connect();
  EXPECT_TRUE(c.smtp.Connected()) << c.errorText;
  c.smtp.Quit();
  server.join();
  // Drops the EHLO at the front and the QUIT at the back, leaving the authentication alone; the
  // same cut is made on the reported text below.
  std::vector<std::string> wire(mta.commands.begin() + 1, mta.commands.end() - 1);
  EXPECT_EQ(wire, tc.wire);
  std::vector<std::string> shown(c.sent.begin() + 1, c.sent.end() - 1);
  EXPECT_EQ(shown, tc.shown);
}

// With both mechanisms offered PLAIN is chosen, although LOGIN is listed first. The shown texts
// end in CR LF because the callback gets the full line, while readLine strips it from the wire
// texts.
INSTANTIATE_TEST_SUITE_P(Cases, SmtpAuth,
                         ::testing::Values(AuthCase{"Plain",
                                                    "AUTH LOGIN PLAIN",
                                                    {"AUTH PLAIN AGpvZQBzZWNyZXQ="},
                                                    {"AUTH PLAIN <PASSWORD>\r\n"}},
                                           AuthCase{"Login",
                                                    "AUTH LOGIN",
                                                    {"AUTH LOGIN", "am9l", "c2VjcmV0"},
                                                    {"AUTH LOGIN\r\n", "<USERID>\r\n", "<PASSWORD>\r\n"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpSession, RefusedRecipientEndsTheMessageBeforeData) {
  FakeMta mta;
  // Refuses the second recipient of the first group, after bob has already been accepted, so the
  // test shows that one refusal stops the group and not just that recipient.
  mta.override = [](const std::string& cmd) {
    return cmd == "RCPT TO:<carl@example.org>" ? std::string("550 5.1.1 <carl@example.org> unknown\r\n")
                                               : std::string();
  };
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  c.smtp.Connect();
  TWybMsg m;
  fill(m);
  c.smtp.SendMessage(m);
  EXPECT_TRUE(c.smtp.ReplyError);
  EXPECT_FALSE(c.smtp.Connected());
  EXPECT_EQ(c.errorCode, 550);
  EXPECT_EQ(c.errorText, "5.1.1 <carl@example.org> unknown");
  server.join();
  // The refused RCPT is the last thing the server reads: the client closes without DATA, RSET or
  // QUIT, so bob gets no copy either.
  EXPECT_EQ(mta.commands.back(), "RCPT TO:<carl@example.org>");
  EXPECT_TRUE(mta.data.empty());
}

TEST(SmtpSession, StartTlsNotOfferedIsAnError) {
  FakeMta mta;
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  // The default EHLO reply lists no STARTTLS, so the client must give up instead of carrying on
  // unencrypted.
  c.smtp.Security = TSecurity::StartTls;
  c.smtp.Connect();
  EXPECT_FALSE(c.smtp.Connected());
  EXPECT_EQ(c.errorCode, 12157);
  EXPECT_EQ(c.errorText, "The server does not offer STARTTLS");
  server.join();
  EXPECT_EQ(mta.commands.size(), 1u);  // EHLO only: nothing else in plain text
}

// script plays the server's part, timeout is in seconds, and code is the SMTP reply code, or 0
// when the failure is not a reply.
struct SmtpFault {
  const char* name;
  std::function<void(ScriptPeer&)> script;
  int timeout;
  int code;
  std::string text;
};

class SmtpFaults : public ::testing::TestWithParam<SmtpFault> {};

TEST_P(SmtpFaults, EndInTheErrorPathNotAHang) {
  const SmtpFault& tc = GetParam();
  ScriptServer server([&](ScriptPeer& p) { tc.script(p); });
  SmtpClient c(server, tc.timeout);
  c.smtp.Connect();
  EXPECT_FALSE(c.smtp.Connected());
  EXPECT_TRUE(c.smtp.ReplyError);
  // Exactly one error event: the failure must not be reported again while the connection is being
  // torn down.
  EXPECT_EQ(c.errors, 1);
  EXPECT_EQ(c.errorCode, tc.code);
  EXPECT_EQ(c.errorText, tc.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpFaults,
    ::testing::Values(SmtpFault{"ClosesInsteadOfReplying",
                                [](ScriptPeer& p) {
                                  p.send("220 hi\r\n");
                                  // Takes in the EHLO before closing. Closing with unread input
                                  // can reset the connection, and the client would then see a
                                  // different error from an orderly close.
                                  p.readLine();
                                },
                                5, 0, "The server closed the connection"},
                      SmtpFault{"Stalls",
                                [](ScriptPeer& p) {
                                  // The hyphen promises another line, so the client keeps waiting;
                                  // the 1500 ms pause outlasts its 1 second time-out, yet is short
                                  // enough for the server thread to finish soon after.
                                  p.send("220-hi\r\n");
                                  p.pause(1500);
                                },
                                1, 0, "No answer from the server within the time-out of 1 seconds"},
                      SmtpFault{"RefusedGreeting", [](ScriptPeer& p) { p.send("554 5.3.2 go away\r\n"); }, 5,
                                554, "5.3.2 go away"},
                      SmtpFault{"EndlessLine",
                                [](ScriptPeer& p) {
                                  // One block is 1048576 bytes without a line end, exactly the
                                  // limit, so the second block passes it. Once the client has
                                  // closed, the remaining sends fail and return at once, which
                                  // lets the loop finish.
                                  std::string block(1 << 20, 'x');
                                  for (int i = 0; i < 50; ++i) p.send(block);
                                },
                                5, 0, "The server sent a line longer than 1048576 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpSession, PreconditionsFailWithTheirTexts) {
  FakeMta mta;
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  TWybSMTP smtp;
  TWybMsg m;
  // Captures by reference, so each call sees the current state of smtp and m. These failures come
  // as exceptions from SendMessage, not as an SMTP reply.
  auto text = [&]() -> std::string {
    try {
      smtp.SendMessage(m);
    } catch (const EWybTransportError& e) {
      return e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(text(), "Not connected.");
  smtp.Host = "127.0.0.1";
  smtp.Port = server.portText();
  smtp.Connect();
  ASSERT_TRUE(smtp.Connected());
  // The message is still blank, so this also fixes the order of the checks: From before SendTo.
  EXPECT_EQ(text(), "\"From\" field not specified.");
  m.From = "a@b.c";
  // Getting this text and not "Not connected." shows that the failed check above left the
  // connection open.
  EXPECT_EQ(text(), "\"SendTo\" field not specified.");
  smtp.Quit();
}

struct RecipientCase {
  const char* name;
  std::string to, cc, bcc;
  std::vector<std::string> served;  // by an earlier attempt
  std::vector<std::string> commands;
};

class SmtpRecipients : public ::testing::TestWithParam<RecipientCase> {};

// A recipient gets one copy however often (and in whatever case) it is
// named; the transactions of the groups stay.
TEST_P(SmtpRecipients, EachRecipientIsServedOnce) {
  const RecipientCase& tc = GetParam();
  FakeMta mta;
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  std::vector<std::vector<std::string>> accepted;
  std::vector<std::string> ids;
  // Returning true lets the message go on to its next group;
  // AcceptanceThatCannotBeRecordedEndsTheMessage covers false.
  c.smtp.OnAccepted = [&](TWybSMTP&, const std::vector<std::string>& group, const std::string& id) {
    accepted.push_back(group);
    ids.push_back(id);
    return true;
  };
  c.smtp.Connect();
  TWybMsg m;
  m.From = "ann@example.org";
  m.SendTo = tc.to;
  m.CC = tc.cc;
  m.BCC = tc.bcc;
  m.Text = {"x"};
  c.smtp.SendMessage(m, tc.served);
  EXPECT_FALSE(c.smtp.ReplyError) << c.errorText;
  c.smtp.Quit();
  server.join();
  std::vector<std::string> rest(mta.commands.begin() + 1, mta.commands.end());
  EXPECT_EQ(rest, tc.commands);
  std::vector<std::string> flat;
  for (const auto& g : accepted) flat.insert(flat.end(), g.begin(), g.end());
  // served() must list the same addresses, in the same order, as the groups reported through
  // OnAccepted.
  EXPECT_EQ(c.smtp.served(), flat);
  for (const auto& id : ids) EXPECT_EQ(id, m.MessageId);
  // One report per DATA block: a group left with no recipients causes neither a transaction nor a
  // call.
  EXPECT_EQ(accepted.size(), mta.data.size());
}

// In ToAndCc, Bob is dropped from CC and Carl from BCC because SendTo already has them; CC shrinks
// to dora, and BCC, now empty, starts no transaction. In ServedBefore the same happens to the
// SendTo and BCC groups.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpRecipients,
    ::testing::Values(
        RecipientCase{
            "ToAndCc",
            "Bob <bob@example.org>, carl@example.org",
            "BOB@Example.org, dora@example.org",
            "Carl@example.org",
            {},
            {"MAIL FROM:<ann@example.org>", "RCPT TO:<bob@example.org>", "RCPT TO:<carl@example.org>", "DATA",
             "RSET", "MAIL FROM:<ann@example.org>", "RCPT TO:<dora@example.org>", "DATA", "RSET", "QUIT"}},
        RecipientCase{"TwiceInOneGroup",
                      "bob@example.org, Bob <BOB@example.org>",
                      "",
                      "",
                      {},
                      {"MAIL FROM:<ann@example.org>", "RCPT TO:<bob@example.org>", "DATA", "RSET", "QUIT"}},
        RecipientCase{"ServedBefore",
                      "bob@example.org",
                      "dora@example.org",
                      "eve@example.org",
                      {"BOB@example.org", "eve@example.org"},
                      {"MAIL FROM:<ann@example.org>", "RCPT TO:<dora@example.org>", "DATA", "RSET", "QUIT"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpSession, AcceptanceThatCannotBeRecordedEndsTheMessage) {
  FakeMta mta;
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  c.smtp.OnAccepted = [](TWybSMTP&, const std::vector<std::string>&, const std::string&) { return false; };
  c.smtp.Connect();
  TWybMsg m;
  fill(m);
  c.smtp.SendMessage(m);
  EXPECT_TRUE(c.smtp.AcceptanceNotRecorded);
  // The server had already taken the first group when the callback returned false, so its
  // recipients still count as served; leaving them out could get them a second copy on a retry.
  EXPECT_EQ(c.smtp.served(), (std::vector<std::string>{"bob@example.org", "carl@example.org"}));
  c.smtp.Quit();
  server.join();
  // The CC and BCC groups were not attempted.
  EXPECT_EQ(mta.data.size(), 1u);
  // Unlike a refused recipient, this stop leaves the session usable, so QUIT is still sent.
  EXPECT_EQ(mta.commands.back(), "QUIT");
}

struct WireCase {
  const char* name;
  std::string ehlo;  // the keywords after the greeting line
  std::string to;
  std::vector<std::string> text;
  std::string mailFrom;  // "" when no transaction may start
  // The expected Content-Transfer-Encoding value, compared with its exact case.
  std::string transfer;
  std::vector<std::string> body;  // the text lines as they arrive
  std::string error;
};

class SmtpWireForm : public ::testing::TestWithParam<WireCase> {};

// What goes on the wire follows what the EHLO offers: 8-bit text only with
// 8BITMIME, UTF-8 headers only with SMTPUTF8 and only when an address needs
// it; display names are encoded words either way.
TEST_P(SmtpWireForm, BodyAndHeadersFitTheServer) {
  const WireCase& tc = GetParam();
  FakeMta mta;
  // The keywords go in the middle of the reply, so each must be a complete "250-" line; the SIZE
  // line closes the reply even when ehlo is empty.
  mta.ehloReply = "250-mx.test hello\r\n" + tc.ehlo + "250 SIZE 100000\r\n";
  ScriptServer server([&](ScriptPeer& p) { mta.serve(p); });
  SmtpClient c(server);
  c.smtp.Connect();
  ASSERT_TRUE(c.smtp.Connected());
  TWybMsg m;
  m.From = "Zoë Brown <zoe@example.org>";
  m.SendTo = tc.to;
  m.Subject = "Grüße";
  m.Text = tc.text;
  c.smtp.SendMessage(m);
  EXPECT_EQ(c.errorText, tc.error);
  c.smtp.Quit();
  server.join();
  // The address problem has to be found before MAIL FROM, so that the server sees no started
  // transaction.
  if (tc.mailFrom.empty()) {
    for (const auto& cmd : mta.commands) EXPECT_NE(cmd.rfind("MAIL", 0), 0u) << cmd;
    EXPECT_TRUE(mta.data.empty());
    return;
  }
  ASSERT_GE(mta.commands.size(), 2u);
  EXPECT_EQ(mta.commands[1], tc.mailFrom);
  ASSERT_EQ(mta.data.size(), 1u);
  const auto& d = mta.data[0];
  // The first empty line separates the headers from the body; the header searches below stop
  // there, so matching body text cannot satisfy them.
  const auto blank = std::find(d.begin(), d.end(), std::string());
  ASSERT_NE(blank, d.end());
  const bool utf8 = tc.mailFrom.find("SMTPUTF8") != std::string::npos;
  for (auto it = d.begin(); it != blank; ++it) {
    // Counts bytes, not characters, so a UTF-8 letter such as "ü" counts as two.
    EXPECT_LE(it->size(), 78u) << *it;
    if (!utf8) {
      EXPECT_FALSE(parlivo::mime::hasNonAscii(*it)) << *it;
    }
  }
  const std::string from =
      utf8 ? "From: Zoë Brown <zoe@example.org>" : "From: =?UTF-8?B?Wm/DqyBCcm93bg==?= <zoe@example.org>";
  const std::string subject = utf8 ? "Subject: Grüße" : "Subject: =?UTF-8?B?R3LDvMOfZQ==?=";
  EXPECT_NE(std::find(d.begin(), blank, from), blank) << from;
  EXPECT_NE(std::find(d.begin(), blank, subject), blank) << subject;
  EXPECT_NE(std::find(d.begin(), blank, "Content-Transfer-Encoding: " + tc.transfer), blank);
  // Skips the separator in front and the empty line the client adds at the end; what remains is
  // still dot-stuffed.
  EXPECT_EQ(std::vector<std::string>(blank + 1, d.end() - 1), tc.body);
}

// In SevenBitServer "ü" becomes =C3=BC and "ß" =C3=9F, and the 80 letters split into 75 plus a
// soft break "=" and the last 5, keeping to the 76-character limit of quoted-printable. With
// SMTPUTF8 the plain text "hi" still goes out as 8Bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpWireForm,
    ::testing::Values(WireCase{"EightBitMime",
                               "250-8BITMIME\r\n",
                               "bob@example.org",
                               {"Grüße", ".x"},
                               "MAIL FROM:<zoe@example.org> BODY=8BITMIME",
                               "8Bit",
                               {"Grüße", "..x"},
                               ""},
                      WireCase{"SevenBitServer",
                               "",
                               "bob@example.org",
                               {"Grüße", ".x", std::string(80, 'a')},
                               "MAIL FROM:<zoe@example.org>",
                               "quoted-printable",
                               {"Gr=C3=BC=C3=9Fe", "..x", std::string(75, 'a') + "=", "aaaaa"},
                               ""},
                      WireCase{"AsciiToSevenBitServer",
                               "",
                               "bob@example.org",
                               {"plain"},
                               "MAIL FROM:<zoe@example.org>",
                               "7bit",
                               {"plain"},
                               ""},
                      WireCase{"LineTooLongForSmtp",
                               "250-8BITMIME\r\n",
                               "bob@example.org",
                               {std::string(1200, 'b')},
                               "MAIL FROM:<zoe@example.org>",
                               "quoted-printable",
                               [] {
                                 // 1200 characters make 16 lines of 75: 15 end in the soft break
                                 // "=" and the last has none. The server offers 8BITMIME, but that
                                 // does not lift SMTP's line length limit, so the text is encoded
                                 // and MAIL FROM carries no BODY parameter.
                                 std::vector<std::string> v(15, std::string(75, 'b') + "=");
                                 v.push_back(std::string(75, 'b'));
                                 return v;
                               }(),
                               ""},
                      WireCase{"Utf8AddressWithSmtpUtf8",
                               "250-8BITMIME\r\n250-SMTPUTF8\r\n",
                               "jörg@example.de",
                               {"hi"},
                               "MAIL FROM:<zoe@example.org> BODY=8BITMIME SMTPUTF8",
                               "8Bit",
                               {"hi"},
                               ""},
                      WireCase{
                          "Utf8AddressWithoutSmtpUtf8",
                          "250-8BITMIME\r\n",
                          "jörg@example.de",
                          {"hi"},
                          "",
                          "",
                          {},
                          "The server does not accept addresses that are not ASCII (it offers no SMTPUTF8)"}),
    [](const auto& info) { return std::string(info.param.name); });
