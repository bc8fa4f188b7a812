/*
 * Finds the POP3 and SMTP servers for an e-mail address. discoverServers asks four sources in
 * turn, the provider table, configuration documents, DNS SRV records and guessed host names, and
 * returns at the first that succeeds; what the sources answered is collected in the result's
 * steps. Connections to web and mail servers go through prepare and connectTo, which bring in the
 * timeouts, the test host map and the cancel check. A set cancel flag travels up as a Cancelled
 * exception, while transport failures become error texts and let the search go on.
 */
#include "core/mailops/autoconfig.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <random>

#include "core/mailops/provider_presets.h"
#include "core/transport/client_socket.h"
#include "core/transport/transport_errors.h"

namespace parlivo::mailops {

namespace {

using transport::TSecurity;

// Limits header and body together to 1048576 + 16384 = 1064960 bytes. httpGet tests it after each
// append, so the buffer can pass the limit by at most one read.
constexpr size_t kMaxResponse = (1 << 20) + 16384;

// Has no base class, so the handlers for ETransportError let it through and it ends the whole
// search in discoverServers.
struct Cancelled {};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void checkCancel(const AutoconfigOptions& o) {
  if (o.cancel && o.cancel->load()) throw Cancelled{};
}

bool splitHostPort(const std::string& text, std::string* host, int* port) {
  // Splits at the last colon and writes the outputs only on success. Everything after the colon
  // must be the number: "h:995" gives 995, while "h:", "h:99x", "h:0" and "h:70000" are refused.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  int p = 0;
  const char* b = text.data() + colon + 1;
  const char* e = text.data() + text.size();
  auto [end, ec] = std::from_chars(b, e, p);
  if (ec != std::errc() || end != e || p < 1 || p > 65535) return false;
  *host = text.substr(0, colon);
  *port = p;
  return true;
}

// Connects to host:port, through the test host map when there is one.
void connectTo(transport::ClientSocket& sock, const std::string& host, int port, const AutoconfigOptions& o) {
  if (o.hostMap.empty()) {
    sock.connect(host, port, false);
    return;
  }
  // With a map set, a host and port missing from it fail as unknown instead of being connected to
  // directly, so a test run does not reach real servers. The key is lower case, as
  // readTestAutoconfigSettings stores it.
  auto it = o.hostMap.find(lower(host) + ":" + std::to_string(port));
  std::string addr;
  int mappedPort = 0;
  if (it == o.hostMap.end() || !splitHostPort(it->second, &addr, &mappedPort)) {
    throw transport::ESocketError(transport::sockerr::kHostNotFound, "Unknown host " + host);
  }
  sock.connect(addr, mappedPort, true);
}

void prepare(transport::ClientSocket& sock, const AutoconfigOptions& o, int timeoutSeconds) {
  transport::TransportOptions t;
  t.timeoutSeconds = timeoutSeconds;
  t.caFile = o.caFile;
  // Nobody is asked to trust a certificate while settings are only looked for.
  t.askCertificateQuestion = false;
  sock.setOptions(t);
  // The pump holds a reference to o, so the options must outlive the use of the socket. When the
  // socket runs the pump and the cancel flag is set, Cancelled is thrown from inside the socket
  // call.
  sock.setPump([&o] { checkCancel(o); });
}

// GET over HTTP/1.0 (so no chunked bodies); TLS verified for the host.
bool httpGet(const WebAddress& url, const AutoconfigOptions& o, HttpAnswer* result, std::string* error) {
  const bool tls = url.tls;
  const std::string& host = url.host;
  const std::string& path = url.path;
  transport::ClientSocket sock;
  prepare(sock, o, o.timeoutSeconds);
  std::string raw;
  try {
    connectTo(sock, host, url.port, o);
    if (tls) sock.startTls(host, "");
    sock.sendAll("GET " + path + " HTTP/1.0\r\nHost: " + host +
                 "\r\nAccept: application/xml, text/xml\r\nUser-Agent: Parlivo\r\nConnection: close\r\n\r\n");
    char buf[16384];
    for (;;) {
      // A result of 0 marks the end of the answer. No Content-Length is evaluated, so the loop
      // depends on the server closing the connection, which the request asks for.
      size_t n = sock.receive(buf, sizeof buf);
      if (n == 0) break;
      raw.append(buf, n);
      if (raw.size() > kMaxResponse) {
        *error = "the answer is too large";
        return false;
      }
    }
  } catch (const transport::ETransportError& e) {
    *error = e.what();
    return false;
  }
  return parseHttpAnswer(raw, result, error);
}

std::string securityText(TSecurity s) {
  switch (s) {
    case TSecurity::ImplicitTls:
      return "SSL/TLS";
    case TSecurity::StartTls:
      return "STARTTLS";
    default:
      return "none (not encrypted)";
  }
}

// One SRV query; the records, or false with *error.
bool querySrv(const std::string& name, const AutoconfigOptions& o, std::vector<SrvRecord>* records,
              std::string* error) {
  std::random_device rd;
  // The id ties a reply to its query, and parseSrvReply receives both. The cast keeps the low 16
  // bits, the size of the id in a DNS message.
  unsigned short id = static_cast<unsigned short>(rd());
  std::string reply;
  if (o.resolver.empty()) {
    unsigned char buf[NS_MAXMSG];
    struct __res_state state {};
    if (res_ninit(&state) != 0) {
      *error = "the system resolver could not be set up";
      return false;
    }
    int n = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, buf, sizeof buf);
    int herr = state.res_h_errno;
    res_nclose(&state);
    if (n < 0) {
      // A name that does not exist or has no SRV record is an answer, not a failure: records stays
      // empty, and the search notes "none" for it.
      if (herr == HOST_NOT_FOUND || herr == NO_DATA) return true;
      *error = "the DNS query failed";
      return false;
    }
    // res_query chose the id; read the reply as the answer to it.
    reply.assign(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    if (reply.size() >= 2) id = static_cast<unsigned short>((buf[0] << 8) | buf[1]);
  } else {
    std::string host;
    int port = 0;
    sockaddr_in addr{};
    if (!splitHostPort(o.resolver, &host, &port) || inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
      *error = "the DNS server setting is not an IPv4 address and port";
      return false;
    }
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = "no socket for DNS";
      return false;
    }
    std::string query = buildSrvQuery(name, id);
    // On a datagram socket connect sends nothing; it fixes the peer, so that recv takes only
    // datagrams from that address and port, and a refusal by the host can come back as a recv
    // error.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              send(fd, query.data(), query.size(), 0) == static_cast<ssize_t>(query.size());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeoutSeconds);
    while (ok) {
      // checkCancel would not do here: fd is a plain descriptor and must be closed before the
      // exception leaves.
      if (o.cancel && o.cancel->load()) {
        close(fd);
        throw Cancelled{};
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ok = false;
        *error = "the DNS server did not answer";
        break;
      }
      pollfd p{fd, POLLIN, 0};
      // Waits at most 50 ms at a time, so cancel and deadline are looked at about twenty times a
      // second. The first datagram ends the wait, whatever parseSrvReply then makes of it.
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
          ok = false;
          *error = "the DNS server refused the query";
          break;
        }
        reply.assign(buf, static_cast<size_t>(n));
        break;
      }
    }
    close(fd);
    if (!ok) {
      // The loop sets a text for its own failures, so an empty one means that connect or send
      // failed. This relies on the caller passing in an empty error.
      if (error->empty()) *error = "the DNS query could not be sent";
      return false;
    }
  }
  return parseSrvReply(reply, id, records, error);
}

