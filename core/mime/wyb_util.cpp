// Header-field routines (RFC 822 fields, RFC 2047 encoded words, address
// texts) and the small producers of dates, ids and boundaries.
#include "core/mime/wyb_util.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "core/mime/encodings.h"
#include "core/mime/internet_date.h"
#include "core/util/decimal.h"

namespace parlivo::mime {

namespace {

// Only a to z change, by the fixed distance of 32 between the ASCII cases. Bytes of 0x80 and above
// pass through, so UTF-8 sequences stay intact.
char upperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Only text is folded. A lower-case letter in upperKey can therefore never match, which is why
// callers must pass keys in upper case.
bool startsWithNoCase(std::string_view text, std::string_view upperKey) {
  if (text.size() < upperKey.size()) return false;
  for (size_t i = 0; i < upperKey.size(); ++i)
    if (upperChar(text[i]) != upperKey[i]) return false;
  return true;
}

// Repeatedly deletes a quoted string: the first quote through the next one
// (a lone quote is deleted by itself). Earlier text never holds a quote, so
// one pass gives the same result as searching from the start each time.
std::string removeQuotedStrings(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // For a"b"c"d the first round copies a, skips the pair around b and sets i to 4. The second
  // round copies c, finds no partner for the quote at 5 and appends d, giving acd.
  while (true) {
    const size_t p = text.find('"', i);
    if (p == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, p - i);
    const size_t q = text.find('"', p + 1);
    if (q == std::string::npos) {
      out.append(text, p + 1, std::string::npos);
      break;
    }
    i = q + 1;
  }
  return out;
}

// The engine is seeded once, on the first call, and then shared by later calls. It has no locking
// of its own, so the caller must hold g_randomMutex, as randomLetters does.
std::mt19937& randomEngine() {
  static std::mt19937 engine(std::random_device{}());
  return engine;
}
std::mutex g_randomMutex;

std::string randomLetters(int count, int range) {
  std::lock_guard<std::mutex> lock(g_randomMutex);
  // Both ends of the distribution are inclusive, hence range - 1: a range of 20 yields a to t and
  // 25 yields a to y. The range must lie between 1 and 26 for the result to be letters.
  std::uniform_int_distribution<int> dist(0, range - 1);
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(static_cast<char>('a' + dist(randomEngine())));
  return s;
}

}  // namespace

// The casts to unsigned char matter where char is signed: bytes of 0x80 and above would otherwise
// be negative, compare below the blank and be cut from the ends of UTF-8 text. For text of blanks
// only, b reaches e and the result is empty.
std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string upperAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = upperChar(c);
  return s;
}

size_t findNoCase(std::string_view hay, std::string_view upperNeedle, size_t from) {
  // An empty needle matches at from itself, as std::string::find does, provided from is not past
  // the end.
  if (upperNeedle.empty()) return from <= hay.size() ? from : std::string::npos;
  if (hay.size() < upperNeedle.size()) return std::string::npos;
  const char first = upperNeedle[0];
  const char firstLower = first >= 'A' && first <= 'Z' ? static_cast<char>(first + 32) : first;
  // The bound is written as a sum because hay.size() - upperNeedle.size() would wrap around for a
  // needle longer than hay.
  for (size_t i = from; i + upperNeedle.size() <= hay.size(); ++i) {
    // Comparing the first character in both cases rejects most positions cheaply before the full
    // comparison of the key.
    if (hay[i] != first && hay[i] != firstLower) continue;
    if (startsWithNoCase(hay.substr(i), upperNeedle)) return i;
  }
  return std::string::npos;
}

bool FindHeaderField(const std::string& key, const TStringList& lines, std::string& field) {
  return FindHeaderField(key, lines, 0, lines.size(), field);
}

