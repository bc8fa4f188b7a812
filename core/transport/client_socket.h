#pragma once
// The socket layer under the POP3 and SMTP clients: one blocking TCP client
// connection, plain or TLS (OpenSSL), that never blocks without calling the
// pump and never waits longer than the time-out.
//
// - Lookup: IPv4 and IPv6 through getaddrinfo on a helper thread, so the
//   pump keeps running; a dotted IPv4 address (byAddress) is used as it is.
// - Every wait (lookup, connect, TLS handshake, send, receive) polls in
//   slices of at most 50 ms, calls the pump between slices, and fails with
//   ETimeoutError (10060) when nothing happened for timeoutSeconds.
// - TLS verifies the chain against the system store plus an optional CA
//   file and the host name (or IP address); a certificate that fails is
//   still accepted when its SHA-256 fingerprint equals the account's
//   trusted fingerprint. Otherwise ETlsError names the reason and the
//   fingerprint.
// - Failures are exceptions (ESocketError and subclasses, codes in the
//   Windows Sockets numbering); the socket is closed after any of them.
//
// Not thread-safe; owned by one protocol component.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/shell/pump.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace parlivo::transport {

// What the callers read from "Options": the time-out ("Advanced_NetTimeout",
// seconds) and the extra CA file ("Advanced_CAFile", empty for none).
struct TransportOptions {
  int timeoutSeconds = 60;
  std::string caFile;
};

// "AB:CD:..." (upper-case hex pairs) of a SHA-256 digest; the form shown to
// users and stored as a trusted fingerprint.
std::string formatFingerprint(const unsigned char* digest, size_t len);
// Whether two fingerprints name the same digest (case and ":" ignored).
bool sameFingerprint(const std::string& a, const std::string& b);

class ClientSocket {
 public:
  ClientSocket() = default;
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  void setOptions(const TransportOptions& options) { m_options = options; }
  const TransportOptions& options() const { return m_options; }
  void setPump(Pump pump) { m_pump = std::move(pump); }

  // Looks host up (unless byAddress) and connects to the first address that
  // answers. Throws ESocketError (11001 unknown host, 10061 refused, 10060
  // time-out, ...). onLookup runs before a lookup is started.
  void connect(const std::string& host, int port, bool byAddress);
  // Takes over an already connected stream socket (tests and fuzzers drive
  // the clients over a socket pair this way). The socket is closed by close().
  void attach(int fd);
  // Runs the TLS handshake over the open connection and verifies the
  // certificate for host. trustedFingerprint (may be empty) is accepted even
  // when verification fails. Throws ETlsError or ESocketError.
  void startTls(const std::string& host, const std::string& trustedFingerprint);

  // Sends every byte. Throws ESocketError.
  void sendAll(const char* data, size_t size);
  void sendAll(const std::string& text) { sendAll(text.data(), text.size()); }
  // Receives at least one and at most max bytes; 0 means the peer closed
  // the connection. Throws ESocketError (ETimeoutError after the time-out).
  size_t receive(char* buffer, size_t max);

  void close();
  bool isOpen() const { return m_fd >= 0; }
  bool isTls() const { return m_ssl != nullptr; }
  // SHA-256 fingerprint of the server certificate after startTls.
  const std::string& peerFingerprint() const { return m_peerFingerprint; }

 private:
  enum class Want { Read, Write };
  // Waits until the socket is ready or the deadline passes; pumps meanwhile.
  void waitFor(Want want, int64_t deadlineMs);
  int64_t deadline() const;
  // Verification again against the whole system store (bundle file and
  // directory) plus the CA file, when the handshake's lazy look-up found
  // no trust anchor; the result that counts.
  long verifyWithWholeStore(long firstResult);
  [[noreturn]] void failSocket(int err);
  [[noreturn]] void failTls(const std::string& what);

  TransportOptions m_options;
  Pump m_pump;
  int m_fd = -1;
  SSL_CTX* m_ctx = nullptr;
  SSL* m_ssl = nullptr;
  std::string m_peerFingerprint;
};

}  // namespace parlivo::transport
