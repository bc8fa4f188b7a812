/*
 * Sends one form to an https endpoint and turns the raw reply into a status, headers and a body.
 * parseHttpsUrl splits the address that httpsPostForm connects to, and formEncode builds the text
 * for it to post. httpsPostForm gathers the bytes in one buffer and runs parseHttpResponse on it
 * after each receive to learn whether a framed reply is complete; a last run gives the result or
 * the reason for the error. The parsers keep no state between calls, and *why may be null.
 */
#include "core/transport/oauth2_http.h"

#include <algorithm>
#include <cstdio>

#include "core/mime/wyb_util.h"
#include "core/transport/transport_errors.h"
#include "core/transport/transport_text.h"

namespace parlivo::transport::oauth2 {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// False for empty text, so the std::stoi and std::stoul calls behind this check get at least one
// digit.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One line up to CR LF (a bare LF is taken too) from raw at *pos.
std::optional<std::string_view> line(std::string_view raw, size_t* pos) {
  // Without an LF, *pos stays where it was. After a hit it is at most raw.size(), which keeps the
  // callers' raw.size() - pos from wrapping.
  const size_t lf = raw.find('\n', *pos);
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view l = raw.substr(*pos, lf - *pos);
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  *pos = lf + 1;
  return l;
}

bool hexValue(std::string_view s, size_t* out) {
  // Eight digits at most, so the value fits a 32-bit size_t and the shift loses no bits. *out is
  // written only on success.
  if (s.empty() || s.size() > 8) return false;
  size_t v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<size_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<size_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<size_t>(c - 'A' + 10);
    else
      return false;
  }
  *out = v;
  return true;
}

// Appends the data of each chunk to *body: the lines "4", "Wiki", "0" give "Wiki". On failure
// *body may already hold earlier chunks; parseHttpResponse then drops the whole response.
bool dechunk(std::string_view raw, size_t pos, std::string* body, std::string* why) {
  for (;;) {
    auto sizeLine = line(raw, &pos);
    if (!sizeLine) return *why = "the chunked body ends early", false;
    std::string_view sz = *sizeLine;
    sz = sz.substr(0, sz.find(';'));  // chunk extensions are ignored
    while (!sz.empty() && (sz.back() == ' ' || sz.back() == '\t')) sz.remove_suffix(1);
    size_t n = 0;
    if (!hexValue(sz, &n)) return *why = "a chunk size is not a number", false;
    // The zero chunk ends the body at once, so httpsPostForm need not wait for trailer lines.
    if (n == 0) return true;  // trailer fields are not needed
    if (raw.size() - pos < n) return *why = "the chunked body ends early", false;
    body->append(raw.substr(pos, n));
    pos += n;
    auto end = line(raw, &pos);
    if (!end || !end->empty()) return *why = "a chunk does not end with CR LF", false;
  }
}

}  // namespace

std::optional<HttpsUrl> parseHttpsUrl(std::string_view url, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  constexpr std::string_view kScheme = "https://";
  if (lower(url.substr(0, kScheme.size())) != kScheme) {
    *why = "the address does not start with https://";
    return std::nullopt;
  }
  // httpsPostForm puts host and target into the request unescaped, so a CR, LF or blank let
  // through here would alter its lines.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      *why = "the address holds a blank or a character that is not plain ASCII";
      return std::nullopt;
    }
  if (url.find('#') != std::string_view::npos) {
    *why = "the address holds a fragment (#)";
    return std::nullopt;
  }
  std::string_view rest = url.substr(kScheme.size());
  const size_t slash = std::min(rest.find('/'), rest.find('?'));
  std::string_view authority = rest.substr(0, slash);
  HttpsUrl u;
  if (slash != std::string_view::npos) {
    u.target = std::string(rest.substr(slash));
    if (u.target[0] == '?') u.target = "/" + u.target;
  }
  if (authority.find('@') != std::string_view::npos) {
    *why = "the address names a user";
    return std::nullopt;
  }
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      *why = "the address lacks ']'";
      return std::nullopt;
    }
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        *why = "unexpected text after ']'";
        return std::nullopt;
      }
      port = after.substr(1);
      // An empty port after ':' becomes "x", so that it fails the number check below instead of
      // passing as no port given.
      if (port.empty()) port = "x";
    }
  } else {
    const size_t colon = authority.find(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) port = "x";
    }
  }
  if (u.host.empty()) {
    *why = "the address names no host";
    return std::nullopt;
  }
  if (!port.empty()) {
    // Five digits keep std::stoi in range; "99999" converts and then fails the upper limit, while
    // text that is not a short number becomes 0 and fails the lower one.
    const int p = allDigits(port) && port.size() <= 5 ? std::stoi(std::string(port)) : 0;
    if (p < 1 || p > 65535) {
      *why = "the port is not a number from 1 to 65535";
      return std::nullopt;
    }
    u.port = p;
  }
  return u;
}

