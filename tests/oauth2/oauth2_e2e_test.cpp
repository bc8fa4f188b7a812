// OAuth2 sign-in as a user meets it: parlivo-cli authorize with a browser
// that follows the provider's redirect, then check-mail against Dovecot
// (oauth2 passdb asking the test authorization server) and send-unsent
// against the SMTP test server, and the ways a sign-in ends: an access
// token that expires between two checks, a revoked grant, a forged state.
// Afterwards no token may be found in the profile or any transcript, in
// clear or in base64.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "core/mailops/oauth2_account.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/transport/oauth2_flow.h"
#include "core/transport/oauth2_http.h"
#include "core/transport/transport_text.h"
#include "core/transport/wyb_pop.h"
#include "tests/cli/cli_run.h"

namespace parlivo::testing {
namespace {

namespace fs = std::filesystem;
// The same name is handed to all three servers, is part of the Maildir path and is the account's
// user name. The sign-in test also expects "Signed in as joe" word for word, so a change here must
// be made there too.
constexpr const char* kUser = "joe";
constexpr const char* kPassword = "s3cret pass";
constexpr const char* kClientId = "parlivo-test";

std::string scripts() { return std::string(PARLIVO_SOURCE_DIR) + "/scripts/test-servers/"; }
std::string support() { return std::string(PARLIVO_SOURCE_DIR) + "/tests/support/"; }

// Prints those logs that have content, then ends the whole program with status 1 through _Exit. A
// missing server therefore stops the run at once instead of making each test fail for a reason of
// its own.
[[noreturn]] void fatal(const std::string& why, const std::string& dir) {
  std::cerr << "FATAL: the OAuth2 test servers cannot be used: " << why << "\n";
  for (const char* log : {"oauth2.out", "dovecot.out", "dovecot.log", "smtp.log", "start.log"}) {
    const std::string text = readFile(dir + log);
    if (!text.empty()) std::cerr << "--- " << log << "\n" << text << "\n";
  }
  std::_Exit(1);
}

// Reads pairs of a name and a number parted by white space, and stops at the first pair that does
// not parse. A file that is missing gives an empty map, so a later lookup yields 0, which SetUp
// treats as "no port".
std::map<std::string, int> readPorts(const std::string& file) {
  std::map<std::string, int> ports;
  std::ifstream in(file);
  std::string name;
  int port = 0;
  while (in >> name >> port) ports[name] = port;
  return ports;
}

// The three servers, started once for the program; a server that does not
// start fails the program with its log.
class OAuthServers : public ::testing::Environment {
 public:
  static OAuthServers* instance;

