// SMTP client: RFC 5321 (EHLO, transactions, multi-line replies), RFC 821
// HELO, RFC 3207 STARTTLS, RFC 4954 AUTH with RFC 4616 PLAIN and LOGIN,
// RFC 2920 PIPELINING.
#include "core/transport/wyb_smtp.h"

#include <cmath>
#include <set>

#include "core/mime/header_encoding.h"
#include "core/mime/internet_date.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/settings/text_utils.h"
#include "core/transport/sasl_oauth.h"
#include "core/transport/transport_errors.h"
#include "core/transport/transport_text.h"

namespace parlivo::transport {

namespace {

// Keeps an address from breaking out of the "<...>" it is put in: a control character (CR and LF
// among them), DEL or an angle bracket fails it. Bytes from 0x80 up pass, because SendMessage
// decides on those through SMTPUTF8.
bool validRecipient(const std::string& address) {
  for (char c : address) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '<' || c == '>') return false;
  }
  return true;
}

// True when an address (not a display name) of a header address list is
// not ASCII: only SMTPUTF8 can carry it.
bool addressesNeedUtf8(const std::string& value) {
  if (!mime::hasNonAscii(value)) return false;
  for (const auto& entry : mime::splitAddressEntries(value)) {
    const size_t open = entry.rfind('<');
    const std::string address = open == std::string::npos ? entry : entry.substr(open);
    if (mime::hasNonAscii(address)) return true;
  }
  return false;
}

}  // namespace

TWybSMTP::TWybSMTP() : m_link(pump) {}
TWybSMTP::~TWybSMTP() = default;

int TWybSMTP::portNumber() const { return commandPort(Port, Security, 25, 465); }

void TWybSMTP::closeConnection() {
  // A reply still owed to RSET dies with the connection. Left set, the flag would make the next
  // session wait for a reply that never comes.
  m_resetPending = false;
  if (m_link.close() && OnQuit) OnQuit(*this);
}

// An empty shown puts text itself into the event, so a command that carries a credential must come
// with its masked form.
void TWybSMTP::sendCommand(const std::string& text, const std::string& shown) {
  m_link.sendCommand(text);
  if (OnSendTextToSocket) OnSendTextToSocket(*this, shown.empty() ? text : shown);
}

// The event fires when the command is queued, before the flush that the caller has to do. There is
// no masked form here, so credentials go through sendCommand.
void TWybSMTP::queueCommand(const std::string& text) {
  m_link.channel().queue(text);
  if (OnSendTextToSocket) OnSendTextToSocket(*this, text);
}

// Leaves the last line's code and text in ReplyCode and ReplyText, and the whole reply in
// m_replyLines for hello and tokenExchange. "250-SIZE" then "250 HELP" ends as code "250", text
// "HELP". The text is cut from the 64 characters that start at the separator.
void TWybSMTP::readReply() {
  m_replyLines.clear();
  runPump(pump);
  for (;;) {
    std::string line = m_link.readLine();
    ReplyCode = trimAscii(std::string_view(line).substr(0, 3));
    ReplyText = line.size() > 3 ? trimAscii(std::string_view(line).substr(3, 64)) : std::string();
    m_replyLines.push_back(line);
    // "250 text" and a bare "250" both end the reply; "250-text" continues.
    if (line.size() == 3 || (line.size() >= 4 && line[3] == ' ')) {
      if (OnReceiveTextFromSocket) OnReceiveTextFromSocket(*this, line + "\r\n");
      return;
    }
    // Bounds what a server can make the client store: a reply that still continues at its 1001st
    // line is given up.
    if (m_replyLines.size() > 1000) throw ELineTooLong(LineChannel::kMaxLine);
  }
}

// Closes before reporting, so OnError handlers find the session already ended, and OnQuit, if it
// fires, comes first.
void TWybSMTP::errorPath(int code, const std::string& text) {
  ReplyError = true;
  closeConnection();
  if (OnError) OnError(*this, code, text);
}

void TWybSMTP::errorPath() {
  int code = 0;
  // Only exactly three digits are converted, so stoi cannot throw: "550" gives 550, while "55" or
  // an empty code is reported as 0.
  bool numeric = ReplyCode.size() == 3;
  for (char c : ReplyCode) numeric = numeric && c >= '0' && c <= '9';
  if (numeric) code = std::stoi(ReplyCode);
  errorPath(code, ReplyText);
}

