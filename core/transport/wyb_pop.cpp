// POP3 client: RFC 1939 (commands, multi-line responses, byte-stuffing),
// RFC 2595 section 4 (STLS), RFC 8314 (implicit TLS on its own port),
// RFC 2449 (CAPA) and RFC 5034 (AUTH) with RFC 7628 OAUTHBEARER / XOAUTH2.
#include "core/transport/wyb_pop.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/mime/encodings.h"
#include "core/mime/memory_hints.h"
#include "core/mime/mime_errors.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/transport/sasl_oauth.h"
#include "core/transport/transport_errors.h"
#include "core/transport/transport_text.h"

namespace parlivo::transport {

// A growing byte buffer for one multi-line response. Receives go straight
// into its spare room (no zero-filling, no second copy). A large buffer is
// its own mapping, grown by mremap: growing past the first allocation moves
// page tables, never the bytes, and untouched room costs no memory.
class ResponseBuffer {
 public:
  ResponseBuffer() = default;
  ~ResponseBuffer() { release(); }
  ResponseBuffer(const ResponseBuffer&) = delete;
  ResponseBuffer& operator=(const ResponseBuffer&) = delete;

  // Room for at least n more bytes at spare().
  void reserveMore(size_t n) {
    if (m_cap - m_size >= n) return;
    size_t cap = std::max(m_cap + m_cap / 2, m_size + n);
    if (cap < kMapped) {
      char* p = static_cast<char*>(std::realloc(m_data, cap));
      if (!p) throw std::bad_alloc();
      m_data = p;
    } else {
      cap = (cap + kPage - 1) & ~(kPage - 1);
      void* p = m_mapped ? ::mremap(m_data, m_cap, cap, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      if (!m_mapped) {
#ifdef MADV_HUGEPAGE
        // The whole mapping, not its aligned middle: mremap needs one area.
        ::madvise(p, cap, MADV_HUGEPAGE);
#endif
        if (m_size) std::memcpy(p, m_data, m_size);
        std::free(m_data);
        m_mapped = true;
      }
      m_data = static_cast<char*>(p);
    }
    m_cap = cap;
  }
  char* data() { return m_data; }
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
  static constexpr size_t kMapped = 1024 * 1024;
  static constexpr size_t kPage = 4096;
  void release() {
    if (m_mapped)
      ::munmap(m_data, m_cap);
    else
      std::free(m_data);
  }
  char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_cap = 0;
  bool m_mapped = false;
};

// The lines of a response, found while it arrives (the CPU is idle while
// the server sends, so the work is nearly free there): line positions, with
// the status line left out and byte-stuffing undone, and base64 bodies
// decoded ahead for the parser. Splitting stops after the last LF received,
// so the lines equal those of splitting the whole response at once.
//
// A large response does not keep the base64 lines it decoded ahead: the
// decoded bytes say the same. The kept lines are moved down in the buffer
// as they come, so the buffer holds little more than the lines that are not
// base64 (a 50 MB attachment is in memory once, decoded, not twice). Only
// lines that re-encode to exactly themselves go (all of one length, a
// multiple of 4, nothing but the 64 letters, from the start of the body):
// the run of them is replaced by one stand-in line of the same length, so
// the line list does not grow with the attachment either (16 bytes a line
// were a fifth of a 50 MB message). The parser's decisions about a body it
// takes as decoded do not depend on how many such lines it holds. When the
// parser does not take such a body as it was decoded (the guess was wrong),
// the lines are written again from the bytes, each run back in its place,
// and the message is parsed again.
class ResponseLines {
 public:
  // Responses from this size on keep no copy of decoded base64 lines.
  static constexpr size_t kCompactFrom = 1024 * 1024;

  // Takes the lines completed in buf since the last call; with final, the
  // rest as well (buf then ends with the terminator). received: the bytes
  // of the response received so far (buf may hold fewer).
  void feed(ResponseBuffer& buf, size_t received, bool final) {
    const std::string_view text = buf.view();
    size_t end = text.size();
    if (!final) {
      // Only bytes not looked at before are searched: a line that is still
      // arriving (one 100 MB line, say) costs its length once, not once per
      // receive.
      const size_t from = std::max(m_done, m_searched);
      const size_t nl = from < text.size() ? text.substr(from).rfind('\n') : std::string_view::npos;
      m_searched = text.size();
      if (nl == std::string_view::npos) return;
      end = from + nl + 1;
    }
    rebase(text.data());
    const size_t from = continueRun(text, m_done, end);
    m_split.clear();
    mime::splitLineViews(text.substr(from, end - from), m_split);
    for (std::string_view v : m_split) {
      if (!m_statusSkipped) {
        m_statusSkipped = true;
        continue;
      }
      if (v.size() > 1 && v[0] == '.') v.remove_prefix(1);
      // A line longer than the line limit is kept as pieces of that size:
      // one overlong line must not cost the message (or every message
      // behind it on the server).
      do {
        const std::string_view piece = v.substr(0, LineChannel::kMaxLine);
        v.remove_prefix(piece.size());
        m_lines.push_back(piece);
        const size_t decoded = look(piece, m_lines.size() - 1, received);
        if (m_compact) keepOrDrop(buf, decoded);
      } while (!v.empty());
    }
    if (m_compact && !final && end > m_keep + 2) {
      // The rest moves down behind the kept lines, with the line end before
      // it: a terminator may begin there.
      char* base = buf.data();
      std::memmove(base + m_keep, base + end - 2, text.size() - end + 2);
      buf.truncate(m_keep + text.size() - end + 2);
      m_done = m_keep + 2;
      m_searched = buf.view().size();  // the moved rest holds no line end
    } else {
      m_done = end;
    }
  }

