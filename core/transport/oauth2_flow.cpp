/*
 * Runs an OAuth 2.0 authorization code sign-in with PKCE through the user's browser, and later
 * token refreshes. The listener must exist first, because its port is part of the redirect address
 * that goes into the authorization URL. The same state value must then go into that URL and into
 * the wait for the redirect, and the same verifier and redirect address into the code exchange.
 * Both token requests share one POST helper and one reply reader. Failures of the sign-in and of
 * the token requests come out as EOAuth2Error, whose kind tells the caller whether it was
 * cancelled, refused, a network matter or needs a new sign-in.
 */
#include "core/transport/oauth2_flow.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

#include "core/transport/oauth2_http.h"
#include "core/transport/oauth2_json.h"
#include "core/transport/transport_errors.h"

namespace parlivo::transport::oauth2 {

namespace {

// Indexed by 6-bit values. Positions 62 and 63 hold '-' and '_' in place of '+' and '/', so the
// result can stand in a URL without escaping.
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// A steady clock, so setting the system time neither cuts a wait short nor extends it. The values
// only make sense compared with each other, not as a date.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Returns a sentence to show the user, or an empty string when the endpoints can be used. The
// client secret is not asked for, since post() sends it only when there is one.
std::string endpointsProblem(const Endpoints& e) {
  std::string why;
  if (!parseHttpsUrl(e.authUrl, &why)) return "The authorization address cannot be used: " + why + ".";
  if (!parseHttpsUrl(e.tokenUrl, &why)) return "The token address cannot be used: " + why + ".";
  if (e.clientId.empty()) return "No client ID is set.";
  return {};
}

// Writes no '=' padding: one leftover byte gives two characters and two leftover bytes give three.
// The single byte 0xFF becomes v = 0xFF0000, whose top two 6-bit groups are 63 and 48, so the text
// is "_w".
std::string base64Url(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kUrlAlphabet[v >> 18];
    out += kUrlAlphabet[(v >> 12) & 63];
    out += kUrlAlphabet[(v >> 6) & 63];
    out += kUrlAlphabet[v & 63];
  }
  if (bytes.size() - i == 1) {
    const uint32_t v = p[i] << 16;
    out += kUrlAlphabet[v >> 18];
    out += kUrlAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    const uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out += kUrlAlphabet[v >> 18];
    out += kUrlAlphabet[(v >> 12) & 63];
    out += kUrlAlphabet[(v >> 6) & 63];
  }
  return out;
}

// Takes the standard and the URL alphabet, with or without padding, even mixed in one text. Any
// other character, including white space or a line break, makes the whole text invalid.
std::optional<std::string> decodeBase64Any(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+' || c == '-')
      v = 62;
    else if (c == '/' || c == '_')
      v = 63;
    else
      return std::nullopt;
    // Only the low bits of acc still matter. Older bits run out at the top of the unsigned value,
    // which is well defined, so the text may be of any length.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Two characters carry 12 bits and leave 4 over, three leave 2 and four leave none. Six left
  // over means the length was one more than a multiple of four.
  if (bits >= 6) return std::nullopt;  // a lone character cannot end a group
  return out;
}

// The count is in random bytes, not in characters of the result. A failing generator throws
// instead of returning a predictable value.
std::string randomUrlSafe(size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("The system's random number generator failed.");
  return base64Url(bytes);
}

// The S256 method: the hash is taken over the verifier's characters as they are sent, not over the
// random bytes behind them.
std::string pkceChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Pkce makePkce() {
  Pkce p;
  // 32 random bytes give 43 characters, the least RFC 7636 section 4.1 allows.
  p.verifier = randomUrlSafe(32);
  p.challenge = pkceChallenge(p.verifier);
  return p;
}

// Only the challenge goes through the browser; the verifier stays here until exchangeCode() sends
// it straight to the token server.
std::string authorizationUrl(const Endpoints& e, const std::string& redirectUri, const std::string& state,
                             const std::string& challenge, const std::string& loginHint) {
  std::vector<std::pair<std::string, std::string>> q = {{"response_type", "code"},
                                                        {"client_id", e.clientId},
                                                        {"redirect_uri", redirectUri},
                                                        {"scope", e.scope},
                                                        {"state", state},
                                                        {"code_challenge", challenge},
                                                        {"code_challenge_method", "S256"}};
  if (!loginHint.empty()) q.emplace_back("login_hint", loginHint);
  // Providers that issue refresh tokens only on request.
  q.emplace_back("access_type", "offline");
  // An authorization address may already carry a query, and a second '?' would not start a new
  // one, so the parameters are then joined on with '&'.
  const char sep = e.authUrl.find('?') == std::string::npos ? '?' : '&';
  return e.authUrl + sep + formEncode(q);
}

// Needs only the request line, ended by LF or CRLF; the header lines after it are ignored. Nothing
// is returned for malformed input, including the empty head readHead() gives on a timeout.
std::optional<RedirectRequest> parseRedirectRequest(std::string_view head) {
  const size_t eol = head.find('\n');
  if (eol == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, eol);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return std::nullopt;
  const size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return std::nullopt;
  // The version must be exactly eight characters, "HTTP/1." and one more. In "GET /?code=a
  // HTTP/1.1" the second space is at 12 and the line is 21 long, which is 12 + 9.
  if (line.substr(sp2 + 1, 7) != "HTTP/1." || line.size() != sp2 + 9) return std::nullopt;
  RedirectRequest r;
  r.method = std::string(line.substr(0, sp1));
  for (char c : r.method)
    if (c < 'A' || c > 'Z') return std::nullopt;
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (target[0] != '/') return std::nullopt;
  const size_t qm = target.find('?');
  r.path = std::string(target.substr(0, qm));
  if (qm != std::string_view::npos) {
    std::string_view q = target.substr(qm + 1);
    // A pair without '=' becomes a name with an empty value, a pair without a name is dropped, and
    // a trailing '&' just ends the loop.
    while (!q.empty()) {
      const size_t amp = q.find('&');
      std::string_view pair = q.substr(0, amp);
      const size_t eq = pair.find('=');
      std::string name = percentDecode(pair.substr(0, eq), true);
      std::string value =
          eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true);
      // A parameter named twice is ambiguous (RFC 6749 section 3.1): refuse it.
      if (!name.empty() && !r.query.emplace(name, value).second) return std::nullopt;
      if (amp == std::string_view::npos) break;
      q = q.substr(amp + 1);
    }
  }
  return r;
}