// The record to use (RFC 2782 order: lowest priority, then highest weight),
// nullopt when there is none or the service is declared absent (".").
std::optional<SrvRecord> bestSrv(std::vector<SrvRecord> records) {
  if (records.empty()) return std::nullopt;
  // Priority/weight pairs 20/5, 10/1 and 10/9 come out as 10/9, 10/1, 20/5. Equal records keep the
  // order of the reply.
  std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
    return a.priority != b.priority ? a.priority < b.priority : a.weight > b.weight;
  });
  for (const SrvRecord& r : records) {
    // An empty target ends the choice even if further records follow, while a record with an
    // unusable host name or port 0 is merely passed over.
    if (r.target.empty()) return std::nullopt;
    if (isHostName(r.target) && r.port > 0) return r;
  }
  return std::nullopt;
}

// Whether a server answers on host:port (the TLS handshake verified on TLS
// ports). No byte of a log-in is sent.
bool probe(const std::string& host, int port, bool tls, const AutoconfigOptions& o, std::string* why) {
  transport::ClientSocket sock;
  prepare(sock, o, o.probeTimeoutSeconds);
  try {
    connectTo(sock, host, port, o);
    // With tls false only the connection is tried. On the STARTTLS ports 110 and 587 success
    // therefore shows that something listens there, not that it offers TLS.
    if (tls) sock.startTls(host, "");
    sock.close();
    return true;
  } catch (const transport::ETransportError& e) {
    *why = e.what();
    return false;
  }
}

}  // namespace

