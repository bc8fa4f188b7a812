// POP3 client: RFC 1939 (commands, multi-line responses, byte-stuffing),
// RFC 2595 section 4 (STLS), RFC 8314 (implicit TLS on its own port).
#include "core/transport/wyb_pop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/mime/memory_hints.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/transport/transport_errors.h"
#include "core/transport/transport_text.h"

namespace parlivo::transport {

// A growing byte buffer for one multi-line response. Receives go straight
// into its spare room (no zero-filling, no second copy); realloc lets large
// buffers grow without copying.
class ResponseBuffer {
 public:
  ResponseBuffer() = default;
  ~ResponseBuffer() { std::free(m_data); }
  ResponseBuffer(const ResponseBuffer&) = delete;
  ResponseBuffer& operator=(const ResponseBuffer&) = delete;

  // Room for at least n more bytes at spare().
  void reserveMore(size_t n) {
    if (m_cap - m_size >= n) return;
    size_t cap = std::max(m_cap + m_cap / 2, m_size + n);
    char* p = static_cast<char*>(std::realloc(m_data, cap));
    if (!p) throw std::bad_alloc();
    m_data = p;
    m_cap = cap;
    mime::adviseLargeBuffer(m_data, m_cap);
  }
  char* spare() { return m_data + m_size; }
  void commit(size_t n) { m_size += n; }
  void append(std::string_view bytes) {
    reserveMore(bytes.size());
    if (!bytes.empty()) std::memcpy(spare(), bytes.data(), bytes.size());
    commit(bytes.size());
  }
  void truncate(size_t n) { m_size = n < m_size ? n : m_size; }
  size_t size() const { return m_size; }
  std::string_view view() const { return std::string_view(m_data ? m_data : "", m_size); }

 private:
  char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_cap = 0;
};

namespace {

// One receive of a response body; large, so a big message takes few calls.
constexpr size_t kReceiveChunk = 256 * 1024;
// A server's size claim is not trusted beyond this for the first allocation.
constexpr size_t kMaxPresize = 256u * 1024 * 1024;

}  // namespace

TWybPOP::TWybPOP() : m_channel(m_socket) {
  m_channel.setReceiveHook([this](std::string_view chunk) {
    if (OnReceiveTextFromSocket) OnReceiveTextFromSocket(*this, std::string(chunk));
  });
}

TWybPOP::~TWybPOP() = default;

int TWybPOP::portNumber() const {
  int def = Security == TSecurity::ImplicitTls ? 995 : 110;
  return portFromText(Port, def);
}

void TWybPOP::closeConnection() {
  bool was = m_socket.isOpen();
  m_socket.close();
  m_channel.discard();
  if (was && OnQuit) OnQuit(*this);
}

void TWybPOP::sendCommand(const std::string& text, const std::string& shown) {
  runPump(pump);
  m_channel.send(text);
  if (OnSendTextToSocket) OnSendTextToSocket(*this, shown.empty() ? text : shown);
}

void TWybPOP::setReply(const std::string& line) {
  ReplyStatus = trimAscii(line.substr(0, 4));
  ReplyText = line.size() > 4 ? trimAscii(line.substr(4)) : std::string();
  ReplyError = ReplyStatus == "-ERR";
}

void TWybPOP::readReply() {
  runPump(pump);
  setReply(m_channel.readLine());
}

void TWybPOP::failCommand(int code) {
  ReplyError = true;
  closeConnection();
  if (OnError) OnError(*this, code, ReplyText);
}

bool TWybPOP::guarded(int code, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const ETimeoutError& e) {
    ReplyStatus.clear();
    ReplyText = e.what();
  } catch (const EConnectionClosed& e) {
    ReplyStatus.clear();
    ReplyText = e.what();
  } catch (const ELineTooLong& e) {
    ReplyStatus.clear();
    ReplyText = e.what();
  } catch (const ESocketError& e) {
    ReplyText = e.what();
    failCommand(e.code());
    throw;
  }
  failCommand(code);
  return false;
}

void TWybPOP::resetForConnect() {
  closeConnection();
  ReplyError = false;
  LoggedIn = false;
  RefusedCertFingerprint.clear();
  m_socket.setOptions(Options);
  m_socket.setPump(pump);
}

