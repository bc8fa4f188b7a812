#pragma once
// The real servers of the integration tests: a private Dovecot (POP3 with
// STLS, POP3S) and the aiosmtpd server (STARTTLS, SMTPS, plain), started on
// free loopback ports under a temporary folder with a test CA, and stopped
// at the end. When they cannot start, every test fails.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace parlivo::testing {

class MailServers : public ::testing::Environment {
 public:
  static MailServers* instance;
  static constexpr const char* kUser = "joe";
  static constexpr const char* kPassword = "s3cret pass";

  void SetUp() override {
    const std::string scripts = std::string(PARLIVO_SOURCE_DIR) + "/scripts/test-servers/";
    pop3 = freePort();
    pop3s = freePort();
    smtpTls = freePort();
    smtps = freePort();
    smtpPlain = freePort();
    ok = run("bash \"" + scripts + "make-certs.sh\" \"" + dir.path() + "\"");
    ok = ok && run("bash \"" + scripts + "start-dovecot.sh\" \"" + dir.path() + "\" " + std::to_string(pop3) + " " +
                   std::to_string(pop3s) + " " + kUser + " '" + kPassword + "'");
    dovecotStarted = ok;
    ok = ok && run("bash \"" + scripts + "start-smtp.sh\" \"" + dir.path() + "\" " + std::to_string(smtpTls) + " " +
                   std::to_string(smtps) + " " + kUser + " '" + kPassword + "' " + std::to_string(smtpPlain));
    ASSERT_TRUE(ok) << "the test servers could not start (see " << dir.path() << ")";
  }
  void TearDown() override {
    const std::string scripts = std::string(PARLIVO_SOURCE_DIR) + "/scripts/test-servers/";
    run("bash \"" + scripts + "stop-smtp.sh\" \"" + dir.path() + "\"");
    run("bash \"" + scripts + "stop-dovecot.sh\" \"" + dir.path() + "\"");
  }

  std::string caFile() const { return dir.file("ca.pem"); }
  std::string maildir() const { return dir.path() + "home/" + kUser + "/Maildir/"; }
  std::string mailOut() const { return dir.path() + "mail/"; }

  TempDir dir;
  bool ok = false;
  bool dovecotStarted = false;
  int pop3 = 0, pop3s = 0, smtpTls = 0, smtps = 0, smtpPlain = 0;

 private:
  static bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
};

}  // namespace parlivo::testing