// Turns transport exceptions into the error path and false instead of passing them on. ReplyCode
// is cleared each time, so a code from an earlier reply is not taken for the cause. Time-outs and
// closed connections report 0, the other two cases the exception's own code.
bool TWybSMTP::guarded(const std::function<bool()>& step) {
  try {
    return step();
  } catch (const ETlsError& e) {
    RefusedCertFingerprint = e.fingerprint();
    ReplyCode.clear();
    ReplyText = e.what();
    errorPath(e.code(), ReplyText);
  } catch (const ETimeoutError& e) {
    ReplyCode.clear();
    ReplyText = e.what();
    errorPath(0, ReplyText);
  } catch (const EConnectionClosed& e) {
    ReplyCode.clear();
    ReplyText = e.what();
    errorPath(0, ReplyText);
  } catch (const ETransportError& e) {
    ReplyCode.clear();
    ReplyText = e.what();
    errorPath(e.code(), ReplyText);
  }
  return false;
}

// On false the error path has already run: the connection is closed and OnError has fired. Callers
// just return and must not report again.
bool TWybSMTP::expect(const char* code) {
  readReply();
  if (ReplyCode == code) return true;
  errorPath();
  return false;
}

// Matches the keyword alone or followed by parameters: "SIZE" finds "SIZE 1000" but not "SIZEX".
// hello stores the capabilities in upper case, so keyword must be upper case too.
bool TWybSMTP::hasCap(const std::string& keyword) const {
  for (const auto& c : m_caps)
    if (c == keyword || c.rfind(keyword + " ", 0) == 0) return true;
  return false;
}

bool TWybSMTP::hello() {
  const std::string host = localHostName();
  auto ehlo = [&]() -> bool {
    sendCommand("EHLO " + host + "\r\n");
    readReply();
    if (ReplyCode != "250") return false;
    // The list is replaced, not extended, so what was announced before STARTTLS does not count
    // after it. The loop starts at 1 because the first line of the reply is the greeting.
    m_caps.clear();
    for (size_t i = 1; i < m_replyLines.size(); ++i) {
      std::string kw = mime::upperAscii(trimAscii(
          std::string_view(m_replyLines[i]).substr(4 > m_replyLines[i].size() ? m_replyLines[i].size() : 4)));
      // The older spelling "AUTH=LOGIN" becomes "AUTH LOGIN", which the searches for the prefix
      // "AUTH " can find.
      if (kw.rfind("AUTH=", 0) == 0) kw[4] = ' ';
      m_caps.push_back(kw);
    }
    return true;
  };
  if (!ehlo()) {
    // Only a plain, unauthenticated session may fall back to RFC 821 HELO.
    if (UseAuth || !AccessToken.empty() || Security != TSecurity::None || ReplyCode.empty()) {
      errorPath();
      return false;
    }
    sendCommand("HELO " + host + "\r\n");
    return expect("250");
  }
  if (Security == TSecurity::StartTls) {
    // A missing offer ends the session. Going on would send the login and the mail in clear text
    // although the settings ask for TLS.
    if (!hasCap("STARTTLS")) {
      ReplyText = "The server does not offer STARTTLS";
      errorPath(sockerr::kSecureChannel, ReplyText);
      return false;
    }
    sendCommand("STARTTLS\r\n");
    if (!expect("220")) return false;
    // A refused certificate leaves here as ETlsError, and guarded then stores its fingerprint.
    // EHLO must be repeated afterwards, since the capabilities known so far came over the
    // unprotected connection.
    m_link.upgradeToTls(Host, TrustedCert);
    if (!ehlo()) {
      errorPath();
      return false;
    }
  }
  // An access token takes precedence over a password, even when UseAuth is set.
  if (!AccessToken.empty()) return authenticateWithToken();
  if (UseAuth) return authenticate();
  return true;
}

