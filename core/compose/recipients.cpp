/*
 * Splits a recipient field into entries and finds those without a usable address.
 * invalidRecipients drives the work: recipientEntries cuts the field at its separating commas,
 * withoutComments drops the parenthesised parts of an entry, addressOf picks out the address and
 * isAddrSpec judges it. The scanning loops each track quotes and backslash escapes on their own,
 * so a change to the quoting rules has to be made in each of them. These are pure functions with
 * no shared state.
 */
#include "core/compose/recipients.h"

namespace parlivo::compose {

namespace {

// RFC 5322 atext.
bool isAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '/':
    case '=':
    case '?':
    case '^':
    case '_':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
      return true;
    default:
      // UTF-8 in addresses (RFC 6532) is let through; the server decides.
      return static_cast<unsigned char>(c) >= 0x80;
  }
}

bool isDotAtom(std::string_view s) {
  // The empty test comes first because front and back are undefined on an empty view.
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char prev = 0;
  for (char c : s) {
    if (c == '.') {
      // Two dots in a row would leave an empty atom: a..b fails here, a.b passes.
      if (prev == '.') return false;
    } else if (!isAtext(c)) {
      return false;
    }
    prev = c;
  }
  return true;
}

bool isQuotedString(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      // The escaped character must lie before the closing quote. In the four characters "a\" the
      // backslash is at i = 2 and 2 + 2 >= 4, so the last quote is itself escaped and the string
      // is not closed.
      if (i + 2 >= s.size()) return false;
      ++i;
      continue;
    }
    if (c == '"' || c == '\r' || c == '\n') return false;
  }
  return true;
}

bool isDomainLiteral(std::string_view s) {
  // At least one character is needed between the brackets, so [] fails.
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const char c = s[i];
    if (c == '[' || c == ']' || c == '\\' || c <= ' ' || c == 127) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// entry without its comments ("(...)" outside quotes, nested).
std::string withoutComments(std::string_view entry) {
  std::string out;
  bool quoted = false;
  int depth = 0;
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    // An escaped character opens and closes nothing: inside quotes the pair is copied whole,
    // inside a comment it is dropped. Elsewhere a backslash is an ordinary character.
    if (c == '\\' && (quoted || depth) && i + 1 < entry.size()) {
      if (!depth) out.append(entry.substr(i, 2));
      ++i;
      continue;
    }
    // For a(b(c)d)e the depth runs 1, 2, 1, 0 and ae is left. Quotes have no meaning in here.
    if (depth) {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') {
      depth = 1;
      continue;
    }
    out += c;
  }
  return out;
}

// The address of one entry: the text between the last "<" and the ">"
// after it, or the entry itself.
std::string_view addressOf(std::string_view entry) {
  bool quoted = false;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (c == '\\' && quoted) {
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    // A "<" inside a quoted display name does not count, so "a<b" <x@y> still yields x@y.
    if (!quoted && c == '<') open = i;
  }
  if (open == std::string_view::npos) return trim(entry);
  const size_t close = entry.find('>', open);
  if (close == std::string_view::npos) return {};  // "<" without ">": nothing usable
  // Text after the ">" makes the entry unusable: <a@b> c gives an empty view, which isAddrSpec
  // refuses for want of an "@".
  if (!trim(entry.substr(close + 1)).empty()) return {};
  return trim(entry.substr(open + 1, close - open - 1));
}

}  // namespace

bool isAddrSpec(std::string_view text) {
  // The last "@" outside quotes separates the parts.
  bool quoted = false;
  size_t at = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && quoted) {
      ++i;
      continue;
    }
    if (text[i] == '"') quoted = !quoted;
    if (!quoted && text[i] == '@') at = i;
  }
  if (at == std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  // An extra "@" outside quotes lands in the local part, which neither form accepts: a@b@c splits
  // into a@b and c and fails.
  return (isDotAtom(local) || isQuotedString(local)) && (isDotAtom(domain) || isDomainLiteral(domain));
}

std::vector<std::string> recipientEntries(std::string_view field) {
  std::vector<std::string> out;
  bool quoted = false;
  int angle = 0, comment = 0;
  size_t start = 0;
  auto take = [&](size_t end) {
    const std::string_view e = trim(field.substr(start, end - start));
    if (!e.empty()) out.emplace_back(e);
    // Skips the comma at end, so the next entry begins after it.
    start = end + 1;
  };
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\\' && (quoted || comment)) {
      ++i;
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    // Closing marks count only while something is open. Otherwise a stray ")" or ">" would push a
    // counter below zero and hide the commas that follow.
    if (c == '"')
      quoted = true;
    else if (c == '(')
      ++comment;
    else if (c == ')' && comment)
      --comment;
    else if (c == '<' && !comment)
      ++angle;
    else if (c == '>' && angle && !comment)
      --angle;
    else if (c == ',' && !angle && !comment)
      take(i);
  }
  // The last entry has no comma after it. An unclosed quote, bracket or comment also ends here,
  // with the rest of the field as one entry.
  take(field.size());
  return out;
}

// A field that is empty or holds only commas gives an empty result, so this does not tell whether
// there is a recipient at all.
std::vector<std::string> invalidRecipients(std::string_view field) {
  std::vector<std::string> bad;
  for (const std::string& entry : recipientEntries(field)) {
    // addressOf returns a view into bare, which must therefore outlive the test. The entry
    // reported keeps its comments.
    const std::string bare = withoutComments(entry);
    if (!isAddrSpec(addressOf(bare))) bad.push_back(entry);
  }
  return bad;
}

}  // namespace parlivo::compose