  // Whether a body whose lines were dropped was not taken by the parser
  // as decoded, so its lines are needed.
  bool linesNeeded(const mime::TPredecodedList& predecoded) const {
    for (const Dropped& d : m_dropped)
      for (const mime::TPredecoded& p : predecoded)
        if (p.first == d.first && !p.takenInto) return true;
    return false;
  }

  // Puts the dropped lines back (written from the decoded bytes into
  // storage, each run in place of its stand-in) and the bytes a parse took
  // back into predecoded, whose line numbers move with the lines, for a
  // second parse. false when no line was dropped.
  bool restore(mime::TLineViews& lines, mime::TPredecodedList& predecoded, std::string& storage) {
    if (m_dropped.empty()) return false;
    mime::takeBackPredecoded(predecoded);
    size_t total = 0;
    size_t added = 0;
    for (const Dropped& d : m_dropped) {
      total += d.count * d.length;
      added += d.count - 1;
    }
    storage.clear();
    storage.reserve(total);
    std::vector<size_t> starts;
    for (const Dropped& d : m_dropped) {
      const mime::TPredecoded* body = nullptr;
      for (const mime::TPredecoded& p : predecoded)
        if (p.first == d.first) body = &p;
      // Each dropped line decoded to exactly length / 4 * 3 bytes.
      const size_t per = d.length / 4 * 3;
      if (!body || body->bytes.size() < d.count * per) throw std::logic_error("decoded body lost");
      starts.push_back(storage.size());
      // Whole groups of 3 bytes: no padding.
      mime::appendBase64(std::string_view(body->bytes).substr(0, d.count * per), storage);
    }
    mime::TLineViews all;
    all.reserve(lines.size() + added);
    size_t run = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (run < m_dropped.size() && m_dropped[run].first == i) {
        const Dropped& d = m_dropped[run];
        for (size_t k = 0; k < d.count; ++k)
          all.emplace_back(storage.data() + starts[run] + k * d.length, d.length);
        ++run;
      } else {
        all.push_back(lines[i]);
      }
    }
    if (run != m_dropped.size()) throw std::logic_error("dropped lines lost");
    // A line behind a run moves by the lines the run gives back.
    const auto moved = [&](size_t index) {
      size_t by = 0;
      for (const Dropped& d : m_dropped)
        if (d.first < index) by += d.count - 1;
      return index + by;
    };
    for (mime::TPredecoded& p : predecoded) {
      p.first = moved(p.first);
      p.last = moved(p.last);
    }
    lines = std::move(all);
    m_dropped.clear();
    return true;
  }

  // The message lines (the final "." dropped) as views into text, and the
  // bodies decoded ahead, for TWybMsg::parseLines.
  mime::TLineViews views(std::string_view text, mime::TPredecodedList& predecoded) {
    rebase(text.data());
    if (!m_lines.empty()) m_lines.pop_back();
    if (m_state == State::Decoding) finishBody(m_lines.size());
    predecoded = std::move(m_predecoded);
    return std::move(m_lines);
  }

  void setExpectedSize(size_t size) {
    m_expected = size;
    m_compact = size >= kCompactFrom;
    // Room for lines of a usual length, so a large message's line list
    // is not copied while it grows (untouched room costs no memory).
    if (m_compact) m_lines.reserve(std::min(size, kMaxClaimed) / 64);
  }

 private:
  enum class State { Header, Blank, Decoding };
  // count lines of one body, each length characters long, were dropped;
  // the one stand-in line at first takes their place in the list.
  struct Dropped {
    size_t first = 0;
    size_t count = 0;
    size_t length = 0;
  };
  // Stand-in lines are views into this: base64 letters, so nothing takes
  // them for a boundary or a header.
  static constexpr size_t kMaxDroppedLine = 1000;
  static const char* standIn() {
    static const std::string text(kMaxDroppedLine, 'A');
    return text.data();
  }

