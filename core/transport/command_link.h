#pragma once
// CommandLink: the connection part that POP3 and SMTP share: the socket and
// its line channel, the TCP connect (with the name look-up step), TLS from
// the first byte or after the protocol's STLS/STARTTLS, the options and
// time-outs, and commands sent with the pump run first. The protocol above
// it keeps its own replies, error path and events (each event names its
// own sender); the link only tells it what happened (close() says whether
// a connection was open, so the protocol fires its OnQuit).
//
// Failures are the socket's and the channel's exceptions (ESocketError,
// ETimeoutError, ETlsError, EConnectionClosed, ELineTooLong), left to the
// protocol to turn into its error path. Not thread-safe: one thread drives
// the protocol and its link.
#include <functional>
#include <string>
#include <string_view>

#include "core/shell/pump.h"
#include "core/transport/account_security.h"
#include "core/transport/client_socket.h"
#include "core/transport/line_channel.h"

namespace parlivo::transport {

// The port of the settings text; not a number: the protocol's plain port,
// or its own TLS port with implicit TLS.
int commandPort(const std::string& text, TSecurity security, int plainPort, int implicitTlsPort);

class CommandLink {
 public:
  // pump belongs to the protocol component (its public setting) and must
  // outlive the link; it is read at each use, so a later change counts.
  explicit CommandLink(const Pump& pump) : m_pump(pump), m_channel(m_socket) {}
  CommandLink(const CommandLink&) = delete;
  CommandLink& operator=(const CommandLink&) = delete;

  ClientSocket& socket() { return m_socket; }
  LineChannel& channel() { return m_channel; }
  bool isOpen() const { return m_socket.isOpen(); }

  // Before each connection: closes an open one, then takes the options
  // (time-outs, TLS) and the pump for the socket's waits.
  void prepare(const TransportOptions& options);
  // Closes the socket and drops what was received and not taken; true
  // when a connection was open.
  bool close();
  // The TCP connect; a host that is not an address is looked up first,
  // with onLookup (may be empty) called just before.
  void connect(const std::string& host, int port, const std::function<void()>& onLookup);
  // TLS from the first byte when security asks for it (POP3S, SMTPS).
  void startImplicitTls(TSecurity security, const std::string& host, const std::string& trustedCert);
  // After the server agreed to STLS/STARTTLS: nothing received in plain
  // text may be taken for a protected reply, so it is dropped first.
  void upgradeToTls(const std::string& host, const std::string& trustedCert);

  // Runs the pump, then sends text at once.
  void sendCommand(std::string_view text);
  // The next reply line without its line end (see LineChannel::readLine).
  std::string readLine() { return m_channel.readLine(); }

 private:
  const Pump& m_pump;
  ClientSocket m_socket;
  LineChannel m_channel;
};

}  // namespace parlivo::transport
