/*
 * Turns mbox bytes into messages and messages back into mbox text. MboxReader::next walks the
 * bytes through readLine and uses isEnvelopeLine to see where a message stops; the envelope line
 * that ends one message waits in the m_pending fields and opens the next. Each message is then
 * tested by headerLooksDamaged, and the last one by multipartUnclosed too. A failed test goes
 * through fail, which ends reading for good and records what mboxEndText reports. In the other
 * direction, makeEnvelopeLine and appendMboxMessage write text that the reader can take apart
 * again.
 */
#include "core/exchange/mbox_format.h"

#include <cstdio>
#include <cstring>

#include "core/mime/internet_date.h"

namespace parlivo::exchange {

namespace {

constexpr std::string_view kFrom = "From ";
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool startsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool equalsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool allDigits(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!isDigit(c)) return false;
  return true;
}

int monthOf(std::string_view t) {
  for (int m = 0; m < 12; ++m)
    if (equalsFold(t, kMonths[m])) return m + 1;
  return 0;
}

bool isWeekday(std::string_view t) {
  for (const char* d : kDays)
    if (equalsFold(t, d)) return true;
  return false;
}

// "h:mm", "hh:mm" or either with ":ss".
bool parseTime(std::string_view t, int& h, int& m, int& s) {
  // Checks the shape only, not the ranges, and may set h, m and s before it returns false: "9:05x"
  // sets 9 and 5, then fails on its length. "09:07:30" has c1 = 2 and a rest of five characters,
  // which gives 9, 7 and 30.
  size_t c1 = t.find(':');
  if (c1 == std::string_view::npos || c1 == 0 || c1 > 2) return false;
  if (!allDigits(t.substr(0, c1))) return false;
  std::string_view rest = t.substr(c1 + 1);
  if (rest.size() < 2 || !isDigit(rest[0]) || !isDigit(rest[1])) return false;
  h = std::stoi(std::string(t.substr(0, c1)));
  m = (rest[0] - '0') * 10 + (rest[1] - '0');
  s = 0;
  if (rest.size() == 2) return true;
  if (rest.size() != 5 || rest[2] != ':' || !isDigit(rest[3]) || !isDigit(rest[4])) return false;
  s = (rest[3] - '0') * 10 + (rest[4] - '0');
  return true;
}

// The text after "From " and the sender.
std::string_view afterSender(std::string_view envelope) {
  // The sender ends at the first space after it, so it cannot contain one. The result keeps its
  // leading space and is empty when no space follows the sender.
  size_t i = 0;
  while (i < envelope.size() && envelope[i] == ' ') ++i;
  size_t j = envelope.find(' ', i);
  if (j == std::string_view::npos || j == i) return {};
  return envelope.substr(j);
}

// Reading removes a ">" only where needsQuote makes the writer add one: ">From x" becomes "From
// x", while a bare "From x" has nothing to remove. Both must accept the same run of ">", or a
// written message would not read back unchanged.
bool unquotable(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return i > 0 && startsWith(line.substr(i), kFrom);
}

bool needsQuote(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return startsWith(line.substr(i), kFrom);
}

}  // namespace

bool isEnvelopeLine(std::string_view line, bool strict) {
  if (!startsWith(line, kFrom)) return false;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view rest = afterSender(line.substr(kFrom.size()));
  if (rest.empty()) return false;
  auto t = tokens(rest);
  int h, m, s;
  if (strict) {
    // The size of 8 forces hh:mm:ss, since parseTime alone also takes "9:05" and "9:05:30". Tokens
    // after the year are ignored.
    return t.size() >= 5 && isWeekday(t[0]) && monthOf(t[1]) && allDigits(t[2]) && t[2].size() <= 2 &&
           parseTime(t[3], h, m, s) && t[3].size() == 8 && allDigits(t[4]) && t[4].size() == 4;
  }
  bool time = false, year = false;
  for (auto tok : t) {
    if (parseTime(tok, h, m, s))
      time = true;
    else if (allDigits(tok) && tok.size() == 4)
      year = true;
  }
  return time && year;
}