namespace {
template <class Lines>
bool findHeaderFieldIn(const std::string& key, const Lines& lines, size_t first, size_t last,
                       std::string& field) {
  // Clearing first means a failed search leaves field empty instead of holding the text of an
  // earlier call.
  field.clear();
  if (last > lines.size()) last = lines.size();
  size_t i = first;
  while (i < last && std::string_view(lines[i]).empty()) ++i;
  // Only a line of length zero ends the header block here; a line holding just blanks does not.
  for (; i < last && !std::string_view(lines[i]).empty(); ++i) {
    // The first matching line wins and later repeats of the same field are not looked at. The
    // colon in the key keeps a longer field name with the same beginning from matching.
    if (!startsWithNoCase(lines[i], key)) continue;
    field = lines[i];
    // The lines "Subject: a" and " b" become "Subject: a b". The loop stops at the first line that
    // is empty or does not begin with a blank or tab, so the next field is not swallowed.
    for (size_t k = i + 1; k < last; ++k) {
      const std::string_view next = lines[k];
      if (next.empty() || (next[0] != ' ' && next[0] != '\t')) break;
      // Unfolding removes only the line break; the blank or tab that
      // begins the continuation stays (RFC 5322 section 2.2.3).
      field += next;
    }
    return true;
  }
  return false;
}
}  // namespace

bool FindHeaderField(const std::string& key, const TStringList& lines, size_t first, size_t last,
                     std::string& field) {
  return findHeaderFieldIn(key, lines, first, last, field);
}

bool FindHeaderField(const std::string& key, const TLineViews& lines, size_t first, size_t last,
                     std::string& field) {
  return findHeaderFieldIn(key, lines, first, last, field);
}

// Each round emits one line and moves p behind its line end. For "a", CR, "b", CR, LF the first
// round finds the CR at 1 not followed by the LF at 4, emits a and goes on from 2; the second
// emits b and reaches end. Since the loop needs p < end, a final line end adds nothing.
void splitLineViews(std::string_view text, TLineViews& lines) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Lines end at LF nearly always; a lone CR inside the piece is looked
    // for separately so the common case stays one memchr per line.
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf : end;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
    if (cr && cr + 1 != lf) {  // a lone CR (or a CR at the very end)
      lines.emplace_back(p, static_cast<size_t>(cr - p));
      p = cr + 1;
      continue;
    }
    // Here cr, if set, is the first half of a CR LF pair and must not become part of the line.
    // Without it the line runs to the LF or to the end of the text.
    const char* lineEnd = cr ? cr : stop;
    lines.emplace_back(p, static_cast<size_t>(lineEnd - p));
    p = lf ? lf + 1 : end;
  }
}

std::string fieldText(const std::string& key, const std::string& line) {
  const size_t p = findNoCase(line, key);
  if (p == std::string::npos) return std::string();
  // The match lies inside line, so p + key.size() is at most line.size() and substr cannot throw;
  // a key at the very end gives an empty text.
  return Trim(std::string_view(line).substr(p + key.size()));
}

std::string addressFieldValue(const std::string& key, const std::string& line) {
  std::string value = fieldText(key, line);
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Inside quotes a backslash hides the next character, so the quote in "A\"; B" <b@x> does not
    // close the name and the semicolon after it is kept. Outside quotes a backslash has no special
    // meaning.
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      return Trim(std::string_view(value).substr(0, i));
    }
  }
  return value;
}

std::string GetFieldValue(const std::string& key, const std::string& line) {
  std::string value = fieldText(key, line);
  // Unlike addressFieldValue, this cuts at the first semicolon even inside quotes. It suits fields
  // whose main value is a plain token followed by parameters.
  const size_t semi = value.find(';');
  if (semi != std::string::npos) value = Trim(std::string_view(value).substr(0, semi));
  return value;
}

