#pragma once
// The port a test server reports after it started on a port of its own
// choice (scripts/test-servers: DIR/dovecot.ports, DIR/smtp.ports, lines
// "<name> <port>"); 0 when the file or the name is missing.
#include <fstream>
#include <string>

namespace parlivo::testing {

inline int serverPort(const std::string& portsFile, const std::string& name) {
  std::ifstream in(portsFile);
  std::string key;
  int port = 0;
  while (in >> key >> port)
    if (key == name) return port;
  return 0;
}

}  // namespace parlivo::testing