bool parseHttpAnswer(std::string_view raw, HttpAnswer* result, std::string* error) {
  size_t headerEnd = raw.find("\r\n\r\n");
  size_t sep = 4;
  if (headerEnd == std::string::npos) {
    headerEnd = raw.find("\n\n");
    sep = 2;
  }
  if (raw.compare(0, 5, "HTTP/") != 0 || headerEnd == std::string::npos) {
    *error = "the server's answer is not HTTP";
    return false;
  }
  size_t space = raw.find(' ');
  if (space == std::string::npos || space > headerEnd || space + 4 > raw.size()) {
    *error = "the server's answer has no status";
    return false;
  }
  int status = 0;
  // The three characters after the first space must form the whole number: in "HTTP/1.1 200 OK"
  // the space is at 8, and characters 9 to 11 give 200.
  auto [end, ec] = std::from_chars(raw.data() + space + 1, raw.data() + space + 4, status);
  if (ec != std::errc() || end != raw.data() + space + 4) {
    *error = "the server's answer has no status";
    return false;
  }
  result->status = status;
  result->body = std::string(raw.substr(headerEnd + sep));
  // The Location header of a redirect.
  size_t lineStart = raw.find('\n');
  // lineStart is the LF before the line examined. It begins at the end of the status line, so that
  // line is never taken for a header, and the test against headerEnd keeps the loop out of the
  // body.
  while (lineStart != std::string::npos && lineStart < headerEnd) {
    size_t lineEnd = raw.find('\n', lineStart + 1);
    std::string line(
        raw.substr(lineStart + 1, (lineEnd == std::string::npos ? raw.size() : lineEnd) - lineStart - 1));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lower(line.substr(0, 9)) == "location:") {
      size_t v = line.find_first_not_of(" \t", 9);
      result->location = v == std::string::npos ? std::string() : line.substr(v);
    }
    lineStart = lineEnd;
  }
  return true;
}

// An absolute http(s) URL with a host name; false for anything else.
bool parseWebAddress(std::string_view text, WebAddress* url) {
  // url is filled piece by piece, so it may be half set when false is returned. The scheme must be
  // written in lower case to match.
  if (text.substr(0, 8) == "https://") {
    url->tls = true;
    text.remove_prefix(8);
  } else if (text.substr(0, 7) == "http://") {
    url->tls = false;
    text.remove_prefix(7);
  } else {
    return false;
  }
  size_t slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  url->path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
  for (char c : url->path) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
      return false;  // nothing that could split the request
  }
  // The usual port of the scheme holds unless the authority names one: "h:8443" gives host "h" and
  // port 8443.
  url->port = url->tls ? 443 : 80;
  size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    std::string host;
    if (!splitHostPort(std::string(authority), &host, &url->port)) return false;
    authority = authority.substr(0, colon);
  }
  url->host = lower(authority);
  return isHostName(url->host);
}