// Blank is judged after Trim, so a line of spaces ends the block as well. If there is no blank
// line, the first loop runs to the end and the whole list is erased.
void StripHeaderBlock(TStringList& lines) {
  size_t i = 0;
  while (i < lines.size() && !Trim(lines[i]).empty()) ++i;
  while (i < lines.size() && Trim(lines[i]).empty()) ++i;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string GetBoundaryParameter(const std::string& line) {
  const size_t p = findNoCase(line, "BOUNDARY");
  // Without the parameter the window starts at the eighth character, as the
  // search result 0 plus the key length would put it.
  const size_t start = p == std::string::npos ? 7 : p + 8;
  std::string s = start < line.size() ? Trim(std::string_view(line).substr(start, 72)) : std::string();
  // The window begins right after the key, so its first character is the "=". A second Trim
  // follows because blanks may stand between the "=" and the value.
  if (!s.empty()) s.erase(0, 1);
  s = Trim(s);
  if (!s.empty() && s[0] == '"') {
    s.erase(0, 1);
    // The closing quote may be absent: "=", an opening quote and 70 characters already fill the
    // window of 72. The value is then kept as it stands.
    const size_t q = s.find('"');
    if (q != std::string::npos) s.resize(q);
  }
  const size_t semi = s.find(';');
  if (semi != std::string::npos) s.resize(semi);
  return "--" + Trim(s);
}

namespace {

// An empty text counts as white, so a caller that must tell "nothing between" from "only blanks
// between" has to check for that itself.
bool isLinearWhite(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// The charset of an encoded word without an RFC 2231 language suffix
// ("utf-8*en" is utf-8).
std::string_view wordCharset(std::string_view charset) {
  const size_t star = charset.find('*');
  return star == std::string_view::npos ? charset : charset.substr(0, star);
}

bool sameCharset(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (upperChar(a[k]) != upperChar(b[k])) return false;
  return true;
}

}  // namespace

// Words are parsed at p (the start), q (the end of the charset) and e (the closing mark). Their
// raw bytes collect in pendingBytes and reach out only through flush, which converts them as one
// piece. Any step that appends other text to out must flush first, or the order of the text
// changes.
std::string DecodeHeaderText(const std::string& text) {
  if (text.find("=?") == std::string::npos) return toValidUtf8(text);
  // out is final; the search goes on in work from i. No "=?" straddles the
  // two, so this equals searching again from the start of the whole text.
  std::string out;
  std::string work = text;
  size_t i = 0;
  int rescans = 0;
  // Adjacent encoded words (only white space between them) are one text:
  // the white space goes (RFC 2047 section 6.2), and the bytes of words in
  // one charset are converted together, so a character split across two
  // words comes out whole.
  std::string pendingBytes;
  std::string pendingCharset;
  bool pending = false;
  bool afterWord = false;
  const auto flush = [&] {
    if (pending) out += convertToUtf8(pendingBytes, pendingCharset);
    pendingBytes.clear();
    pending = false;
  };
  while (true) {
    const size_t p = work.find("=?", i);
    if (p == std::string::npos) break;
    const size_t q = work.find('?', p + 2);
    if (q == std::string::npos) break;
    // Encoded text starts three characters after q, past the letter and the next "?". Searching
    // for the end only from there matters: in =?utf-8?Q?=C3?= the "?=" at 9 is the separator
    // before the data, and the search from 10 finds the real end at 13.
    const size_t rem = std::min(q + 3, work.size());
    const size_t e = work.find("?=", rem);
    if (e == std::string::npos) break;
    const char letter = upperChar(work[q + 1]);
    const std::string_view charset = wordCharset(std::string_view(work.data() + p + 2, q - p - 2));
    const std::string_view encoded(work.data() + rem, e - rem);
    const bool known = letter == 'Q' || letter == 'B';
    std::string bytes;
    if (letter == 'Q')
      bytes = DecodeQuotedPrintable(encoded, true);
    else if (letter == 'B')
      bytes = decodeBase64(encoded);
    // This separate conversion serves the checks below. The output is made from bytes instead,
    // because a word holding half a character cannot be converted correctly by itself.
    const std::string decoded = known ? convertToUtf8(bytes, charset) : std::string();
    // The flush also has to come before prev is read: when p equals i, prev is taken from the end
    // of out, which must already hold the preceding word.
    if (p == i) flush();  // words with nothing between them are not joined
    // This is the character that will follow prev once the word is replaced: the first decoded
    // one, or the one behind the word when it decodes to nothing. If they are "=" and "?", the
    // replacement creates a new start mark.
    const char before = !decoded.empty() ? decoded.front() : (e + 2 < work.size() ? work[e + 2] : '\0');
    const char prev = p > i ? work[p - 1] : (out.empty() ? '\0' : out.back());
    const bool joinsPrefix = prev == '=' && before == '?';
    const bool joinsTail =
        !decoded.empty() && decoded.back() == '=' && e + 2 < work.size() && work[e + 2] == '?';
    if (decoded.find("=?") == std::string::npos && !joinsPrefix && !joinsTail) {
      const std::string_view gap(work.data() + i, p - i);
      // White space is dropped only between two words of known encoding. Before ordinary text, or
      // next to a word with another letter, it is kept, and the pending word is written ahead of
      // it.
      if (!(known && afterWord && isLinearWhite(gap))) {
        flush();
        out += gap;
      }
      if (known) {
        // Bytes may be joined only within one charset. For =?utf-8?Q?=C3?= =?utf-8?Q?=A9?= the
        // buffer holds C3 A9 and gives one character; a word in a different charset first writes
        // out what is pending.
        if (pending && !sameCharset(pendingCharset, charset)) flush();
        // The charset is copied because the view points into work, which is replaced when a rescan
        // is needed.
        if (!pending) pendingCharset.assign(charset);
        pendingBytes += bytes;
        pending = true;
      }
      afterWord = known;
      i = e + 2;
      continue;
    }
    // The decoded text forms a new encoded-word start: scan it again. Such
    // text only comes from crafted input; a bound keeps the work linear.
    flush();
    afterWord = false;
    if (++rescans > 1000) break;
    // The gap before the word is carried along with the decoded text, since it has not been
    // written to out yet. Everything from i onward is thus in work again and the search can
    // restart at 0.
    std::string rebuilt = work.substr(i, p - i) + decoded + work.substr(e + 2);
    work.swap(rebuilt);
    i = 0;
    if (!out.empty() && out.back() == '=') {
      // Keep the "=" with the text still to be searched.
      work.insert(0, 1, '=');
      out.pop_back();
    }
  }
  flush();
  // This takes the plain text behind the last word and also whatever was left when the loop
  // stopped early, such as a word without an end, which then appears undecoded.
  out.append(work, i, std::string::npos);
  return toValidUtf8(out);
}

namespace {

struct Parameter {
  std::string attribute;  // lower case
  std::string value;      // quotes and escapes undone
};

// The parameters after the media type or disposition: ";"-separated
// attribute=value pairs; quoted strings may hold ";" and "=".
std::vector<Parameter> splitParameters(std::string_view field) {
  std::vector<Parameter> out;
  size_t i = 0;
  const size_t n = field.size();
  // Skip the field name and the type up to the first ";" outside quotes.
  bool quoted = false;
  for (; i < n; ++i) {
    if (field[i] == '"')
      quoted = !quoted;
    else if (field[i] == ';' && !quoted)
      break;
  }
  // Each round starts with i on a semicolon, and every path through the body stops at the next one
  // or at n. A change that leaves i elsewhere would lose a character of the next attribute.
  while (i < n) {
    ++i;  // the ";"
    while (i < n && static_cast<unsigned char>(field[i]) <= ' ') ++i;
    const size_t attrFrom = i;
    while (i < n && field[i] != '=' && field[i] != ';') ++i;
    Parameter p;
    p.attribute = Trim(field.substr(attrFrom, i - attrFrom));
    for (char& c : p.attribute) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (i < n && field[i] == '=') {
      ++i;
      while (i < n && static_cast<unsigned char>(field[i]) <= ' ') ++i;
      if (i < n && field[i] == '"') {
        ++i;
        while (i < n && field[i] != '"') {
          // The backslash is skipped and the character after it taken literally, so \" adds a
          // quote without ending the value. A backslash that is the last character of the field is
          // kept.
          if (field[i] == '\\' && i + 1 < n) ++i;
          p.value.push_back(field[i++]);
        }
        if (i < n) ++i;                        // the closing quote
        while (i < n && field[i] != ';') ++i;  // anything after it is not part of the value
      } else {
        const size_t from = i;
        while (i < n && field[i] != ';') ++i;
        p.value = Trim(field.substr(from, i - from));
        // A value in apostrophes is taken as quoted, as some mailers write it.
        if (p.value.size() >= 2 && p.value.front() == '\'' && p.value.back() == '\'')
          p.value = p.value.substr(1, p.value.size() - 2);
      }
    }
    // Doubled or trailing semicolons produce empty attributes, which are dropped here.
    if (!p.attribute.empty()) out.push_back(std::move(p));
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX octets of an RFC 2231 extended value; a "%" without two hex digits
// stays as it is.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The sequence %E9 gives 14 * 16 + 9 = 233. The result is a raw byte in the charset of the
    // value, so callers must still convert it to UTF-8.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Splits charset'language'rest of an extended first section; without the
// two apostrophes the whole text is the rest and the charset is empty.
std::string_view takeCharsetPrefix(std::string_view text, std::string& charset) {
  // From utf-8'en'%41 the charset becomes utf-8, the language is discarded and %41 is returned. An
  // empty language works too, since the second apostrophe may directly follow the first.
  const size_t a = text.find('\'');
  if (a == std::string_view::npos) return text;
  const size_t b = text.find('\'', a + 1);
  if (b == std::string_view::npos) return text;
  charset.assign(text.substr(0, a));
  return text.substr(b + 1);
}

// "name*" -> -1 (extended, no number), "name*3" / "name*3*" -> 3; sets
// extended when the attribute ends in "*". -2 when attribute is another name.
int sectionOf(std::string_view attribute, std::string_view name, bool& extended) {
  if (attribute.size() <= name.size() || attribute.substr(0, name.size()) != name ||
      attribute[name.size()] != '*')
    return -2;
  std::string_view rest = attribute.substr(name.size() + 1);
  extended = false;
  if (rest.empty()) {
    extended = true;
    return -1;
  }
  if (rest.back() == '*') {
    extended = true;
    rest.remove_suffix(1);
  }
  // At most four digits are allowed, so the highest section is 9999. This also bounds the table
  // getHeaderParameter sizes by section number, whatever the field contains.
  if (rest.empty() || rest.size() > 4) return -2;
  if (rest.size() > 1 && rest[0] == '0') return -2;  // no leading zeros
  size_t k = 0;
  if (!util::takeDigits(rest, 4, k) || !rest.empty()) return -2;
  return static_cast<int>(k);
}

}  // namespace

bool getHeaderParameter(std::string_view field, std::string_view name, std::string& value) {
  value.clear();
  const std::vector<Parameter> params = splitParameters(field);
  // These pointers and those in sections refer to elements of params, which must not grow or be
  // reordered while they are in use.
  const Parameter* plain = nullptr;
  const Parameter* whole = nullptr;  // name*=
  // Continuation sections by number; the first one of each number counts.
  std::vector<std::pair<const Parameter*, bool>> sections;
  for (const Parameter& p : params) {
    if (p.attribute == name) {
      if (!plain) plain = &p;
      continue;
    }
    bool extended = false;
    const int k = sectionOf(p.attribute, name, extended);
    if (k == -1) {
      if (!whole) whole = &p;
    } else if (k >= 0) {
      // Sections may arrive in any order. Growing the table to the highest number seen leaves null
      // entries for numbers not yet met, and these later mark where the sequence breaks off.
      if (static_cast<size_t>(k) >= sections.size())
        sections.resize(static_cast<size_t>(k) + 1, {nullptr, false});
      if (!sections[static_cast<size_t>(k)].first) sections[static_cast<size_t>(k)] = {&p, extended};
    }
  }
  // Numbered sections come first, then name*, then the plain form. Sections count only if number 0
  // exists; otherwise the search falls through to the other forms.
  if (!sections.empty() && sections[0].first) {
    std::string charset;
    std::string bytes;
    // Joining stops at the first missing number: with 0, 1 and 3 present, only 0 and 1 are used.
    for (size_t k = 0; k < sections.size() && sections[k].first; ++k) {
      std::string_view v = sections[k].first->value;
      if (!sections[k].second) {
        bytes += v;
        continue;
      }
      // Only section 0 can carry the charset prefix; an apostrophe in a later section is ordinary
      // text.
      if (k == 0) v = takeCharsetPrefix(v, charset);
      bytes += percentDecode(v);
    }
    // Conversion waits until the sections are joined, so a character whose bytes are split, such
    // as %C3 in section 0 and %A9 in section 1, comes out whole.
    value = convertToUtf8(bytes, charset);
    return true;
  }
  if (whole) {
    std::string charset;
    const std::string_view rest = takeCharsetPrefix(whole->value, charset);
    value = convertToUtf8(percentDecode(rest), charset);
    return true;
  }
  if (plain) {
    value = DecodeHeaderText(plain->value);
    return true;
  }
  return false;
}

std::string ExtractAddress(const std::string& text, bool brackets) {
  std::string s;
  size_t i = 0;
  while (true) {
    const size_t open = text.find('(', i);
    const size_t close = text.find(')', i);
    if (open == std::string::npos || close == std::string::npos || close < open) break;
    s.append(text, i, open - i);
    i = close + 1;
  }
  s.append(text, i, std::string::npos);
  s = Trim(s);
  const size_t lt = s.find('<');
  const size_t gt = s.find('>');
  // A ">" ahead of the "<" gives an empty address. If only one of the two occurs, the text is left
  // as it is.
  if (lt != std::string::npos && gt != std::string::npos)
    s = gt > lt ? s.substr(lt + 1, gt - lt - 1) : std::string();
  return brackets ? "<" + s + ">" : s;
}

std::string ExtractDisplayName(const std::string& text, bool quote) {
  std::string s = text;
  size_t lt = s.find('<');
  size_t gt = s.find('>');
  // The address part goes first so that parentheses inside it are not taken for a name. Thus "Ann
  // <a@x>" and "a@x (Ann)" both give Ann, while a bare a@x serves as its own name.
  if (lt != std::string::npos && gt != std::string::npos && gt > lt) s.erase(lt, gt - lt + 1);
  const size_t open = s.find('(');
  const size_t close = s.find(')');
  if (open != std::string::npos && close != std::string::npos)
    s = close > open ? s.substr(open + 1, close - open - 1) : std::string();
  std::string t;
  for (char c : s)
    if (c != '"' && c != '\'') t.push_back(c);
  t = Trim(t);
  return quote ? "\"" + t + "\"" : t;
}

TStringList SplitAddressList(const std::string& text) {
  TStringList result;
  std::string s = Trim(text);
  if (s.empty()) return result;
  // Quoted names must go before the split, because a comma inside one would cut the address in
  // two: "Smith, J" <J@X>, b@y gives j@x and b@y.
  s = removeQuotedStrings(s);
  for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    result.push_back(ExtractAddress(
        s.substr(start, comma == std::string::npos ? std::string::npos : comma - start), false));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return result;
}

std::string FormatAddressList(const std::string& text) {
  const std::string s = removeQuotedStrings(text);
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    const std::string piece = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (start != 0) out += ", ";
    // Decoding comes after the split at commas, so a comma that was hidden in an encoded word
    // stays part of the name.
    out += ExtractDisplayName(DecodeHeaderText(piece), true);
    out += ' ';
    out += toValidUtf8(ExtractAddress(piece, true));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string StripQuotes(const std::string& text) {
  std::string s = text;
  if (s.empty()) return s;
  if (s.front() == '"' || s.front() == '\'') s.erase(0, 1);
  // The two ends are handled independently and need not match. The repeated empty check covers a
  // text of one quote, which the line above has already emptied.
  if (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.pop_back();
  return s;
}

std::string RemoveChar(const std::string& text, char c) {
  std::string s;
  s.reserve(text.size());
  for (char x : text)
    if (x != c) s.push_back(x);
  return s;
}

bool IsIPAddress(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t j = i;
    int value = 0;
    // Reading up to four digits is enough to recognise a part that is too long, and it keeps value
    // at 9999 or less, so it cannot overflow.
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 4)
      value = value * 10 + (text[j++] - '0');
    if (j == i || j - i > 3 || value > 255) return false;
    ++parts;
    if (j == text.size()) return parts == 4;
    // After the fourth part not even a dot is accepted, so 1.2.3.4. fails here; 1.2.3. fails in
    // the next round, where no digit is found.
    if (text[j] != '.' || parts == 4) return false;
    i = j + 1;
  }
}

int ReplyWordAsInteger(const std::string& text, int n, int def) {
  std::string s = Trim(text);
  // Each round drops one word, and Trim removes the blanks before the next, so repeated blanks
  // count as one separator. For "+OK 3 120" and n = 2, one round leaves "3 120", which is then cut
  // to 3.
  for (int k = 1; k < n; ++k) {
    const size_t blank = s.find(' ');
    if (blank == std::string::npos) return def;
    s = Trim(std::string_view(s).substr(blank));
  }
  const size_t blank = s.find(' ');
  if (blank != std::string::npos) s = Trim(std::string_view(s).substr(0, blank));
  long long v;
  return util::parseSignedDecimal(s, v) ? static_cast<int>(v) : def;
}

std::string PadNumber(long long value, int width) {
  std::string s = std::to_string(value);
  // Padding only ever lengthens: a number already as wide as width, or wider, is returned in full.
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

int GetTimeZoneBias() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return 0;
  // tm_gmtoff counts seconds east of Greenwich while the bias counts minutes west, hence the minus
  // sign: an offset of 3600 gives -60.
  return static_cast<int>(-tm.tm_gmtoff / 60);
}

int getTimeZoneBiasAt(double at) {
  int y, mo, d, h, mi, s, dow;
  decodeDateTime(at, y, mo, d, h, mi, s, dow);
  std::tm tm{};
  // The tm structure counts years from 1900 and months from 0, while decodeDateTime gives the
  // calendar numbers.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // With -1, mktime itself decides whether summer time applies to that date and fills in the
  // matching tm_gmtoff. A summer date thus gets its summer offset even when asked for in winter.
  tm.tm_isdst = -1;
  if (std::mktime(&tm) == static_cast<std::time_t>(-1) && errno == EOVERFLOW) return 0;
  return static_cast<int>(-tm.tm_gmtoff / 60);
}

std::string zoneTextForBias(int bias) {
  if (bias == 0) return "GMT";
  const int a = std::abs(bias);
  // The sign is reversed because a negative bias lies east: -330 becomes +0530, from 330 / 60 = 5
  // and 330 % 60 = 30. Taking the absolute value first keeps both parts non-negative.
  return std::string(bias < 0 ? "+" : "-") + PadNumber(a / 60, 2) + PadNumber(a % 60, 2);
}

std::string GetZoneText() { return zoneTextForBias(GetTimeZoneBias()); }
std::string getZoneTextAt(double at) { return zoneTextForBias(getTimeZoneBiasAt(at)); }

std::string DateTimeToInternetStr(double dateTime) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int y, mo, d, h, mi, s, dow;
  decodeDateTime(dateTime, y, mo, d, h, mi, s, dow);
  // kDays begins with Sunday, so dow must be 0 for Sunday, and mo counts from 1. The zone is
  // looked up for dateTime itself, so it agrees with the clock time printed before it.
  return std::string(kDays[dow]) + ", " + std::to_string(d) + " " + kMonths[mo - 1] + " " +
         std::to_string(y) + " " + PadNumber(h, 2) + ":" + PadNumber(mi, 2) + ":" + PadNumber(s, 2) + " " +
         getZoneTextAt(dateTime);
}

std::string CreateMessageId(const std::string& hostName) {
  int y, mo, d, h, mi, s, dow;
  decodeDateTime(nowLocal(), y, mo, d, h, mi, s, dow);
  // The date is only exact to the day, so ids made on one day for one host differ just by the
  // eight letters, which allow 20 to the power of 8, or 25.6 billion, combinations.
  return "<WYB." + PadNumber(y, 4) + "." + PadNumber(mo, 2) + "." + PadNumber(d, 2) + "." +
         randomLetters(8, 20) + "@" + hostName + ">";
}

std::string CreateBoundary() { return "--_WYB_bound_" + randomLetters(12, 25); }

std::string NewTempFileName() {
  std::error_code ec;
  // The overload with an error code reports failure through ec instead of throwing, which lets the
  // function answer with an empty path.
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return std::string();
  std::string pattern = (dir / "wybXXXXXX").string();
  // mkstemp overwrites the six X characters in place, so it needs the writable buffer from data(),
  // and pattern holds the real file name afterwards.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return std::string();
  close(fd);
  unlink(pattern.c_str());
  return pattern;
}

}  // namespace parlivo::mime
