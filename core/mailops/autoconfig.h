#pragma once
// Finding an account's servers from its address alone, in this order:
//   1. the provider presets;
//   2. the provider's configuration document over verified HTTPS
//      (https://autoconfig.DOMAIN/mail/config-v1.1.xml, then
//      https://DOMAIN/.well-known/autoconfig/mail/config-v1.1.xml), then the
//      first address over plain HTTP; up to three redirects are followed,
//      never from HTTPS to plain HTTP;
//   3. DNS SRV records (_pop3s/_pop3 and _submissions/_submission);
//   4. a guess: pop.DOMAIN, mail.DOMAIN and smtp.DOMAIN on the usual ports,
//      each probed by connecting, TLS ports first.
// Only a preset or a document fetched over verified TLS is "sure"; anything
// else (plain HTTP, unsigned DNS, a guess) must be confirmed by the user
// before it is used. Nothing here sends a password: the probes only connect
// (and run the TLS handshake).
//
// Blocking; runs on a worker thread (the window) or in the command-line
// program. Qt-free.
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transport/account_security.h"

namespace parlivo::mailops {

struct ProviderPreset;

enum class FoundBy { Preset, TlsDocument, PlainDocument, Srv, Guess };

struct FoundServers {
  FoundBy by = FoundBy::Guess;
  std::string where;  // the preset's name, the document's address, "DNS SRV", "guess"
  std::string pop3Host;
  int pop3Port = 0;
  transport::TSecurity pop3Security = transport::TSecurity::None;
  std::string smtpHost;
  int smtpPort = 0;
  transport::TSecurity smtpSecurity = transport::TSecurity::None;
  std::string userName;      // the log-in name (the whole address unless the source says otherwise)
  std::string smtpUserName;  // the same for SMTP
  std::string providerName;  // the document's displayName or the preset's name (may be empty)
  const ProviderPreset* preset = nullptr;
  // true only for a preset or a document over verified TLS.
  bool sure() const { return by == FoundBy::Preset || by == FoundBy::TlsDocument; }
};

// "preset", "configuration document (HTTPS)", ... for messages.
std::string foundByText(FoundBy by);
// A few lines a user reads before confirming: servers, ports, modes, the
// source and whether it must be confirmed.
std::string describeFound(const FoundServers& f);

struct AutoconfigOptions {
  int timeoutSeconds = 15;      // each document fetch and DNS query
  int probeTimeoutSeconds = 4;  // each guess probe
  std::string caFile;           // an extra CA file ("Advanced_CAFile"), empty for none
  // Test-only: "host:port" -> "127.0.0.1:port". When not empty, every
  // connection goes through it and a host:port it lacks does not exist, so
  // that nothing leaves the machine.
  std::map<std::string, std::string> hostMap;
  // Test-only: the DNS server for SRV queries, "127.0.0.1:port" (empty:
  // the system resolver).
  std::string resolver;
  // Stops the lookup between steps and inside waits (a Cancel button).
  const std::atomic<bool>* cancel = nullptr;
};

// The test-only settings from the environment: PARLIVO_TEST_HOST_MAP
// ("host:port=127.0.0.1:port,...") and PARLIVO_TEST_DNS ("127.0.0.1:port").
void readTestAutoconfigSettings(AutoconfigOptions* options);

struct AutoconfigResult {
  std::optional<FoundServers> found;
  std::vector<std::string> steps;  // what each step found or why it failed, in order
  std::string error;               // when nothing was found: a message for the user
};

// Runs the steps for an address. progress (may be empty) gets a line as each
// step starts.
AutoconfigResult discoverServers(const std::string& emailAddress, const AutoconfigOptions& options,
                                 const std::function<void(const std::string&)>& progress = {});

// The address's domain (lower case) or empty when it is not a usable
// address (no "@", or a domain that is not a host name).
std::string addressDomain(std::string_view emailAddress);
// Whether text is a DNS host name (letters, digits, "-" and "." labels).
bool isHostName(std::string_view text);

// --- the readers of outside bytes (also used by the fuzz targets) ---

// Reads a configuration document (clientConfig/emailProvider with
// incomingServer type="pop3" and outgoingServer type="smtp"), filling in the
// %EMAILADDRESS%, %EMAILLOCALPART% and %EMAILDOMAIN% placeholders. Among
// several servers of a type the encrypted ones win. false with *error when
// the document is damaged or names no POP3 or no SMTP server.
bool parseAutoconfigDocument(std::string_view xml, const std::string& emailAddress, FoundServers* out,
                             std::string* error);

// An http(s) address of a configuration document (a redirect's Location).
struct WebAddress {
  bool tls = true;
  std::string host;
  int port = 443;
  std::string path;
  std::string text() const {
    std::string s = std::string(tls ? "https://" : "http://") + host;
    if (port != (tls ? 443 : 80)) s += ":" + std::to_string(port);
    return s + path;
  }
};
// An absolute http or https address with a host name and a path free of
// spaces and control characters; false for anything else.
bool parseWebAddress(std::string_view text, WebAddress* address);

// The answer of a web server to a GET (HTTP/1.0: the body runs to the end).
struct HttpAnswer {
  int status = 0;
  std::string location;  // of a redirect
  std::string body;
};
bool parseHttpAnswer(std::string_view raw, HttpAnswer* answer, std::string* error);

struct SrvRecord {
  int priority = 0, weight = 0, port = 0;
  std::string target;  // without the final "."; empty for "." (service not offered)
};
// A DNS query for the SRV records of name, with the given id.
std::string buildSrvQuery(const std::string& name, unsigned short id);
// Reads a DNS reply to buildSrvQuery(name, id): the SRV records of its answer
// section. false with *error when the reply is damaged, is not the answer to
// that query, or reports an error other than "no such name".
bool parseSrvReply(std::string_view reply, unsigned short id, std::vector<SrvRecord>* records,
                   std::string* error);

}  // namespace parlivo::mailops
