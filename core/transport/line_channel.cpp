/*
 * Buffers both directions over the socket. Received bytes are appended to m_buffer, and m_pos
 * marks where the untaken ones begin. Outgoing text is copied into m_out while large runs are only
 * referenced by m_inPlace; flush sends m_out first, so the queueing methods flush wherever that
 * would break the order.
 */
#include "core/transport/line_channel.h"

#include <cstring>

#include "core/transport/client_socket.h"
#include "core/transport/transport_errors.h"

namespace parlivo::transport {

bool LineChannel::fill() {
  if (m_pos > 0 && m_pos == m_buffer.size()) {
    m_buffer.clear();
    m_pos = 0;
  } else if (m_pos > kChunk) {
    m_buffer.erase(0, m_pos);
    m_pos = 0;
  }
  size_t old = m_buffer.size();
  m_buffer.resize(old + kChunk);
  size_t got = 0;
  try {
    got = m_socket.receive(m_buffer.data() + old, kChunk);
  } catch (...) {
    // Removes the unfilled tail, which pending() would otherwise show as received data.
    m_buffer.resize(old);
    throw;
  }
  m_buffer.resize(old + got);
  if (got == 0) return false;
  if (m_onReceive) m_onReceive(std::string_view(m_buffer).substr(old, got));
  return true;
}

std::string LineChannel::readLine() {
  size_t searched = m_pos;
  for (;;) {
    const char* base = m_buffer.data();
    const void* nl = std::memchr(base + searched, '\n', m_buffer.size() - searched);
    if (nl) {
      size_t end = static_cast<const char*>(nl) - base;
      // For "A\r\n" at 0, end is 2 and the line is "A". An empty line has end == m_pos, where the
      // byte before belongs to an earlier line.
      size_t lineEnd = (end > m_pos && base[end - 1] == '\r') ? end - 1 : end;
      std::string line(base + m_pos, lineEnd - m_pos);
      m_pos = end + 1;
      return line;
    }
    if (m_buffer.size() - m_pos > kMaxLine) throw ELineTooLong(kMaxLine);
    // With m_pos 70000 and 100 unread bytes, fill moves them to 0 and the search resumes at 100.
    size_t keep = m_buffer.size() - m_pos;
    if (!fill()) throw EConnectionClosed();
    searched = m_pos + keep;  // fill may have moved the unread bytes to the front
  }
}

void LineChannel::consume(size_t count) {
  m_pos += count;
  // pending() would throw if m_pos passed the end.
  if (m_pos > m_buffer.size()) m_pos = m_buffer.size();
}

size_t LineChannel::receiveDirect(char* dst, size_t max) {
  const size_t got = m_socket.receive(dst, max);
  if (got != 0 && m_onReceive) m_onReceive(std::string_view(dst, got));
  return got;
}

void LineChannel::unread(std::string_view bytes) {
  if (bytes.empty()) return;
  // Copied first, because assign overwrites the bytes pending() views.
  std::string rest(pending());
  m_buffer.assign(bytes);
  m_buffer += rest;
  m_pos = 0;
}

void LineChannel::discard() {
  m_buffer.clear();
  m_pos = 0;
  m_inPlace = {};
}

void LineChannel::queue(std::string_view text) {
  // Whatever waits in place was queued first.
  if (!m_inPlace.empty()) flush();
  m_out.append(text);
  if (m_out.size() >= kChunk) flush();
}

void LineChannel::queueInPlace(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!m_inPlace.empty() && bytes.data() == m_inPlace.data() + m_inPlace.size()) {
    m_inPlace = std::string_view(m_inPlace.data(), m_inPlace.size() + bytes.size());
  } else {
    if (!m_inPlace.empty()) flush();
    // Text still in m_out is older and leaves first.
    m_inPlace = bytes;
  }
  if (m_inPlace.size() >= kInPlaceChunk) flush();
}

void LineChannel::flush() {
  if (m_out.empty() && m_inPlace.empty()) return;
  // Emptied also when sending fails; the capacity stays for the next run.
  struct Clear {
    std::string& out;
    std::string_view& inPlace;
    ~Clear() {
      out.clear();
      inPlace = {};
    }
  } clear{m_out, m_inPlace};
  if (!m_out.empty()) m_socket.sendAll(m_out);
  if (!m_inPlace.empty()) m_socket.sendAll(m_inPlace.data(), m_inPlace.size());
}

}  // namespace parlivo::transport