double envelopeDate(std::string_view envelope) {
  auto t = tokens(afterSender(envelope));
  // h starts at -1 because 0 is a real hour; for month, day and year 0 can stand for not found.
  int month = 0, day = 0, year = 0, h = -1, m = 0, s = 0;
  // A token goes to the first open field it fits. "x Tue Mar  5 9:07 2024" gives month 3, day 5,
  // 9:07:00 and year 2024, and "Tue" fits nothing. A day is taken only after the month.
  for (auto tok : t) {
    int hh, mm, ss;
    if (!month && monthOf(tok)) {
      month = monthOf(tok);
    } else if (h < 0 && parseTime(tok, hh, mm, ss)) {
      h = hh, m = mm, s = ss;
    } else if (allDigits(tok) && tok.size() == 4 && !year) {
      year = std::stoi(std::string(tok));
    } else if (allDigits(tok) && tok.size() <= 2 && month && !day) {
      day = std::stoi(std::string(tok));
    }
  }
  double out = 0;
  if (!month || !day || !year || h < 0) return 0;
  if (!mime::encodeDateTime(year, month, day, h, m, s, out)) return 0;
  return out;
}

std::string makeEnvelopeLine(const std::string& sender, double localDateTime) {
  // The sender must stay one word, because afterSender takes the first space as its end; a line
  // break would split the envelope line itself.
  std::string who;
  for (char c : sender)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '<' && c != '>') who += c;
  if (who.empty()) who = "MAILER-DAEMON";
  int y, mo, d, h, mi, s, dow;
  // Values below 1.0, among them the 0 that envelopeDate returns for no date, become the current
  // time.
  if (localDateTime < 1.0) localDateTime = mime::nowLocal();
  mime::decodeDateTime(localDateTime, y, mo, d, h, mi, s, dow);
  if (mo < 1 || mo > 12 || dow < 0 || dow > 6) {
    mime::decodeDateTime(mime::nowLocal(), y, mo, d, h, mi, s, dow);
  }
  char buf[64];
  // This layout passes the strict test of isEnvelopeLine, e.g. " Tue Mar  5 09:07:00 2024", so the
  // reader finds the line even without an empty line before it.
  std::snprintf(buf, sizeof buf, " %s %s %2d %02d:%02d:%02d %04d", kDays[dow], kMonths[mo - 1], d, h, mi, s,
                y);
  return "From " + who + buf;
}

void appendMboxMessage(std::string& out, const std::string& envelopeLine,
                       const std::vector<std::string>& lines) {
  out += envelopeLine;
  out += '\n';
  for (const auto& line : lines) {
    if (needsQuote(line)) out += '>';
    out += line;
    out += '\n';
  }
  // The reader drops exactly one empty line at the end of a message, so a message whose own last
  // line is empty keeps it.
  out += '\n';
}

bool headerLooksDamaged(const std::vector<std::string>& lines) {
  if (lines.empty() || lines[0].empty()) return false;
  const std::string& first = lines[0];
  size_t colon = first.find(':');
  if (colon == 0 || colon == std::string::npos) return true;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(first[i]);
    // Spaces, control characters and bytes above 126 are refused, so a first line "Subject : x"
    // counts as damaged.
    if (c < 33 || c > 126) return true;
  }
  for (const auto& line : lines) {
    if (line.empty()) break;
    if (std::memchr(line.data(), 0, line.size())) return true;
  }
  return false;
}

bool multipartUnclosed(const std::vector<std::string>& lines) {
  // Unfold the Content-Type field of the header block.
  std::string type;
  bool inType = false;
  size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& l = lines[i];
    if (l[0] == ' ' || l[0] == '\t') {
      if (inType) type += l;
      continue;
    }
    inType = l.size() >= 13 && equalsFold(std::string_view(l).substr(0, 13), "content-type:");
    if (inType) type = l.substr(13);
  }
  std::string folded;
  // The searches run on this lower-case copy, but the boundary is cut from type, because
  // boundaries are case-sensitive. Folding replaces byte for byte, so a position found in folded
  // also fits type.
  for (char c : type) folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (folded.find("multipart/") == std::string::npos) return false;
  size_t b = folded.find("boundary=");
  if (b == std::string::npos) return false;
  b += 9;
  std::string boundary;
  if (b < type.size() && type[b] == '"') {
    size_t e = type.find('"', b + 1);
    boundary = type.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
  } else {
    size_t e = b;
    while (e < type.size() && type[e] != ';' && type[e] != ' ' && type[e] != '\t') ++e;
    boundary = type.substr(b, e - b);
  }
  if (boundary.empty()) return false;
  const std::string closing = "--" + boundary + "--";
  // i still stands at the empty line after the header, so only the body is searched. boundary=abc
  // is closed by "--abc--", with trailing blanks allowed.
  for (; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    if (l == closing) return false;
  }
  return true;
}

MboxReader::MboxReader(std::string_view bytes) : m_bytes(bytes) {}

