/*
 * Runs the settings search, discoverServers, against local test servers and checks both what it
 * finds and the trail of steps it reports. The fixture starts one set of servers for the suite,
 * and each test takes its options from them, changing a local object where it needs a cancel flag
 * or another resolver. A result carries the found servers or an error, plus steps that say why a
 * place gave nothing. The servers' request log is the second witness: it shows which requests
 * really went out. That log is shared too, so a test that reads it must allow for requests of
 * earlier tests.
 */
#include "core/mailops/autoconfig.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/mailops/provider_presets.h"
#include "tests/support/autoconfig_servers.h"

using namespace parlivo;
using namespace parlivo::mailops;
using transport::TSecurity;

namespace {

// Starting the servers once per suite means the tests share one process state. A test must
// therefore not stop or reconfigure them, and changes belong in its own options object.
class Autoconfig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers = std::make_unique<parlivo::testing::AutoconfigServers>();
    // A failed start leaves the pointer null, which SetUp turns into a failure of each test. The
    // reason stays in startError, since the servers object that reported it is gone by then.
    if (!servers->start(&startError)) servers.reset();
  }
  static void TearDownTestSuite() { servers.reset(); }
  void SetUp() override {
    // A server that does not start fails every test: nothing is checked without it.
    ASSERT_TRUE(servers) << startError;
  }
  // Puts one step on each line, so a test can search the whole trail with a single find and print
  // it readably when a check fails.
  static std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  // Static, because gtest builds a new fixture object for each test while the servers have to
  // outlive them all.
  static inline std::unique_ptr<parlivo::testing::AutoconfigServers> servers;
  static inline std::string startError;
};