void TWybPOP::Connect() {
  resetForConnect();
  bool byAddress = mime::IsIPAddress(Host);
  if (OnConnecting) OnConnecting(*this, m_socket);
  afterConnect([&] {
    if (!byAddress && OnLookup) OnLookup(*this);
    m_socket.connect(Host, portNumber(), byAddress);
  });
}

void TWybPOP::ConnectOn(int fd) {
  resetForConnect();
  afterConnect([&] { m_socket.attach(fd); });
}

void TWybPOP::afterConnect(const std::function<void()>& open) {
  try {
    open();
    if (Security == TSecurity::ImplicitTls) m_socket.startTls(Host, TrustedCert);
    if (OnConnect) OnConnect(*this);
    // A "-ERR" greeting only sets ReplyError; the APOP timestamp is not used.
    readReply();
    if (Security == TSecurity::StartTls) {
      sendCommand("STLS\r\n");
      readReply();
      if (ReplyError) {
        ReplyText = "The server refused STLS: " + ReplyText;
        failCommand(sockerr::kSecureChannel);
        return;
      }
      // Nothing received in plain text may be taken for a TLS-protected reply.
      m_channel.discard();
      m_socket.startTls(Host, TrustedCert);
    }
  } catch (const ETlsError& e) {
    RefusedCertFingerprint = e.fingerprint();
    ReplyText = e.what();
    failCommand(e.code());
  } catch (const ETransportError& e) {
    ReplyText = e.what();
    failCommand(e.code() != 0 ? e.code() : sockerr::kConnectionReset);
  }
  LoggedIn = false;
}

bool TWybPOP::Login() {
  if (!Connected()) throw EWybTransportError("Invalid Op. Not connected.");
  if (!guarded(poperr::kLogin, [&] {
        sendCommand("USER " + stripLineBreaks(UserId) + "\r\n");
        readReply();
      }))
    return false;
  if (ReplyError) {
    failCommand(poperr::kLogin);
    return false;
  }
  if (!guarded(poperr::kLogin, [&] {
        sendCommand("PASS " + stripLineBreaks(UserPasswd) + "\r\n", "PASS <PASSWORD>\r\n");
        readReply();
      }))
    return false;
  if (ReplyError) {
    failCommand(poperr::kLogin);
    return false;
  }
  LoggedIn = true;
  return true;
}

void TWybPOP::Stat() {
  if (!guarded(poperr::kStat, [&] {
        sendCommand("STAT\r\n");
        readReply();
      }))
    return;
  if (ReplyError) {
    failCommand(poperr::kStat);
    return;
  }
  MessageCount = mime::ReplyWordAsInteger(ReplyText, 1, 0);
}

void TWybPOP::DeleteMessage(uint16_t n) {
  if (!Connected()) throw EWybTransportError("Not connected.");
  if (!guarded(poperr::kDelete, [&] {
        sendCommand("DELE " + std::to_string(n) + "\r\n");
        readReply();
      }))
    return;
  if (ReplyError) {
    failCommand(poperr::kDelete);
    return;
  }
  --MessageCount;
  if (OnDelete) OnDelete(*this, n);
}

std::string TWybPOP::GetUidl(int32_t n) {
  // A time-out here cannot leave the connection usable (a late reply would
  // be taken for the next command's), so it takes the error path.
  if (!guarded(sockerr::kTimedOut, [&] {
        sendCommand("UIDL " + std::to_string(n) + "\r\n");
        readReply();
      }))
    return {};
  if (ReplyError) return {};
  size_t blank = ReplyText.find(' ');
  if (blank == std::string::npos) return {};
  return ReplyText.substr(blank + 1);
}