std::string foundByText(FoundBy by) {
  switch (by) {
    case FoundBy::Preset:
      return "the provider table";
    case FoundBy::TlsDocument:
      return "the provider's configuration document (HTTPS)";
    case FoundBy::PlainDocument:
      return "a configuration document over unencrypted HTTP";
    case FoundBy::Srv:
      return "DNS SRV records";
    case FoundBy::Guess:
      return "a guess (servers that answer under the usual names)";
  }
  return {};
}

std::string describeFound(const FoundServers& f) {
  std::string s = "Found in " + foundByText(f.by);
  if (!f.where.empty() && f.by != FoundBy::Srv && f.by != FoundBy::Guess) s += ": " + f.where;
  s += "\n";
  if (!f.providerName.empty()) s += "Provider: " + f.providerName + "\n";
  s += "Incoming mail (POP3): " + f.pop3Host + " port " + std::to_string(f.pop3Port) + ", security " +
       securityText(f.pop3Security) + "\n";
  s += "Outgoing mail (SMTP): " + f.smtpHost + " port " + std::to_string(f.smtpPort) + ", security " +
       securityText(f.smtpSecurity) + "\n";
  s += "User name: " + f.userName + "\n";
  if (f.smtpUserName != f.userName) s += "SMTP user name: " + f.smtpUserName + "\n";
  if (f.sure()) {
    s += "These settings come from a protected source.";
  } else {
    s += "These settings come from an unprotected source or a guess: check them before you use them.";
  }
  return s;
}

