// A certificate the system store does not vouch for, from the real Dovecot
// (its certificate is signed by the test CA, which these tests leave out):
// the question the socket asks, what it is told, and what the answer does;
// then parlivo-cli's refusal and trust-certificate on a fresh profile.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/transport/client_socket.h"
#include "core/transport/wyb_pop.h"
#include "tests/integration/servers_env.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace parlivo;
using parlivo::testing::MailServers;
using transport::CertificateDetails;
using transport::TSecurity;

namespace {

// The pointer is dereferenced unchecked, so the environment must exist before a test calls this;
// whether the servers really started is told by its ok flag.
MailServers& env() { return *MailServers::instance; }

// Returns what the command printed on standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers have to check the text itself.
std::string command(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// The server certificate's fingerprint as openssl itself reports it.
std::string serverFingerprint() {
  std::string out =
      command("openssl x509 -noout -fingerprint -sha256 -in '" + env().dir.file("server.pem") + "'");
  // The value follows the first equals sign. Without one the result is empty, which the length
  // check in the test then reports.
  const auto eq = out.find('=');
  out = eq == std::string::npos ? "" : out.substr(eq + 1);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// It has the same 95-character form as a real SHA-256 fingerprint, so a mismatch comes from the
// value and not from the format.
const char* const kOtherFingerprint =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";

// One row of the table: how the account is set up, what the user answers and whether the login
// succeeds. Whether a question is expected is not stored, as the test derives it from haveQuestion
// and trustServer.
struct Case {
  const char* name;
  TSecurity security;
  bool haveQuestion;
  bool answer;
  bool trustOther;   // the account trusts another certificate (it changed)
  bool trustServer;  // the account trusts this one: no question
  bool connects;
};

class CertificateQuestion : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_TRUE(env().ok) << "test servers not running"; }
};

TEST_P(CertificateQuestion, AskedWithTheDetailsAndObeyed) {
  const Case& c = GetParam();
  const std::string fp = serverFingerprint();
  // A SHA-256 digest has 32 bytes: 64 hex digits and 31 colons make 95 characters.
  ASSERT_EQ(fp.size(), 95u) << fp;
  // Stays empty unless the callback runs, so it records both that the question was asked and with
  // what details.
  std::optional<CertificateDetails> asked;
  // The callback holds references to asked and c, which are declared earlier and so outlive this
  // scope object. With haveQuestion false an empty function is installed, the state of a program
  // that cannot ask.
  transport::ScopedCertificateQuestion scope(
      c.haveQuestion ? transport::CertificateQuestion([&](const CertificateDetails& d) {
        asked = d;
        return c.answer;
      })
                     : transport::CertificateQuestion());
  transport::TWybPOP pop;
  pop.Host = "127.0.0.1";
  pop.Security = c.security;
  // StartTls begins in clear text on the ordinary port, while implicit TLS needs the port that
  // speaks TLS from the first byte.
  const int port = c.security == TSecurity::ImplicitTls ? env().pop3s : env().pop3;
  pop.Port = std::to_string(port);
  pop.UserId = MailServers::kUser;
  pop.UserPasswd = MailServers::kPassword;
  pop.Options.timeoutSeconds = 20;  // no CA file: the test CA is unknown
  if (c.trustOther) pop.TrustedCert = kOtherFingerprint;
  if (c.trustServer) pop.TrustedCert = fp;
  std::string error;
  pop.OnError = [&](transport::TWybPOP&, int code, const std::string& text) {
    error = std::to_string(code) + " " + text;
  };
  pop.Connect();
  // Login is tried only on a live connection; a refused certificate already makes Connected false.
  EXPECT_EQ(pop.Connected() && pop.Login(), c.connects) << error;
  if (c.connects) {
    pop.Stat();
    pop.Quit();
  } else {
    // A cancelled question and a missing one must give the same text, with the reason and the
    // fingerprint the user needs to decide later.
    EXPECT_NE(error.find("Certificate refused: unable to get local issuer certificate (SHA-256 fingerprint " +
                         fp + ")"),
              std::string::npos)
        << error;
    EXPECT_EQ(pop.RefusedCertFingerprint, fp);
  }
  // KnownAsksNothing has a callback but trusts the server, so true && false expects no question,
  // and it connects although its answer is false.
  ASSERT_EQ(asked.has_value(), c.haveQuestion && !c.trustServer);
  if (!asked) return;
  EXPECT_EQ(asked->host, "127.0.0.1");
  EXPECT_EQ(asked->port, port);
  EXPECT_EQ(asked->subject, "CN=localhost");
  EXPECT_EQ(asked->issuer, "CN=Parlivo Test CA");
  EXPECT_TRUE(asked->hostMatches);  // the certificate names 127.0.0.1
  EXPECT_EQ(asked->fingerprint, fp);
  EXPECT_EQ(asked->reason, "unable to get local issuer certificate");
  EXPECT_EQ(asked->changed(), c.trustOther);
  EXPECT_EQ(asked->previousFingerprint, c.trustOther ? kOtherFingerprint : "");
  // Valid from a moment ago for two days, in the shown form.
  ASSERT_EQ(asked->notBefore.size(), 23u) << asked->notBefore;
  EXPECT_LT(asked->notBefore, asked->notAfter);
  // The date and time take 19 characters and the suffix 4, which gives the 23 checked above.
  EXPECT_EQ(asked->notAfter.substr(19), " UTC");
}

// The flags follow the order of the struct: question, answer, trustOther, trustServer, connects.
// ChangedAsksWithTheOldOne therefore trusts another certificate, is asked, agrees and connects.
INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateQuestion,
    ::testing::Values(Case{"NoQuestionRefuses", TSecurity::ImplicitTls, false, false, false, false, false},
                      Case{"TrustedGoesOnImplicit", TSecurity::ImplicitTls, true, true, false, false, true},
                      Case{"TrustedGoesOnStls", TSecurity::StartTls, true, true, false, false, true},
                      Case{"CancelRefuses", TSecurity::ImplicitTls, true, false, false, false, false},
                      Case{"ChangedAsksWithTheOldOne", TSecurity::ImplicitTls, true, true, true, false, true},
                      Case{"KnownAsksNothing", TSecurity::StartTls, true, false, false, true, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Runs the CLI with its profile and data folders inside the given folder, which must end in a
// slash because names are appended directly. Output is appended to out with errors mixed in; -1
// means the program did not exit normally.
int runCli(const std::string& profile, const std::string& args, std::string* out) {
  std::string cmd = "XDG_DATA_HOME='" + profile + "xdg' PARLIVO_HOME='" + profile + "' '" + PARLIVO_CLI_EXE +
                    "' " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliCertificate, RefusalNamesTheCommandThatTrustsIt) {
  ASSERT_TRUE(env().ok) << "test servers not running";
  parlivo::testing::TempDir profile;
  {
    const std::string p = profile.path();
    fs::create_directories(p + "Mail");
    settings::TIniFile opts(p + "PV35_Options.ini");
    opts.writeString("Locations", "Mail", p + "Mail/");
    opts.writeString("Locations", "Attachments", p + "Attachments/");
    ASSERT_TRUE(opts.updateFile());
    // Must come before ScrambleText below. The file lies under the XDG_DATA_HOME that runCli
    // passes, so the CLI can read the password stored here.
    shell::setUserKeyPath(p + "xdg/parlivo/user.key");
    settings::TIniFile acc(p + "PV35_Accounts.ini");
    acc.writeString("My Home", "POP3Server", "127.0.0.1");
    acc.writeInteger("My Home", "POP3Port", env().pop3s);
    acc.writeInteger("My Home", "POP3Security", 2);
    acc.writeString("My Home", "UserID", MailServers::kUser);
    acc.writeString("My Home", "Password", shell::ScrambleText(MailServers::kPassword));
    ASSERT_TRUE(acc.updateFile());
  }
  const std::string fp = serverFingerprint();
  std::string out;
  EXPECT_EQ(runCli(profile.path(), "check-mail", &out), 1) << out;
  EXPECT_NE(out.find("SHA-256 fingerprint " + fp), std::string::npos) << out;
  // The newline in the expected text makes sure the command ends its line, with nothing after the
  // fingerprint.
  EXPECT_NE(out.find("parlivo-cli trust-certificate 'My Home' " + fp + "\n"), std::string::npos) << out;

  // Refusals of the command itself leave the account as it was.
  for (const std::string& bad : std::vector<std::string>{
           "'My Home' 12:34", "'My Home'", "'My Home' " + std::string(kOtherFingerprint) + ":00"}) {
    out.clear();
    // The three arguments are a fingerprint that is too short, none at all, and one with a 33rd
    // byte.
    EXPECT_NE(runCli(profile.path(), "trust-certificate " + bad, &out), 0) << bad << out;
  }
  out.clear();
  EXPECT_EQ(runCli(profile.path(), "trust-certificate Nobody " + fp, &out), 1) << out;
  EXPECT_NE(out.find("There is no account named \"Nobody\"."), std::string::npos) << out;
  out.clear();
  // The check still fails, which shows that none of the commands above stored any trust.
  EXPECT_EQ(runCli(profile.path(), "check-mail", &out), 1) << out;

  // The printed command, lower case and without colons as well.
  std::string loose;
  // Turns the 95 characters into 64 lower-case digits. The cast matters because tolower is
  // undefined for negative char values.
  for (char ch : fp)
    if (ch != ':') loose += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  out.clear();
  ASSERT_EQ(runCli(profile.path(), "trust-certificate 'My Home' " + loose, &out), 0) << out;
  // However it was typed, the fingerprint is stored in upper case with colons.
  EXPECT_EQ(
      settings::TIniFile(profile.path() + "PV35_Accounts.ini").readString("My Home", "POP3TrustedCert", ""),
      fp);
  out.clear();
  EXPECT_EQ(runCli(profile.path(), "check-mail", &out), 0) << out;
}

}  // namespace
