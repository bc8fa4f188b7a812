#pragma once
// The small HTTP/1.1 client (RFC 9112) of the OAuth2 sign-in: one POST of a
// form to an https endpoint over the project's TLS socket (certificate and
// host name verified, the account-independent CA file of the options
// honoured), "Connection: close", the whole reply read up to
// kMaxHttpResponse bytes and then parsed.
//
// parseHttpResponse reads outside bytes: a status line, header fields and
// a body framed by Content-Length, chunked transfer coding or the end of
// the connection. Malformed replies give std::nullopt with *why set; it
// never throws.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/shell/pump.h"
#include "core/transport/client_socket.h"

namespace parlivo::transport::oauth2 {

inline constexpr size_t kMaxHttpResponse = 1024 * 1024;

struct HttpsUrl {
  std::string host;  // a name or an address (IPv6 without brackets)
  int port = 443;
  std::string target = "/";  // path and query, as sent in the request line
};

// Only "https://" URLs are endpoints (no user part, no fragment); *why says
// what is wrong with any other.
std::optional<HttpsUrl> parseHttpsUrl(std::string_view url, std::string* why);

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

std::optional<HttpResponse> parseHttpResponse(std::string_view raw, std::string* why);

// application/x-www-form-urlencoded (RFC 3986 unreserved kept, "%XX" for the rest).
std::string percentEncode(std::string_view text);
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);
// "%XX" and (form) "+" decoded; a broken escape is kept as it is.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// POSTs the form and returns the reply, whatever its status. Throws
// ETransportError (ETlsError for a refused certificate) when the server
// cannot be reached or its reply is not HTTP (ETransportError, code 0).
HttpResponse httpsPostForm(const HttpsUrl& url, const std::string& form, const TransportOptions& options,
                           const Pump& pump);

}  // namespace parlivo::transport::oauth2
