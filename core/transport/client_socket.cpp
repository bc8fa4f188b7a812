#include "core/transport/client_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "core/transport/transport_errors.h"

namespace parlivo::transport {

namespace {

constexpr int kSliceMs = 50;  // the pump runs at least this often while waiting

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int lookupError(int eai) {
  switch (eai) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return sockerr::kHostNotFound;
    case EAI_AGAIN:
      return sockerr::kTryAgain;
    case EAI_FAIL:
      return sockerr::kNoRecovery;
    default:
      return sockerr::kHostNotFound;
  }
}

// getaddrinfo blocks for as long as the resolver likes; it runs on a helper
// thread so that the pump and the time-out keep working. The shared state
// outlives an abandoned lookup.
struct LookupState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int result = 0;
  addrinfo* list = nullptr;
  ~LookupState() {
    if (list) freeaddrinfo(list);
  }
};

// OpenSSL writes with write(2), which raises SIGPIPE when the server has
// gone. The signal is blocked for this thread while TLS writes and a
// pending one is consumed, so the process-wide disposition stays the caller's.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &m_old);
  }
  ~SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t m_old;
};

std::string lastSslError() {
  unsigned long e = ERR_get_error();
  std::string text;
  while (e != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
    e = ERR_get_error();
  }
  return text.empty() ? std::string("TLS failure") : text;
}

std::string nameText(const X509_NAME* name) {
  if (!name) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return {};
  // RFC 2253 order and escaping, but UTF-8 left as it is for display.
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string text(data ? data : "", len > 0 ? static_cast<size_t>(len) : 0);
  BIO_free(bio);
  return text;
}

std::string timeText(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

bool isAddress(const std::string& host) {
  unsigned char probe[16];
  return inet_pton(AF_INET, host.c_str(), probe) == 1 || inet_pton(AF_INET6, host.c_str(), probe) == 1;
}

CertificateDetails describe(X509* cert, const std::string& host, int port) {
  CertificateDetails d;
  d.host = host;
  d.port = port;
  d.subject = nameText(X509_get_subject_name(cert));
  d.issuer = nameText(X509_get_issuer_name(cert));
  d.notBefore = timeText(X509_get0_notBefore(cert));
  d.notAfter = timeText(X509_get0_notAfter(cert));
  d.hostMatches = isAddress(host) ? X509_check_ip_asc(cert, host.c_str(), 0) == 1
                                  : X509_check_host(cert, host.c_str(), 0,
                                                    X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLen = 0;
  X509_digest(cert, EVP_sha256(), md, &mdLen);
  d.fingerprint = formatFingerprint(md, mdLen);
  return d;
}

CertificateQuestion& questionSlot() {
  static CertificateQuestion question;
  return question;
}

}  // namespace

void setCertificateQuestion(CertificateQuestion question) { questionSlot() = std::move(question); }
const CertificateQuestion& certificateQuestion() { return questionSlot(); }

ScopedCertificateQuestion::ScopedCertificateQuestion(CertificateQuestion question)
    : m_previous(std::move(questionSlot())) {
  questionSlot() = std::move(question);
}
ScopedCertificateQuestion::~ScopedCertificateQuestion() { questionSlot() = std::move(m_previous); }

std::string formatFingerprint(const unsigned char* digest, size_t len) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < len; ++i) {
    if (i) out += ':';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

bool sameFingerprint(const std::string& a, const std::string& b) {
  auto norm = [](const std::string& s) {
    std::string r;
    for (char c : s) {
      if (c == ':' || c == ' ') continue;
      r += static_cast<char>((c >= 'a' && c <= 'z') ? c - 32 : c);
    }
    return r;
  };
  std::string na = norm(a);
  return !na.empty() && na == norm(b);
}

namespace {
// The hex digits of text with ":" and blanks left out, upper case; empty
// when anything else occurs.
std::string hexDigits(const std::string& text) {
  std::string r;
  for (char c : text) {
    if (c == ':' || c == ' ') continue;
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return {};
    r += c;
  }
  return r;
}
}  // namespace

bool isFingerprint(const std::string& text) { return hexDigits(text).size() == 64; }

std::string canonicalFingerprint(const std::string& text) {
  const std::string hex = hexDigits(text);
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (!out.empty()) out += ':';
    out += hex.substr(i, 2);
  }
  return out;
}

