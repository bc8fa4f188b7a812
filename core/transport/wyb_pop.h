#pragma once
// TWybPOP: the client side of POP3 (RFC 1939) over one connection, with
// STLS (RFC 2595) and implicit TLS (POP3S). Every command blocks until its
// reply has arrived (ListAndUidl sends its two commands first when the
// server offers PIPELINING, RFC 2449); the pump runs before each send and receive and at
// least every 50 ms while waiting; no wait lasts longer than the time-out.
//
// Errors: refusals and time-outs go through the error path (ReplyError set,
// connection closed, OnError with the command's code 2001-2006 and the
// server's text or the time-out text). Socket errors fire OnError with the
// socket number and then throw ESocketError to the caller. Calls the state
// does not allow throw EWybTransportError ("Not connected.").
//
// A reply that is neither "+OK" nor "-ERR" is a protocol error (code 2007,
// connection closed, the text names the reply): nothing is taken from it.
//
// Ownership: the component owns its socket. Retrieve/RetrieveHeader return
// a message the caller owns. A response is received into memory (one buffer
// of about the message's size, freed after parsing), not a temporary file;
// from 1 MB on, base64 lines decoded while they arrive are not kept as text
// as well (see ResponseLines in wyb_pop.cpp). No buffer is filled ahead
// from a number the server claims beyond 32 MB; room reserved from the claim
// for the decoded bytes and the line list (address space, its pages come as
// bytes arrive) stops at 128 MB.
// Inside a response a line over LineChannel::kMaxLine is split into pieces
// (the limit holds for status lines). Not thread-safe: one thread drives it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/shell/pump.h"
#include "core/transport/account_security.h"
#include "core/transport/client_socket.h"
#include "core/transport/command_link.h"
#include "core/transport/line_channel.h"

namespace parlivo::mime {
class TWybMsg;
}

namespace parlivo::transport {

class TWybPOP;
class ResponseBuffer;  // wyb_pop.cpp
class ResponseLines;   // wyb_pop.cpp

// Error numbers of the POP3 commands.
namespace poperr {
inline constexpr int kLogin = 2001;
inline constexpr int kQuit = 2002;
inline constexpr int kDelete = 2003;
inline constexpr int kRetrieve = 2004;
inline constexpr int kStat = 2006;
// A reply that is neither "+OK" nor "-ERR", or a listing for another
// message number than asked.
inline constexpr int kProtocol = 2007;
}  // namespace poperr

using TOnError = std::function<void(TWybPOP& sender, int error, const std::string& msg)>;
using TNotifyEvent = std::function<void(TWybPOP& sender)>;
using TOnBeforeRetrieve = std::function<void(TWybPOP& sender, int32_t msgIndex)>;
using TOnCodeProgressEvent = std::function<void(TWybPOP& sender, uint16_t percent)>;
using TOnDeleteEvent = std::function<void(TWybPOP& sender, int32_t msgIndex)>;
using TToFromSocketEvent = std::function<void(TWybPOP& sender, const std::string& s)>;
using TOnConnecting = std::function<void(TWybPOP& sender, ClientSocket& socket)>;

class TWybPOP {
 public:
  TWybPOP();
  ~TWybPOP();
  TWybPOP(const TWybPOP&) = delete;
  TWybPOP& operator=(const TWybPOP&) = delete;

  // Settings, set before Connect.
  std::string Host;
  std::string Port = "110";  // not a number: 110 (995 with implicit TLS)
  std::string UserId;
  std::string UserPasswd;
  // OAuth2 instead of USER/PASS when not empty: the access token, sent
  // with SASL OAUTHBEARER or XOAUTH2 (RFC 5034 AUTH, RFC 7628), whichever
  // CAPA offers, OAUTHBEARER first. Kept in memory only.
  std::string AccessToken;
  // Asked at most once per Login when the server refuses the token with an
  // error report: a fresh token, or empty with *failure saying why (the
  // login then fails with that text).
  std::function<std::string(std::string* failure)> RefreshAccessToken;
  // Appended to the error text when the token is refused in the end (what
  // the user can do about it).
  std::string SignInAdvice;
  uint16_t RetrieveProgressStep = 10;
  TSecurity Security = TSecurity::None;
  std::string TrustedCert;  // accepted SHA-256 fingerprint, may be empty
  TransportOptions Options;
  Pump pump;

