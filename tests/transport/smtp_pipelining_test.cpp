// TWybSMTP against a server that offers PIPELINING (RFC 2920): MAIL FROM,
// the RCPT TOs and DATA go out as one group and every reply is checked in
// order; a refusal anywhere in the group ends the message with nothing
// delivered. Without PIPELINING the client never sends ahead of a reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/mime/wyb_msg.h"
#include "core/transport/wyb_smtp.h"
#include "tests/support/scripted_smtp.h"

using parlivo::mime::TWybMsg;
using parlivo::testing::ScriptedSmtp;
using parlivo::transport::TWybSMTP;

namespace {

using Lines = std::vector<std::string>;

struct PipeCase {
  const char* name;
  bool offered;
  std::function<std::string(const std::string&)> reply;
  Lines transcript;  // from the first MAIL FROM on
  size_t delivered;
  std::string replyCode;  // "" when the message went out
  std::string replyText;
};

const Lines kAcceptedGroups = {
    "C: MAIL FROM:<ann@example.org>",
    "C: RCPT TO:<bob@example.org>",
    "C: RCPT TO:<carl@example.org>",
    "C: DATA",
    "S: 250 ok",
    "S: 250 ok",
    "S: 250 ok",
    "S: 354 go ahead",
    "C: <data>.",
    "S: 250 queued",
    "C: RSET",
    "S: 250 ok",
    "C: MAIL FROM:<ann@example.org>",
    "C: RCPT TO:<dora@example.org>",
    "C: DATA",
    "S: 250 ok",
    "S: 250 ok",
    "S: 354 go ahead",
    "C: <data>.",
    "S: 250 queued",
    "C: RSET",
    "S: 250 ok",
    "C: QUIT",
    "S: 221 bye",
    "closed",
};

std::function<std::string(const std::string&)> refuse(const std::string& command, const std::string& reply) {
  return [=](const std::string& c) { return c == command ? reply : std::string(); };
}

class SmtpPipelining : public ::testing::TestWithParam<PipeCase> {};

TEST_P(SmtpPipelining, GroupsAreSentWholeAndEveryReplyIsChecked) {
  const PipeCase& tc = GetParam();
  ScriptedSmtp server(tc.offered, tc.reply);
  TWybSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = std::to_string(server.port());
  // A client that waits for each reply of a group would wait this long.
  smtp.Options.timeoutSeconds = 3;
  int errors = 0;
  smtp.OnError = [&](TWybSMTP&, int, const std::string&) { ++errors; };
  smtp.Connect();
  ASSERT_TRUE(smtp.Connected()) << smtp.ReplyText;
  TWybMsg m;
  m.From = "Ann <ann@example.org>";
  m.SendTo = "bob@example.org, carl@example.org";
  m.CC = "dora@example.org";
  m.Subject = "Plans";
  m.Text = {"Hello", ".dot"};
  smtp.SendMessage(m);
  smtp.Quit();
  server.join();

  const Lines& all = server.transcript();
  auto first = std::find(all.begin(), all.end(), "C: MAIL FROM:<ann@example.org>");
  ASSERT_NE(first, all.end());
  EXPECT_EQ(Lines(first, all.end()), tc.transcript);
  EXPECT_EQ(server.delivered().size(), tc.delivered);
  EXPECT_EQ(smtp.ReplyError, !tc.replyCode.empty());
  EXPECT_EQ(errors, tc.replyCode.empty() ? 0 : 1);
  if (!tc.replyCode.empty()) {
    EXPECT_EQ(smtp.ReplyCode, tc.replyCode);
    EXPECT_EQ(smtp.ReplyText, tc.replyText);
    EXPECT_TRUE(smtp.served().empty());
  } else {
    EXPECT_EQ(smtp.served(), (Lines{"bob@example.org", "carl@example.org", "dora@example.org"}));
    // The text is the same whether or not the commands were grouped.
    ASSERT_EQ(server.delivered().size(), 2u);
    EXPECT_EQ(server.delivered()[0], server.delivered()[1]);
    const Lines& d = server.delivered()[0];
    ASSERT_GE(d.size(), 3u);
    EXPECT_EQ(Lines(d.end() - 3, d.end()), (Lines{"Hello", "..dot", ""}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpPipelining,
    ::testing::Values(
        PipeCase{"Offered", true, {}, kAcceptedGroups, 2, "", ""},
        // Refused in the middle of the group: the server still accepts
        // DATA for the others, but the client sends no data and closes, so
        // nothing is delivered; the CC group is not attempted.
        PipeCase{"RefusedRecipientInTheGroup",
                 true,
                 refuse("RCPT TO:<bob@example.org>", "550 5.1.1 no such user\r\n"),
                 {"C: MAIL FROM:<ann@example.org>", "C: RCPT TO:<bob@example.org>",
                  "C: RCPT TO:<carl@example.org>", "C: DATA", "S: 250 ok", "S: 550 5.1.1 no such user",
                  "S: 250 ok", "S: 354 go ahead", "closed"},
                 0,
                 "550",
                 "5.1.1 no such user"},
        PipeCase{"EveryRecipientRefused",
                 true,
                 [](const std::string& c) -> std::string {
                   if (c.rfind("RCPT", 0) == 0) return "550 5.1.1 no such user\r\n";
                   if (c == "DATA") return "554 5.5.1 no valid recipients\r\n";
                   return "";
                 },
                 {"C: MAIL FROM:<ann@example.org>", "C: RCPT TO:<bob@example.org>",
                  "C: RCPT TO:<carl@example.org>", "C: DATA", "S: 250 ok", "S: 550 5.1.1 no such user",
                  "S: 550 5.1.1 no such user", "S: 554 5.5.1 no valid recipients", "closed"},
                 0,
                 "550",
                 "5.1.1 no such user"},
        PipeCase{"RefusedSender",
                 true,
                 [](const std::string& c) -> std::string {
                   if (c.rfind("MAIL", 0) == 0) return "553 5.1.8 sender refused\r\n";
                   if (c.rfind("RCPT", 0) == 0 || c == "DATA") return "503 5.5.1 MAIL first\r\n";
                   return "";
                 },
                 {"C: MAIL FROM:<ann@example.org>", "C: RCPT TO:<bob@example.org>",
                  "C: RCPT TO:<carl@example.org>", "C: DATA", "S: 553 5.1.8 sender refused",
                  "S: 503 5.5.1 MAIL first", "S: 503 5.5.1 MAIL first", "S: 503 5.5.1 MAIL first", "closed"},
                 0,
                 "553",
                 "5.1.8 sender refused"},
        PipeCase{"DataRefused",
                 true,
                 refuse("DATA", "452 4.3.1 out of room\r\n"),
                 {"C: MAIL FROM:<ann@example.org>", "C: RCPT TO:<bob@example.org>",
                  "C: RCPT TO:<carl@example.org>", "C: DATA", "S: 250 ok", "S: 250 ok", "S: 250 ok",
                  "S: 452 4.3.1 out of room", "closed"},
                 0,
                 "452",
                 "4.3.1 out of room"},
        // Not offered: one command, one reply, nothing sent ahead.
        PipeCase{"NotOffered",
                 false,
                 {},
                 {"C: MAIL FROM:<ann@example.org>",
                  "S: 250 ok",
                  "C: RCPT TO:<bob@example.org>",
                  "S: 250 ok",
                  "C: RCPT TO:<carl@example.org>",
                  "S: 250 ok",
                  "C: DATA",
                  "S: 354 go ahead",
                  "C: <data>.",
                  "S: 250 queued",
                  "C: RSET",
                  "S: 250 ok",
                  "C: MAIL FROM:<ann@example.org>",
                  "S: 250 ok",
                  "C: RCPT TO:<dora@example.org>",
                  "S: 250 ok",
                  "C: DATA",
                  "S: 354 go ahead",
                  "C: <data>.",
                  "S: 250 queued",
                  "C: RSET",
                  "S: 250 ok",
                  "C: QUIT",
                  "S: 221 bye",
                  "closed"},
                 2,
                 "",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The gate before a transaction's final ".": the data goes out, then the
// gate is waited for; refused, the server never sees the "." and keeps
// nothing, and the message ends without an error event (the caller
// reports why).
TEST(SmtpEndOfDataGate, WaitsBeforeTheFinalDotAndARefusalDeliversNothing) {
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "gate opens" : "gate refuses");
    ScriptedSmtp server(false);
    TWybSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = std::to_string(server.port());
    smtp.Options.timeoutSeconds = 3;
    int errors = 0, waits = 0;
    smtp.OnError = [&](TWybSMTP&, int, const std::string&) { ++errors; };
    smtp.BeforeEndOfData.pending = [] { return true; };
    smtp.BeforeEndOfData.wait = [&] {
      ++waits;
      return open;
    };
    smtp.Connect();
    ASSERT_TRUE(smtp.Connected()) << smtp.ReplyText;
    TWybMsg m;
    m.From = "ann@example.org";
    m.SendTo = "bob@example.org";
    m.CC = "carl@example.org";
    m.Text = {"Hello"};
    smtp.SendMessage(m);
    smtp.Quit();
    server.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(smtp.ReplyError, !open);
    EXPECT_EQ(waits, open ? 2 : 1);
    EXPECT_EQ(server.delivered().size(), open ? 2u : 0u);
    if (!open) {
      const Lines& t = server.transcript();
      ASSERT_GE(t.size(), 3u);
      EXPECT_EQ(Lines(t.end() - 3, t.end()), (Lines{"C: DATA", "S: 354 go ahead", "closed"}));
      EXPECT_TRUE(smtp.served().empty());
    }
  }
}

}  // namespace