std::optional<HttpResponse> parseHttpResponse(std::string_view raw, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  size_t pos = 0;
  // The shortest status line taken has 12 characters, "HTTP/1.1 200": a blank at index 8 and the
  // code at 9 to 11. The minor version at index 7 is not looked at.
  auto status = line(raw, &pos);
  // "HTTP/1.x NNN reason"
  if (!status || status->size() < 12 || status->substr(0, 7) != "HTTP/1." || (*status)[8] != ' ' ||
      !allDigits(status->substr(9, 3)) || (status->size() > 12 && (*status)[12] != ' ')) {
    *why = "the reply is not HTTP/1.x";
    return std::nullopt;
  }
  HttpResponse r;
  r.status = std::stoi(std::string(status->substr(9, 3)));
  for (;;) {
    auto l = line(raw, &pos);
    if (!l) {
      *why = "the reply's header does not end";
      return std::nullopt;
    }
    if (l->empty()) break;
    const size_t colon = l->find(':');
    if (colon == std::string_view::npos || colon == 0) {
      *why = "a header line has no name";
      return std::nullopt;
    }
    std::string name = lower(l->substr(0, colon));
    if (name.find_first_of(" \t") != std::string::npos) {
      *why = "a header name holds a blank";
      return std::nullopt;
    }
    std::string value = trimAscii(l->substr(colon + 1));
    auto& slot = r.headers[name];
    // Repeated fields are joined, so two Content-Length lines of "5" become "5, 5" and fail the
    // digit check below.
    slot = slot.empty() ? value : slot + ", " + value;
  }
  const auto te = r.headers.find("transfer-encoding");
  const auto cl = r.headers.find("content-length");
  // Transfer-Encoding is looked at first; a Content-Length beside it is ignored.
  if (te != r.headers.end()) {
    if (lower(te->second) != "chunked") {
      *why = "the reply uses a transfer coding other than chunked";
      return std::nullopt;
    }
    if (!dechunk(raw, pos, &r.body, why)) return std::nullopt;
  } else if (cl != r.headers.end()) {
    // Nine digits at most keep std::stoul in range, even where unsigned long has 32 bits.
    if (!allDigits(cl->second) || cl->second.size() > 9) {
      *why = "Content-Length is not a number";
      return std::nullopt;
    }
    const size_t n = static_cast<size_t>(std::stoul(cl->second));
    if (raw.size() - pos < n) {
      *why = "the reply ends before its Content-Length";
      return std::nullopt;
    }
    r.body = std::string(raw.substr(pos, n));
  } else {
    r.body = std::string(raw.substr(pos));  // up to the end of the connection
  }
  return r;
}

std::string percentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 stays within 0 to 15 as an index into kHex. A blank becomes "%20",
  // not "+".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += percentEncode(name) + "=" + percentEncode(value);
  }
  return out;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    size_t v = 0;
    // Both digits must be there: "%41" gives "A", while "%4" and "%zz" stay as they are. Two hex
    // digits are at most 255, so the value fits one byte.
    if (c == '%' && i + 2 < text.size() && hexValue(text.substr(i + 1, 2), &v)) {
      out += static_cast<char>(v);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

HttpResponse httpsPostForm(const HttpsUrl& url, const std::string& form, const TransportOptions& options,
                           const Pump& pump) {
  ClientSocket socket;
  socket.setOptions(options);
  socket.setPump(pump);
  socket.connect(url.host, url.port, mime::IsIPAddress(url.host) || url.host.find(':') != std::string::npos);
  // An endpoint is never trusted by a remembered fingerprint: only a
  // verified chain will do.
  socket.startTls(url.host, "");
  // parseHttpsUrl cuts an unbracketed host at its first colon, so a colon left in the host means a
  // bracketed IPv6 address. The brackets go back on here: host "::1" with port 8443 gives
  // "[::1]:8443".
  const bool v6 = url.host.find(':') != std::string::npos;
  std::string hostHeader = v6 ? "[" + url.host + "]" : url.host;
  if (url.port != 443) hostHeader += ":" + std::to_string(url.port);
  std::string request = "POST " + url.target + " HTTP/1.1\r\n";
  request += "Host: " + hostHeader + "\r\n";
  request += "Content-Type: application/x-www-form-urlencoded\r\n";
  request += "Accept: application/json\r\n";
  request += "Connection: close\r\n";
  request += "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n";
  request += form;
  socket.sendAll(request);
  std::string raw;
  char buf[16384];
  for (;;) {
    size_t n = 0;
    // A close by the server counts as the end of the reply; the last parse below decides whether
    // enough of it arrived.
    try {
      n = socket.receive(buf, sizeof buf);
    } catch (const EConnectionClosed&) {
      n = 0;
    }
    if (n == 0) break;
    raw.append(buf, n);
    // The limit covers the header as well as the body. It is checked after the append, so raw can
    // pass it by up to one buffer before the throw.
    if (raw.size() > kMaxHttpResponse) throw ETransportError(0, "The sign-in server's reply is too large.");
    // A framed reply is complete without waiting for the close (servers
    // often end TLS without a close_notify).
    auto done = parseHttpResponse(raw, nullptr);
    // A reply with neither field parses as soon as its header ends, however little of the body is
    // there, so it is read until the connection closes.
    if (done && (done->headers.count("content-length") || done->headers.count("transfer-encoding"))) break;
  }
  socket.close();
  std::string why;
  auto r = parseHttpResponse(raw, &why);
  if (!r) throw ETransportError(0, "The sign-in server's reply cannot be read: " + why + ".");
  return *r;
}

}  // namespace parlivo::transport::oauth2