bool isHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  // label counts the characters since the last dot. Each label needs 1 to 63 of them and no hyphen
  // at either end, so "a..b", "-a.b", "a-.b" and "a.b." are refused. An underscore passes here.
  size_t label = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      // Testing label first keeps text[i - 1] from reading before the start when the text begins
      // with a dot.
      if (label == 0 || text[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              (c == '-' && label > 0) || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return label > 0 && text.back() != '-';
}

std::string addressDomain(std::string_view emailAddress) {
  size_t at = emailAddress.rfind('@');
  if (at == std::string_view::npos || at == 0) return {};
  std::string domain = lower(emailAddress.substr(at + 1));
  // A mail domain needs a dot and may have no underscore, neither of which isHostName asks for.
  // discoverServers reports the empty result as not an e-mail address.
  if (!isHostName(domain) || domain.find('.') == std::string::npos || domain.find('_') != std::string::npos)
    return {};
  return domain;
}

void readTestAutoconfigSettings(AutoconfigOptions* options) {
  if (const char* map = std::getenv("PARLIVO_TEST_HOST_MAP"); map && *map) {
    std::string_view rest = map;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      // An item has the form "host:port=host:port". One without '=' is skipped, and a later item
      // with the same key replaces an earlier one. Without a further comma the item is all of the
      // rest, and rest becomes empty.
      std::string_view item = rest.substr(0, comma);
      size_t eq = item.find('=');
      if (eq != std::string_view::npos)
        options->hostMap[lower(item.substr(0, eq))] = std::string(item.substr(eq + 1));
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
  }
  if (const char* dns = std::getenv("PARLIVO_TEST_DNS"); dns && *dns) options->resolver = dns;
}

AutoconfigResult discoverServers(const std::string& emailAddress, const AutoconfigOptions& o,
                                 const std::function<void(const std::string&)>& progress) {
  AutoconfigResult r;
  auto step = [&](const std::string& text) {
    if (progress) progress(text);
  };
  const std::string domain = addressDomain(emailAddress);
  if (domain.empty()) {
    r.error = "\"" + emailAddress + "\" is not an e-mail address.";
    return r;
  }
  // Only the domain is put in lower case; the part before '@' stays as typed, since a server may
  // distinguish case there. Presets, SRV records and guesses use this address as the user name.
  const std::string address = emailAddress.substr(0, emailAddress.rfind('@') + 1) + domain;
  try {
    // 1. The presets.
    if (const ProviderPreset* p = findPresetForAddress(address)) {
      FoundServers f;
      f.by = FoundBy::Preset;
      f.where = p->name;
      f.providerName = p->name;
      f.preset = p;
      f.pop3Host = p->pop3Host;
      f.pop3Port = p->pop3Port;
      f.pop3Security = p->pop3Security;
      f.smtpHost = p->smtpHost;
      f.smtpPort = p->smtpPort;
      f.smtpSecurity = p->smtpSecurity;
      f.userName = f.smtpUserName = address;
      r.steps.push_back("Provider table: " + p->name);
      r.found = f;
      return r;
    }
    r.steps.push_back("Provider table: " + domain + " is not in it");

    // 2. The configuration document: HTTPS at both places, then plain HTTP.
    struct Place {
      bool tls;
      std::string host, path;
    };
    const Place places[] = {
        {true, "autoconfig." + domain, "/mail/config-v1.1.xml"},
        {true, domain, "/.well-known/autoconfig/mail/config-v1.1.xml"},
        {false, "autoconfig." + domain, "/mail/config-v1.1.xml"},
    };
    for (const Place& place : places) {
      checkCancel(o);
      WebAddress url{place.tls, place.host, place.tls ? 443 : 80, place.path};
      step("Looking for " + url.text());
      HttpAnswer http;
      std::string error;
      bool fetched = false;
      // A few redirects are followed, but never from HTTPS to plain HTTP:
      // what was fetched over TLS must stay so to be trusted.
      for (int hop = 0; hop <= 3; ++hop) {
        checkCancel(o);
        fetched = httpGet(url, o, &http, &error);
        // 304 lies in the redirect range but names no new address, so it leaves the loop and is
        // noted by the status test below.
        if (!fetched || http.status < 300 || http.status > 399 || http.status == 304) break;
        WebAddress next;
        // Hops 0 to 3 make at most four requests: three redirects are followed, and a fourth is
        // refused here before its address is looked at.
        if (hop == 3) {
          fetched = false;
          error = "too many redirects";
        } else if (!parseWebAddress(http.location, &next)) {
          fetched = false;
          error = "redirected to an address that is not usable";
        } else if (place.tls && !next.tls) {
          fetched = false;
          error = "redirected from HTTPS to plain HTTP, not followed";
        }
        if (!fetched) break;
        r.steps.push_back(url.text() + ": redirected to " + next.text());
        url = next;
      }
      if (!fetched) {
        r.steps.push_back(url.text() + ": " + error);
        continue;
      }
      if (http.status != 200) {
        r.steps.push_back(url.text() + ": HTTP status " + std::to_string(http.status));
        continue;
      }
      FoundServers f;
      if (!parseAutoconfigDocument(http.body, address, &f, &error)) {
        r.steps.push_back(url.text() + ": " + error);
        continue;
      }
      // The label follows the place where the search began, not the last address: a document
      // reached from plain HTTP stays a PlainDocument even if a redirect led to HTTPS.
      f.by = place.tls ? FoundBy::TlsDocument : FoundBy::PlainDocument;
      f.where = url.text();
      r.steps.push_back(url.text() + ": found");
      r.found = f;
      return r;
    }

    // 3. SRV records.
    step("Looking for DNS SRV records of " + domain);
    // Returns true only for a usable record. A failed query and an empty answer leave different
    // steps but have the same effect on the search.
    auto lookup = [&](const char* service, std::optional<SrvRecord>* out) {
      std::vector<SrvRecord> records;
      std::string error;
      const std::string name = std::string(service) + domain;
      if (!querySrv(name, o, &records, &error)) {
        r.steps.push_back(name + ": " + error);
        return false;
      }
      *out = bestSrv(records);
      r.steps.push_back(
          name + ": " +
          (*out ? out->value().target + " port " + std::to_string(out->value().port) : std::string("none")));
      return out->has_value();
    };
    std::optional<SrvRecord> pop, smtp;
    TSecurity popSec = TSecurity::ImplicitTls, smtpSec = TSecurity::ImplicitTls;
    // The TLS service is asked first, and the second query goes out only when the first gives no
    // usable record. popSec changes only when that second one succeeds, so it matches the record
    // in pop.
    if (!lookup("_pop3s._tcp.", &pop) && lookup("_pop3._tcp.", &pop)) popSec = TSecurity::StartTls;
    checkCancel(o);
    if (!lookup("_submissions._tcp.", &smtp) && lookup("_submission._tcp.", &smtp))
      smtpSec = TSecurity::StartTls;
    // Both services are needed: with only one found, its record is dropped and the search goes on
    // to the guesses.
    if (pop && smtp) {
      FoundServers f;
      f.by = FoundBy::Srv;
      f.where = "DNS SRV";
      f.pop3Host = lower(pop->target);
      f.pop3Port = pop->port;
      f.pop3Security = popSec;
      f.smtpHost = lower(smtp->target);
      f.smtpPort = smtp->port;
      f.smtpSecurity = smtpSec;
      f.userName = f.smtpUserName = address;
      r.found = f;
      return r;
    }

    // 4. The guess, TLS ports first.
    struct Candidate {
      const char* prefix;
      int port;
      TSecurity security;
    };
    const Candidate popGuesses[] = {{"pop.", 995, TSecurity::ImplicitTls},
                                    {"mail.", 995, TSecurity::ImplicitTls},
                                    {"pop.", 110, TSecurity::StartTls},
                                    {"mail.", 110, TSecurity::StartTls}};
    const Candidate smtpGuesses[] = {{"smtp.", 465, TSecurity::ImplicitTls},
                                     {"mail.", 465, TSecurity::ImplicitTls},
                                     {"smtp.", 587, TSecurity::StartTls},
                                     {"mail.", 587, TSecurity::StartTls}};
    // Tries the list in order and stops at the first host that answers. *chosen points into the
    // list passed in, so the list must outlive its use.
    auto guess = [&](const Candidate* list, size_t n, const Candidate** chosen) {
      for (size_t i = 0; i < n; ++i) {
        checkCancel(o);
        const std::string host = list[i].prefix + domain;
        step("Trying " + host + " port " + std::to_string(list[i].port));
        std::string why;
        if (probe(host, list[i].port, list[i].security == TSecurity::ImplicitTls, o, &why)) {
          r.steps.push_back(host + " port " + std::to_string(list[i].port) + ": answers");
          *chosen = &list[i];
          return true;
        }
        r.steps.push_back(host + " port " + std::to_string(list[i].port) + ": " + why);
      }
      return false;
    };
    const Candidate* popChoice = nullptr;
    const Candidate* smtpChoice = nullptr;
    // POP3 and SMTP are chosen independently, so "pop." on 995 may go with "mail." on 587. When no
    // POP3 candidate answers, SMTP is not tried at all.
    if (guess(popGuesses, std::size(popGuesses), &popChoice) &&
        guess(smtpGuesses, std::size(smtpGuesses), &smtpChoice)) {
      FoundServers f;
      f.by = FoundBy::Guess;
      f.where = "guess";
      f.pop3Host = popChoice->prefix + domain;
      f.pop3Port = popChoice->port;
      f.pop3Security = popChoice->security;
      f.smtpHost = smtpChoice->prefix + domain;
      f.smtpPort = smtpChoice->port;
      f.smtpSecurity = smtpChoice->security;
      f.userName = f.smtpUserName = address;
      r.found = f;
      return r;
    }
  } catch (const Cancelled&) {
    // The steps gathered so far stay in r for the caller. found is still unset, because a source
    // that sets it returns at once.
    r.error = "The search for settings was cancelled.";
    return r;
  }
  r.error = "No settings were found for " + domain +
            ": no configuration document, no DNS SRV records, and no server answered under the usual names. "
            "Enter the servers by hand.";
  return r;
}

}  // namespace parlivo::mailops
