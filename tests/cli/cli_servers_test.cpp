// The headless start of a new user against the real servers: a fresh
// profile, init, an account (password on standard input), fetching,
// reading, searching, composing and sending, all with parlivo-cli alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/settings/ini_file.h"
#include "tests/cli/cli_run.h"
#include "tests/integration/servers_env.h"

namespace parlivo::testing {

MailServers* MailServers::instance = nullptr;

namespace {

namespace fs = std::filesystem;

// Started by the test itself, so that servers which cannot start fail it.
MailServers& env() { return *MailServers::instance; }

class CliServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MailServers::instance = &m_servers;
    m_servers.SetUp();
    ASSERT_TRUE(m_servers.ok) << "the test servers could not start";
  }
  void TearDown() override {
    m_servers.TearDown();
    MailServers::instance = nullptr;
  }

 private:
  MailServers m_servers;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void putOnServer(const std::string& message) {
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) fs::remove(e.path());
  const std::string name = env().maildir() + "new/1100000000.M0P1.cli,S=" + std::to_string(message.size());
  std::ofstream(name, std::ios::binary) << message;
  if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
}

size_t serverMessageCount() {
  size_t n = 0;
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) n += e.is_regular_file();
  return n;
}

TEST_F(CliServersTest, HeadlessStartFetchesAndSendsMail) {
  CliProfile p;
  CliResult r = p.run({"init"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  {
    // The servers' certificates come from the test CA, not the system store.
    settings::TIniFile opts(p.home() + "PV35_Options.ini");
    opts.writeString("Options", "Advanced_CAFile", env().caFile());
    ASSERT_TRUE(opts.updateFile());
  }
  r = p.run(
      {"account", "add", "Work", "--address", "joe@example.org", "--user", MailServers::kUser, "--pop3",
       "localhost:" + std::to_string(env().pop3), "--smtp", "localhost:" + std::to_string(env().smtpTls),
       "--security", "starttls", "--smtp-auth", "--full-name", "Joe Example"},
      "a typo\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;

  putOnServer(
      "From: Ann Example <ann@example.org>\r\nTo: joe@example.org\r\nSubject: Minutes of Tuesday\r\n"
      "Date: Tue, 22 Dec 2026 10:00:00 +0000\r\nMessage-ID: <minutes@example.org>\r\n\r\n"
      "Budget approved.\r\nSee you Friday.\r\n");
  // A wrong password fails the check and leaves the mail; a new one stored fixes it.
  r = p.run({"check-mail"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(serverMessageCount(), 1u);
  r = p.run({"account", "password", "Work"}, std::string(MailServers::kPassword) + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = p.run({"check-mail"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "1 new message(s)")) << r.err;
  EXPECT_FALSE(contains(r.err, "\r")) << "a progress line without a terminal";
  EXPECT_EQ(serverMessageCount(), 0u);

  r = p.run({"list", "Inbox", "--json"});
  ASSERT_EQ(linesOf(r.out).size(), 1u) << r.out << r.err;
  EXPECT_EQ(jsonField(r.out, "subject"), "Minutes of Tuesday");
  EXPECT_EQ(jsonField(r.out, "read"), "false");
  const std::string key = jsonField(r.out, "key");
  r = p.run({"show", "Inbox", key});
  EXPECT_TRUE(contains(r.out, "From: Ann Example <ann@example.org>\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nBudget approved.\nSee you Friday.\n")) << r.out;
  r = p.run({"search", "budget", "--in", "body"});
  EXPECT_EQ(r.out,
            "Inbox\t" + key + "\t2026-12-22 10:00\tAnn Example <ann@example.org>\tMinutes of Tuesday\n")
      << r.err;

  fs::create_directories(env().mailOut());
  for (const auto& e : fs::directory_iterator(env().mailOut())) fs::remove(e.path());
  r = p.run({"compose", "--to", "ann@example.org", "--subject", "Re: Minutes of Tuesday"},
            "Thanks, see you Friday.\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = p.run({"send-unsent"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "1 of 1 message(s) sent")) << r.err;
  EXPECT_FALSE(contains(r.err, "\r")) << "a progress line without a terminal";

  // The server has it, from the account's address to the recipient...
  std::string envelope, message;
  for (const auto& e : fs::directory_iterator(env().mailOut())) {
    if (e.path().extension() == ".env") envelope += readFile(e.path().string());
    if (e.path().extension() == ".eml") message += readFile(e.path().string());
  }
  EXPECT_TRUE(contains(envelope, "from joe@example.org\n")) << envelope;
  EXPECT_TRUE(contains(envelope, "rcpt ann@example.org\n")) << envelope;
  EXPECT_TRUE(contains(message, "Subject: Re: Minutes of Tuesday\r\n")) << message;
  EXPECT_TRUE(contains(message, "Thanks, see you Friday.\r\n")) << message;
  // ...and the sent copy is in Sent Items, no longer in Unsent.
  r = p.run({"list", "Sent Items", "--json"});
  ASSERT_EQ(linesOf(r.out).size(), 1u) << r.out;
  EXPECT_EQ(jsonField(r.out, "subject"), "Re: Minutes of Tuesday");
  EXPECT_EQ(p.run({"list", "Unsent"}).out, "");
}

}  // namespace
}  // namespace parlivo::testing