  // The order matters: the certificates come first because the servers need them, then the
  // authorization server, because its port goes into the introspection address that Dovecot and
  // the SMTP server are started with.
  void SetUp() override {
    // Paths below are made by plain concatenation, such as d + "ca.pem", so this directory name
    // has to end in a slash.
    m_root = std::string(m_dir.path());
    ::chmod(m_root.c_str(), 0755);  // the server users must reach it
    const std::string d = m_root;
    if (std::system(
            ("bash '" + scripts() + "make-certs.sh' '" + d + "certs' > '" + d + "start.log' 2>&1").c_str()) !=
        0)
      fatal("no certificates", d);
    for (const char* f : {"ca.pem", "server.pem", "server.key"}) fs::copy_file(d + "certs/" + f, d + f);
    // The trailing & puts the server in the background and $! saves its process id for TearDown.
    // The status that system() returns is thus that of the echo, not of the server; the wait for
    // the port file is what shows that the server came up.
    const std::string start = "/usr/bin/python3 '" + support() + "oauth2_server.py' '" + d + "' " +
                              kClientId + " " + kUser + " > '" + d + "oauth2.out' 2>&1 & echo $! > '" + d +
                              "oauth2.pid'";
    if (std::system(start.c_str()) != 0) fatal("the authorization server did not start", d);
    // Waits at most 100 times 100 ms, that is about ten seconds, and goes on as soon as the port
    // file exists.
    for (int i = 0; i < 100 && !fs::exists(d + "oauth2.port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // atoi gives 0 for text without a number, so an empty port file ends in the same fatal message
    // as one that never appeared.
    oauthPort = std::atoi(readFile(d + "oauth2.port").c_str());
    if (!oauthPort) fatal("the authorization server wrote no port", d);

    // Dovecot asks the authorization server about each token (RFC 7662).
    writeFile(d + "dovecot-oauth2.conf.ext",
              "introspection_mode = post\n"
              "introspection_url = " +
                  url("/introspect") +
                  "\n"
                  "username_attribute = username\n"
                  "active_attribute = active\n"
                  "active_value = true\n"
                  "force_introspection = yes\n"
                  "tls_ca_cert_file = " +
                  d + "ca.pem\n");
    // This passdb answers only for the two token mechanisms. The text travels in an environment
    // variable that is set just for the start script and removed afterwards, so that programs
    // started later do not inherit it.
    const std::string extra =
        "auth_mechanisms = plain xoauth2 oauthbearer\npassdb {\n  driver = oauth2\n"
        "  mechanisms = xoauth2 oauthbearer\n  args = " +
        d + "dovecot-oauth2.conf.ext\n}\n";
    ::setenv("DOVECOT_EXTRA_CONF", extra.c_str(), 1);
    const bool dovecot = std::system(("bash '" + scripts() + "start-dovecot.sh' '" + d + "' 0 0 " + kUser +
                                      " '" + kPassword + "' >> '" + d + "start.log' 2>&1")
                                         .c_str()) == 0;
    ::unsetenv("DOVECOT_EXTRA_CONF");
    if (!dovecot) fatal("Dovecot did not start", d);
    // Set only after a successful start, since TearDown runs the stop script for Dovecot only when
    // this is true.
    m_dovecot = true;
    ::setenv("SMTP_OAUTH2_INTROSPECTION", url("/introspect").c_str(), 1);
    ::setenv("SMTP_OAUTH2_CA_FILE", (d + "ca.pem").c_str(), 1);
    const bool smtp = std::system(("bash '" + scripts() + "start-smtp.sh' '" + d + "' 0 0 " + kUser + " '" +
                                   kPassword + "' 0 >> '" + d + "start.log' 2>&1")
                                      .c_str()) == 0;
    ::unsetenv("SMTP_OAUTH2_INTROSPECTION");
    ::unsetenv("SMTP_OAUTH2_CA_FILE");
    if (!smtp) fatal("the SMTP server did not start", d);
    auto pop = readPorts(d + "dovecot.ports");
    auto sm = readPorts(d + "smtp.ports");
    // Looking up a name that the file lacks inserts it with the value 0, and the check below turns
    // that into a fatal error.
    pop3s = pop["pop3s"];
    smtps = sm["smtps"];
    if (!pop3s || !smtps) fatal("a server wrote no port", d);
  }

  void TearDown() override {
    if (m_dovecot) (void)std::system(("bash '" + scripts() + "stop-dovecot.sh' '" + m_root + "'").c_str());
    (void)std::system(("bash '" + scripts() + "stop-smtp.sh' '" + m_root + "'").c_str());
    // A missing or empty pid file reads as 0, and kill() with 0 would signal the whole process
    // group, this test program included. Hence the test for a positive number.
    const int pid = std::atoi(readFile(m_root + "oauth2.pid").c_str());
    if (pid > 0) ::kill(pid, SIGTERM);
  }

  // Valid only once SetUp has read oauthPort. The host has to stay a name that the server
  // certificate covers, because the Python client in call() checks it.
  std::string url(const std::string& path) const {
    return "https://localhost:" + std::to_string(oauthPort) + path;
  }
  std::string dir() const { return m_root; }
  std::string caFile() const { return m_root + "ca.pem"; }
  std::string maildir() const { return m_root + "home/" + kUser + "/Maildir/"; }
  std::string mailOut() const { return m_root + "mail/"; }
  // Reads the list anew at each call, so tokens issued in the meantime are included. Empty lines
  // must be dropped: an empty token would be "found" in every text that is searched.
  std::vector<std::string> issuedTokens() const {
    std::vector<std::string> out;
    std::ifstream in(m_root + "oauth2.issued");
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(line);
    return out;
  }

  // A control or statistics request to the authorization server.
  std::string call(const std::string& path) const {
    // With -c, sys.argv[1] is the address, [2] the CA file and [3] the method. urllib sends a POST
    // when data is given, even if it is empty, and a GET when it is None; only paths that begin
    // with /test/stats use GET.
    const std::string cmd =
        "/usr/bin/python3 -c \"import ssl,urllib.request,sys; ctx=ssl.create_default_context("
        "cafile=sys.argv[2]); m=sys.argv[3]; r=urllib.request.urlopen(sys.argv[1], data=(b'' if "
        "m=='POST' else None), context=ctx); print(r.read().decode())\" '" +
        url(path) + "' '" + caFile() + "' " + (path.rfind("/test/stats", 0) == 0 ? "GET" : "POST") + " > '" +
        m_root + "call.out' 2>&1";
    // urlopen raises an exception on an HTTP error status, which makes Python exit with a nonzero
    // status. The test is then marked as failed but goes on, and the returned text holds the
    // Python error message.
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "the authorization server refused " << path;
    return readFile(m_root + "call.out");
  }
  // Takes one counter out of the JSON text by pattern: from "refreshes": 3 it returns 3. The
  // pattern wants exactly one space after the colon. A counter that is not found gives -1, which
  // no real count can equal.
  int stat(const std::string& name) const {
    const std::string s = call("/test/stats");
    std::smatch m;
    if (!std::regex_search(s, m, std::regex("\"" + name + "\": (\\d+)"))) return -1;
    return std::stoi(m[1]);
  }

  int oauthPort = 0, pop3s = 0, smtps = 0;

 private:
  TempDir m_dir;
  std::string m_root;
  bool m_dovecot = false;
};

OAuthServers* OAuthServers::instance = nullptr;
OAuthServers& env() { return *OAuthServers::instance; }

// The variable exists only so that its initialiser runs before main, which registers the
// environment in time and fills instance. GoogleTest takes ownership of the object, so it must not
// be deleted here.
const auto* const kRegistered =
    ::testing::AddGlobalTestEnvironment(OAuthServers::instance = new OAuthServers);

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Both directories count, because a message moves from new to cur once a mail client has seen it.
size_t serverMessageCount() {
  size_t n = 0;
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) n += e.is_regular_file();
  return n;
}

// Removes whatever an earlier test left behind first, so that afterwards the server holds exactly
// one message and the counts 1 and 0 in the tests are exact.
void putOnServer(const std::string& subject) {
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(env().maildir() + sub)) fs::remove(e.path());
  const std::string message = "From: Ann <ann@example.org>\r\nTo: joe@example.org\r\nSubject: " + subject +
                              "\r\nDate: Tue, 22 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" +
                              std::to_string(::time(nullptr)) + "@example.org>\r\n\r\nHello.\r\n";
  // The S= part of a Maildir name tells Dovecot the size of the file without reading it, so it has
  // to match the number of bytes written below.
  const std::string name = env().maildir() + "new/1100000000.M0P1.oauth,S=" + std::to_string(message.size());
  // The temporary stream is closed at the end of this statement, so the message is complete on
  // disk before its owner changes.
  std::ofstream(name, std::ios::binary) << message;
  // Only root may give a file to another user; in a run without root the file keeps the owner it
  // was created with.
  if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
}

// A profile with one OAuth2 account against the test servers, and a
// browser (xdg-open on PATH, a display set) that the tests steer.
class OAuth2EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    CliResult r = p.run({"init"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    {
      // The inner scope ends the life of this object before the next command runs, and updateFile
      // has written the settings by then, so the command finds them on disk.
      settings::TIniFile opts(p.home() + "PV35_Options.ini");
      opts.writeString("Options", "Advanced_CAFile", env().caFile());
      // The logs are written too, so they can be searched for tokens.
      for (const char* log : {"LogPOP3", "LogSMTP", "LogErrors"}) opts.writeString("Logging", log, "1");
      ASSERT_TRUE(opts.updateFile());
    }
    // This creates the account without addresses for the sign-in; the next command adds them.
    // Nobody is signed in after SetUp, so each test calls authorize() itself.
    r = p.run({"account", "add", "Work", "--address", "joe@example.org", "--user", kUser, "--pop3",
               "localhost:" + std::to_string(env().pop3s), "--smtp",
               "localhost:" + std::to_string(env().smtps), "--security", "tls", "--oauth2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = p.run({"account", "oauth2", "Work", "--auth-url", env().url("/authorize"), "--token-url",
               env().url("/token"), "--client-id", kClientId, "--scope", "mail"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fs::create_directories(m_bin);
    // Has to be set before useBrowser, which writes this path into the script.
    browserLog = p.file("browser.log");
    useBrowser("");
    // Kept for TearDown. The directory with the test's own xdg-open goes in front of the old PATH,
    // so it is found before an installed one.
    m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (m_bin + ":" + m_oldPath).c_str(), 1);
    ::setenv("DISPLAY", ":99", 1);
    fs::create_directories(env().mailOut());
    // The three servers outlive a single test, so mail delivered by an earlier one is removed
    // here.
    for (const auto& e : fs::directory_iterator(env().mailOut())) fs::remove(e.path());
  }
  void TearDown() override {
    ::setenv("PATH", m_oldPath.c_str(), 1);
    ::unsetenv("DISPLAY");
    // Tokens held in this process would otherwise carry over to the next test, whose account is
    // also called Work.
    mailops::oauth2::forgetAccessTokens();
  }

  // Writes the script anew, so a test can call this again to change the browser's behaviour. The
  // flags are pasted without quotes so that the shell splits them into separate arguments; an
  // empty string adds none.
  void useBrowser(const std::string& flags) {
    writeFile(m_bin + "xdg-open", "#!/bin/sh\nexec /usr/bin/python3 '" + support() +
                                      "oauth2_browser.py' \"$1\" '" + env().caFile() + "' '" + browserLog +
                                      "' " + flags + "\n");
    ::chmod((m_bin + "xdg-open").c_str(), 0755);
  }

  CliResult authorize() { return p.run({"authorize", "Work", "--timeout", "30"}); }

  // Every file of the profile and every transcript must be free of the
  // tokens: in clear, and inside anything that decodes as base64.
  void expectNoTokenAnywhere(const std::vector<std::string>& transcripts) {
    // Without at least one issued token the search below would succeed without having looked for
    // anything.
    const auto tokens = env().issuedTokens();
    ASSERT_FALSE(tokens.empty());
    // The search finds a token hidden in a SASL response: it can fail.
    const std::string planted = "C: AUTH XOAUTH2 " + transport::base64Line(
                                                         "user=joe\x01"
                                                         "auth=Bearer " +
                                                         tokens.back() + "\x01\x01");
    ASSERT_TRUE(holdsToken(planted, tokens));
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& e : fs::recursive_directory_iterator(p.file("")))
      if (e.is_regular_file() && e.path().filename() != "browser.log")
        texts.emplace_back(e.path().string(), readFile(e.path().string()));
    for (size_t i = 0; i < transcripts.size(); ++i)
      texts.emplace_back("transcript " + std::to_string(i), transcripts[i]);
    // The caller passes six transcripts, so more than six texts proves that at least one file of
    // the profile was read as well.
    ASSERT_GT(texts.size(), 6u);
    for (const auto& [name, text] : texts) EXPECT_FALSE(holdsToken(text, tokens)) << "a token in " << name;
  }

  static bool holdsToken(const std::string& text, const std::vector<std::string>& tokens) {
    // Matches runs of 16 or more characters from both the standard and the URL-safe alphabet, with
    // up to two padding signs. Each run that decodes is added to the plain text as a further form
    // to search; the others are skipped.
    const std::regex base64Run("[A-Za-z0-9+/_-]{16,}={0,2}");
    std::vector<std::string> forms{text};
    for (auto it = std::sregex_iterator(text.begin(), text.end(), base64Run); it != std::sregex_iterator();
         ++it)
      if (auto decoded = transport::oauth2::decodeBase64Any(it->str())) forms.push_back(*decoded);
    for (const auto& t : tokens)
      for (const auto& f : forms)
        if (contains(f, t)) return true;
    return false;
  }

  // Must stay declared before m_bin, whose initialiser calls p.file(): members are initialised in
  // the order of declaration.
  CliProfile p;
  std::string browserLog;

 private:
  std::string m_bin = p.file("bin/");
  std::string m_oldPath;
};

TEST_F(OAuth2EndToEnd, SignInFetchAndSendWithoutATokenInAnyFile) {
  CliResult r = authorize();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "open this address in a web browser:\n\n  " + env().url("/authorize?")))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Signed in as joe")) << r.out;
  EXPECT_TRUE(contains(r.err, "The browser was asked to open it.")) << r.err;
  // An exact comparison: one visit to the provider answered by a redirect, and one visit to the
  // address it led to, answered with 200.
  EXPECT_EQ(readFile(browserLog), "authorize 302\nredirect 200\n");
  // The fixture does not reset the server's counters, so the absolute value 1 relies on no earlier
  // test having signed in.
  EXPECT_EQ(env().stat("exchanges"), 1);
  r = p.run({"account", "show", "Work"});
  EXPECT_TRUE(contains(r.out, "Sign-in:        OAuth2 (Custom), signed in as joe\n")) << r.out;