void TWybPOP::Quit() {
  if (!Connected()) return;
  if (!guarded(poperr::kQuit, [&] {
        sendCommand("QUIT\r\n");
        readReply();
      }))
    return;
  if (ReplyError) {
    failCommand(poperr::kQuit);
    return;
  }
  closeConnection();
  runPump(pump);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::unique_ptr<mime::TWybMsg> TWybPOP::Retrieve(uint16_t n) {
  return retrieveWith(n, "RETR " + std::to_string(n) + "\r\n");
}

std::unique_ptr<mime::TWybMsg> TWybPOP::RetrieveHeader(uint16_t n) {
  return retrieveWith(n, "TOP " + std::to_string(n) + " 0\r\n");
}

void TWybPOP::receiveMultiline(ResponseBuffer& text, uint32_t expected) {
  static constexpr std::string_view kTerm = "\r\n.\r\n";
  int threshold = RetrieveProgressStep;
  int lastProgress = -1;
  // The status line's CR LF counts as the one before the terminator, so an
  // empty response ("+OK" CR LF "." CR LF) ends at once.
  const size_t bodyStart = text.size();
  size_t searchFrom = bodyStart - 2;
  size_t lineStart = bodyStart;  // start of the line not yet ended
  bool first = true;
  for (;;) {
    const size_t before = text.size();
    if (first) {
      // What arrived with the status line.
      text.append(m_channel.pending());
      m_channel.consume(m_channel.pending().size());
    } else {
      runPump(pump);
      text.reserveMore(kReceiveChunk);
      const size_t got = m_channel.receiveDirect(text.spare(), kReceiveChunk);
      if (got == 0) throw EConnectionClosed();
      text.commit(got);
    }
    size_t endAt = text.view().find(kTerm, searchFrom);
    if (endAt != std::string_view::npos) {
      endAt += kTerm.size();
      // Bytes past the terminator belong to whatever comes next.
      m_channel.unread(text.view().substr(endAt));
      text.truncate(endAt);
    }
    if (text.size() != before || first) {
      // The count includes the status line, as the bytes received do.
      double pct = std::round(static_cast<double>(text.size()) * 100.0 / expected);
      lastProgress = pct > 65535 ? 65535 : static_cast<int>(pct);
      if (lastProgress >= threshold) {
        if (OnRetrieveProgress) OnRetrieveProgress(*this, static_cast<uint16_t>(lastProgress));
        threshold += RetrieveProgressStep;
      }
    }
    first = false;
    if (endAt != std::string_view::npos) break;
    const std::string_view added = text.view().substr(before);
    const size_t nl = added.rfind('\n');
    if (nl != std::string_view::npos) lineStart = before + nl + 1;
    if (text.size() - lineStart > LineChannel::kMaxLine) throw ELineTooLong(LineChannel::kMaxLine);
    // A terminator split across receives starts in the last 4 bytes so far.
    if (text.size() >= bodyStart + 2) searchFrom = text.size() - 4;
  }
  if (lastProgress < 100 && OnRetrieveProgress) OnRetrieveProgress(*this, 100);
}

std::unique_ptr<mime::TWybMsg> TWybPOP::retrieveWith(uint16_t n, const std::string& command) {
  if (!Connected()) throw EWybTransportError("Not connected.");
  if (OnBeforeRetrieve) OnBeforeRetrieve(*this, n);

  int expected = 100;
  if (!guarded(poperr::kRetrieve, [&] {
        sendCommand("LIST " + std::to_string(n) + "\r\n");
        readReply();
      }))
    return nullptr;
  expected = mime::ReplyWordAsInteger(ReplyText, 2, 100);
  if (expected <= 0) expected = 100;

  if (!guarded(poperr::kRetrieve, [&] {
        sendCommand(command);
        readReply();
      }))
    return nullptr;
  if (ReplyError) {
    failCommand(poperr::kRetrieve);
    return nullptr;
  }
  ResponseBuffer text;
  const std::string statusLine = ReplyStatus + (ReplyText.empty() ? "" : " " + ReplyText) + "\r\n";
  text.reserveMore(statusLine.size() + std::min(static_cast<size_t>(expected), kMaxPresize) + kReceiveChunk);
  text.append(statusLine);
  bool ok = guarded(poperr::kRetrieve, [&] { receiveMultiline(text, static_cast<uint32_t>(expected)); });
  if (!ok) return nullptr;

  // Lines as views into the buffer: the status line and the lone "." go;
  // byte-stuffing is undone by starting the view one character later.
  mime::TLineViews lines;
  lines.reserve(text.size() / 64 + 16);
  mime::splitLineViews(text.view(), lines);
  if (!lines.empty()) lines.erase(lines.begin());
  if (!lines.empty()) lines.pop_back();
  for (auto& line : lines)
    if (line.size() > 1 && line[0] == '.') line.remove_prefix(1);
  auto msg = std::make_unique<mime::TWybMsg>();
  msg->Size = expected;
  msg->parseLines(lines);
  if (OnAfterRetrieve) OnAfterRetrieve(*this);
  return msg;
}

}  // namespace parlivo::transport