// Returns 1 when the server accepts, 0 when it refuses with an error report (still connected, so
// another try is possible), and -1 when the error path has already run. A direct refusal such as
// 535 without a 334 gives -1, so no fresh token is asked for.
int TWybSMTP::tokenExchange(int mechanism, std::string* status) {
  const auto mech = static_cast<sasl::Mechanism>(mechanism);
  const std::string name = sasl::mechanismName(mech);
  const std::string response =
      base64Line(sasl::initialResponse(mech, UserId, Host, portNumber(), AccessToken));
  const std::string mask = sasl::kTokenMask;
  // RFC 4954 section 4: no initial response that would take the command
  // past the 512 octets of RFC 5321 section 4.5.3.1.4.
  const std::string withResponse = "AUTH " + name + " " + response + "\r\n";
  // "AUTH XOAUTH2 " takes 13 octets and the line end 2, so a response of up to 497 octets goes
  // along with the command. A longer one waits for the server's 334.
  if (withResponse.size() <= 512) {
    sendCommand(withResponse, "AUTH " + name + " " + mask + "\r\n");
  } else {
    sendCommand("AUTH " + name + "\r\n");
    if (!expect("334")) return -1;
    sendCommand(response + "\r\n", mask + "\r\n");
  }
  readReply();
  if (ReplyCode == "235") return 1;
  if (ReplyCode == "334") {
    // The error report of RFC 7628 section 3.2.2, then the acknowledgement.
    const std::string& last = m_replyLines.back();
    *status = sasl::challengeErrorStatus(
        trimAscii(std::string_view(last).substr(last.size() > 4 ? 4 : last.size())));
    if (status->empty()) *status = "error";
    sendCommand(sasl::failureAcknowledgement(mech) + "\r\n");
    // This reply only has to be consumed, or the next AUTH would read it as its own. The refusal
    // is already certain, so its code is not looked at.
    readReply();
    return 0;
  }
  errorPath();
  return -1;
}

bool TWybSMTP::authenticateWithToken() {
  std::vector<std::string> offered;
  for (const auto& c : m_caps) {
    if (c.rfind("AUTH ", 0) != 0) continue;
    const std::vector<std::string> words = splitWords(std::string_view(c).substr(5));
    offered.insert(offered.end(), words.begin(), words.end());
  }
  const sasl::Mechanism mech = sasl::chooseMechanism(offered);
  if (mech == sasl::Mechanism::None) {
    ReplyCode.clear();
    ReplyText = "The server offers no OAuth2 sign-in (AUTH OAUTHBEARER or XOAUTH2)";
    errorPath(0, ReplyText);
    return false;
  }
  std::string status;
  int r = tokenExchange(static_cast<int>(mech), &status);
  // A refused token may only be stale: one fresh token, one more try.
  if (r == 0 && RefreshAccessToken) {
    std::string failure;
    std::string fresh = RefreshAccessToken(&failure);
    if (fresh.empty()) {
      TokenRefused = true;
      ReplyText = failure.empty() ? "The server refused the access token (" + status + ")" : failure;
      errorPath(535, ReplyText);
      return false;
    }
    // The fresh token replaces the member, so a later Connect on this object starts with it too.
    AccessToken = std::move(fresh);
    status.clear();
    r = tokenExchange(static_cast<int>(mech), &status);
  }
  // A result of -1 matches neither branch: it was reported inside tokenExchange, and a second
  // OnError would be wrong.
  if (r == 1) return true;
  if (r == 0) {
    TokenRefused = true;
    ReplyText = "The server refused the access token (" + status + ")." +
                (SignInAdvice.empty() ? "" : " " + SignInAdvice);
    errorPath(535, ReplyText);
  }
  return false;
}

bool TWybSMTP::authenticate() {
  std::string user = stripLineBreaks(UserId);
  std::string pass = stripLineBreaks(Password);
  auto offers = [&](const std::string& mech) {
    for (const auto& c : m_caps) {
      if (c.rfind("AUTH ", 0) != 0) continue;
      // The added spaces make the search match whole words: "PLAIN" is not found in
      // "PLAIN-CLIENTTOKEN", and the first and last words match like the others.
      std::string list = " " + c.substr(5) + " ";
      if (list.find(" " + mech + " ") != std::string::npos) return true;
    }
    return false;
  };
  if (offers("PLAIN")) {
    // PLAIN sends an empty authorization identity, NUL, user, NUL, password: "ann" with "pw" makes
    // 7 bytes. The NULs are built by count because a "\0" literal would append nothing.
    std::string token = std::string(1, '\0') + user + std::string(1, '\0') + pass;
    sendCommand("AUTH PLAIN " + base64Line(token) + "\r\n", "AUTH PLAIN <PASSWORD>\r\n");
    return expect("235");
  }
  if (offers("LOGIN")) {
    sendCommand("AUTH LOGIN\r\n");
    if (!expect("334")) return false;
    sendCommand(base64Line(user) + "\r\n", "<USERID>\r\n");
    if (!expect("334")) return false;
    sendCommand(base64Line(pass) + "\r\n", "<PASSWORD>\r\n");
    return expect("235");
  }
  ReplyCode.clear();
  ReplyText = "The server offers neither AUTH PLAIN nor AUTH LOGIN";
  errorPath(0, ReplyText);
  return false;
}