  putOnServer("Over OAuth2");
  CliResult check = p.run({"-v", "check-mail"});
  ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_TRUE(contains(check.err + check.out, "1 new message(s)")) << check.err;
  EXPECT_TRUE(contains(check.out + check.err, "AUTH OAUTHBEARER <TOKEN>")) << check.out << check.err;
  EXPECT_EQ(serverMessageCount(), 0u);
  r = p.run({"list", "Inbox", "--json"});
  EXPECT_EQ(jsonField(r.out, "subject"), "Over OAuth2") << r.out;

  r = p.run({"compose", "--to", "ann@example.org", "--subject", "Sent with a token"}, "Hello Ann.\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  CliResult send = p.run({"-v", "send-unsent"});
  ASSERT_EQ(send.exitCode, 0) << send.out << send.err;
  EXPECT_TRUE(contains(send.out + send.err, "AUTH OAUTHBEARER <TOKEN>")) << send.out << send.err;
  std::string message;
  // SetUp emptied this directory, so the joined text holds only mail sent by this test.
  for (const auto& e : fs::directory_iterator(env().mailOut()))
    if (e.path().extension() == ".eml") message += readFile(e.path().string());
  EXPECT_TRUE(contains(message, "Subject: Sent with a token\r\n")) << message;

  // These two checks also show that both logs were really written, which gives the token search
  // below something to look through.
  EXPECT_TRUE(contains(readFile(p.home() + "POP3.log"), "AUTH OAUTHBEARER <TOKEN>"));
  EXPECT_TRUE(contains(readFile(p.home() + "SMTP.log"), "AUTH OAUTHBEARER <TOKEN>"));
  expectNoTokenAnywhere({check.out, check.err, send.out, send.err, r.out, r.err});
  // The refresh token is stored, protected like a password.
  settings::TIniFile acc(p.home() + "PV35_Accounts.ini");
  // If the key were missing, the default "" would be compared with "*" and the test would fail, so
  // this covers both the presence and the protected form.
  const std::string stored = acc.readString("Work", "OAuth2RefreshToken", "");
  EXPECT_EQ(stored.substr(0, 1), "*") << stored;
}

TEST_F(OAuth2EndToEnd, AnAccessTokenThatExpiresBetweenTwoChecksIsRefreshedOnce) {
  ASSERT_EQ(authorize().exitCode, 0);
  // The checks run in this process, so the access token stays in memory
  // between them as it does in the desktop program.
  shell::loadPaths(p.home());
  // The stored refresh token is protected, so this process has to use the same key file as the
  // commands run on the profile.
  shell::setUserKeyPath(p.dataHome() + "parlivo/user.key");
  const auto options = mailops::oauth2::profileTransportOptions();
  auto check = [&](int* refreshesAsked) {
    transport::TWybPOP pop;
    pop.Host = "localhost";
    pop.Port = std::to_string(env().pop3s);
    pop.Security = transport::TSecurity::ImplicitTls;
    pop.Options = options;
    pop.UserId = kUser;
    std::string failure;
    // Gets the token from memory or by a refresh before the login. The callback below is the
    // second way to a refresh, and counting its calls lets the test tell the two apart.
    pop.AccessToken = mailops::oauth2::accessToken("Work", options, {}, &failure);
    EXPECT_FALSE(pop.AccessToken.empty()) << failure;
    pop.RefreshAccessToken = [&](std::string* why) {
      ++*refreshesAsked;
      return mailops::oauth2::refreshedAccessToken("Work", options, {}, why);
    };
    pop.Connect();
    const bool ok = pop.Login();
    pop.Quit();
    return ok;
  };
  // The counter runs on across tests, so only differences from this value are compared. They go
  // +1, +1, +2, +3, +4 over the five checks, while asked goes 0, 0, 1, 2, 2.
  const int before = env().stat("refreshes");
  int asked = 0;
  ASSERT_TRUE(check(&asked));  // the first check fetches an access token
  EXPECT_EQ(env().stat("refreshes"), before + 1);
  ASSERT_TRUE(check(&asked));  // the second uses it
  EXPECT_EQ(env().stat("refreshes"), before + 1);
  EXPECT_EQ(asked, 0);
  // The token's expiry time as known here still lies in the future, so only the refusal at login
  // can reveal that the token is no longer accepted.
  env().call("/test/expire");
  ASSERT_TRUE(check(&asked));  // refused by the server, refreshed once, accepted
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(env().stat("refreshes"), before + 2);
  EXPECT_GT(mailops::oauth2::signInState("Work").accessExpires, ::time(nullptr));
  // A token about to run out is renewed before the login, not after a refusal.
  env().call("/test/lifetime?seconds=30");
  // Comes after the change of lifetime, so that the refresh which this forces already yields a
  // token of 30 seconds.
  env().call("/test/expire");
  ASSERT_TRUE(check(&asked));  // refused, refreshed: the new token lives 30 s
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(env().stat("refreshes"), before + 3);
  ASSERT_TRUE(check(&asked));  // renewed ahead of the login
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(env().stat("refreshes"), before + 4);
  // The server is shared with the tests that follow, so the longer lifetime is put back.
  env().call("/test/lifetime?seconds=3600");
}

TEST_F(OAuth2EndToEnd, ARevokedGrantFetchesNothingAndNamesAuthorize) {
  ASSERT_EQ(authorize().exitCode, 0);
  env().call("/test/revoke-all");
  putOnServer("Must stay on the server");
  CliResult r = p.run({"check-mail"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "The sign-in of the account Work has ended")) << r.err;
  EXPECT_TRUE(contains(r.err, "parlivo-cli authorize 'Work'")) << r.err;
  // The failed check must neither remove the message from the server nor leave a copy in the
  // Inbox.
  EXPECT_EQ(serverMessageCount(), 1u);
  EXPECT_EQ(p.run({"list", "Inbox"}).out, "");

  r = p.run({"compose", "--to", "ann@example.org", "--subject", "Waits"}, "Later.\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = p.run({"send-unsent"});
  EXPECT_NE(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "parlivo-cli authorize 'Work'")) << r.err;
  // The message that could not be sent has to remain in Unsent rather than be lost.
  EXPECT_FALSE(p.run({"list", "Unsent"}).out.empty());

  // A new sign-in puts it right.
  ASSERT_EQ(authorize().exitCode, 0);
  r = p.run({"check-mail"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(serverMessageCount(), 0u);
}

TEST_F(OAuth2EndToEnd, AForgedStateAtTheRedirectIsRefusedAndNothingStored) {
  // Replaces the script that SetUp installed, before authorize() starts the browser.
  useBrowser("--forge-state");
  CliResult r = authorize();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(
      contains(r.err, "the provider's answer does not belong to this sign-in (its state value differs)"))
      << r.err;
  // The provider's step still succeeds with 302; it is the program's own redirect address that
  // answers 400 to the wrong state.
  EXPECT_EQ(readFile(browserLog), "authorize 302\nredirect 400\n");
  settings::TIniFile acc(p.home() + "PV35_Accounts.ini");
  EXPECT_EQ(acc.readString("Work", "OAuth2RefreshToken", ""), "");
  r = p.run({"account", "show", "Work"});
  EXPECT_TRUE(contains(r.out, "not signed in (run: parlivo-cli authorize 'Work')")) << r.out;
}

}  // namespace
}  // namespace parlivo::testing