ClientSocket::~ClientSocket() { close(); }

int64_t ClientSocket::deadline() const {
  int secs = m_options.timeoutSeconds > 0 ? m_options.timeoutSeconds : 60;
  return nowMs() + static_cast<int64_t>(secs) * 1000;
}

void ClientSocket::close() {
  if (m_ssl) {
    SSL_free(m_ssl);
    m_ssl = nullptr;
  }
  if (m_ctx) {
    SSL_CTX_free(m_ctx);
    m_ctx = nullptr;
  }
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void ClientSocket::failSocket(int err) {
  close();
  int code = socketErrorFromErrno(err);
  throw ESocketError(code, socketErrorText(code));
}

void ClientSocket::failTls(const std::string& what) {
  std::string text = what + ": " + lastSslError();
  close();
  throw ETlsError(sockerr::kSecureChannel, text);
}

void ClientSocket::waitFor(Want want, int64_t deadlineMs) {
  for (;;) {
    runPump(m_pump);
    int64_t left = deadlineMs - nowMs();
    if (left <= 0) {
      close();
      throw ETimeoutError(m_options.timeoutSeconds > 0 ? m_options.timeoutSeconds : 60);
    }
    pollfd p{};
    p.fd = m_fd;
    p.events = want == Want::Read ? POLLIN : POLLOUT;
    int r = ::poll(&p, 1, static_cast<int>(left < kSliceMs ? left : kSliceMs));
    if (r > 0) return;  // ready, or an error the next call will report
    if (r < 0 && errno != EINTR) failSocket(errno);
  }
}

void ClientSocket::connect(const std::string& host, int port, bool byAddress) {
  close();
  m_port = port;
  int64_t until = deadline();
  std::string service = std::to_string(port);

  auto state = std::make_shared<LookupState>();
  {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = byAddress ? AI_NUMERICHOST : AI_ADDRCONFIG;
    std::thread([state, host, service, hints]() {
      addrinfo* list = nullptr;
      int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
      std::lock_guard<std::mutex> lock(state->mutex);
      state->result = r;
      state->list = list;
      state->finished = true;
      state->done.notify_all();
    }).detach();
  }
  for (;;) {
    runPump(m_pump);
    std::unique_lock<std::mutex> lock(state->mutex);
    if (state->done.wait_for(lock, std::chrono::milliseconds(kSliceMs), [&] { return state->finished; }))
      break;
    lock.unlock();
    if (nowMs() >= until) throw ETimeoutError(m_options.timeoutSeconds > 0 ? m_options.timeoutSeconds : 60);
  }
  if (state->result != 0 || !state->list) {
    int code = lookupError(state->result);
    throw ESocketError(code, socketErrorText(code));
  }

  int lastErr = ECONNREFUSED;
  for (addrinfo* ai = state->list; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
      lastErr = errno;
      continue;
    }
    m_fd = fd;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return;
    if (errno != EINPROGRESS) {
      lastErr = errno;
      close();
      continue;
    }
    waitFor(Want::Write, until);  // throws on time-out
    int soErr = 0;
    socklen_t len = sizeof soErr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
    if (soErr == 0) return;
    lastErr = soErr;
    close();
  }
  failSocket(lastErr);
}

void ClientSocket::attach(int fd) {
  close();
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  m_fd = fd;
  m_port = 0;
}