// Ends a session that is still open and drops its results. Clearing m_caps matters for a server
// that only knows HELO: nothing else would remove the previous server's capabilities.
void TWybSMTP::resetForConnect() {
  closeConnection();
  ReplyError = false;
  ReplyCode.clear();
  ReplyText.clear();
  RefusedCertFingerprint.clear();
  TokenRefused = false;
  m_caps.clear();
  m_resetPending = false;
  m_link.prepare(Options);
  // aiosmtpd writes its EHLO reply in pieces (see ClientSocket::ackNow).
  m_link.socket().setAckEagerly(true);
}

void TWybSMTP::Connect() {
  resetForConnect();
  if (OnConnecting) OnConnecting(*this, m_link.socket());
  afterConnect([&] {
    m_link.connect(Host, portNumber(), [&] {
      if (OnLookup) OnLookup(*this);
    });
  });
}

void TWybSMTP::connectOn(int fd) {
  resetForConnect();
  afterConnect([&] { m_link.socket().attach(fd); });
}

// Runs inside guarded, so a failure to connect, in TLS, in the greeting or in the login takes the
// error path. The result is dropped: callers see it in ReplyError and Connected. Implicit TLS has
// to start before the 220 greeting is read.
void TWybSMTP::afterConnect(const std::function<void()>& open) {
  guarded([&] {
    open();
    m_link.startImplicitTls(Security, Host, TrustedCert);
    if (OnConnect) OnConnect(*this);
    if (!expect("220")) return false;
    return hello();
  });
}

// Must run before any other command of the session. Otherwise the 250 for RSET would pass as the
// reply to MAIL, and every later reply would be off by one. The flag is cleared first so that a
// failure cannot lead to a second read.
bool TWybSMTP::readPendingReset() {
  if (!m_resetPending) return true;
  m_resetPending = false;
  return expect("250");
}

void TWybSMTP::Quit() {
  if (Connected()) {
    guarded([&] {
      if (!readPendingReset()) return false;
      sendCommand("QUIT\r\n");
      return expect("221");
    });
  }
  closeConnection();
}

