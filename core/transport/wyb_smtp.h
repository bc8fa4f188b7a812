#pragma once
// TWybSMTP: sends one TWybMsg at a time through an SMTP server (RFC 5321,
// with RFC 821's HELO when EHLO is refused and nothing needs it), with
// STARTTLS (RFC 3207), implicit TLS (RFC 8314) and AUTH PLAIN (RFC 4616) /
// LOGIN (RFC 4954). One transaction per recipient group (To, CC, BCC),
// each carrying the same text; BCC appears in no header.
//
// Errors: every refusal, socket error or time-out takes the error path:
// ReplyError set (cleared only by Connect), the connection closed, OnError
// with the reply code (a socket error: its number; a time-out, a closed
// connection or an unreadable reply: 0) and the text. Preconditions of
// SendMessage and unreadable attachment files throw to the caller.
//
// Ownership: owns its socket; the message passed to SendMessage is the
// caller's and is changed (Date, Subject in base64 mode, MessageId when it
// was empty; EncodeAttachment fills an item's Lines, SendMessage keeps the
// encoded text to itself).
//
// On the wire, header text that is not ASCII goes out as RFC 2047 encoded
// words, unless the message needs SMTPUTF8 (RFC 6531: an address that is
// not ASCII) and the server offers it; then, and only then, it goes out as
// UTF-8. 8-bit text goes out as 8bit with BODY=8BITMIME (RFC 6152) when the
// server offers it, else quoted-printable. Header lines are folded (RFC
// 5322 section 2.1.1). When EHLO offers PIPELINING (RFC 2920), MAIL FROM,
// the RCPT TOs and DATA go out as one group and every reply is checked in
// order. The RSET that ends each transaction is answered before the next
// command (the next transaction's MAIL FROM, or QUIT), so the caller's work
// between messages overlaps its round trip. Kept header lines of a stored
// message lose every field the writer writes itself and the program's
// X-Parlivo-* lines.
// Not thread-safe.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell/pump.h"
#include "core/transport/account_security.h"
#include "core/transport/client_socket.h"
#include "core/transport/command_link.h"
#include "core/transport/line_channel.h"

namespace parlivo::mime {
class TWybMsg;
class TAttachedFile;
}  // namespace parlivo::mime

namespace parlivo::transport {

class TWybSMTP;

namespace smtpev {
using TOnError = std::function<void(TWybSMTP& sender, int error, const std::string& msg)>;
using TNotifyEvent = std::function<void(TWybSMTP& sender)>;
using TOnCodeStartEvent = std::function<void(TWybSMTP& sender, const std::string& fileName, int bytesCount)>;
using TOnCodeProgressEvent = std::function<void(TWybSMTP& sender, uint16_t percent)>;
using TOnSendProgressEvent = std::function<void(TWybSMTP& sender, uint16_t percent)>;
using TToFromSocketEvent = std::function<void(TWybSMTP& sender, const std::string& s)>;
using TOnConnecting = std::function<void(TWybSMTP& sender, ClientSocket& socket)>;
}  // namespace smtpev

class TWybSMTP {
 public:
  TWybSMTP();
  ~TWybSMTP();
  TWybSMTP(const TWybSMTP&) = delete;
  TWybSMTP& operator=(const TWybSMTP&) = delete;

  // Settings.
  std::string Host;
  std::string Port = "25";  // not a number: 25 (465 with implicit TLS)
  uint16_t SendProgressStep = 10;
  uint16_t EncodeProgressStep = 10;
  TSecurity Security = TSecurity::None;
  std::string TrustedCert;
  bool UseAuth = false;  // "SMTPAuth"
  std::string UserId;    // the resolved SMTP user (see smtpCredentials)
  std::string Password;
  // OAuth2 instead of the password when not empty: the access token, sent
  // with AUTH OAUTHBEARER or XOAUTH2 (RFC 7628), whichever EHLO offers,
  // OAUTHBEARER first; authentication then happens whatever UseAuth says.
  std::string AccessToken;
  // Asked at most once per connection when the server refuses the token
  // with an error report: a fresh token, or empty with *failure saying why.
  std::function<std::string(std::string* failure)> RefreshAccessToken;
  // Appended to the error text when the token is refused in the end.
  std::string SignInAdvice;
  TransportOptions Options;
  Pump pump;
  // The X-Mailer text (the application's title).
  std::string MailerName = "Parlivo";

  // Events.
  smtpev::TOnConnecting OnConnecting;
  smtpev::TNotifyEvent OnLookup;
  smtpev::TNotifyEvent OnConnect;
  smtpev::TNotifyEvent OnQuit;
  smtpev::TOnError OnError;
  smtpev::TNotifyEvent OnBeforeSend;
  smtpev::TNotifyEvent OnAfterSend;
  smtpev::TOnCodeStartEvent OnEncodeStart;
  smtpev::TOnCodeProgressEvent OnEncodeProgress;
  smtpev::TNotifyEvent OnEncodeEnd;
  smtpev::TOnSendProgressEvent OnSendProgress;
  // Commands and data lines as sent; AUTH secrets show as "<USERID>",
  // "<PASSWORD>" and (OAuth2) "<TOKEN>".
  smtpev::TToFromSocketEvent OnSendTextToSocket;
  // The last line of each reply.
  smtpev::TToFromSocketEvent OnReceiveTextFromSocket;