  // The line just added: dropped when it was decoded (into decoded bytes,
  // or kNotDecoded) and re-encodes to itself, else moved down behind the
  // lines kept so far. From a decoder at a group boundary, a line of n
  // characters gives n / 4 * 3 bytes only when every one is a letter of
  // the alphabet and none is padding: then the bytes say the same.
  void keepOrDrop(ResponseBuffer& buf, size_t decoded) {
    std::string_view& v = m_lines.back();
    if (decoded != kNotDecoded && m_dropping) {
      const bool fits = m_dropLength == 0 ? (!v.empty() && v.size() % 4 == 0 && v.size() <= kMaxDroppedLine)
                                          : v.size() == m_dropLength;
      if (fits && decoded == v.size() / 4 * 3) {
        if (m_dropLength == 0) {
          m_dropLength = v.size();
          m_dropped.push_back({m_lines.size() - 1, 0, v.size()});
          v = std::string_view(standIn(), v.size());
        } else {
          m_lines.pop_back();  // the run's stand-in stands for this line too
        }
        ++m_dropped.back().count;
        return;
      }
      m_dropping = false;  // the rest of this body stays as it came
    }
    if (m_dropped.empty()) {
      // Nothing dropped yet: the line stays where it is.
      m_keep = static_cast<size_t>(v.data() - buf.data()) + v.size();
      return;
    }
    char* at = buf.data() + m_keep;
    if (v.data() != at && !v.empty()) std::memmove(at, v.data(), v.size());
    v = std::string_view(at, v.size());
    m_keep += v.size();
  }

  // The lines from `from` that go on a run of dropped lines, decoded
  // straight from the buffer: each is the run's length of base64 letters
  // and CR LF, which is what splitting, keepOrDrop and look would find and
  // drop one by one (no other line is found there, since a letter is no
  // line end, and none starts with "." or "-"). Where the run does not go
  // on: the position of the first line left to them.
  size_t continueRun(std::string_view text, size_t from, size_t end) {
    if (!m_compact || !m_statusSkipped || m_state != State::Decoding || !m_dropping || m_dropLength == 0)
      return from;
    const size_t length = m_dropLength;
    const size_t bytes = length / 4 * 3;
    size_t count = 0;
    while (end - from >= (count + 1) * (length + 2) && text[from + count * (length + 2) + length] == '\r' &&
           text[from + count * (length + 2) + length + 1] == '\n')
      ++count;
    if (count == 0) return from;
    // Their letters side by side, decoded in one call: sixteen at a time
    // all along, not line by line with a slow tail each. A byte outside
    // the alphabet anywhere gives fewer bytes than the letters' worth.
    m_letters.resize(count * length);
    for (size_t k = 0; k < count; ++k)
      std::memcpy(m_letters.data() + k * length, text.data() + from + k * (length + 2), length);
    const mime::TBase64Decoder before = m_decoder;
    const size_t had = m_body.bytes.size();
    m_decoder.decodeAppend(m_body.bytes, m_letters.data(), m_letters.size());
    if (m_body.bytes.size() - had == count * bytes) {
      m_dropped.back().count += count;
      return from + count * (length + 2);
    }
    m_decoder = before;
    m_body.bytes.resize(had);
    // Line by line up to the one that is not all letters; it and what
    // follows are given back undecoded to the line-by-line path.
    for (size_t k = 0; k < count; ++k) {
      const mime::TBase64Decoder lineStart = m_decoder;
      const size_t lineHad = m_body.bytes.size();
      m_decoder.decodeAppend(m_body.bytes, text.data() + from, length);
      if (m_body.bytes.size() - lineHad != bytes) {
        m_decoder = lineStart;
        m_body.bytes.resize(lineHad);
        break;
      }
      ++m_dropped.back().count;
      from += length + 2;
    }
    return from;
  }

  // The lines point into the response buffer; when growing it moved the
  // bytes, they follow (kept as views, the message needs no second vector
  // of them at the end).
  void rebase(const char* base) {
    if (base == m_base) return;
    if (m_base) {
      const uintptr_t from = reinterpret_cast<uintptr_t>(m_base);
      const char* standin = standIn();
      for (std::string_view& v : m_lines)
        if (v.data() < standin || v.data() >= standin + kMaxDroppedLine)
          v = std::string_view(base + (reinterpret_cast<uintptr_t>(v.data()) - from), v.size());
    }
    m_base = base;
  }

  static bool isBlank(std::string_view v) {
    for (char c : v)
      if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
  }
  static bool namesBase64(std::string_view v) {
    static constexpr std::string_view kKey = "CONTENT-TRANSFER-ENCODING:";
    if (v.size() < kKey.size()) return false;
    for (size_t i = 0; i < kKey.size(); ++i) {
      char c = v[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != kKey[i]) return false;
    }
    return mime::findNoCase(v.substr(kKey.size()), "BASE64") != std::string::npos;
  }

