#pragma once
// The OAuth2 authorization code flow of a native application: PKCE with
// S256 (RFC 7636), a random state value, the redirect to a loopback
// listener on 127.0.0.1 at a port the kernel chooses (RFC 8252 section
// 7.3), and the token endpoint (RFC 6749 sections 4.1.3 and 6) over
// verified TLS.
//
// Secrets: the code verifier, the codes and the tokens live in memory
// only; nothing here writes them anywhere. Error texts never contain them.
// Not thread-safe; a RedirectListener is used by one thread.
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/shell/pump.h"
#include "core/transport/client_socket.h"

namespace parlivo::transport::oauth2 {

struct Endpoints {
  std::string authUrl;   // https only
  std::string tokenUrl;  // https only
  std::string scope;
  std::string clientId;
  std::string clientSecret;  // may be empty (public client)
};

// Why the endpoints cannot be used (a URL that is not https, no client
// id), or empty when they can.
std::string endpointsProblem(const Endpoints& e);

// What went wrong, for the caller's message and next step.
enum class FailureKind {
  Network,        // the server could not be reached or its reply not read
  SignInNeeded,   // the grant is gone (invalid_grant: revoked, expired)
  Refused,        // the endpoint refused the request for another reason
  Cancelled,      // the user stopped the sign-in, or it timed out
  StateMismatch,  // the redirect came from another sign-in: refused
};

class EOAuth2Error : public std::runtime_error {
 public:
  EOAuth2Error(FailureKind kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
  FailureKind kind() const { return m_kind; }

 private:
  FailureKind m_kind;
};

// base64url without padding (RFC 4648 section 5), as PKCE and JWTs use it.
std::string base64Url(std::string_view bytes);
// Decodes base64url or base64 (padding optional); std::nullopt on a
// character outside the alphabets.
std::optional<std::string> decodeBase64Any(std::string_view text);
// count random bytes from the system's generator, as base64url.
std::string randomUrlSafe(size_t count);

struct Pkce {
  std::string verifier;   // 43 characters of the unreserved set
  std::string challenge;  // base64url(SHA-256(verifier))
};
Pkce makePkce();
std::string pkceChallenge(std::string_view verifier);

// The authorization request URL the browser opens.
std::string authorizationUrl(const Endpoints& e, const std::string& redirectUri, const std::string& state,
                             const std::string& challenge, const std::string& loginHint);

// The request line and header of the browser's request to the listener.
struct RedirectRequest {
  std::string method;
  std::string path;                          // without the query
  std::map<std::string, std::string> query;  // decoded
};
// Outside bytes: nullopt when it is not an HTTP/1.x request head.
std::optional<RedirectRequest> parseRedirectRequest(std::string_view head);

class RedirectListener {
 public:
  // Listens on 127.0.0.1 at a port the kernel chooses. Throws ESocketError.
  RedirectListener();
  ~RedirectListener();
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:PORT/"
  std::string redirectUri() const;

  // Answers browser requests until one carries the redirect: returns the
  // authorization code. Requests for other paths get 404 and the wait goes
  // on. A redirect whose state differs from state is answered with a
  // refusal and throws StateMismatch; an error redirect throws Refused
  // (access_denied: Cancelled); nothing within timeoutSeconds, or
  // cancelled() true, throws Cancelled. The pump runs at least every 50 ms.
  std::string waitForCode(const std::string& state, int timeoutSeconds, const Pump& pump,
                          const std::function<bool()>& cancelled = {});

 private:
  int m_fd = -1;
  int m_port = 0;
};

struct TokenSet {
  std::string accessToken;
  std::string refreshToken;   // empty when the server issued none
  std::time_t expiresAt = 0;  // 0: the server named no lifetime
  std::string idTokenEmail;   // the "email" claim of an ID token, if any (not verified; shown only)
};

// Reads a token endpoint reply (RFC 6749 sections 5.1 and 5.2). Throws
// EOAuth2Error: SignInNeeded for invalid_grant, Refused for other errors,
// Network for a reply that is not a token response.
TokenSet readTokenReply(int status, std::string_view body, std::time_t now);

// The code exchange (with the PKCE verifier) and the refresh. Throw
// EOAuth2Error (Network wraps socket and TLS failures, with their text).
TokenSet exchangeCode(const Endpoints& e, const std::string& code, const std::string& verifier,
                      const std::string& redirectUri, const TransportOptions& options, const Pump& pump);
TokenSet refreshAccess(const Endpoints& e, const std::string& refreshToken, const TransportOptions& options,
                       const Pump& pump);

}  // namespace parlivo::transport::oauth2
