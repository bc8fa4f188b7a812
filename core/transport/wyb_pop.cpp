// POP3 client: RFC 1939 (commands, multi-line responses, byte-stuffing),
// RFC 2595 section 4 (STLS), RFC 8314 (implicit TLS on its own port).
#include "core/transport/wyb_pop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/transport/transport_errors.h"
#include "core/transport/transport_text.h"

namespace parlivo::transport {

namespace {

// A temporary file (mode 0600) removed when the guard ends.
class TempFile {
 public:
  TempFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "wybXXXXXX").string();
    m_fd = ::mkstemp(tmpl.data());
    if (m_fd >= 0) m_path = tmpl;
  }
  ~TempFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return m_fd; }
  const std::string& path() const { return m_path; }

 private:
  int m_fd = -1;
  std::string m_path;
};

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ETransportError(0, std::string("Cannot write the temporary file: ") + std::strerror(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

std::string readWhole(int fd) {
  std::string all;
  struct stat st {};
  if (::fstat(fd, &st) == 0) all.reserve(static_cast<size_t>(st.st_size));
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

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

void TWybPOP::receiveMultiline(int fd, uint32_t expected, uint64_t written) {
  static constexpr char kTerm[] = "\r\n.\r\n";
  int threshold = RetrieveProgressStep;
  int lastProgress = -1;
  uint64_t fileSize = written;
  size_t sinceLineEnd = 0;
  // The status line's CR LF counts as the one before the terminator, so an
  // empty response ("+OK" CR LF "." CR LF) ends at once.
  std::string tail = "\r\n";
  bool first = true;
  for (;;) {
    std::string_view block = m_channel.pending();
    size_t endAt = std::string_view::npos;
    // A terminator split across receives: the last bytes of the text so far
    // followed by the start of the new block.
    std::string seam = tail + std::string(block.substr(0, 4));
    size_t s = seam.find(kTerm);
    if (s != std::string::npos) {
      endAt = s + 5 - tail.size();
    } else {
      size_t p = block.find(kTerm);
      if (p != std::string_view::npos) endAt = p + 5;
    }
    std::string_view take = endAt == std::string_view::npos ? block : block.substr(0, endAt);
    if (!take.empty()) {
      writeAll(fd, take.data(), take.size());
      fileSize += take.size();
      size_t nl = take.rfind('\n');
      sinceLineEnd = nl == std::string_view::npos ? sinceLineEnd + take.size() : take.size() - nl - 1;
      std::string joined = tail + std::string(take.substr(take.size() > 4 ? take.size() - 4 : 0));
      tail = joined.substr(joined.size() > 4 ? joined.size() - 4 : 0);
      m_channel.consume(take.size());
    }
    if (!take.empty() || first) {
      double pct = std::round(static_cast<double>(fileSize) * 100.0 / expected);
      lastProgress = pct > 65535 ? 65535 : static_cast<int>(pct);
      if (lastProgress >= threshold) {
        if (OnRetrieveProgress) OnRetrieveProgress(*this, static_cast<uint16_t>(lastProgress));
        threshold += RetrieveProgressStep;
      }
    }
    first = false;
    if (endAt != std::string_view::npos) break;
    if (sinceLineEnd > LineChannel::kMaxLine) throw ELineTooLong(LineChannel::kMaxLine);
    runPump(pump);
    if (!m_channel.fill()) throw EConnectionClosed();
  }
  if (lastProgress < 100 && OnRetrieveProgress) OnRetrieveProgress(*this, 100);
}

std::unique_ptr<mime::TWybMsg> TWybPOP::retrieveWith(uint16_t n, const std::string& command) {
  if (!Connected()) throw EWybTransportError("Not connected.");
  if (OnBeforeRetrieve) OnBeforeRetrieve(*this, n);
  TempFile file;
  if (file.fd() < 0) throw ETransportError(0, "Cannot create a temporary file");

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
  std::string statusLine = ReplyStatus + (ReplyText.empty() ? "" : " " + ReplyText) + "\r\n";
  bool ok = guarded(poperr::kRetrieve, [&] {
    writeAll(file.fd(), statusLine.data(), statusLine.size());
    receiveMultiline(file.fd(), static_cast<uint32_t>(expected), statusLine.size());
  });
  if (!ok) return nullptr;

  auto msg = std::make_unique<mime::TWybMsg>();
  splitLines(readWhole(file.fd()), msg->RawMail);
  // The status line and the lone "." go; byte-stuffing is undone.
  if (!msg->RawMail.empty()) msg->RawMail.erase(msg->RawMail.begin());
  if (!msg->RawMail.empty()) msg->RawMail.pop_back();
  for (auto& line : msg->RawMail)
    if (line.size() > 1 && line[0] == '.') line.erase(0, 1);
  msg->Size = expected;
  msg->Parse();
  if (OnAfterRetrieve) OnAfterRetrieve(*this);
  return msg;
}

}  // namespace parlivo::transport