  // Events.
  TOnConnecting OnConnecting;
  TNotifyEvent OnLookup;
  TNotifyEvent OnConnect;
  TNotifyEvent OnQuit;
  TOnError OnError;
  TOnBeforeRetrieve OnBeforeRetrieve;
  TNotifyEvent OnAfterRetrieve;
  TOnCodeProgressEvent OnRetrieveProgress;
  TOnDeleteEvent OnDelete;
  // Every command as sent, except that the password shows as "<PASSWORD>"
  // and an AUTH response carrying the access token as "<TOKEN>".
  TToFromSocketEvent OnSendTextToSocket;
  // Every chunk exactly as received.
  TToFromSocketEvent OnReceiveTextFromSocket;

  // State.
  bool Connected() const { return m_link.isOpen(); }
  bool ReplyError = false;
  std::string ReplyStatus;
  std::string ReplyText;
  int32_t MessageCount = 0;
  bool LoggedIn = false;
  // The server offers PIPELINING (RFC 2449), as Capa found.
  bool Pipelining = false;
  // After a failed Login: the server refused the access token.
  bool TokenRefused = false;
  // After a refused certificate: its fingerprint, to offer trusting it.
  std::string RefusedCertFingerprint;

  void Connect();
  // Connect over a stream socket that is already connected (taken over):
  // everything after the TCP connect. For tests and fuzzers.
  void connectOn(int fd);
  bool Login();
  void Stat();
  // Message numbers use the whole positive range the server lists.
  //
  // A refused RETR is no failure of the connection: nullptr with
  // ReplyError set, OnError(2004, text) fired, still connected, so the
  // caller may go on with the next message (a refused TOP closes it). knownSize (from List) saves
  // the LIST round trip. A message the parser cannot read comes back as it
  // came: its raw lines as a plain-text body (see rawMessage).
  std::unique_ptr<mime::TWybMsg> Retrieve(int32_t n, int32_t knownSize = -1);
  std::unique_ptr<mime::TWybMsg> RetrieveHeader(int32_t n);
  void DeleteMessage(int32_t n);
  // "LIST n": the size in octets; -1 when the server refused (still
  // connected, ReplyError set) or the connection failed.
  int32_t List(int32_t n);
  // "UIDL n": the identifier, or empty on -ERR (still connected) or failure.
  // An identifier RFC 1939 does not allow (empty, over 70 octets, a byte
  // outside 0x21-0x7E) is given in a stable form that no valid identifier
  // takes ("bad-uid " + hex of its bytes), so it still names the message.
  std::string GetUidl(int32_t n);
  void Quit();
  // "CAPA" (RFC 2449): what the server offers. A server without CAPA
  // answers -ERR: nothing is offered and the connection stays.
  void capa();
  // LIST n and UIDL n: sent together as one group when the server offers
  // PIPELINING, one after the other otherwise (then UIDL only when LIST
  // succeeded). The size as List gives it (-1 with ReplyError and LIST's
  // text when refused or the connection failed); uid as GetUidl gives it,
  // with uidlRefused when UIDL was answered -ERR (still connected).
  int32_t listAndUidl(int32_t n, std::string& uid, bool& uidlRefused);

 private:
  int portNumber() const;
  void resetForConnect();
  void afterConnect(const std::function<void()>& open);
  // Closes the socket; OnQuit fires when it was open.
  void closeConnection();
  void sendCommand(const std::string& text, const std::string& shown = {});
  bool loginWithToken();
  // One AUTH exchange; *status gets the error report's status when the
  // server sent one. True when the server accepted.
  bool authenticateOnce(int mechanism, bool initialResponseAllowed, std::string* status);
  // Reads one status line into ReplyStatus/ReplyText/ReplyError.
  void readReply();
  void setReply(const std::string& line);
  // The error path with a protocol code: close, OnError(code, ReplyText).
  void failCommand(int code);
  // Runs a command step, turning transport failures into the error path:
  // time-outs, closed connections and overlong lines are reported with the
  // command's code; other socket errors with their number, then rethrown.
  bool guarded(int code, const std::function<void()>& step);
  std::unique_ptr<mime::TWybMsg> retrieveWith(int32_t n, const std::string& command, int32_t knownSize,
                                              bool keepOnRefusal);
  // The reply's first word must be the number asked about.
  void checkListedNumber(int32_t n);
  // The identifier on a "+OK n id" line (see GetUidl).
  static std::string identifierOf(const std::string& line);
  // Appends the response after the status line (already in text) up to and
  // including the terminator to text, with progress events; lines learns
  // the lines as they arrive.
  void receiveMultiline(ResponseBuffer& text, ResponseLines& lines, uint32_t expected);

  CommandLink m_link;  // after pump, which it refers to
};

}  // namespace parlivo::transport