  // State.
  bool Connected() const { return m_link.isOpen(); }
  bool ReplyError = false;
  std::string ReplyCode;
  std::string ReplyText;
  uint16_t SendProgress = 0;
  uint16_t EncodeProgress = 0;
  std::string RefusedCertFingerprint;
  // After a failed Connect: the server refused the access token.
  bool TokenRefused = false;
  // The EHLO keywords of the server (upper case, e.g. "STARTTLS", "AUTH PLAIN LOGIN").
  const std::vector<std::string>& capabilities() const { return m_caps; }

  void Connect();
  // Connect over a stream socket that is already connected (taken over):
  // everything after the TCP connect. For tests and fuzzers.
  void connectOn(int fd);
  // alreadyServed: recipients an earlier attempt delivered to (any ASCII
  // case); they, and a recipient named twice, get no second copy.
  void SendMessage(mime::TWybMsg& msg, const std::vector<std::string>& alreadyServed = {});
  // Called right after the server accepted a transaction (its reply to the
  // final "."), with that transaction's recipients and the Message-Id. A
  // false result ends SendMessage there: the remaining groups are not
  // attempted and AcceptanceNotRecorded is set.
  std::function<bool(TWybSMTP& sender, const std::vector<std::string>& recipients,
                     const std::string& messageId)>
      OnAccepted;
  bool AcceptanceNotRecorded = false;
  // Asked before a transaction's final ".": when pending() is true, the
  // data is sent and wait() is called; a false result ends the transaction
  // before the server could accept it (the connection is closed, ReplyError
  // set, OnError not fired). The sending session uses it to hold the next
  // acceptance until the record of the last one is durable.
  struct EndOfDataGate {
    std::function<bool()> pending;
    std::function<bool()> wait;
  };
  EndOfDataGate BeforeEndOfData;
  // The recipients the last SendMessage delivered to.
  const std::vector<std::string>& served() const { return m_served; }
  void Quit();

  // The message writer: header lines, one empty line, body lines.
  std::vector<std::string> BuildMessageLines(mime::TWybMsg& msg);
  // Fills item.Lines with the file's base64 lines. Throws when the file
  // cannot be opened ("Cannot open file \"<path>\". <reason>").
  void EncodeAttachment(mime::TAttachedFile& item);

 private:
  int portNumber() const;
  void resetForConnect();
  void afterConnect(const std::function<void()>& open);
  void closeConnection();
  void sendCommand(const std::string& text, const std::string& shown = {});
  // Queues a command of a pipelined group (sent by the group's flush).
  void queueCommand(const std::string& text);
  void readReply();
  // Reads a reply; true when its code is the expected one, else the error path.
  bool expect(const char* code);
  void errorPath();
  void errorPath(int code, const std::string& text);
  bool hello();
  bool authenticate();
  bool authenticateWithToken();
  // One AUTH exchange: 1 accepted, 0 refused with an error report (its
  // status in *status), -1 refused otherwise (error path taken).
  int tokenExchange(int mechanism, std::string* status);
  bool hasCap(const std::string& keyword) const;
  // A piece of the message as written: one line, or (block) an
  // attachment's encoded text whose lines are separated by CR LF, kept
  // whole so a large attachment is not held as one string per line.
  struct Piece {
    std::string text;
    bool block = false;
  };
  // What the server takes: 8-bit text (8BITMIME), UTF-8 headers (SMTPUTF8,
  // only when the message needs it).
  struct WireForm {
    bool eightBit = true;
    bool utf8 = false;
  };
  // The message writer proper; BuildMessageLines expands its blocks.
  std::vector<Piece> buildMessage(mime::TWybMsg& msg, const WireForm& form);
  // EncodeAttachment's encoding with its progress events, as one text.
  std::string encodeAttachmentText(mime::TAttachedFile& item);
  // One transaction over the message lines; 1 or the negative number of
  // the failing step (-7: accepted, but OnAccepted refused; -8: the
  // end-of-data gate refused; -5: the previous transaction's RSET was
  // refused). A line marked in inPlace is followed by CR LF where it lies,
  // so it goes out from there without a copy.
  int transaction(const std::string& sender, const std::string& mailParams,
                  const std::vector<std::string>& group, const std::vector<std::string_view>& lines,
                  const std::vector<char>& inPlace);
  // The RSET that ends a transaction is answered before the next command:
  // reads that reply (false: the error path was taken).
  bool readPendingReset();
  bool m_resetPending = false;
  // Runs a step; transport failures become the error path (false).
  bool guarded(const std::function<bool()>& step);

  CommandLink m_link;  // after pump, which it refers to
  std::vector<std::string> m_replyLines;
  std::vector<std::string> m_caps;
  std::vector<std::string> m_served;
  std::string m_messageId;
};

}  // namespace parlivo::transport
