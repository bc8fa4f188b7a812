#pragma once
// A small POP3 server (RFC 1939) on a loopback port for the retrieval
// tests: a maildrop that lives across connections (DELE marks, QUIT
// removes), and faults a real server will not produce, chosen per message
// by its identifier so they follow it when the numbers shift. Every
// connection's commands are recorded. Thread-safe between the test and the
// server thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"
#include "tests/transport/script_server.h"

namespace parlivo::testing {

struct Pop3Message {
  std::string uid;
  std::string text;  // CR LF lines, not dot-stuffed
};

struct Pop3Faults {
  // Replaces the STAT reply (the whole line) when set.
  std::string stat = {};
  // RETR of this identifier answers -ERR this many times.
  std::map<std::string, int> refuseRetr = {};
  // RETR of this identifier sends half the message and closes, this many times.
  std::map<std::string, int> dropInRetr = {};
  // The UIDL n reply line for this identifier, as sent.
  std::map<std::string, std::string> uidlLine = {};
  bool noUidl = false;
  // A command whose reply is replaced by these bytes (sent as they are).
  std::map<std::string, std::string> rawReply = {};
  // A command at which the server closes the connection without a reply.
  std::set<std::string> closeAt = {};
};

class ScriptedPop3 {
 public:
  explicit ScriptedPop3(std::vector<Pop3Message> messages, Pop3Faults faults = {})
      : m_messages(std::move(messages)), m_faults(std::move(faults)) {
    ::signal(SIGPIPE, SIG_IGN);
    m_listen = parlivo::testing::listenOnLoopback(&m_port, 4);
    m_thread = std::thread([this] { run(); });
  }
  ~ScriptedPop3() {
    m_done = true;
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
  }
  ScriptedPop3(const ScriptedPop3&) = delete;
  ScriptedPop3& operator=(const ScriptedPop3&) = delete;

  int port() const { return m_port; }

  // The commands of each connection so far (PASS shown as "PASS").
  std::vector<std::vector<std::string>> sessions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions;
  }
  // The commands of the last connection, joined by " | ".
  std::string lastDialogue() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    if (m_sessions.empty()) return out;
    for (const auto& c : m_sessions.back()) out += (out.empty() ? "" : " | ") + c;
    return out;
  }
  // Identifiers still in the maildrop.
  std::vector<std::string> remaining() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& m : m_messages) out.push_back(m.uid);
    return out;
  }
  void setFaults(Pop3Faults f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = std::move(f);
  }
  // Waits until no connection is being served.
  void idle() const {
    while (m_serving) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  void run() {
    while (!m_done) {
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      m_serving = true;
      ScriptPeer peer(fd, nullptr);
      serve(peer);
      ::close(fd);
      m_serving = false;
    }
  }

  static std::string stuffed(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t eol = text.find("\r\n", start);
      std::string line = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
      if (!line.empty() && line[0] == '.') out += '.';
      out += line + "\r\n";
      start = eol == std::string::npos ? text.size() : eol + 2;
    }
    return out;
  }

  void serve(ScriptPeer& p) {
    std::set<size_t> marked;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sessions.emplace_back();
    }
    p.send("+OK scripted ready\r\n");
    for (;;) {
      std::string line = p.readLine();
      if (line.empty()) return;
      std::lock_guard<std::mutex> lock(m_mutex);
      const std::string cmd = line.substr(0, line.find(' '));
      m_sessions.back().push_back(cmd == "PASS" ? "PASS" : line);
      const size_t blank = line.find(' ');
      const long n = blank == std::string::npos ? 0 : std::atol(line.c_str() + blank + 1);
      const bool exists = n >= 1 && n <= static_cast<long>(m_messages.size()) && !marked.count(n - 1);
      const Pop3Message* m = exists ? &m_messages[static_cast<size_t>(n - 1)] : nullptr;
      if (m_faults.closeAt.count(line)) return;
      auto raw = m_faults.rawReply.find(line);
      if (raw != m_faults.rawReply.end()) {
        p.send(raw->second);
      } else if (cmd == "USER" || cmd == "PASS") {
        p.send("+OK\r\n");
      } else if (cmd == "STAT") {
        p.send(m_faults.stat.empty() ? "+OK " + std::to_string(m_messages.size() - marked.size()) + " 0\r\n"
                                     : m_faults.stat);
      } else if (cmd == "LIST" && m) {
        p.send("+OK " + std::to_string(n) + " " + std::to_string(m->text.size()) + "\r\n");
      } else if (cmd == "UIDL" && m && !m_faults.noUidl) {
        auto custom = m_faults.uidlLine.find(m->uid);
        p.send(custom != m_faults.uidlLine.end() ? custom->second
                                                 : "+OK " + std::to_string(n) + " " + m->uid + "\r\n");
      } else if (cmd == "RETR" && m && m_faults.refuseRetr[m->uid] > 0) {
        --m_faults.refuseRetr[m->uid];
        p.send("-ERR cannot read that one now\r\n");
      } else if (cmd == "RETR" && m && m_faults.dropInRetr[m->uid] > 0) {
        --m_faults.dropInRetr[m->uid];
        p.send("+OK\r\n" + m->text.substr(0, m->text.size() / 2));
        return;
      } else if (cmd == "RETR" && m) {
        p.send("+OK\r\n" + stuffed(m->text) + ".\r\n");
      } else if (cmd == "DELE" && m) {
        marked.insert(static_cast<size_t>(n - 1));
        p.send("+OK marked\r\n");
      } else if (cmd == "QUIT") {
        std::vector<Pop3Message> kept;
        for (size_t i = 0; i < m_messages.size(); ++i)
          if (!marked.count(i)) kept.push_back(m_messages[i]);
        m_messages = std::move(kept);
        p.send("+OK bye\r\n");
        return;
      } else {
        p.send("-ERR no such message\r\n");
      }
    }
  }

  mutable std::mutex m_mutex;
  std::vector<Pop3Message> m_messages;
  Pop3Faults m_faults;
  std::vector<std::vector<std::string>> m_sessions;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_done{false};
  std::atomic<bool> m_serving{false};
  std::thread m_thread;
};

}  // namespace parlivo::testing
