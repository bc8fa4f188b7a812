// RFC 2047 encoded words, RFC 5322 folding, RFC 2045 quoted-printable.
#include "core/mime/header_encoding.h"

namespace parlivo::mime {

namespace {

// Blank and tab only; CR and LF count as ordinary characters in all functions here that use it.
bool isWsp(char c) { return c == ' ' || c == '\t'; }

// Whole groups of 3 bytes become 4 characters; a remainder of 1 or 2 bytes is shifted into the
// high end of a group and padded. The single byte "A" (0x41) gives 16 and 16 as its two 6-bit
// values, so the result is "QQ==".
std::string base64(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than 2 bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += rest == 2 ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isWsp(s.front())) s.remove_prefix(1);
  while (!s.empty() && isWsp(s.back())) s.remove_suffix(1);
  return s;
}

// A display name without its enclosing quotes and quoting backslashes.
std::string unquotedName(std::string_view name) {
  // Quotes only switch the state and are not copied. A backslash escapes the next character only
  // inside quotes; elsewhere, or as the last character, it is kept as text.
  std::string out;
  bool inQuotes = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '"') {
      inQuotes = !inQuotes;
    } else if (c == '\\' && inQuotes && i + 1 < name.size()) {
      out += name[++i];
    } else {
      out += c;
    }
  }
  return std::string(trimmed(out));
}

}  // namespace

bool hasNonAscii(std::string_view text) {
  // The cast matters: where char is signed, bytes from 0x80 up are negative and would never
  // compare as large.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string encodedWords(std::string_view text, std::string_view charset, size_t firstRoom) {
  const std::string prefix = "=?" + std::string(charset) + "?B?";
  // The 2 extra characters are the closing "?=". For UTF-8 the prefix takes 10, so the overhead is
  // 12 and a 75-character word holds (75 - 12) / 4 * 3 = 45 bytes.
  const size_t overhead = prefix.size() + 2;
  // Base64 comes in groups of 4 characters for 3 bytes; a word holds at
  // least one UTF-8 character (4 bytes).
  auto bytesFor = [&](size_t width) {
    // The comparison comes first because width - overhead is unsigned and would wrap for a narrow
    // width. The floor of 6 bytes then applies, so a first word may run past firstRoom rather than
    // be empty.
    const size_t bytes = width > overhead + 4 ? (width - overhead) / 4 * 3 : 0;
    return bytes < 6 ? size_t{6} : bytes;
  };
  const size_t room = bytesFor(kMaxEncodedWord);
  const size_t first = bytesFor(firstRoom < kMaxEncodedWord ? firstRoom : kMaxEncodedWord);
  std::string out;
  size_t pos = 0;
  // The body runs once even for empty text, which yields the single empty word.
  do {
    const size_t limit = pos == 0 ? first : room;
    size_t take = text.size() - pos < limit ? text.size() - pos : limit;
    // The byte at pos + take would open the next word. While it is a UTF-8 continuation byte
    // (10xxxxxx) the cut moves back: in a text of 2-byte characters a limit of 45 becomes 44. If
    // the search reaches 0, take is left alone, so the loop still advances.
    if (pos + take < text.size()) {
      // Back up to the start of a UTF-8 character (never to nothing).
      size_t cut = take;
      while (cut > 0 && (static_cast<unsigned char>(text[pos + cut]) & 0xC0) == 0x80) --cut;
      if (cut > 0) take = cut;
    }
    if (!out.empty()) out += ' ';
    out += prefix;
    out += base64(text.substr(pos, take));
    out += "?=";
    pos += take;
  } while (pos < text.size());
  return out;
}

// Everything between the first and last non-ASCII word is encoded, ASCII words included, because
// decoders drop the whitespace between adjacent encoded words. "Re: Grüße an alle" keeps "Re: "
// and " an alle" and encodes only "Grüße".
std::string encodeUnstructured(std::string_view value, std::string_view charset, size_t lineUsed) {
  if (!hasNonAscii(value)) return std::string(value);
  // Word boundaries: the first and last whitespace-separated words that hold
  // a non-ASCII byte.
  size_t first = std::string_view::npos;
  size_t last = 0;
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && isWsp(value[i])) ++i;
    const size_t start = i;
    while (i < value.size() && !isWsp(value[i])) ++i;
    if (hasNonAscii(value.substr(start, i - start))) {
      if (first == std::string_view::npos) first = start;
      // This is the end of the word, not its start, so last - first spans the whole range to
      // encode.
      last = i;
    }
  }
  // first is set by now: the check at the top found a non-ASCII byte, and such a byte always
  // belongs to a word.
  std::string out(value.substr(0, first));
  const size_t used = lineUsed + first;
  // With "Subject: " (9 octets) and "Re: " (4) before it, the first word gets 78 - 13 = 65
  // characters. The test keeps the unsigned subtraction from wrapping when the line is already
  // full.
  out += encodedWords(value.substr(first, last - first), charset, used < kFoldWidth ? kFoldWidth - used : 0);
  out += value.substr(last);
  return out;
}

