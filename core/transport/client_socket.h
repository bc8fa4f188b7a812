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
//   trusted fingerprint, or when the certificate question (below) answers
//   that the user trusts it. Otherwise ETlsError names the reason and the
//   fingerprint.
// - Failures are exceptions (ESocketError and subclasses, codes in the
//   Windows Sockets numbering); the socket is closed after any of them.
//
// Not thread-safe; owned by one protocol component.
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // false: a certificate that fails verification is refused without the
  // certificate question (look-ups that only try whether a server is there).
  bool askCertificateQuestion = true;
};

// "AB:CD:..." (upper-case hex pairs) of a SHA-256 digest; the form shown to
// users and stored as a trusted fingerprint.
std::string formatFingerprint(const unsigned char* digest, size_t len);
// Whether two fingerprints name the same digest (case and ":" ignored).
bool sameFingerprint(const std::string& a, const std::string& b);
// Whether text is a SHA-256 fingerprint: 32 hexadecimal pairs, with or
// without ":" (any case).
bool isFingerprint(const std::string& text);
// text in the formatFingerprint form (upper case, ":" between pairs).
std::string canonicalFingerprint(const std::string& text);

// What a user needs to judge a certificate that failed verification.
struct CertificateDetails {
  std::string host;  // as connected to (name or address)
  int port = 0;      // 0 for an attached socket
  std::string subject;
  std::string issuer;
  std::string notBefore;  // "YYYY-MM-DD HH:MM:SS UTC"
  std::string notAfter;
  bool hostMatches = false;  // the certificate names host
  std::string fingerprint;   // SHA-256, formatFingerprint form
  std::string reason;        // why verification failed
  // The fingerprint the account trusted before, when the server now shows
  // another certificate (empty when nothing was trusted).
  std::string previousFingerprint;
  bool changed() const { return !previousFingerprint.empty(); }
};

// Asked on the connecting thread, after the handshake, when a certificate
// fails verification and is not the trusted one. true: the user trusts it
// (the answerer stores that), and the connection goes on as it is; false:
// refused, startTls throws ETlsError as without a question.
using CertificateQuestion = std::function<bool(const CertificateDetails&)>;

// The process-wide question (empty: none, every failure is refused). The
// GUI installs a dialog, the command-line program a printed refusal. Set
// it before connections start; it is not guarded for concurrent change.
void setCertificateQuestion(CertificateQuestion question);
const CertificateQuestion& certificateQuestion();

// Installs a question for a scope and puts the previous one back.
class ScopedCertificateQuestion {
 public:
  explicit ScopedCertificateQuestion(CertificateQuestion question);
  ~ScopedCertificateQuestion();
  ScopedCertificateQuestion(const ScopedCertificateQuestion&) = delete;
  ScopedCertificateQuestion& operator=(const ScopedCertificateQuestion&) = delete;

 private:
  CertificateQuestion m_previous;
};

class ClientSocket {
 public:
  ClientSocket() = default;
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  void setOptions(const TransportOptions& options) { m_options = options; }
  const TransportOptions& options() const { return m_options; }
  void setPump(Pump pump) { m_pump = std::move(pump); }
  // Acknowledge what arrived before each wait for more: for dialogues of
  // short replies that a server may write in pieces (SMTP).
  void setAckEagerly(bool on) { m_ackEagerly = on; }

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
  // Details of the server certificate after a handshake (also after a
  // refusal, until the next startTls).
  const CertificateDetails& peerCertificate() const { return m_peerCertificate; }

 private:
  enum class Want { Read, Write };
  // Waits until the socket is ready or the deadline passes; pumps meanwhile.
  void waitFor(Want want, int64_t deadlineMs);
  // Sends the acknowledgement of what arrived now, before waiting for more
  // (only with setAckEagerly).
  void ackNow();
  bool m_ackEagerly = false;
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
  CertificateDetails m_peerCertificate;
  int m_port = 0;
};

}  // namespace parlivo::transport