void ClientSocket::startTls(const std::string& host, const std::string& trustedFingerprint) {
  if (m_fd < 0) throw ESocketError(sockerr::kNotConnected, socketErrorText(sockerr::kNotConnected));
  m_ctx = SSL_CTX_new(TLS_client_method());
  if (!m_ctx) failTls("TLS set-up failed");
  SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
  // The system store as its hashed directory: certificates are read when a
  // chain needs them. Loading the whole bundle file up front costs tens of
  // milliseconds per connection; verifyWithWholeStore falls back to it.
  SSL_CTX_set_default_verify_dir(m_ctx);
  if (!m_options.caFile.empty() &&
      SSL_CTX_load_verify_locations(m_ctx, m_options.caFile.c_str(), nullptr) != 1)
    failTls("Cannot read the CA file \"" + m_options.caFile + "\"");
  // The chain and the name are checked after the handshake, so that a
  // failure can name its reason and the certificate's fingerprint.
  SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
  // TLS 1.3 suites: OpenSSL's own three, AES-128-GCM first (as browsers
  // order them). Servers that follow the client's order then encrypt and we
  // decrypt with 10 AES rounds instead of 14: a 50 MB message costs both
  // ends measurably less. TLS 1.2 keeps OpenSSL's default list.
  if (SSL_CTX_set_ciphersuites(
          m_ctx, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256") != 1)
    failTls("TLS set-up failed");
  // Read ahead into a large buffer: servers send many small records, and
  // reading them one header and one body at a time costs two system calls
  // per record.
  SSL_CTX_set_read_ahead(m_ctx, 1);
  SSL_CTX_set_default_read_buffer_len(m_ctx, 128 * 1024);
  m_ssl = SSL_new(m_ctx);
  if (!m_ssl) failTls("TLS set-up failed");
  SSL_set_fd(m_ssl, m_fd);
  m_peerCertificate = CertificateDetails{};
  m_peerFingerprint.clear();
  const bool isIp = isAddress(host);
  X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
  if (isIp) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    SSL_set_tlsext_host_name(m_ssl, host.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  }

  int64_t until = deadline();
  for (;;) {
    SigpipeBlock noSigpipe;
    ERR_clear_error();
    int r = SSL_connect(m_ssl);
    if (r == 1) break;
    int e = SSL_get_error(m_ssl, r);
    if (e == SSL_ERROR_WANT_READ) {
      waitFor(Want::Read, until);
    } else if (e == SSL_ERROR_WANT_WRITE) {
      waitFor(Want::Write, until);
    } else if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      close();
      throw ETlsError(sockerr::kSecureChannel, "TLS handshake failed: the server closed the connection");
    } else {
      failTls("TLS handshake failed");
    }
  }

  X509* cert = SSL_get1_peer_certificate(m_ssl);
  if (!cert) {
    close();
    throw ETlsError(sockerr::kSecureFailure, "The server sent no certificate");
  }
  m_peerCertificate = describe(cert, host, m_port);
  X509_free(cert);
  m_peerFingerprint = m_peerCertificate.fingerprint;
  long verify = SSL_get_verify_result(m_ssl);
  if (verify != X509_V_OK) verify = verifyWithWholeStore(verify);
  if (verify == X509_V_OK || sameFingerprint(trustedFingerprint, m_peerFingerprint)) return;
  m_peerCertificate.reason = X509_verify_cert_error_string(verify);
  if (!trustedFingerprint.empty()) m_peerCertificate.previousFingerprint = trustedFingerprint;
  // The question may run an event loop (a dialog); the connection waits,
  // and a server that gave up shows as a failure of the next read.
  const CertificateQuestion question = certificateQuestion();
  if (m_options.askCertificateQuestion && question && question(m_peerCertificate)) return;
  std::string text =
      "Certificate refused: " + m_peerCertificate.reason + " (SHA-256 fingerprint " + m_peerFingerprint + ")";
  std::string fp = m_peerFingerprint;
  close();
  throw ETlsError(sockerr::kSecureFailure, text, fp);
}

long ClientSocket::verifyWithWholeStore(long firstResult) {
  // Only a missing trust anchor can change with more certificates.
  if (firstResult != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY &&
      firstResult != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT &&
      firstResult != X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN &&
      firstResult != X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
    return firstResult;
  X509* cert = SSL_get1_peer_certificate(m_ssl);
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  long result = firstResult;
  if (cert && store && ctx && X509_STORE_set_default_paths(store) == 1 &&
      (m_options.caFile.empty() || X509_STORE_load_file(store, m_options.caFile.c_str()) == 1) &&
      X509_STORE_CTX_init(ctx, store, cert, SSL_get_peer_cert_chain(m_ssl)) == 1) {
    X509_STORE_CTX_set_default(ctx, "ssl_server");
    X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(ctx), SSL_get0_param(m_ssl));
    result = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  }
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  X509_free(cert);
  ERR_clear_error();
  return result;
}

void ClientSocket::sendAll(const char* data, size_t size) {
  if (m_fd < 0) throw ESocketError(sockerr::kNotConnected, socketErrorText(sockerr::kNotConnected));
  int64_t until = deadline();
  size_t done = 0;
  while (done < size) {
    if (m_ssl) {
      SigpipeBlock noSigpipe;
      ERR_clear_error();
      size_t written = 0;
      int r = SSL_write_ex(m_ssl, data + done, size - done, &written);
      if (r == 1) {
        done += written;
        until = deadline();
        continue;
      }
      int e = SSL_get_error(m_ssl, r);
      if (e == SSL_ERROR_WANT_WRITE) {
        waitFor(Want::Write, until);
      } else if (e == SSL_ERROR_WANT_READ) {
        waitFor(Want::Read, until);
      } else if (e == SSL_ERROR_SYSCALL && errno != 0) {
        failSocket(errno);
      } else {
        close();
        throw ESocketError(sockerr::kConnectionReset, socketErrorText(sockerr::kConnectionReset));
      }
    } else {
      ssize_t n = ::send(m_fd, data + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
        until = deadline();
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        waitFor(Want::Write, until);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        failSocket(n < 0 ? errno : ECONNRESET);
      }
    }
  }
}

size_t ClientSocket::receive(char* buffer, size_t max) {
  if (m_fd < 0) throw ESocketError(sockerr::kNotConnected, socketErrorText(sockerr::kNotConnected));
  int64_t until = deadline();
  runPump(m_pump);
  for (;;) {
    if (m_ssl) {
      SigpipeBlock noSigpipe;
      ERR_clear_error();
      size_t got = 0;
      int r = SSL_read_ex(m_ssl, buffer, max, &got);
      if (r == 1) {
        // Records already read from the socket go out in the same call.
        size_t more = 0;
        while (got < max && SSL_has_pending(m_ssl) == 1 &&
               SSL_read_ex(m_ssl, buffer + got, max - got, &more) == 1)
          got += more;
        ERR_clear_error();
        return got;
      }
      int e = SSL_get_error(m_ssl, r);
      if (e == SSL_ERROR_WANT_READ) {
        ackNow();
        waitFor(Want::Read, until);
      } else if (e == SSL_ERROR_WANT_WRITE) {
        waitFor(Want::Write, until);
      } else if (e == SSL_ERROR_ZERO_RETURN) {
        return 0;
      } else if (e == SSL_ERROR_SYSCALL) {
        // A close without close_notify: many servers do that after QUIT.
        if (errno == 0 || errno == EPIPE || ERR_peek_error() == 0) return 0;
        failSocket(errno);
      } else {
        // Protocol-level failures (e.g. unexpected EOF) end the stream.
        return 0;
      }
    } else {
      ssize_t n = ::recv(m_fd, buffer, max, 0);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        ackNow();
        waitFor(Want::Read, until);
      } else if (errno != EINTR) {
        failSocket(errno);
      }
    }
  }
}

void ClientSocket::ackNow() {
  // A server that writes one reply in pieces (aiosmtpd's EHLO) holds the
  // rest by Nagle until the first piece is acknowledged; without this the
  // acknowledgement waits for the delayed-ACK timer, about 40 ms. Bulk
  // receivers leave it off: there it only adds acknowledgements.
  if (!m_ackEagerly) return;
  int one = 1;
  ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

}  // namespace parlivo::transport
