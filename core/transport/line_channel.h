#pragma once
// The line layer shared by the POP3 and SMTP clients: a receive buffer over
// a ClientSocket, CR LF framing with a bound on line length, and buffered
// writes (a command or a run of data lines leaves in as few sends as
// possible).
//
// The channel does not own the socket; both belong to one protocol
// component. Every chunk that arrives is passed to the receive hook exactly
// as received (the components' OnReceiveTextFromSocket transcripts).
// Failures are exceptions: EConnectionClosed when the server closes before
// a line is complete, ELineTooLong past kMaxLine bytes without a line end,
// and the socket's own ESocketError / ETimeoutError.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace parlivo::transport {

class ClientSocket;

class LineChannel {
 public:
  static constexpr size_t kMaxLine = 1024 * 1024;
  static constexpr size_t kChunk = 64 * 1024;
  // In-place bytes leave once this many wait (a large attachment goes out
  // while it is walked, as copied lines do at kChunk).
  static constexpr size_t kInPlaceChunk = 256 * 1024;

  explicit LineChannel(ClientSocket& socket) : m_socket(socket) {}
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  void setReceiveHook(std::function<void(std::string_view)> hook) { m_onReceive = std::move(hook); }

  // The next line without its line end (CR LF; a bare LF is accepted too).
  std::string readLine();
  // One more receive appended to the buffer; false when the peer closed.
  bool fill();
  // The bytes received and not yet taken.
  std::string_view pending() const { return std::string_view(m_buffer).substr(m_pos); }
  void consume(size_t count);
  // One receive of at most max bytes straight into dst, bypassing the
  // buffer (for bulk data; the caller takes pending() first). The receive
  // hook sees the bytes. 0 when the peer closed.
  size_t receiveDirect(char* dst, size_t max);
  // Puts bytes back in front of pending() (received past the end of a
  // response by receiveDirect).
  void unread(std::string_view bytes);
  // Drops everything buffered (when TLS starts, earlier bytes are not trusted).
  void discard();

  // Queues text for sending; flush() sends the queue in one go. queue()
  // flushes by itself once the queue is large.
  void queue(std::string_view text);
  // Queues bytes without copying them: they must stay valid until they
  // are sent (flush, or a later queue) or dropped. Bytes that continue the
  // ones queued so far in memory extend them, so a run of lines lying one
  // after another leaves in large sends straight from where it lies.
  void queueInPlace(std::string_view bytes);
  // Forgets in-place bytes not sent yet (their owner goes away).
  void dropInPlace() { m_inPlace = {}; }
  void flush();
  void send(std::string_view text) {
    queue(text);
    flush();
  }

 private:
  ClientSocket& m_socket;
  std::function<void(std::string_view)> m_onReceive;
  std::string m_buffer;
  size_t m_pos = 0;
  std::string m_out;
  std::string_view m_inPlace;  // sent after m_out
};

}  // namespace parlivo::transport
