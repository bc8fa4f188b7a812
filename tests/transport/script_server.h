#pragma once
// A scripted server on a free loopback port for protocol tests: it accepts
// one connection and runs the test's script (send lines, read the client's
// lines, pause, close), optionally over TLS with a given certificate. The
// client under test talks to it through the real socket layer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace parlivo::testing {

class ScriptPeer {
 public:
  ScriptPeer(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

  // Sends the bytes as one write (TCP_NODELAY is set, so separate calls
  // with a pause between them arrive as separate receives).
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = m_ssl ? SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                        : ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Sends then pauses, so the next send is a receive of its own.
  void sendApart(const std::string& bytes, int ms = 30) {
    send(bytes);
    pause(ms);
  }
  // The next line from the client without CR LF; empty when it closed.
  std::string readLine() {
    for (;;) {
      size_t p = m_in.find("\r\n");
      if (p != std::string::npos) {
        std::string line = m_in.substr(0, p);
        m_in.erase(0, p + 2);
        return line;
      }
      char buf[4096];
      ssize_t n = m_ssl ? SSL_read(m_ssl, buf, sizeof buf) : ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return std::string();
      m_in.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads lines up to and including the lone "." of a DATA block.
  std::vector<std::string> readData() {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = readLine();
      if (line == ".") return lines;
      lines.push_back(line);
      if (lines.size() > 10000000) return lines;
    }
  }
  // Starts TLS on this connection as the server.
  bool acceptTls(SSL_CTX* ctx) {
    m_ssl = SSL_new(ctx);
    SSL_set_fd(m_ssl, m_fd);
    m_in.clear();
    return SSL_accept(m_ssl) == 1;
  }
  void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  SSL* ssl() const { return m_ssl; }

 private:
  int m_fd;
  SSL* m_ssl;
  std::string m_in;
};

class ScriptServer {
 public:
  using Script = std::function<void(ScriptPeer&)>;

  // certFile/keyFile set: the server speaks TLS from the first byte.
  explicit ScriptServer(Script script, std::string certFile = {}, std::string keyFile = {})
      : m_script(std::move(script)) {
    // The server side may write to a client that has gone.
    ::signal(SIGPIPE, SIG_IGN);
    m_listen = parlivo::testing::listenOnLoopback(&m_port, 4);
    if (!certFile.empty()) m_ctx = serverContext(certFile, keyFile);
    m_thread = std::thread([this] { run(); });
  }
  ~ScriptServer() {
    ::shutdown(m_listen, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listen);
    if (m_ctx) SSL_CTX_free(m_ctx);
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int port() const { return m_port; }
  std::string portText() const { return std::to_string(m_port); }
  // Waits for the script to finish.
  void join() {
    if (m_thread.joinable()) m_thread.join();
  }

  static SSL_CTX* serverContext(const std::string& certFile, const std::string& keyFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str());
    SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM);
    return ctx;
  }

 private:
  void run() {
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return;
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ScriptPeer peer(fd, nullptr);
    bool ok = true;
    if (m_ctx) ok = peer.acceptTls(m_ctx);
    if (ok) m_script(peer);
    if (peer.ssl()) {
      SSL_shutdown(peer.ssl());
      SSL_free(peer.ssl());
    }
    ::close(fd);
  }

  Script m_script;
  int m_listen = -1;
  int m_port = 0;
  SSL_CTX* m_ctx = nullptr;
  std::thread m_thread;
};

}  // namespace parlivo::testing
