/*
 * Runs a document server and a DNS server as child processes and describes them to the code under
 * test. start() prepares certificates and documents in a temporary folder, launches the document
 * server, learns its ports from a file, and then launches dnsmasq with the SRV records. The ports
 * stay 0 until then, so options(), hostMapText() and resolverText() are of use only after start()
 * has returned true. The object must outlive the tests that use it, because its destructor stops
 * the processes.
 */
#pragma once
// The servers of the automatic set-up tests, all on loopback: the document
// server (tests/support/autoconfig_server.py, HTTPS with the test CA, HTTPS
// with a certificate for another name, plain HTTP) and dnsmasq answering
// SRV queries for the .test domains. A host map sends every host name the
// tests use to them, so nothing leaves the machine.
//
// The domains:
//   doc.test       document at https://autoconfig.doc.test/
//   wellknown.test document at https://wellknown.test/.well-known/
//   plain.test     document over plain HTTP only
//   redirect.test  https://autoconfig.redirect.test/ redirects to wellknown.test's document
//   downgrade.test https://autoconfig.downgrade.test/ redirects to plain.test's document over plain HTTP
//   broken.test    damaged document over HTTPS, then SRV records
//   badcert.test   document behind a certificate for another name, then SRV records
//   srv.test       SRV records only (two POP3S records of different priority, submission)
//   dot.test       "_pop3s" declared absent ("."), then _pop3 and _submissions
//   guess.test     nothing but servers answering on pop.guess.test:110 and smtp.guess.test:587
//   none.test      nothing at all
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/mailops/autoconfig.h"
#include "tests/support/temp_dir.h"

namespace parlivo::testing {

// DOMAIN is filled in by start(), while the %...% names stay in the served text for its reader to
// resolve. The imap entry comes first, so a reader that simply takes the first incomingServer gets
// the wrong one for POP3.
inline const char* kGoodDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<clientConfig version="1.1">
  <emailProvider id="DOMAIN">
    <domain>DOMAIN</domain>
    <displayName>Test Mail of DOMAIN</displayName>
    <incomingServer type="imap">
      <hostname>imap.DOMAIN</hostname><port>993</port><socketType>SSL</socketType>
    </incomingServer>
    <incomingServer type="pop3">
      <hostname>pop.DOMAIN</hostname>
      <port>995</port>
      <socketType>SSL</socketType>
      <username>%EMAILLOCALPART%</username>
      <authentication>password-cleartext</authentication>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.DOMAIN</hostname>
      <port>465</port>
      <socketType>SSL</socketType>
      <username>%EMAILADDRESS%</username>
    </outgoingServer>
  </emailProvider>
</clientConfig>
)";

