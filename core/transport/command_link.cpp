/*
 * Runs a connection through prepare, connect, an optional TLS start and then commands, with the
 * socket and the line channel kept in step. Closing or upgrading the socket also empties the
 * channel, because its buffer outlives the stream the bytes came from.
 */
#include "core/transport/command_link.h"

#include "core/mime/wyb_util.h"
#include "core/transport/transport_text.h"

namespace parlivo::transport {

int commandPort(const std::string& text, TSecurity security, int plainPort, int implicitTlsPort) {
  return portFromText(text, security == TSecurity::ImplicitTls ? implicitTlsPort : plainPort);
}

void CommandLink::prepare(const TransportOptions& options) {
  close();
  m_socket.setOptions(options);
  m_socket.setPump(m_pump);
}

bool CommandLink::close() {
  // Read before the socket closes, since isOpen() is false afterwards.
  const bool was = m_socket.isOpen();
  m_socket.close();
  // Otherwise unread bytes of this connection would be taken as the first reply of the next.
  m_channel.discard();
  return was;
}

void CommandLink::connect(const std::string& host, int port, const std::function<void()>& onLookup) {
  const bool byAddress = mime::IsIPAddress(host);
  if (!byAddress && onLookup) onLookup();
  m_socket.connect(host, port, byAddress);
}

void CommandLink::startImplicitTls(TSecurity security, const std::string& host,
                                   const std::string& trustedCert) {
  if (security == TSecurity::ImplicitTls) m_socket.startTls(host, trustedCert);
}

void CommandLink::upgradeToTls(const std::string& host, const std::string& trustedCert) {
  m_channel.discard();
  m_socket.startTls(host, trustedCert);
}

void CommandLink::sendCommand(std::string_view text) {
  runPump(m_pump);
  m_channel.send(text);
}

}  // namespace parlivo::transport