// Sends one message to one group of recipients. Returns 1 when accepted; -1, -2, -3 or -4 when
// MAIL, a RCPT, DATA or the finished message is refused; -5 when the earlier RSET failed; -6 for a
// transport failure during the data; -7 when OnAccepted returns false; -8 when the gate stops it.
// lines and inPlace run in parallel.
int TWybSMTP::transaction(const std::string& sender, const std::string& mailParams,
                          const std::vector<std::string>& group, const std::vector<std::string_view>& lines,
                          const std::vector<char>& inPlace) {
  if (!readPendingReset()) return -5;
  const std::string mail = "MAIL FROM:<" + sender + ">" + mailParams + "\r\n";
  if (hasCap("PIPELINING")) {
    // RFC 2920 section 3.1: DATA ends the group; every reply is checked, in
    // order. A refusal takes the error path, which closes the connection,
    // so a DATA the server accepted after a refused RCPT gets no data and
    // the server delivers nothing.
    runPump(pump);
    queueCommand(mail);
    for (const auto& address : group) queueCommand("RCPT TO:<" + address + ">\r\n");
    queueCommand("DATA\r\n");
    m_link.channel().flush();
    if (!expect("250")) return -1;
    // One reply per queued RCPT, in the order sent. A single refused recipient ends the
    // transaction for the whole group.
    for (size_t i = 0; i < group.size(); ++i)
      if (!expect("250")) return -2;
    if (!expect("354")) return -3;
  } else {
    sendCommand(mail);
    if (!expect("250")) return -1;
    for (const auto& address : group) {
      sendCommand("RCPT TO:<" + address + ">\r\n");
      if (!expect("250")) return -2;
    }
    sendCommand("DATA\r\n");
    if (!expect("354")) return -3;
  }

  const size_t n = lines.size();
  int threshold = SendProgressStep;
  // Bytes queued in place belong to the message: none may outlive this call.
  struct DropInPlace {
    LineChannel& channel;
    ~DropInPlace() { channel.dropInPlace(); }
  } dropInPlace{m_link.channel()};
  try {
    for (size_t i = 0; i < n; ++i) {
      if (inPlace[i]) {
        // The view is widened by two to take in the CR LF that follows the line in the message's
        // own memory. That is valid only because SendMessage checked for those bytes before
        // setting inPlace.
        m_link.channel().queueInPlace(std::string_view(lines[i].data(), lines[i].size() + 2));
      } else {
        m_link.channel().queue(lines[i]);
        m_link.channel().queue("\r\n");
      }
      if (OnSendTextToSocket) OnSendTextToSocket(*this, std::string(lines[i]) + "\r\n");
      double pct = std::round(static_cast<double>(i + 1) * 100.0 / static_cast<double>(n));
      uint16_t value = static_cast<uint16_t>(pct);
      SendProgress = value;
      // With a step of 10 and 25 lines, the third line reaches 12 percent and fires, then the
      // threshold is 20, reached by the fifth. The threshold rises one step per event, so a line
      // fires at most once.
      if (value >= threshold) {
        runPump(pump);
        if (OnSendProgress) OnSendProgress(*this, value);
        threshold += SendProgressStep;
      }
    }
    const bool gated = BeforeEndOfData.pending && BeforeEndOfData.wait && BeforeEndOfData.pending();
    if (gated) {
      // The data goes out while the gate waits; only the final "." waits.
      m_link.channel().flush();
      if (!BeforeEndOfData.wait()) {
        // Without the final "." the server drops the transaction.
        ReplyError = true;
        ReplyCode.clear();
        ReplyText = "Stopped before the end of the data";
        // Closes directly instead of through errorPath: a stop by the gate sets ReplyError but
        // does not fire OnError.
        closeConnection();
        return -8;
      }
    }
    m_link.channel().queue("\r\n.\r\n");
    m_link.channel().flush();
  } catch (const ETransportError& e) {
    ReplyCode.clear();
    ReplyText = e.what();
    errorPath(e.code(), ReplyText);
    return -6;
  }
  if (OnSendTextToSocket) OnSendTextToSocket(*this, "\r\n.\r\n");
  if (!expect("250")) return -4;
  // Accepted: recorded before anything else can fail.
  m_served.insert(m_served.end(), group.begin(), group.end());
  // On false the group stays in m_served, since the server has the message, and
  // AcceptanceNotRecorded tells the caller. SendMessage then leaves the remaining groups unsent.
  if (OnAccepted && !OnAccepted(*this, group, m_messageId)) {
    AcceptanceNotRecorded = true;
    return -7;
  }
  // The reply to RSET is read before the next command (see
  // readPendingReset): meanwhile the session records, files and prepares
  // the next message, so the round trip costs nothing.
  sendCommand("RSET\r\n");
  m_resetPending = true;
  SendProgress = 100;
  if (OnSendProgress) OnSendProgress(*this, 100);
  return 1;
}