  // A guess at where base64 bodies are: after a header block naming base64,
  // up to the next line starting with "-" (a boundary) or the end. The
  // parser only takes a body whose range it finds to be exactly this one.
  // The bytes v gave to the body being decoded, or kNotDecoded.
  static constexpr size_t kNotDecoded = SIZE_MAX;
  size_t look(std::string_view v, size_t index, size_t received) {
    switch (m_state) {
      case State::Header:
        if (isBlank(v)) {
          if (m_base64Header) m_state = State::Blank;
          m_base64Header = false;
        } else if (namesBase64(v)) {
          m_base64Header = true;
        }
        return kNotDecoded;
      case State::Blank:
        if (isBlank(v)) return kNotDecoded;
        startBody(index, received);
        [[fallthrough]];
      case State::Decoding:
        if (!v.empty() && v[0] == '-') {
          finishBody(index);
          return look(v, index, received);  // the line may begin the next header
        }
        {
          const size_t before = m_body.bytes.size();
          m_decoder.decodeAppend(m_body.bytes, v.data(), v.size());
          return m_body.bytes.size() - before;
        }
    }
    return kNotDecoded;
  }
  void startBody(size_t index, size_t received) {
    m_state = State::Decoding;
    m_dropping = m_compact;
    m_dropLength = 0;
    m_decoder = mime::TBase64Decoder();
    m_body = mime::TPredecoded();
    m_body.first = index;
    const size_t left = m_expected > received ? m_expected - received : 0;
    // Sized once from the claim, so a large attachment is never copied
    // while it grows: the room is a mapping of its own (far past the
    // allocator's threshold) whose untouched pages cost no memory.
    m_body.bytes.reserve(std::min(left, kMaxClaimed) / 4 * 3 + 64);
    mime::adviseLargeBuffer(m_body.bytes.data(), m_body.bytes.capacity());
  }
  void finishBody(size_t index) {
    m_body.last = index;
    // A small body with room for far more (the claim covered the rest of
    // the message) gives the room back by a cheap copy, so many parts hold
    // no large mappings. A large one keeps it: its untouched tail costs no
    // memory, and copying it would.
    constexpr size_t kSmallBody = 1024 * 1024;
    if (m_body.bytes.size() < kSmallBody && m_body.bytes.capacity() > 2 * m_body.bytes.size() + 64 * 1024)
      m_body.bytes.shrink_to_fit();
    m_predecoded.push_back(std::move(m_body));
    m_body = mime::TPredecoded();
    m_state = State::Header;
    m_base64Header = false;
  }