// Each way of finding settings, and how sure the result is.
TEST_F(Autoconfig, FindsSettingsInOrderAndSaysHowSure) {
  // One row is one address and the full result expected for it. The domain selects which of the
  // test servers' situations is met, such as a redirect, damaged XML or a refused certificate.
  struct Case {
    const char* address;
    FoundBy by;
    const char* pop3Host;
    int pop3Port;
    TSecurity pop3Security;
    const char* smtpHost;
    int smtpPort;
    TSecurity smtpSecurity;
    const char* userName;
    const char* stepText;  // in the steps: why earlier steps gave nothing
  } cases[] = {
      {"ann@gmail.com", FoundBy::Preset, "pop.gmail.com", 995, TSecurity::ImplicitTls, "smtp.gmail.com", 465,
       TSecurity::ImplicitTls, "ann@gmail.com", "Provider table: Gmail"},
      {"ann@Doc.Test", FoundBy::TlsDocument, "pop.doc.test", 995, TSecurity::ImplicitTls, "smtp.doc.test",
       465, TSecurity::ImplicitTls, "ann", "https://autoconfig.doc.test/mail/config-v1.1.xml: found"},
      {"bo@wellknown.test", FoundBy::TlsDocument, "pop.wellknown.test", 995, TSecurity::ImplicitTls,
       "smtp.wellknown.test", 465, TSecurity::ImplicitTls, "bo",
       "https://wellknown.test/.well-known/autoconfig/mail/config-v1.1.xml: found"},
      {"re@redirect.test", FoundBy::TlsDocument, "pop.wellknown.test", 995, TSecurity::ImplicitTls,
       "smtp.wellknown.test", 465, TSecurity::ImplicitTls, "re",
       "https://autoconfig.redirect.test/mail/config-v1.1.xml: redirected to "
       "https://wellknown.test/.well-known/autoconfig/mail/config-v1.1.xml"},
      {"cy@plain.test", FoundBy::PlainDocument, "pop.plain.test", 995, TSecurity::ImplicitTls,
       "smtp.plain.test", 465, TSecurity::ImplicitTls, "cy",
       "http://autoconfig.plain.test/mail/config-v1.1.xml: found"},
      {"di@broken.test", FoundBy::Srv, "pop.broken.test", 995, TSecurity::ImplicitTls, "smtp.broken.test",
       465, TSecurity::ImplicitTls, "di@broken.test",
       "https://autoconfig.broken.test/mail/config-v1.1.xml: damaged XML"},
      {"ed@badcert.test", FoundBy::Srv, "pop.badcert.test", 995, TSecurity::ImplicitTls, "smtp.badcert.test",
       465, TSecurity::ImplicitTls, "ed@badcert.test",
       "https://autoconfig.badcert.test/mail/config-v1.1.xml: Certificate refused"},
      {"fa@srv.test", FoundBy::Srv, "mail.srv.test", 995, TSecurity::ImplicitTls, "mail.srv.test", 587,
       TSecurity::StartTls, "fa@srv.test", "_submissions._tcp.srv.test: none"},
      {"gu@dot.test", FoundBy::Srv, "pop.dot.test", 110, TSecurity::StartTls, "smtp.dot.test", 465,
       TSecurity::ImplicitTls, "gu@dot.test", "_pop3s._tcp.dot.test: none"},
      {"ha@guess.test", FoundBy::Guess, "pop.guess.test", 110, TSecurity::StartTls, "smtp.guess.test", 587,
       TSecurity::StartTls, "ha@guess.test", "pop.guess.test port 995: Certificate refused"},
  };
  for (const Case& c : cases) {
    // Names the address in each failure below, since the rows share the same checks.
    SCOPED_TRACE(c.address);
    AutoconfigResult r = discoverServers(c.address, servers->options());
    // Has to be an ASSERT: the next line dereferences the result, which holds nothing when the
    // search failed.
    ASSERT_TRUE(r.found) << r.error << "\n" << joined(r.steps);
    const FoundServers& f = *r.found;
    EXPECT_EQ(f.by, c.by) << joined(r.steps);
    EXPECT_EQ(f.pop3Host, c.pop3Host);
    EXPECT_EQ(f.pop3Port, c.pop3Port);
    EXPECT_EQ(f.pop3Security, c.pop3Security);
    EXPECT_EQ(f.smtpHost, c.smtpHost);
    EXPECT_EQ(f.smtpPort, c.smtpPort);
    EXPECT_EQ(f.smtpSecurity, c.smtpSecurity);
    EXPECT_EQ(f.userName, c.userName);
    EXPECT_NE(joined(r.steps).find(c.stepText), std::string::npos) << joined(r.steps);
    // Only the table and a document over verified TLS may fill in servers without asking.
    EXPECT_EQ(f.sure(), c.by == FoundBy::Preset || c.by == FoundBy::TlsDocument);
    // The wording shown to the user has to follow sure(), so an unsure result carries the request
    // to check it.
    EXPECT_NE(describeFound(f).find(f.sure() ? "protected source" : "check them before you use them"),
              std::string::npos);
  }
  // Read after the loop, so the checks below cover the requests of all the rows together.
  const std::string log = servers->requestLog();
  // A preset is used without asking the network; a certificate for another
  // name never got as far as a request.
  EXPECT_EQ(log.find("gmail"), std::string::npos) << log;
  // The row for badcert.test expects the refusal in its steps. Here the log confirms that the
  // refusal came during the TLS handshake, before any HTTP request was sent.
  EXPECT_EQ(log.find("badcert"), std::string::npos) << log;
  // The plain-HTTP place is tried only after both HTTPS places.
  EXPECT_NE(log.find("GET http autoconfig.plain.test /mail/config-v1.1.xml"), std::string::npos) << log;
}