// Missing connection or fields throw; later refusals go through the error path and return. msg is
// changed: its Date is set to the present. Each of SendTo, CC and BCC becomes its own transaction
// with the same lines, and alreadyServed lists addresses to skip.
void TWybSMTP::SendMessage(mime::TWybMsg& msg, const std::vector<std::string>& alreadyServed) {
  if (!Connected()) throw EWybTransportError("Not connected.");
  if (msg.From.empty()) throw EWybTransportError("\"From\" field not specified.");
  if (msg.SendTo.empty()) throw EWybTransportError("\"SendTo\" field not specified.");
  AcceptanceNotRecorded = false;
  m_served.clear();
  msg.Date = mime::DateTimeToInternetStr(mime::nowLocal());

  const std::string sender = stripLineBreaks(mime::ExtractAddress(msg.From, false));
  // A recipient gets one copy however often it is named: served holds the
  // addresses (ASCII lower case) already given to a transaction.
  std::set<std::string> served;
  for (const auto& address : alreadyServed) served.insert(settings::lowerAscii(address));
  std::vector<std::vector<std::string>> groups;
  bool needsUtf8 = mime::hasNonAscii(sender);
  for (const std::string* field : {&msg.SendTo, &msg.CC, &msg.BCC}) {
    std::vector<std::string> group;
    for (auto& address : mime::SplitAddressList(*field)) {
      // A trailing comma gives an empty entry: nothing to send it to.
      if (address.empty()) continue;
      // All three fields are checked before the first transaction, so one bad address, even in
      // BCC, stops the message before anyone has received it.
      if (!validRecipient(address) || !validRecipient(sender)) {
        ReplyCode.clear();
        ReplyText = "Invalid address: " + stripLineBreaks(address);
        errorPath(0, ReplyText);
        return;
      }
      needsUtf8 = needsUtf8 || mime::hasNonAscii(address);
      if (!served.insert(settings::lowerAscii(address)).second) continue;
      group.push_back(address);
    }
    groups.push_back(std::move(group));
  }
  // BCC is left out here because the loop above has already tested its addresses. These fields are
  // tested as header text, ReplyTo among them, which is no recipient.
  for (const std::string* field : {&msg.From, &msg.ReplyTo, &msg.SendTo, &msg.CC})
    needsUtf8 = needsUtf8 || addressesNeedUtf8(*field);
  if (needsUtf8 && !hasCap("SMTPUTF8")) {
    ReplyCode.clear();
    ReplyText = "The server does not accept addresses that are not ASCII (it offers no SMTPUTF8)";
    errorPath(0, ReplyText);
    return;
  }
  WireForm form;
  form.eightBit = hasCap("8BITMIME");
  form.utf8 = needsUtf8;
  // lines holds views into these pieces, so they must stay unchanged until the last transaction is
  // over.
  const std::vector<Piece> pieces = buildMessage(msg, form);
  m_messageId = msg.MessageId;
  // The lines as sent: views into the pieces (a block is split where
  // BuildMessageLines would split it).
  std::vector<std::string_view> lines;
  size_t estimate = 0;
  for (const Piece& piece : pieces) estimate += piece.block ? piece.text.size() / 76 + 1 : 1;
  lines.reserve(estimate);
  std::vector<char> inPlace;
  inPlace.reserve(estimate);
  bool eightBitData = false;
  for (const Piece& piece : pieces) {
    if (piece.block) {
      const size_t first = lines.size();
      mime::splitLineViews(piece.text, lines);
      const char* textEnd = piece.text.data() + piece.text.size();
      for (size_t i = first; i < lines.size(); ++i) {
        const char* end = lines[i].data() + lines[i].size();
        // True only when CR LF follows the line inside the same block; the length test keeps the
        // look ahead within the text. A line cut for length or a last line without a line end gets
        // false, and transaction adds the CR LF.
        inPlace.push_back(textEnd - end >= 2 && end[0] == '\r' && end[1] == '\n');
      }
    } else {
      lines.emplace_back(piece.text);
      inPlace.push_back(false);
      eightBitData = eightBitData || mime::hasNonAscii(piece.text);
    }
  }
  std::string params;
  if (eightBitData && form.eightBit) params += " BODY=8BITMIME";
  if (form.utf8) params += " SMTPUTF8";
  if (OnBeforeSend) OnBeforeSend(*this);

  SendProgress = 0;
  for (const auto& group : groups) {
    if (group.empty()) continue;
    // An exception caught by guarded leaves result at 0, which stops the loop just like a negative
    // code. Groups accepted before that stay in m_served.
    int result = 0;
    guarded([&] {
      result = transaction(sender, params, group, lines, inPlace);
      return result == 1;
    });
    if (result != 1) break;
  }
  // Progress is brought to 100 and OnAfterSend fires after a failed transaction as well, so
  // neither means success. The early returns above skip both.
  if (SendProgress < 100) {
    SendProgress = 100;
    if (OnSendProgress) OnSendProgress(*this, 100);
  }
  if (OnAfterSend) OnAfterSend(*this);
}

}  // namespace parlivo::transport