// Connections queue in the kernel as soon as this returns, so the browser can be opened before
// waitForCode() runs.
RedirectListener::RedirectListener() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_fd < 0) throw ESocketError(socketErrorFromErrno(errno), "Cannot open the sign-in listener.");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Bound to the loopback address, so other machines cannot connect. Port 0 lets the system pick a
  // free one, which getsockname() then reads back into the same structure.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // Kept before close(), which may overwrite errno. The socket has to be closed here because a
    // destructor does not run for an object whose constructor throws.
    const int err = errno;
    ::close(m_fd);
    m_fd = -1;
    throw ESocketError(socketErrorFromErrno(err), "Cannot open the sign-in listener on 127.0.0.1.");
  }
  m_port = ntohs(a.sin_port);
}

RedirectListener::~RedirectListener() {
  if (m_fd >= 0) ::close(m_fd);
}

// Names the IPv4 address and not "localhost", which may resolve to ::1 where nothing listens. The
// path "/" is the only one waitForCode() accepts.
std::string RedirectListener::redirectUri() const {
  return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

namespace {

// The text goes into the HTML unescaped, so callers pass fixed sentences and keep values from the
// request, such as the provider's error code, for the exception.
void answer(int fd, const char* status, const std::string& text) {
  const std::string body =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Parlivo</title></head><body><p>" + text +
      "</p></body></html>";
  const std::string reply = std::string("HTTP/1.1 ") + status +
                            "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                            "Connection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t done = 0;
  while (done < reply.size()) {
    // MSG_NOSIGNAL turns a browser that has already closed the connection into an error return;
    // without it SIGPIPE could end the program. The page is a courtesy, so a failed send is
    // dropped and the sign-in's outcome stands.
    ssize_t n = ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// The request head of one connection, or empty when none came within
// the time (a connection that is opened and left idle cannot hold the
// sign-in up for long).
std::string readHead(int fd, const Pump& pump) {
  std::string head;
  const int64_t until = nowMs() + 5000;
  char buf[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
    // The size is checked before each read, so the head can pass 16384 by at most one buffer
    // before it is given up.
    if (head.size() > 16384 || nowMs() > until) return {};
    pollfd p{fd, POLLIN, 0};
    runPump(pump);
    // The accepted socket is blocking, so recv() is called only once poll() reports something. The
    // 50 ms limit keeps the pump running meanwhile.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    head.append(buf, static_cast<size_t>(n));
  }
  return head;
}

}  // namespace

// Serves one connection at a time until a request settles the sign-in. Unreadable or unrelated
// requests, such as a browser asking for an icon, are answered and the wait goes on. A redirect
// with the right state either returns the code or throws.
std::string RedirectListener::waitForCode(const std::string& state, int timeoutSeconds, const Pump& pump,
                                          const std::function<bool()>& cancelled) {
  const int64_t until = nowMs() + static_cast<int64_t>(timeoutSeconds) * 1000;
  for (;;) {
    runPump(pump);
    if (cancelled && cancelled()) throw EOAuth2Error(FailureKind::Cancelled, "The sign-in was cancelled.");
    if (nowMs() > until) throw EOAuth2Error(FailureKind::Cancelled, "The sign-in was not completed in time.");
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // The listening socket does not block, so a connection that vanished between poll() and
    // accept4() lands here instead of stalling the loop.
    if (c < 0) continue;
    // Closes the connection on every way out of this round: continue, return or throw.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{c};
    const std::string head = readHead(c, pump);
    auto req = parseRedirectRequest(head);
    if (!req) {
      answer(c, "400 Bad Request", "This is not a request Parlivo understands.");
      continue;
    }
    // A request for "/" with any one of the three parameters counts as a redirect, so one that
    // lacks its state goes on to the check below and is refused there.
    if (req->path != "/" || req->method != "GET" ||
        (!req->query.count("code") && !req->query.count("error") && !req->query.count("state"))) {
      answer(c, "404 Not Found", "Nothing here.");
      continue;
    }
    // RFC 6749 section 10.12: a redirect that does not carry this sign-in's
    // state may have been forced on the browser; it ends the sign-in.
    auto st = req->query.find("state");
    if (st == req->query.end() || st->second != state) {
      answer(c, "400 Bad Request", "Parlivo refused this sign-in: the answer does not belong to it.");
      throw EOAuth2Error(FailureKind::StateMismatch,
                         "The sign-in was refused: the provider's answer does not belong to this sign-in "
                         "(its state value differs).");
    }
    // Looked at only after the state matched, so an error report from elsewhere is not taken for
    // the provider's.
    auto err = req->query.find("error");
    if (err != req->query.end()) {
      answer(c, "200 OK", "The sign-in did not succeed. You may close this window.");
      if (err->second == "access_denied")
        throw EOAuth2Error(FailureKind::Cancelled, "The sign-in was declined at the provider.");
      throw EOAuth2Error(FailureKind::Refused, "The provider refused the sign-in (" + err->second + ").");
    }
    auto code = req->query.find("code");
    if (code == req->query.end() || code->second.empty()) {
      answer(c, "400 Bad Request", "The provider's answer holds no authorization code.");
      throw EOAuth2Error(FailureKind::Refused, "The provider's answer holds no authorization code.");
    }
    answer(c, "200 OK", "Parlivo is signed in. You may close this window.");
    return code->second;
  }
}

// The body must be a JSON object whatever the HTTP status, since error replies carry their reason
// in it too. The caller passes the current time, from which the expiry is counted.
TokenSet readTokenReply(int status, std::string_view body, std::time_t now) {
  auto json = parseJsonObject(body);
  if (!json) {
    throw EOAuth2Error(FailureKind::Network, "The token server's reply (HTTP " + std::to_string(status) +
                                                 ") is not a JSON object.");
  }
  // A missing member and an empty one look the same to the checks below.
  auto get = [&](const char* k) {
    auto it = json->find(k);
    return it == json->end() ? std::string() : it->second;
  };
  // An "error" member counts as a refusal even with status 200. Of the refusals, only
  // invalid_grant asks for a new sign-in.
  if (status != 200 || json->count("error")) {
    const std::string error = get("error");
    if (error == "invalid_grant")
      throw EOAuth2Error(FailureKind::SignInNeeded,
                         "The provider no longer accepts this sign-in (invalid_grant).");
    std::string text = "The token server refused the request (" +
                       (error.empty() ? "HTTP " + std::to_string(status) : error) + ")";
    // The description is the server's text: printable ASCII only, bounded.
    std::string desc = get("error_description");
    std::string clean;
    for (char ch : desc.substr(0, 200))
      if (ch >= 0x20 && ch < 0x7F) clean += ch;
    if (!clean.empty()) text += ": " + clean;
    throw EOAuth2Error(FailureKind::Refused, text + ".");
  }
  TokenSet t;
  t.accessToken = get("access_token");
  if (t.accessToken.empty())
    throw EOAuth2Error(FailureKind::Network, "The token server's reply holds no access token.");
  const std::string type = get("token_type");
  // The type is compared without regard to case, and a reply that leaves it out is accepted.
  if (!type.empty()) {
    std::string lowerType;
    for (char ch : type) lowerType += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (lowerType != "bearer")
      throw EOAuth2Error(FailureKind::Network,
                         "The token server issued a token of a kind Parlivo cannot use.");
  }
  t.refreshToken = get("refresh_token");
  const std::string expires = get("expires_in");
  // At most nine digits, so the number fits a long and stol() cannot throw. "3599" sets the expiry
  // to now + 3599; a missing or odd value leaves expiresAt as it was.
  if (!expires.empty() && expires.size() < 10 && expires.find_first_not_of("0123456789") == std::string::npos)
    t.expiresAt = now + static_cast<std::time_t>(std::stol(expires));
  // The ID token's payload names the user; it is shown, never trusted.
  const std::string id = get("id_token");
  const size_t d1 = id.find('.');
  const size_t d2 = d1 == std::string::npos ? d1 : id.find('.', d1 + 1);
  // The payload lies between the first two dots: in "aaa.bbb.ccc" they are at 3 and 7, so three
  // characters from 4 are taken. A token that cannot be read only leaves idTokenEmail unset, and
  // the sign-in still succeeds.
  if (d2 != std::string::npos) {
    if (auto payload = decodeBase64Any(std::string_view(id).substr(d1 + 1, d2 - d1 - 1)))
      if (auto claims = parseJsonObject(*payload)) {
        auto it = claims->find("email");
        if (it != claims->end()) t.idTokenEmail = it->second;
      }
  }
  return t;
}

namespace {

// The form is taken by value because the client's own fields are added to it. A transport failure
// is rethrown as EOAuth2Error, so callers can tell an unreachable server from a refusal by the
// kind.
TokenSet post(const Endpoints& e, std::vector<std::pair<std::string, std::string>> form,
              const TransportOptions& options, const Pump& pump) {
  std::string why;
  auto url = parseHttpsUrl(e.tokenUrl, &why);
  if (!url) throw EOAuth2Error(FailureKind::Refused, "The token address cannot be used: " + why + ".");
  form.emplace_back("client_id", e.clientId);
  if (!e.clientSecret.empty()) form.emplace_back("client_secret", e.clientSecret);
  HttpResponse r;
  try {
    r = httpsPostForm(*url, formEncode(form), options, pump);
  } catch (const ETransportError& ex) {
    throw EOAuth2Error(FailureKind::Network, std::string("The token server cannot be reached: ") + ex.what());
  }
  // The time is taken once the reply is here, so the token's lifetime is counted from its arrival.
  return readTokenReply(r.status, r.body, std::time(nullptr));
}

}  // namespace

// The redirect address must be the very one given to authorizationUrl(), and the verifier the one
// its challenge was made from, or the server refuses the code.
TokenSet exchangeCode(const Endpoints& e, const std::string& code, const std::string& verifier,
                      const std::string& redirectUri, const TransportOptions& options, const Pump& pump) {
  return post(e,
              {{"grant_type", "authorization_code"},
               {"code", code},
               {"redirect_uri", redirectUri},
               {"code_verifier", verifier}},
              options, pump);
}

// A server may send no new refresh token; refreshToken is then empty in the result, and the caller
// has to keep the one it passed in.
TokenSet refreshAccess(const Endpoints& e, const std::string& refreshToken, const TransportOptions& options,
                       const Pump& pump) {
  return post(e, {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}, options, pump);
}

}  // namespace parlivo::transport::oauth2
