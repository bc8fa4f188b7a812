#pragma once
// The real servers of the integration tests: a private Dovecot (POP3 with
// STLS, POP3S) and the aiosmtpd server (STARTTLS, SMTPS, plain) on loopback,
// with a test CA.
//
// Under ctest the servers are started once per run by the fixture
// (scripts/test-servers/start-all.sh, several independent sets) and
// PARLIVO_TEST_SERVERS names its state folder: each test program claims one
// set for its lifetime (an exclusive lock), empties its maildir and mail
// folder, and leaves the servers running. Run by hand, without that
// variable, the program starts a private set and stops it at the end.
//
// When no set can be had, the program prints why (with the server logs) and
// exits with a failure: a test that cannot reach its servers fails, it is
// never reported as skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace parlivo::testing {

class MailServers : public ::testing::Environment {
 public:
  static MailServers* instance;
  static constexpr const char* kUser = "joe";
  static constexpr const char* kPassword = "s3cret pass";

  // The folder of the claimed set, with a trailing "/".
  struct SetDir {
    std::string root;
    const std::string& path() const { return root; }
    std::string file(const std::string& name) const { return root + name; }
  };

  void SetUp() override {
    const char* state = std::getenv("PARLIVO_TEST_SERVERS");
    if (state && *state) {
      claimSharedSet(state);
    } else {
      startPrivateSet();
    }
    readPorts();
    resetMail();
    ok = true;
    dovecotStarted = true;
  }
  void TearDown() override {
    if (m_lock >= 0) ::close(m_lock);
    m_lock = -1;
    if (!m_private) return;
    run("bash \"" + scripts() + "stop-all.sh\" \"" + m_privateState.path() + "\"");
  }

  std::string caFile() const { return dir.file("ca.pem"); }
  std::string maildir() const { return dir.path() + "home/" + kUser + "/Maildir/"; }
  std::string mailOut() const { return dir.path() + "mail/"; }

  SetDir dir;
  bool ok = false;
  bool dovecotStarted = false;
  int pop3 = 0, pop3s = 0, smtpTls = 0, smtps = 0, smtpPlain = 0;

 private:
  static std::string scripts() { return std::string(PARLIVO_SOURCE_DIR) + "/scripts/test-servers/"; }
  static bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

  [[noreturn]] static void fail(const std::string& why) {
    std::cerr << "FATAL: the test servers cannot be used: " << why << std::endl;
    std::fflush(nullptr);
    std::_Exit(1);
  }

  static std::string rootOf(const std::string& state) {
    std::ifstream in(state + "/root");
    std::string root;
    std::getline(in, root);
    if (root.empty())
      fail("no servers were started (" + state + "/root is missing; the ctest fixture failed?)");
    return root + "/";
  }

  // Takes the first free set, waiting while every set is in use.
  void claimSharedSet(const std::string& state) {
    const std::string root = rootOf(state);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    for (;;) {
      bool anySet = false;
      for (int i = 1;; ++i) {
        const std::string set = root + "set-" + std::to_string(i) + "/";
        if (!std::filesystem::exists(set + "servers.env")) break;
        anySet = true;
        int fd = ::open((set + "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) fail("cannot open " + set + "lock");
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
          m_lock = fd;
          dir.root = set;
          return;
        }
        ::close(fd);
      }
      if (!anySet) fail("no running server set under " + root);
      if (std::chrono::steady_clock::now() > deadline) fail("every server set stayed busy for 10 minutes");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void startPrivateSet() {
    m_private = true;
    if (!run("bash \"" + scripts() + "start-all.sh\" \"" + m_privateState.path() + "\" 1 " + kUser + " '" +
             kPassword + "' >&2"))
      fail("the private server set did not start (its logs are printed above)");
    dir.root = rootOf(m_privateState.path()) + "set-1/";
  }

  void readPorts() {
    std::ifstream in(dir.file("servers.env"));
    std::map<std::string, std::string> v;
    std::string line;
    while (std::getline(in, line)) {
      const size_t sp = line.find(' ');
      if (sp != std::string::npos) v[line.substr(0, sp)] = line.substr(sp + 1);
    }
    if (v["user"] != kUser || v["password"] != kPassword)
      fail(dir.file("servers.env") + " names another user or password than the tests use");
    pop3 = std::atoi(v["pop3"].c_str());
    pop3s = std::atoi(v["pop3s"].c_str());
    smtpTls = std::atoi(v["starttls"].c_str());
    smtps = std::atoi(v["smtps"].c_str());
    smtpPlain = std::atoi(v["plain"].c_str());
    if (!pop3 || !pop3s || !smtpTls || !smtps || !smtpPlain) fail(dir.file("servers.env") + " lacks a port");
  }

  // A claimed set starts empty: a fresh maildir (so Dovecot keeps no index
  // or identifiers of an earlier program's messages) and no delivered mail.
  void resetMail() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(maildir(), ec);
    for (const char* sub : {"new", "cur", "tmp"}) {
      fs::create_directories(maildir() + sub, ec);
      if (ec) fail("cannot create " + maildir() + sub + ": " + ec.message());
    }
    if (::geteuid() == 0) {
      // As root the mail belongs to nobody (Dovecot refuses root's mail).
      for (const std::string& p : {maildir(), maildir() + "new", maildir() + "cur", maildir() + "tmp"})
        if (::chown(p.c_str(), 65534, 65534) != 0) fail("cannot give " + p + " to nobody");
    }
    fs::create_directories(mailOut(), ec);
    for (const auto& e : fs::directory_iterator(mailOut(), ec)) fs::remove_all(e.path(), ec);
  }

  bool m_private = false;
  TempDir m_privateState;
  int m_lock = -1;
};

}  // namespace parlivo::testing