  // A server's size claim sizes the decoded body and the line list up to
  // this: address space only, pages come as bytes arrive. Past it they grow.
  static constexpr size_t kMaxClaimed = 128u * 1024 * 1024;
  mime::TLineViews m_lines;
  mime::TLineViews m_split;  // one feed's lines, reused
  std::string m_letters;     // a run's letters without line ends, reused
  const char* m_base = nullptr;
  size_t m_done = 0;
  size_t m_searched = 0;  // bytes of the buffer already searched for a line end
  bool m_statusSkipped = false;
  State m_state = State::Header;
  bool m_base64Header = false;
  size_t m_expected = 0;
  bool m_compact = false;
  size_t m_keep = 0;  // the kept lines' bytes end here in the buffer
  bool m_dropping = false;
  size_t m_dropLength = 0;
  std::vector<Dropped> m_dropped;
  mime::TBase64Decoder m_decoder;
  mime::TPredecoded m_body;
  mime::TPredecodedList m_predecoded;
};

namespace {

// One receive of a response body; large, so a big message takes few calls.
constexpr size_t kReceiveChunk = 256 * 1024;
// A server's size claim is not trusted beyond this for the first allocation.
constexpr size_t kMaxPresize = 32u * 1024 * 1024;
// How much of a foreign reply an error text quotes.
constexpr size_t kQuotedReply = 120;

// A reply that is not POP3 (or a listing about another message). Caught by
// guarded(), which ends the connection with poperr::kProtocol.
class EPop3Protocol : public ETransportError {
 public:
  explicit EPop3Protocol(const std::string& text) : ETransportError(poperr::kProtocol, text) {}
};

// The reply as an error text shows it: cut short, control bytes as '?'.
std::string quotedReply(std::string_view line) {
  std::string out;
  for (char c : line.substr(0, kQuotedReply))
    out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (line.size() > kQuotedReply) out += "...";
  return "\"" + out + "\"";
}

bool startsWord(std::string_view line, std::string_view word) {
  return line.substr(0, word.size()) == word &&
         (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t');
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// RFC 1939 section 7: 1 to 70 characters in the range 0x21 to 0x7E.
bool validUidl(std::string_view id) {
  if (id.empty() || id.size() > 70) return false;
  for (char c : id)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) return false;
  return true;
}

std::string stableUidl(std::string_view id) {
  static const char* hex = "0123456789abcdef";
  std::string out = "bad-uid ";
  for (char c : id) {
    out += hex[static_cast<unsigned char>(c) >> 4];
    out += hex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// The first word of a reply text as a message number, or -1.
int64_t firstNumber(std::string_view text) {
  size_t i = 0;
  int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v < (int64_t{1} << 40))
    v = v * 10 + (text[i++] - '0');
  if (i == 0 || (i < text.size() && text[i] != ' ' && text[i] != '\t')) return -1;
  return v;
}

// Where CR LF "." CR LF first begins at or after from, or npos. The search
// runs over the dots, which base64 never holds, not over the CRs, which end
// every line.
size_t findTerminator(std::string_view text, size_t from) {
  for (size_t dot = from + 2; dot + 3 <= text.size(); ++dot) {
    dot = text.find('.', dot);
    if (dot == std::string_view::npos || dot + 3 > text.size()) break;
    if (text[dot - 2] == '\r' && text[dot - 1] == '\n' && text[dot + 1] == '\r' && text[dot + 2] == '\n')
      return dot - 2;
  }
  return std::string_view::npos;
}

// A message the parser could not read, kept as it came: its lines as a
// plain-text body, its own Subject/From when it has them.
std::unique_ptr<mime::TWybMsg> rawMessage(const mime::TLineViews& lines) {
  auto msg = std::make_unique<mime::TWybMsg>();
  bool inHeader = true;
  for (std::string_view l : lines) {
    if (inHeader && l.empty()) inHeader = false;
    if (inHeader) {
      auto field = [&](std::string_view name, std::string& into) {
        if (!into.empty() || l.size() <= name.size()) return;
        for (size_t i = 0; i < name.size(); ++i)
          if (std::tolower(static_cast<unsigned char>(l[i])) !=
              std::tolower(static_cast<unsigned char>(name[i])))
            return;
        into = trimAscii(l.substr(name.size()));
      };
      field("Subject:", msg->Subject);
      field("From:", msg->From);
      field("To:", msg->SendTo);
      field("Date:", msg->Date);
      field("Message-ID:", msg->MessageId);
      msg->Headers.emplace_back(l);
    }
    msg->Text.emplace_back(l);
  }
  if (msg->Subject.empty()) msg->Subject = "(message could not be read)";
  msg->ContentType = "text/plain";
  return msg;
}

}  // namespace

TWybPOP::TWybPOP() : m_link(pump) {
  m_link.channel().setReceiveHook([this](std::string_view chunk) {
    if (OnReceiveTextFromSocket) OnReceiveTextFromSocket(*this, std::string(chunk));
  });
}

TWybPOP::~TWybPOP() = default;

int TWybPOP::portNumber() const { return commandPort(Port, Security, 110, 995); }

void TWybPOP::closeConnection() {
  if (m_link.close() && OnQuit) OnQuit(*this);
}

void TWybPOP::sendCommand(const std::string& text, const std::string& shown) {
  m_link.sendCommand(text);
  if (OnSendTextToSocket) OnSendTextToSocket(*this, shown.empty() ? text : shown);
}

void TWybPOP::setReply(const std::string& line) {
  // RFC 1939 section 3: every status line begins "+OK" or "-ERR".
  if (!startsWord(line, "+OK") && !startsWord(line, "-ERR")) {
    ReplyStatus.clear();
    throw EPop3Protocol("The server's reply is not POP3: " + quotedReply(line));
  }
  ReplyStatus = trimAscii(line.substr(0, 4));
  ReplyText = line.size() > 4 ? trimAscii(line.substr(4)) : std::string();
  ReplyError = ReplyStatus == "-ERR";
}

void TWybPOP::readReply() {
  runPump(pump);
  setReply(m_link.readLine());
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
  } catch (const EPop3Protocol& e) {
    ReplyText = e.what();
    code = poperr::kProtocol;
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
  m_link.prepare(Options);
}

void TWybPOP::Connect() {
  resetForConnect();
  if (OnConnecting) OnConnecting(*this, m_link.socket());
  afterConnect([&] {
    m_link.connect(Host, portNumber(), [&] {
      if (OnLookup) OnLookup(*this);
    });
  });
}

void TWybPOP::connectOn(int fd) {
  resetForConnect();
  afterConnect([&] { m_link.socket().attach(fd); });
}

void TWybPOP::afterConnect(const std::function<void()>& open) {
  try {
    open();
    m_link.startImplicitTls(Security, Host, TrustedCert);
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
      m_link.upgradeToTls(Host, TrustedCert);
    }
  } catch (const EPop3Protocol& e) {
    ReplyText = e.what();
    failCommand(poperr::kProtocol);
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
  TokenRefused = false;
  if (!AccessToken.empty()) return loginWithToken();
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

bool TWybPOP::loginWithToken() {
  // RFC 2449 CAPA: the "SASL" line names the mechanisms.
  std::vector<std::string> mechanisms;
  bool saslIr = false;
  if (!guarded(poperr::kLogin, [&] {
        sendCommand("CAPA\r\n");
        readReply();
        if (ReplyError) return;
        for (;;) {
          const std::string line = m_link.readLine();
          if (line == ".") break;
          const std::vector<std::string> words = splitWords(line);
          if (words.empty()) continue;
          const std::string head = mime::upperAscii(words[0]);
          if (head == "SASL") mechanisms.assign(words.begin() + 1, words.end());
          if (head == "SASL-IR") saslIr = true;
        }
      }))
    return false;
  const sasl::Mechanism mech = sasl::chooseMechanism(mechanisms);
  if (mech == sasl::Mechanism::None) {
    ReplyText = "The server offers no OAuth2 sign-in (SASL OAUTHBEARER or XOAUTH2).";
    failCommand(poperr::kLogin);
    return false;
  }
  std::string status;
  bool ok = false;
  if (!guarded(poperr::kLogin, [&] { ok = authenticateOnce(static_cast<int>(mech), saslIr, &status); }))
    return false;
  // RFC 7628 section 3.2.2: a refused token may only be stale. One fresh
  // token and one more try, never a loop.
  if (!ok && !status.empty() && RefreshAccessToken) {
    std::string failure;
    std::string fresh = RefreshAccessToken(&failure);
    if (fresh.empty()) {
      TokenRefused = true;
      ReplyText = failure.empty() ? "The server refused the access token (" + status + ")." : failure;
      failCommand(poperr::kLogin);
      return false;
    }
    AccessToken = std::move(fresh);
    status.clear();
    if (!Connected()) return false;
    if (!guarded(poperr::kLogin, [&] { ok = authenticateOnce(static_cast<int>(mech), saslIr, &status); }))
      return false;
  }
  if (!ok) {
    TokenRefused = !status.empty();
    if (TokenRefused) {
      ReplyText = "The server refused the access token (" + status + ")." +
                  (SignInAdvice.empty() ? "" : " " + SignInAdvice);
    }
    failCommand(poperr::kLogin);
    return false;
  }
  LoggedIn = true;
  return true;
}

bool TWybPOP::authenticateOnce(int mechanism, bool initialResponseAllowed, std::string* status) {
  const auto mech = static_cast<sasl::Mechanism>(mechanism);
  const std::string name = sasl::mechanismName(mech);
  const std::string response =
      base64Line(sasl::initialResponse(mech, UserId, Host, portNumber(), AccessToken));
  const std::string mask = std::string(sasl::kTokenMask);
  // RFC 5034 section 4: the initial response only while the command stays
  // within 255 octets (or the server says it takes longer ones).
  const std::string withResponse = "AUTH " + name + " " + response + "\r\n";
  if (initialResponseAllowed || withResponse.size() <= 255) {
    sendCommand(withResponse, "AUTH " + name + " " + mask + "\r\n");
  } else {
    sendCommand("AUTH " + name + "\r\n");
    const std::string line = m_link.readLine();
    if (line.rfind("+", 0) != 0) {
      setReply(line);
      return false;
    }
    sendCommand(response + "\r\n", mask + "\r\n");
  }
  std::string line = m_link.readLine();
  if (line.rfind("+", 0) == 0 && line.rfind("+OK", 0) != 0) {
    // A challenge after the response is the error report (RFC 7628
    // section 3.2.2); the exchange ends with the acknowledgement.
    *status = sasl::challengeErrorStatus(trimAscii(std::string_view(line).substr(1)));
    if (status->empty()) *status = "error";
    sendCommand(sasl::failureAcknowledgement(mech) + "\r\n");
    line = m_link.readLine();
  }
  setReply(line);
  return !ReplyError;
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

void TWybPOP::checkListedNumber(int32_t n) {
  const int64_t got = firstNumber(ReplyText);
  if (got >= 0 && got != n)
    throw EPop3Protocol("The server answered about message " + std::to_string(got) +
                        " when asked about message " + std::to_string(n) + ": " +
                        quotedReply(ReplyStatus + " " + ReplyText));
}

int32_t TWybPOP::List(int32_t n) {
  if (!Connected()) throw EWybTransportError("Not connected.");
  if (!guarded(poperr::kRetrieve, [&] {
        sendCommand("LIST " + std::to_string(n) + "\r\n");
        readReply();
        if (!ReplyError) checkListedNumber(n);
      }))
    return -1;
  if (ReplyError) return -1;
  return mime::ReplyWordAsInteger(ReplyText, 2, 0);
}

void TWybPOP::DeleteMessage(int32_t n) {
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
  std::string line;
  if (!guarded(sockerr::kTimedOut, [&] {
        sendCommand("UIDL " + std::to_string(n) + "\r\n");
        line = m_link.readLine();
        runPump(pump);
        setReply(line);
        if (!ReplyError) checkListedNumber(n);
      }))
    return {};
  if (ReplyError) return {};
  return identifierOf(line);
}

std::string TWybPOP::identifierOf(const std::string& line) {
  // The identifier is what follows "+OK n " on the line as received (not
  // trimmed), so a malformed one is still the same at every check.
  size_t blank = line.find(' ');
  if (blank != std::string::npos) blank = line.find(' ', blank + 1);
  const std::string id = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  return validUidl(id) ? id : stableUidl(id);
}

void TWybPOP::capa() {
  if (!Connected()) throw EWybTransportError("Not connected.");
  Pipelining = false;
  // More capability lines than any server has: not a capability list.
  static constexpr int kMaxCapabilities = 1000;
  guarded(poperr::kLogin, [&] {
    sendCommand("CAPA\r\n");
    readReply();
    if (ReplyError) return;
    bool pipelining = false;
    for (int count = 0;; ++count) {
      runPump(pump);
      const std::string line = m_link.readLine();
      if (line == ".") break;
      if (count == kMaxCapabilities) throw EPop3Protocol("The server's capability list does not end.");
      // The capability's name is the line's first word, in any case.
      const std::string_view name = std::string_view(line).substr(0, line.find(' '));
      pipelining = pipelining || equalsNoCase(name, "PIPELINING");
    }
    Pipelining = pipelining;
  });
}

int32_t TWybPOP::listAndUidl(int32_t n, std::string& uid, bool& uidlRefused) {
  uid.clear();
  uidlRefused = false;
  if (!Pipelining) {
    const int32_t size = List(n);
    if (size < 0) return size;
    uid = GetUidl(n);
    uidlRefused = Connected() && ReplyError;
    return size;
  }
  if (!Connected()) throw EWybTransportError("Not connected.");
  const std::string list = "LIST " + std::to_string(n) + "\r\n";
  const std::string uidl = "UIDL " + std::to_string(n) + "\r\n";
  if (!guarded(poperr::kRetrieve, [&] {
        runPump(pump);
        // One write; the replies come in the same order.
        m_link.channel().send(list + uidl);
        if (OnSendTextToSocket) {
          OnSendTextToSocket(*this, list);
          OnSendTextToSocket(*this, uidl);
        }
        readReply();
        if (!ReplyError) checkListedNumber(n);
      }))
    return -1;
  const bool listRefused = ReplyError;
  const std::string listText = ReplyText;
  const int32_t size = listRefused ? -1 : mime::ReplyWordAsInteger(ReplyText, 2, 0);
  // UIDL's reply is read even after a refused LIST, so the next reply read
  // is the next command's. A time-out cannot leave the connection usable.
  std::string line;
  if (!guarded(sockerr::kTimedOut, [&] {
        line = m_link.readLine();
        runPump(pump);
        setReply(line);
        if (!ReplyError) checkListedNumber(n);
      }))
    return -1;
  if (listRefused) {
    ReplyStatus = "-ERR";
    ReplyText = listText;
    ReplyError = true;
    return -1;
  }
  if (ReplyError) {
    uidlRefused = true;
    return size;
  }
  uid = identifierOf(line);
  return size;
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

std::unique_ptr<mime::TWybMsg> TWybPOP::Retrieve(int32_t n, int32_t knownSize) {
  return retrieveWith(n, "RETR " + std::to_string(n) + "\r\n", knownSize, true);
}

std::unique_ptr<mime::TWybMsg> TWybPOP::RetrieveHeader(int32_t n) {
  return retrieveWith(n, "TOP " + std::to_string(n) + " 0\r\n", -1, false);
}

void TWybPOP::receiveMultiline(ResponseBuffer& text, ResponseLines& lines, uint32_t expected) {
  static constexpr std::string_view kTerm = "\r\n.\r\n";
  int threshold = RetrieveProgressStep;
  int lastProgress = -1;
  // The status line's CR LF counts as the one before the terminator, so an
  // empty response ("+OK" CR LF "." CR LF) ends at once.
  size_t searchFrom = text.size() - 2;
  // The response's bytes so far; the buffer may keep fewer (ResponseLines).
  size_t received = text.size();
  bool first = true;
  for (;;) {
    size_t got = 0;
    if (first) {
      // What arrived with the status line.
      got = m_link.channel().pending().size();
      text.append(m_link.channel().pending());
      m_link.channel().consume(got);
    } else {
      runPump(pump);
      text.reserveMore(kReceiveChunk);
      got = m_link.channel().receiveDirect(text.spare(), kReceiveChunk);
      if (got == 0) throw EConnectionClosed();
      text.commit(got);
    }
    received += got;
    size_t endAt = findTerminator(text.view(), searchFrom);
    if (endAt != std::string_view::npos) {
      endAt += kTerm.size();
      // Bytes past the terminator belong to whatever comes next.
      received -= text.size() - endAt;
      m_link.channel().unread(text.view().substr(endAt));
      text.truncate(endAt);
    }
    if (got != 0 || first) {
      // The count includes the status line, as the bytes received do.
      double pct = std::round(static_cast<double>(received) * 100.0 / expected);
      lastProgress = pct > 65535 ? 65535 : static_cast<int>(pct);
      if (lastProgress >= threshold) {
        if (OnRetrieveProgress) OnRetrieveProgress(*this, static_cast<uint16_t>(lastProgress));
        threshold += RetrieveProgressStep;
      }
    }
    first = false;
    lines.feed(text, received, endAt != std::string_view::npos);
    if (endAt != std::string_view::npos) break;
    // A terminator split across receives starts in the last 4 bytes so far
    // (the status line holds no line end before its own, so starting
    // earlier finds nothing false).
    searchFrom = text.size() > 4 ? text.size() - 4 : 0;
  }
  if (lastProgress < 100 && OnRetrieveProgress) OnRetrieveProgress(*this, 100);
}

std::unique_ptr<mime::TWybMsg> TWybPOP::retrieveWith(int32_t n, const std::string& command, int32_t knownSize,
                                                     bool keepOnRefusal) {
  if (!Connected()) throw EWybTransportError("Not connected.");
  if (OnBeforeRetrieve) OnBeforeRetrieve(*this, n);

  int expected = knownSize;
  if (expected < 0) {
    if (!guarded(poperr::kRetrieve, [&] {
          sendCommand("LIST " + std::to_string(n) + "\r\n");
          readReply();
          if (!ReplyError) checkListedNumber(n);
        }))
      return nullptr;
    expected = ReplyError ? 100 : mime::ReplyWordAsInteger(ReplyText, 2, 100);
  }
  if (expected <= 0) expected = 100;

  if (!guarded(poperr::kRetrieve, [&] {
        sendCommand(command);
        readReply();
      }))
    return nullptr;
  if (ReplyError) {
    // One refused message is no reason to give up the connection: the
    // retrieval goes on with the next one.
    if (!keepOnRefusal) {
      failCommand(poperr::kRetrieve);
    } else if (OnError) {
      OnError(*this, poperr::kRetrieve, ReplyText);
    }
    return nullptr;
  }
  ResponseBuffer text;
  const std::string statusLine = ReplyStatus + (ReplyText.empty() ? "" : " " + ReplyText) + "\r\n";
  // A large response keeps little in the buffer (see ResponseLines): a
  // small one is received in place, the same few pages over and over.
  const size_t keptSize = static_cast<size_t>(expected) >= ResponseLines::kCompactFrom
                              ? ResponseLines::kCompactFrom / 2
                              : std::min(static_cast<size_t>(expected), kMaxPresize);
  text.reserveMore(statusLine.size() + keptSize + kReceiveChunk);
  text.append(statusLine);
  // The status line and the lone "." go; byte-stuffing is undone.
  ResponseLines found;
  found.setExpectedSize(text.size() + static_cast<size_t>(expected));
  bool ok =
      guarded(poperr::kRetrieve, [&] { receiveMultiline(text, found, static_cast<uint32_t>(expected)); });
  if (!ok) return nullptr;

  mime::TPredecodedList predecoded;
  mime::TLineViews lines = found.views(text.view(), predecoded);
  auto parse = [&]() -> std::unique_ptr<mime::TWybMsg> {
    auto parsed = std::make_unique<mime::TWybMsg>();
    try {
      parsed->parseLines(lines, &predecoded);
    } catch (const mime::EMimeError&) {
      return nullptr;
    }
    return parsed;
  };
  auto msg = parse();
  // A body decoded ahead whose lines were dropped, but which the parser
  // wanted as lines: the lines are written again and the parse repeated.
  std::string rewritten;
  if ((!msg || found.linesNeeded(predecoded)) && found.restore(lines, predecoded, rewritten)) msg = parse();
  if (!msg) msg = rawMessage(lines);
  msg->Size = expected;
  if (OnAfterRetrieve) OnAfterRetrieve(*this);
  return msg;
}

}  // namespace parlivo::transport
