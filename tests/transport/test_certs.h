#pragma once
// A test CA with a localhost certificate and one for another host name,
// made by scripts/test-servers/make-certs.sh in a temporary folder.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace parlivo::testing {

class TestCerts {
 public:
  TestCerts() {
    std::string cmd = std::string("bash \"") + PARLIVO_SOURCE_DIR +
                      "/scripts/test-servers/make-certs.sh\" \"" + m_dir.path() + "\"";
    m_ok = std::system(cmd.c_str()) == 0;
  }
  bool ok() const { return m_ok; }
  std::string file(const std::string& name) const { return m_dir.file(name); }
  // The SHA-256 fingerprint as openssl prints it ("AB:CD:...").
  std::string fingerprint(const std::string& name) const {
    std::string cmd = "openssl x509 -noout -fingerprint -sha256 -in \"" + file(name) + "\"";
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f)) out += buf;
      ::pclose(f);
    }
    size_t eq = out.find('=');
    if (eq == std::string::npos) return {};
    out = out.substr(eq + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

 private:
  TempDir m_dir;
  bool m_ok = false;
};

}  // namespace parlivo::testing
