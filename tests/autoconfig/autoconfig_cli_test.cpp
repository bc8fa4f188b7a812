// parlivo-cli add-account as a user runs it, against the loopback document
// server and dnsmasq.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/settings/ini_file.h"
#include "tests/cli/cli_run.h"
#include "tests/support/autoconfig_servers.h"

using parlivo::settings::TIniFile;
using parlivo::testing::CliProfile;
using parlivo::testing::CliResult;

namespace {

// Runs the add-account command and judges it by its exit code, its output and the accounts file it
// leaves behind. One set of loopback servers is started for the whole suite, and the program
// learns of it through two environment variables, which therefore have to be set before the first
// run. Each test has its own CliProfile, which SetUp initialises and points at the test CA. Tests
// then read single settings back with key(), which opens the accounts file afresh on each call and
// so sees the result of the latest run.
class AddAccountCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers = std::make_unique<parlivo::testing::AutoconfigServers>();
    // A failed start leaves servers null and the reason in startError. SetUp checks the pointer,
    // so each test then fails with that reason before its body runs.
    if (!servers->start(&startError)) {
      servers.reset();
      return;
    }
    // The test-only settings reach the program through its environment.
    ::setenv("PARLIVO_TEST_HOST_MAP", servers->hostMapText().c_str(), 1);
    ::setenv("PARLIVO_TEST_DNS", servers->resolverText().c_str(), 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("PARLIVO_TEST_HOST_MAP");
    ::unsetenv("PARLIVO_TEST_DNS");
    servers.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(servers) << startError;
    // The profile is initialised before the options file is opened and changed below.
    ASSERT_EQ(p.run({"init"}).exitCode, 0);
    // The test CA, as a user adds a CA of their own: verification stays on.
    TIniFile opts(p.home() + "PV35_Options.ini");
    opts.writeString("Options", "Advanced_CAFile", servers->caFile());
    // The program reads its options from disk, so the change has to be written out before the next
    // run.
    ASSERT_TRUE(opts.updateFile());
  }
  std::string accounts() const { return parlivo::testing::readFile(p.home() + "PV35_Accounts.ini"); }
  std::string key(const std::string& account, const std::string& k) const {
    return TIniFile(p.home() + "PV35_Accounts.ini").readString(account, k, "<none>");
  }
  static inline std::unique_ptr<parlivo::testing::AutoconfigServers> servers;
  static inline std::string startError;
  CliProfile p;
};

TEST_F(AddAccountCli, ProtectedDocumentIsTakenWithYes) {
  CliResult r = p.run({"add-account", "ann@doc.test", "--yes", "--full-name", "Ann"}, "pop pass\n");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("configuration document (HTTPS): https://autoconfig.doc.test/"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("protected source"), std::string::npos) << r.out;
  EXPECT_EQ(key("ann@doc.test", "POP3Server"), "pop.doc.test");
  EXPECT_EQ(key("ann@doc.test", "POP3Port"), "995");
  EXPECT_EQ(key("ann@doc.test", "POP3Security"), "2");
  EXPECT_EQ(key("ann@doc.test", "SMTPServer"), "smtp.doc.test");
  EXPECT_EQ(key("ann@doc.test", "SMTPSecurity"), "2");
  // The two servers expect different logins, the part before the @ for POP3 and the full address
  // for SMTP, so one cannot be filled in from the other.
  EXPECT_EQ(key("ann@doc.test", "UserID"), "ann");
  EXPECT_EQ(key("ann@doc.test", "SMTPUserID"), "ann@doc.test");
  EXPECT_EQ(key("ann@doc.test", "SMTPAuth"), "1");
  EXPECT_EQ(key("ann@doc.test", "Name"), "Ann");
  // The password must not appear in the accounts file as readable text.
  EXPECT_EQ(accounts().find("pop pass"), std::string::npos);
}

