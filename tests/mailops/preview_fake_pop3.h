#pragma once
// A small POP3 server over ScriptServer for the preview tests: one
// connection, a list of messages, DELE marks and QUIT removes (RFC 1939),
// with faults injected by message number. What the client sent and what
// was removed are read after join().
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/transport/script_server.h"

namespace parlivo::testing {

struct FakePop3Faults {
  std::string password = "pw";
  int refuseTop = 0;   // TOP of this number answers -ERR
  int refuseDele = 0;  // DELE of this number answers -ERR
  bool refuseQuit = false;
};

class FakePop3 {
 public:
  FakePop3(std::vector<std::string> messages, FakePop3Faults faults = {})
      : m_messages(std::move(messages)),
        m_faults(std::move(faults)),
        m_server([this](ScriptPeer& p) { serve(p); }) {}

  std::string port() const { return m_server.portText(); }
  void join() { m_server.join(); }
  // After join(): every line the client sent, and the numbers removed at QUIT.
  const std::vector<std::string>& commands() const { return m_commands; }
  const std::set<int>& removed() const { return m_removed; }
  bool quitSeen() const { return m_quit; }

 private:
  static std::string arg(const std::string& line, size_t word) {
    size_t pos = 0;
    for (size_t i = 0; i < word; ++i) {
      pos = line.find(' ', pos);
      if (pos == std::string::npos) return {};
      ++pos;
    }
    return line.substr(pos, line.find(' ', pos) - pos);
  }
  static int number(const std::string& text) { return text.empty() ? 0 : std::atoi(text.c_str()); }
  bool exists(int n) const {
    return n >= 1 && n <= static_cast<int>(m_messages.size()) && !m_marked.count(n);
  }
  static std::string headerPart(const std::string& msg) {
    size_t end = msg.find("\r\n\r\n");
    std::string head = end == std::string::npos ? msg : msg.substr(0, end + 2);
    std::string out;
    size_t start = 0;
    while (start < head.size()) {
      size_t eol = head.find("\r\n", start);
      std::string line = head.substr(start, eol - start);
      if (!line.empty() && line[0] == '.') out += '.';
      out += line + "\r\n";
      start = eol == std::string::npos ? head.size() : eol + 2;
    }
    return out;
  }

  void serve(ScriptPeer& p) {
    p.send("+OK fake ready\r\n");
    for (;;) {
      std::string line = p.readLine();
      if (line.empty()) return;
      m_commands.push_back(line);
      const std::string cmd = line.substr(0, line.find(' '));
      const int n = number(arg(line, 1));
      if (cmd == "USER") {
        p.send("+OK\r\n");
      } else if (cmd == "PASS") {
        p.send(arg(line, 1) == m_faults.password ? "+OK logged in\r\n"
                                                 : "-ERR [AUTH] Authentication failed.\r\n");
      } else if (cmd == "STAT") {
        p.send("+OK " + std::to_string(m_messages.size() - m_marked.size()) + " 100\r\n");
      } else if (cmd == "LIST" && exists(n)) {
        p.send("+OK " + std::to_string(n) + " " + std::to_string(m_messages[n - 1].size()) + "\r\n");
      } else if (cmd == "TOP" && exists(n) && n != m_faults.refuseTop) {
        p.send("+OK\r\n" + headerPart(m_messages[n - 1]) + "\r\n.\r\n");
      } else if (cmd == "DELE" && exists(n) && n != m_faults.refuseDele) {
        m_marked.insert(n);
        p.send("+OK marked\r\n");
      } else if (cmd == "QUIT") {
        m_quit = true;
        if (m_faults.refuseQuit) {
          p.send("-ERR cannot remove\r\n");
          return;
        }
        m_removed = m_marked;
        p.send("+OK bye\r\n");
        return;
      } else {
        p.send("-ERR no such message\r\n");
      }
    }
  }

  std::vector<std::string> m_messages;
  FakePop3Faults m_faults;
  std::vector<std::string> m_commands;
  std::set<int> m_marked;
  std::set<int> m_removed;
  bool m_quit = false;
  ScriptServer m_server;  // last: its thread starts once the rest exists
};

}  // namespace parlivo::testing