class AutoconfigServers {
 public:
  AutoconfigServers() = default;
  // A copy would hold the same process ids, and both destructors would signal and wait for them.
  AutoconfigServers(const AutoconfigServers&) = delete;
  AutoconfigServers& operator=(const AutoconfigServers&) = delete;
  // Waiting after the signal leaves no zombies and makes sure the servers have ended before m_dir
  // is destroyed.
  ~AutoconfigServers() {
    for (pid_t pid : m_pids) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts everything; false with *error saying what failed.
  bool start(std::string* error) {
    // The path is expected to end in a slash, as names are appended to it directly.
    const std::string dir = m_dir.path();
    if (dir.empty()) return fail(error, "no temporary folder");
    const std::string src = PARLIVO_SOURCE_DIR;
    if (std::system(("bash '" + src + "/scripts/test-servers/make-certs.sh' '" + dir + "certs'").c_str()) !=
        0)
      return fail(error, "make-certs.sh failed");
    auto doc = [&](const std::string& host, const std::string& path, const std::string& text) {
      // The folder is everything before the last slash: /mail/config-v1.1.xml for doc.test goes
      // into docs/autoconfig.doc.test/mail.
      std::string folder = dir + "docs/" + host + path.substr(0, path.rfind('/'));
      std::system(("mkdir -p '" + folder + "'").c_str());
      writeFile(dir + "docs/" + host + path, text);
    };
    auto good = [](const std::string& domain) {
      std::string t = kGoodDocument;
      // The search resumes at the replaced spot, not after it, so a domain must not contain the
      // word DOMAIN itself or the loop would not end.
      for (size_t p = t.find("DOMAIN"); p != std::string::npos; p = t.find("DOMAIN", p))
        t.replace(p, 6, domain);
      return t;
    };
    doc("autoconfig.doc.test", "/mail/config-v1.1.xml", good("doc.test"));
    doc("wellknown.test", "/.well-known/autoconfig/mail/config-v1.1.xml", good("wellknown.test"));
    doc("autoconfig.plain.test", "/mail/config-v1.1.xml", good("plain.test"));
    doc("autoconfig.badcert.test", "/mail/config-v1.1.xml", good("badcert.test"));
    doc("autoconfig.redirect.test", "/mail/config-v1.1.xml.redirect",
        "https://wellknown.test/.well-known/autoconfig/mail/config-v1.1.xml\n");
    doc("autoconfig.downgrade.test", "/mail/config-v1.1.xml.redirect",
        "http://autoconfig.plain.test/mail/config-v1.1.xml\n");
    // The first 300 characters end inside the imap entry, so the pop3 and smtp servers and all
    // closing tags of the outer elements are missing.
    doc("autoconfig.broken.test", "/mail/config-v1.1.xml", good("broken.test").substr(0, 300));

    const std::string portFile = dir + "ports";
    m_pids.push_back(
        spawn({"python3", src + "/tests/support/autoconfig_server.py", dir + "docs", dir + "certs", portFile},
              dir + "http.log"));
    std::string ports;
    // Polls for up to 200 x 50 ms, about ten seconds, and goes on as soon as the file has content.
    for (int i = 0; i < 200 && ports.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ports = readFile(portFile);
    }
    std::istringstream in(ports);
    std::string item;
    while (in >> item) {
      size_t eq = item.find('=');
      int port = std::atoi(item.c_str() + eq + 1);
      // compare() sets the whole name before the equals sign against the literal, so "https_bad"
      // does not match "https".
      if (item.compare(0, eq, "https") == 0) https = port;
      if (item.compare(0, eq, "https_bad") == 0) httpsBad = port;
      if (item.compare(0, eq, "http") == 0) http = port;
    }
    if (!https || !httpsBad || !http)
      return fail(error, "the document server did not start: " + readFile(dir + "http.log"));

    // Checked up front because a failed exec would show up only as a child that exits with 127,
    // without a useful message.
    if (::access("/usr/sbin/dnsmasq", X_OK) != 0)
      return fail(error, "/usr/sbin/dnsmasq is missing: run scripts/install-deps.sh (package dnsmasq-base)");
    // dnsmasq takes no port 0: take a free one and retry when it was taken meanwhile.
    for (int attempt = 0; attempt < 5 && !dns; ++attempt) {
      int port = freeUdpPort();
      // -k keeps dnsmasq in the foreground, so the spawned pid stays the one to watch and stop; as
      // a daemon it would leave that pid and look like a failed start. /dev/null replaces the
      // system's configuration, and --local=/test/ keeps queries for .test from being forwarded.
      std::vector<std::string> args = {"/usr/sbin/dnsmasq",
                                       "-k",
                                       "-C",
                                       "/dev/null",
                                       "--no-resolv",
                                       "--no-hosts",
                                       "--no-poll",
                                       "--listen-address=127.0.0.1",
                                       "--bind-interfaces",
                                       "--port=" + std::to_string(port),
                                       "--pid-file=" + dir + "dnsmasq.pid",
                                       "--local=/test/",
                                       "--log-facility=" + dir + "dnsmasq.log"};
      // The fields are service name, target, port, priority and weight. The lower priority value
      // is preferred, so mail.srv.test (10) comes before backup.srv.test (20). The _pop3s entry of
      // dot.test has no target, which declares the service absent.
      for (const char* r :
           {"_pop3s._tcp.srv.test,mail.srv.test,995,10,0", "_pop3s._tcp.srv.test,backup.srv.test,995,20,0",
            "_submission._tcp.srv.test,mail.srv.test,587,0,0", "_pop3s._tcp.broken.test,pop.broken.test,995",
            "_submissions._tcp.broken.test,smtp.broken.test,465",
            "_pop3s._tcp.badcert.test,pop.badcert.test,995",
            "_submissions._tcp.badcert.test,smtp.badcert.test,465", "_pop3s._tcp.dot.test",
            "_pop3._tcp.dot.test,pop.dot.test,110", "_submissions._tcp.dot.test,smtp.dot.test,465"}) {
        args.push_back(std::string("--srv-host=") + r);
      }
      pid_t pid = spawn(args, dir + "dnsmasq.out");
      for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // An early exit, for example because the port was taken, ends the wait at once and leads
        // to the next attempt. The child is reaped here, so its pid must not be used again.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        if (answers(port)) {
          dns = port;
          break;
        }
      }
      // The test keeps -1 out of the list, where the destructor's kill(-1) would signal every
      // process it may reach. A child that runs but did not answer in time is still recorded, so
      // that it gets stopped.
      if (pid > 0) m_pids.push_back(pid);
    }
    if (!dns)
      return fail(error,
                  "dnsmasq did not start: " + readFile(dir + "dnsmasq.out") + readFile(dir + "dnsmasq.log"));
    return true;
  }

  std::string caFile() const { return m_dir.path() + "certs/ca.pem"; }
  // What the document server was asked, one "GET scheme host path" a line.
  std::string requestLog() const { return readFile(m_dir.path() + "http.log"); }

  // The test-only settings in the form of PARLIVO_TEST_HOST_MAP and PARLIVO_TEST_DNS.
  std::string hostMapText() const {
    auto to = [](int port) { return "127.0.0.1:" + std::to_string(port); };
    // pop.guess.test:995 leads to the listener whose certificate is for another name, while ports
    // 110 and 587 lead to the plain HTTP listener. A probe there finds an open port, not a mail
    // server.
    return "autoconfig.doc.test:443=" + to(https) + ",wellknown.test:443=" + to(https) +
           ",autoconfig.broken.test:443=" + to(https) + ",autoconfig.redirect.test:443=" + to(https) +
           ",autoconfig.downgrade.test:443=" + to(https) + ",autoconfig.badcert.test:443=" + to(httpsBad) +
           ",autoconfig.plain.test:80=" + to(http) + ",pop.guess.test:995=" + to(httpsBad) +
           ",pop.guess.test:110=" + to(http) + ",smtp.guess.test:587=" + to(http);
  }
  std::string resolverText() const { return "127.0.0.1:" + std::to_string(dns); }

  mailops::AutoconfigOptions options() const {
    mailops::AutoconfigOptions o;
    o.timeoutSeconds = 10;
    o.probeTimeoutSeconds = 3;
    o.caFile = caFile();
    std::string map = hostMapText();
    size_t start = 0;
    while (start < map.size()) {
      size_t comma = map.find(',', start);
      if (comma == std::string::npos) comma = map.size();
      std::string item = map.substr(start, comma - start);
      size_t eq = item.find('=');
      o.hostMap[item.substr(0, eq)] = item.substr(eq + 1);
      start = comma + 1;
    }
    o.resolver = resolverText();
    return o;
  }

  // Loopback ports in host byte order; 0 means that the server has not been found running.
  int https = 0, httpsBad = 0, http = 0, dns = 0;

 private:
  // Returns false so that callers can report and leave in one statement; error must not be null.
  static bool fail(std::string* error, const std::string& text) {
    *error = text;
    return false;
  }
  static pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Mode "w" empties the log, so after several dnsmasq attempts dnsmasq.out holds the last
      // one's output only.
      FILE* f = std::fopen(log.c_str(), "w");
      if (f) {
        ::dup2(fileno(f), 1);
        ::dup2(fileno(f), 2);
      }
      // The pointers refer into args, which stays alive in the child until exec replaces it. If
      // exec fails, _exit ends the child without running the exit handlers and stream flushes
      // copied from the test process.
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }
  // Binding to port 0 lets the system choose, and getsockname tells which port it was. The socket
  // is closed again, so the port is free only at that moment.
  static int freeUdpPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  // Whether a DNS server answers on the port.
  static bool answers(int port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string q = mailops::buildSrvQuery("_pop3s._tcp.srv.test", 99);
    bool ok = false;
    // Connecting a UDP socket sends nothing but fixes the peer, so a refusal from a closed port
    // comes back as an error on this socket. Then recv fails, and the result is false. Any reply
    // counts, whatever it contains.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, q.data(), q.size(), 0) > 0) {
      pollfd p{fd, POLLIN, 0};
      char buf[512];
      ok = ::poll(&p, 1, 200) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0;
    }
    ::close(fd);
    return ok;
  }

  TempDir m_dir;
  std::vector<pid_t> m_pids;
};

}  // namespace parlivo::testing