TEST_F(AddAccountCli, UnprotectedSourcesNeedAYesOnTheTerminal) {
  // --yes does not speak for SRV records, a plain-HTTP document or a guess.
  for (const char* address : {"fa@srv.test", "cy@plain.test", "ha@guess.test"}) {
    SCOPED_TRACE(address);
    CliResult r = p.run({"add-account", address, "--yes"}, "pw\n");
    EXPECT_EQ(r.exitCode, 1);
    // The refusal goes to the error output, while the settings that were found are still printed
    // on the normal output, so the user can look at them.
    EXPECT_NE(r.err.find("unprotected source and need a yes on a terminal"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("check them before you use them"), std::string::npos) << r.out;
  }
  EXPECT_EQ(accounts().find("[fa@srv.test]"), std::string::npos) << accounts();

  // On a terminal: the settings, the question, then the password (never before the yes).
  CliResult no = p.runOnTerminal({"add-account", "cy@plain.test"}, {{"[y/N] ", "n"}});
  EXPECT_EQ(no.exitCode, 1) << no.out;
  EXPECT_NE(no.out.find("not confirmed"), std::string::npos) << no.out;
  EXPECT_EQ(no.out.find("Password for"), std::string::npos) << no.out;
  EXPECT_EQ(accounts().find("[cy@plain.test]"), std::string::npos);

  // With --name the account is stored under "Srv" and not under its address, so the address is
  // looked up in the Email key below.
  CliResult yes = p.runOnTerminal({"add-account", "fa@srv.test", "--name", "Srv"},
                                  {{"[y/N] ", "y"}, {"Password for the account 'Srv'", "pw"}});
  ASSERT_EQ(yes.exitCode, 0) << yes.out;
  // The source has to be shown before the question. If it were missing, find would return npos,
  // the largest value, and the comparison would fail as well.
  EXPECT_LT(yes.out.find("DNS SRV records"), yes.out.find("[y/N]"));
  EXPECT_EQ(key("Srv", "POP3Server"), "mail.srv.test");
  EXPECT_EQ(key("Srv", "SMTPPort"), "587");
  EXPECT_EQ(key("Srv", "SMTPSecurity"), "1");
  EXPECT_EQ(key("Srv", "Email"), "fa@srv.test");
}

TEST_F(AddAccountCli, ServersGivenByTheUserOverrideWhatWasFound) {
  // The same address was refused with --yes when its servers were only guessed. Here the user
  // names both servers, so --yes is enough. "pop.mine.test:1995" is split into server and port;
  // the SMTP server comes without a port and ends up on 587.
  CliResult r = p.run({"add-account", "ha@guess.test", "--yes", "--pop3", "pop.mine.test:1995", "--smtp",
                       "smtp.mine.test", "--smtp-security", "starttls"},
                      "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(key("ha@guess.test", "POP3Server"), "pop.mine.test");
  EXPECT_EQ(key("ha@guess.test", "POP3Port"), "1995");
  EXPECT_EQ(key("ha@guess.test", "SMTPServer"), "smtp.mine.test");
  EXPECT_EQ(key("ha@guess.test", "SMTPPort"), "587");
  EXPECT_EQ(key("ha@guess.test", "SMTPSecurity"), "1");
}

TEST_F(AddAccountCli, NothingFoundAndBadInputAreClear) {
  CliResult r = p.run({"add-account", "zed@none.test", "--yes"}, "pw\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("No settings were found for none.test"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("_pop3s._tcp.none.test: none"), std::string::npos) << r.err;  // the steps, to see why
  EXPECT_EQ(p.run({"add-account", "not-an-address", "--yes"}, "pw\n").exitCode, 1);
  // Exit code 2 stands for a command line that is wrong in itself, such as a missing address or an
  // unknown option. Code 1 means the command was understood but could not be carried out.
  EXPECT_EQ(p.run({"add-account"}).exitCode, 2);
  // The password is never an argument.
  EXPECT_EQ(p.run({"add-account", "ann@doc.test", "--password", "x"}).exitCode, 2);
  // An account of that name exists: refused before any look-up.
  ASSERT_EQ(p.run({"add-account", "ann@doc.test", "--yes"}, "pw\n").exitCode, 0);
  r = p.run({"add-account", "ann@doc.test", "--yes"}, "pw\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("exists already"), std::string::npos) << r.err;
  // An empty output shows that the run stopped before it had any settings to print.
  EXPECT_EQ(r.out, "");
}

TEST_F(AddAccountCli, PresetNeedsNoNetwork) {
  CliResult r = p.run({"add-account", "someone@gmail.com", "--yes"}, "app password\n");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The output has to name the provider table as the source. Settings from there are accepted with
  // --yes alone, without a question on a terminal.
  EXPECT_NE(r.out.find("Found in the provider table: Gmail"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("OAuth2"), std::string::npos) << r.out;
  EXPECT_EQ(key("someone@gmail.com", "POP3Server"), "pop.gmail.com");
  EXPECT_EQ(key("someone@gmail.com", "UserID"), "someone@gmail.com");
}

}  // namespace