// The line is a view into m_bytes. hadEnd is false only for a last line without LF, and bytes that
// end in LF give no extra empty line after it.
bool MboxReader::readLine(std::string_view& line, bool& hadEnd) {
  if (m_pos >= m_bytes.size()) return false;
  size_t nl = m_bytes.find('\n', m_pos);
  size_t end = nl == std::string_view::npos ? m_bytes.size() : nl;
  line = m_bytes.substr(m_pos, end - m_pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  hadEnd = nl != std::string_view::npos;
  m_pos = hadEnd ? nl + 1 : m_bytes.size();
  ++m_lineNo;
  return true;
}

// Also used for the normal end. m_done makes later calls of next return false at once, so the
// reason and place set here stay.
void MboxReader::fail(MboxEnd why, uint64_t offset, uint64_t line) {
  m_done = true;
  m_end = why;
  m_endOffset = offset;
  m_endLine = line;
}

bool MboxReader::next(MboxMessage& out) {
  if (m_done) return false;
  std::string_view line;
  bool hadEnd = true;
  if (!m_started) {
    m_started = true;
    for (;;) {
      uint64_t at = m_pos;
      if (!readLine(line, hadEnd)) {
        // An empty file (or one of empty lines) is an empty mbox.
        fail(MboxEnd::Complete, m_bytes.size(), m_lineNo);
        return false;
      }
      if (line.empty()) continue;
      if (!isEnvelopeLine(line, false)) {
        fail(MboxEnd::NotMbox, at, m_lineNo);
        return false;
      }
      m_pendingEnvelope.assign(line.substr(kFrom.size()));
      m_pendingOffset = at;
      m_pendingLine = m_lineNo;
      break;
    }
  }
  // Line numbers start at 1, so 0 means that no envelope is waiting: the previous call read to the
  // end.
  if (m_pendingLine == 0) {
    fail(MboxEnd::Complete, m_bytes.size(), m_lineNo);
    return false;
  }
  out.envelope = std::move(m_pendingEnvelope);
  out.offset = m_pendingOffset;
  out.line = m_pendingLine;
  out.lines.clear();
  m_pendingEnvelope.clear();
  m_pendingLine = 0;

  bool prevEmpty = false;
  bool endedWithLineEnd = true;
  for (;;) {
    uint64_t at = m_pos;
    if (!readLine(line, hadEnd)) break;
    if (startsWith(line, kFrom) &&
        ((prevEmpty && isEnvelopeLine(line, false)) || isEnvelopeLine(line, true))) {
      m_pendingEnvelope.assign(line.substr(kFrom.size()));
      m_pendingOffset = at;
      m_pendingLine = m_lineNo;
      break;
    }
    endedWithLineEnd = hadEnd;
    prevEmpty = line.empty();
    if (unquotable(line)) line.remove_prefix(1);
    out.lines.emplace_back(line);
  }
  // The empty line before the next envelope (or at the end) separates;
  // it is not part of the message.
  if (!out.lines.empty() && out.lines.back().empty()) out.lines.pop_back();

  if (headerLooksDamaged(out.lines)) {
    fail(MboxEnd::Damaged, out.offset, out.line);
    return false;
  }
  if (m_pendingLine == 0) {
    bool headerEnded = false;
    for (const auto& l : out.lines)
      if (l.empty()) {
        headerEnded = true;
        break;
      }
    // A message of header fields alone is complete when its last line had a line end; its empty
    // line was removed above, so headerEnded cannot tell by itself. A body without a final line
    // end is accepted unless a multipart boundary is still open.
    if ((!headerEnded && !endedWithLineEnd) || multipartUnclosed(out.lines)) {
      fail(MboxEnd::Truncated, out.offset, out.line);
      return false;
    }
  }
  return true;
}

std::string mboxEndText(const MboxReader& reader, const std::string& name) {
  // For Damaged and Truncated this is the envelope line of the refused message, not the byte where
  // the trouble was noticed.
  const std::string where =
      "line " + std::to_string(reader.endLine()) + " (byte " + std::to_string(reader.endOffset()) + ")";
  switch (reader.end()) {
    case MboxEnd::Complete:
      return {};
    case MboxEnd::NotMbox:
      return name + " is not an mbox file: it does not start with a \"From \" line.";
    case MboxEnd::Damaged:
      return "The message at " + where + " of " + name + " is damaged; the import stopped there.";
    case MboxEnd::Truncated:
      return name + " ends inside the message at " + where + "; the import stopped there.";
  }
  return {};
}

}  // namespace parlivo::exchange