TEST_F(Autoconfig, NothingFoundSaysSoAndWhy) {
  AutoconfigResult r = discoverServers("zed@none.test", servers->options());
  // The streamed text is evaluated only when the assertion fails, that is when something was
  // found, so the dereference never meets an empty result.
  ASSERT_FALSE(r.found) << describeFound(*r.found);
  EXPECT_NE(r.error.find("No settings were found for none.test"), std::string::npos) << r.error;
  const std::string steps = joined(r.steps);
  // Checks that each kind of place was tried, from the documents over SRV to guessed host names.
  // The order in the trail is not checked here.
  for (const char* tried :
       {"https://autoconfig.none.test/", "https://none.test/.well-known/", "http://autoconfig.none.test/",
        "_pop3s._tcp.none.test: none", "_submission._tcp.none.test: none", "pop.none.test port 995",
        "mail.none.test port 110"}) {
    EXPECT_NE(steps.find(tried), std::string::npos) << tried << "\n" << steps;
  }
  // Without a POP3 server there is no account: no SMTP server is probed.
  EXPECT_EQ(steps.find("smtp.none.test"), std::string::npos) << steps;
}

// What came over TLS must stay so: a redirect to plain HTTP is not followed.
TEST_F(Autoconfig, RedirectFromHttpsToPlainHttpIsRefused) {
  // Remembers where the log ends now. The plain.test row of an earlier test asks the same
  // plain-HTTP host, and its entry would otherwise be taken for a followed redirect.
  const size_t before = servers->requestLog().size();
  AutoconfigResult r = discoverServers("do@downgrade.test", servers->options());
  EXPECT_FALSE(r.found) << describeFound(*r.found);
  EXPECT_NE(
      joined(r.steps).find("https://autoconfig.downgrade.test/mail/config-v1.1.xml: redirected from HTTPS to "
                           "plain HTTP, not followed"),
      std::string::npos)
      << joined(r.steps);
  const std::string log = servers->requestLog().substr(before);
  EXPECT_NE(log.find("GET https autoconfig.downgrade.test"), std::string::npos) << log;
  // The blank after http matters: it keeps an entry starting with GET https from matching.
  EXPECT_EQ(log.find("GET http autoconfig.plain.test"), std::string::npos) << log;
}

TEST_F(Autoconfig, RefusesWhatIsNotAnAddressAndStopsWhenCancelled) {
  // Nothing at all, no at sign, no domain, and a blank within the domain: each is refused with the
  // same message.
  for (const char* bad : {"", "ann", "ann@", "ann@exa mple.test"}) {
    AutoconfigResult r = discoverServers(bad, servers->options());
    EXPECT_FALSE(r.found) << bad;
    EXPECT_NE(r.error.find("is not an e-mail address"), std::string::npos) << r.error;
  }
  // Set before the call, so the search has to notice it without help from a second thread. The
  // address is a valid one, which rules out the refusal tested above.
  std::atomic<bool> cancel{true};
  AutoconfigOptions o = servers->options();
  o.cancel = &cancel;
  AutoconfigResult r = discoverServers("zed@none.test", o);
  EXPECT_FALSE(r.found);
  EXPECT_NE(r.error.find("cancelled"), std::string::npos) << r.error;
}

// A DNS server that does not answer is a clear step failure, not a hang.
TEST_F(Autoconfig, SilentDnsServerTimesOut) {
  // A bound UDP socket that nobody reads. Queries reach it and get no reply, whereas an unbound
  // port could be reported as unreachable at once and would not test the timeout.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The port was left at zero, so bind picked a free one. It has to be read back before the
  // resolver address can be built.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  AutoconfigOptions o = servers->options();
  o.resolver = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  // Keeps the wait short, as each unanswered query has to run into this limit.
  o.timeoutSeconds = 1;
  AutoconfigResult r = discoverServers("zed@none.test", o);
  ::close(fd);
  EXPECT_FALSE(r.found);
  // An unanswered query must read differently from an empty answer, which the same name reports as
  // none in NothingFoundSaysSoAndWhy.
  EXPECT_NE(joined(r.steps).find("_pop3s._tcp.none.test: the DNS server did not answer"), std::string::npos)
      << joined(r.steps);
}

}  // namespace
