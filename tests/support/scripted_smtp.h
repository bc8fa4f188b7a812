#pragma once
// A small scripted SMTP server on a loopback port, for what aiosmtpd cannot
// show: it can offer PIPELINING (RFC 2920), and it records the dialogue as
// the server met it, so a test sees which commands came as one group.
//
// With PIPELINING offered, MAIL FROM and RCPT TO are answered only once a
// command that ends a group arrives (DATA, RSET, NOOP, QUIT, EHLO, HELO) or
// the data's final "."; a client that waited for each reply would wait for
// ever (its time-out ends the test). Without it, every command is answered
// at once, and one that arrived before the reply to the one before it is
// recorded with a "(ahead)" mark.
//
// Transcript entries: "C: <command>" (EHLO and HELO without their host
// name), "C: <data>." for a DATA block to its final ".", "S: <reply
// line>" (each line of a reply), "closed" when the client closed. A
// transaction counts as delivered only at its final ".". Serves one
// connection on its own thread; transcript() and delivered() are read
// after join().
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace parlivo::testing {

class ScriptedSmtp {
 public:
  // reply(command) gives a command's reply (with CR LF), or "" for the
  // default ("250 ok", "354 go ahead" for DATA, "221 bye" for QUIT).
  ScriptedSmtp(bool offerPipelining, std::function<std::string(const std::string&)> reply = {})
      : m_pipelining(offerPipelining), m_reply(std::move(reply)) {
    m_fd = listenOnLoopback(&m_port, 1);
    m_thread = std::thread([this] { serve(); });
  }
  ~ScriptedSmtp() {
    join();
    ::close(m_fd);
  }
  ScriptedSmtp(const ScriptedSmtp&) = delete;
  ScriptedSmtp& operator=(const ScriptedSmtp&) = delete;

  int port() const { return m_port; }
  void join() {
    if (m_thread.joinable()) m_thread.join();
  }
  const std::vector<std::string>& transcript() const { return m_transcript; }
  // The data of each transaction ended with its final ".".
  const std::vector<std::vector<std::string>>& delivered() const { return m_delivered; }

 private:
  // The next line; false when the client closed or after 10 s of silence.
  bool readLine(std::string& line) {
    for (;;) {
      const size_t p = m_buf.find("\r\n");
      if (p != std::string::npos) {
        line = m_buf.substr(0, p);
        m_buf.erase(0, p + 2);
        return true;
      }
      pollfd pf{m_client, POLLIN, 0};
      if (::poll(&pf, 1, 10000) <= 0) return false;
      char tmp[65536];
      const ssize_t n = ::recv(m_client, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      m_buf.append(tmp, static_cast<size_t>(n));
    }
  }
  void say(const std::string& reply) {
    size_t start = 0;
    while (start < reply.size()) {
      const size_t end = reply.find("\r\n", start);
      m_transcript.push_back("S: " + reply.substr(start, end - start));
      start = end + 2;
    }
    ::send(m_client, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  std::string replyTo(const std::string& command) {
    std::string r = m_reply ? m_reply(command) : std::string();
    if (!r.empty()) return r;
    const std::string verb = command.substr(0, 4);
    if (verb == "EHLO")
      return m_pipelining ? "250-mx.test\r\n250-PIPELINING\r\n250 8BITMIME\r\n"
                          : "250-mx.test\r\n250 8BITMIME\r\n";
    if (verb == "DATA") return "354 go ahead\r\n";
    if (verb == "QUIT") return "221 bye\r\n";
    return "250 ok\r\n";
  }
  void serve() {
    pollfd pf{m_fd, POLLIN, 0};
    if (::poll(&pf, 1, 10000) <= 0) return;
    m_client = ::accept(m_fd, nullptr, nullptr);
    if (m_client < 0) return;
    say("220 mx.test ESMTP\r\n");
    std::vector<std::string> waiting;  // replies held until the group ends
    std::string line;
    for (;;) {
      if (!readLine(line)) break;
      const bool ahead = !m_pipelining && !m_buf.empty();
      const std::string verb = line.substr(0, 4);
      // The client's host name varies with the machine.
      m_transcript.push_back("C: " + (verb == "EHLO" || verb == "HELO" ? verb : line) +
                             (ahead ? " (ahead)" : ""));
      const std::string reply = replyTo(line);
      if (m_pipelining && (verb == "MAIL" || verb == "RCPT")) {
        waiting.push_back(reply);
        continue;
      }
      for (const auto& r : waiting) say(r);
      waiting.clear();
      say(reply);
      if (verb == "QUIT") break;
      if (verb == "DATA" && reply.rfind("354", 0) == 0) {
        std::vector<std::string> data;
        bool ended = false;
        while (!ended && readLine(line)) {
          ended = line == ".";
          if (!ended) data.push_back(line);
        }
        if (!ended) break;
        m_transcript.push_back("C: <data>.");
        m_delivered.push_back(std::move(data));
        say("250 queued\r\n");
      }
    }
    m_transcript.push_back("closed");
    ::close(m_client);
  }

  bool m_pipelining;
  std::function<std::string(const std::string&)> m_reply;
  int m_fd = -1;
  int m_port = 0;
  int m_client = -1;
  std::string m_buf;
  std::vector<std::string> m_transcript;
  std::vector<std::vector<std::string>> m_delivered;
  std::thread m_thread;
};

}  // namespace parlivo::testing