// One pass with three states: quoted string, comment with nesting depth, and angle brackets. A
// comma splits only when none is active, so an unclosed quote, comment or bracket makes the rest
// of the value one entry.
std::vector<std::string> splitAddressEntries(std::string_view value) {
  std::vector<std::string> entries;
  bool inQuotes = false;
  int comment = 0;
  bool inAngle = false;
  size_t start = 0;
  auto flush = [&](size_t end) {
    std::string_view piece = trimmed(value.substr(start, end - start));
    if (!piece.empty()) entries.emplace_back(piece);
    start = end + 1;
  };
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (inQuotes) {
      // Skipping the escaped character keeps \" from ending the quoted string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inQuotes = false;
    } else if (comment > 0) {
      if (c == '\\')
        ++i;
      else if (c == '(')
        ++comment;
      else if (c == ')')
        --comment;
    } else if (c == '"') {
      inQuotes = true;
    } else if (c == '(') {
      comment = 1;
    } else if (c == '<') {
      inAngle = true;
    } else if (c == '>') {
      inAngle = false;
    } else if (c == ',' && !inAngle) {
      flush(i);
    }
  }
  // After a trailing comma start equals the size, which substr accepts; the empty piece is then
  // dropped.
  if (start <= value.size()) flush(value.size());
  return entries;
}

std::string encodeAddressList(std::string_view value, std::string_view charset, size_t lineUsed) {
  if (!hasNonAscii(value)) return std::string(value);
  std::string out;
  for (const std::string& entry : splitAddressEntries(value)) {
    if (!out.empty()) out += ", ";
    // "name <address>": the name is everything before the last '<' that
    // stands outside quotes.
    size_t angle = std::string::npos;
    bool inQuotes = false;
    for (size_t i = 0; i < entry.size(); ++i) {
      if (entry[i] == '\\' && inQuotes)
        ++i;
      else if (entry[i] == '"')
        inQuotes = !inQuotes;
      else if (entry[i] == '<' && !inQuotes)
        angle = i;
    }
    // An entry without "<" gets an empty name, which counts as ASCII, so it is copied unchanged
    // below.
    const std::string_view name =
        angle == std::string::npos ? std::string_view() : trimmed(std::string_view(entry).substr(0, angle));
    if (!hasNonAscii(name)) {
      out += entry;
      continue;
    }
    // Later entries start a line of their own after folding, if need be.
    const size_t room = out.empty() ? (lineUsed < kFoldWidth ? kFoldWidth - lineUsed : 0) : kMaxEncodedWord;
    out += encodedWords(unquotedName(name), charset, room);
    out += ' ';
    out += std::string_view(entry).substr(angle);
  }
  return out;
}

std::vector<std::string> foldHeaderLine(std::string_view line) {
  std::vector<std::string> out;
  if (line.size() <= kFoldWidth) {
    out.emplace_back(line);
    return out;
  }
  // No fold between the field name and the first word of its value.
  const size_t colon = line.find(':');
  const size_t nameEnd = colon == std::string_view::npos ? 0 : colon + 1;
  // A word longer than a line can hold is cut by an inserted space, and a
  // run of whitespace (the one right after the colon too) is kept short, so
  // that a whitespace run and the word after it always fit one line.
  constexpr size_t kLongestWord = kMaxLineOctets - 100;
  constexpr size_t kLongestSpace = 64;
  std::string work(line.substr(0, nameEnd));
  size_t run = 0;
  size_t space = 0;
  for (size_t i = nameEnd; i < line.size(); ++i) {
    if (isWsp(line[i])) {
      run = 0;
      // Whitespace beyond the 64th character of a run is dropped.
      if (++space > kLongestSpace) continue;
    } else {
      space = 0;
      // The character that overflows starts the next piece, so run restarts at 1. A word of 2000
      // characters becomes pieces of 898, 898 and 204.
      if (++run > kLongestWord) {
        work += ' ';
        run = 1;
      }
    }
    work += line[i];
  }
  size_t firstBreak = nameEnd;
  while (firstBreak < work.size() && isWsp(work[firstBreak])) ++firstBreak;
  size_t start = 0;
  // A segment must hold something besides whitespace.
  auto usable = [&](size_t b) {
    // The whitespace at b opens the next line, so joining the lines gives work back unchanged.
    // Breaks before firstBreak would part the field name from its value.
    if (b <= start || b < firstBreak || !isWsp(work[b])) return false;
    for (size_t k = start; k < b; ++k)
      if (!isWsp(work[k])) return true;
    return false;
  };
  while (work.size() - start > kFoldWidth) {
    size_t cut = std::string::npos;
    // Searching backwards finds the last break that keeps the line within 78. Only if there is
    // none does the second loop take the nearest break after it, giving a longer line.
    for (size_t b = start + kFoldWidth; b > start; --b)
      if (usable(b)) {
        cut = b;
        break;
      }
    for (size_t b = start + kFoldWidth + 1; cut == std::string::npos && b < work.size(); ++b)
      if (usable(b)) cut = b;
    if (cut == std::string::npos) break;
    out.push_back(work.substr(start, cut - start));
    start = cut;
  }
  out.push_back(work.substr(start));
  return out;
}

void appendQuotedPrintable(std::string_view line, std::vector<std::string>& out) {
  static const char* hex = "0123456789ABCDEF";
  std::string current;
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    std::string piece;
    // A blank or tab at the end of the line is escaped because transports may strip trailing
    // whitespace. "=" must be escaped since it introduces escapes, and becomes "=3D".
    if ((c >= 33 && c <= 126 && c != '=') || (isWsp(static_cast<char>(c)) && !last)) {
      piece = static_cast<char>(c);
    } else {
      piece = {'=', hex[c >> 4], hex[c & 15]};
    }
    // 76 characters at most, a soft break "=" included.
    const size_t limit = last ? 76 : 75;
    // Pieces are placed whole, so an escape such as "=C3" is never split. Before the last piece
    // current holds at most 75 characters, leaving room for the soft break; the last piece needs
    // none and may fill 76.
    if (current.size() + piece.size() > limit) {
      out.push_back(current + "=");
      current.clear();
    }
    current += piece;
  }
  // An empty input line still yields one empty output line.
  out.push_back(current);
}

}  // namespace parlivo::mime
