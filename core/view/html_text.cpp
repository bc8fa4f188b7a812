#include "core/view/html_text.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "core/util/utf8.h"

namespace parlivo::view {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lowerAscii(text[at + i]) != word[i]) return false;
  return true;
}

struct Named {
  std::string_view name;
  uint32_t cp;
};
constexpr std::array<Named, 40> kNamed{{
    {"amp", '&'},       {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", ' '},      {"euro", 0x20AC},  {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122},
    {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"bull", 0x2022},
    {"middot", 0xB7},   {"deg", 0xB0},     {"pound", 0xA3},   {"yen", 0xA5},     {"cent", 0xA2},
    {"sect", 0xA7},     {"times", 0xD7},   {"auml", 0xE4},    {"ouml", 0xF6},    {"uuml", 0xFC},
    {"Auml", 0xC4},     {"Ouml", 0xD6},    {"Uuml", 0xDC},    {"szlig", 0xDF},   {"eacute", 0xE9},
    {"egrave", 0xE8},   {"agrave", 0xE0},  {"ccedil", 0xE7},  {"shy", 0xAD},     {"zwnj", 0x200C},
}};

// Decodes the character reference at text[at] ('&'); returns the bytes it
// took, 0 when it is none (the '&' then stands for itself).
size_t decodeReference(std::string_view text, size_t at, std::string& out) {
  const size_t semi = text.find(';', at + 1);
  if (semi == std::string_view::npos || semi - at > 32) return 0;
  const std::string_view body = text.substr(at + 1, semi - at - 1);
  if (body.empty()) return 0;
  if (body[0] == '#') {
    uint32_t cp = 0;
    const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    for (char c : digits) {
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<uint32_t>(c - '0');
      else if (hex && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f')
        d = static_cast<uint32_t>(lowerAscii(c) - 'a' + 10);
      else
        return 0;
      cp = cp * (hex ? 16 : 10) + d;
      if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range however long
    }
    // Other control characters are not text: a reference to one shows as
    // the replacement character, as a bad code point does.
    const bool control = (cp < 0x20 && !isSpace(static_cast<char>(cp))) || cp == 0x7F;
    if (control || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      out += kReplacement;
    else if (cp == 0xA0)
      out += ' ';
    else
      util::appendUtf8(out, cp);
    return semi - at + 1;
  }
  for (const Named& n : kNamed) {
    if (n.name == body) {
      util::appendUtf8(out, n.cp);
      return semi - at + 1;
    }
  }
  return 0;
}

// Where the tag starting at text[at] ('<') ends: after its '>', with quoted
// attribute values skipped; the text's end when it is not closed.
size_t tagEnd(std::string_view text, size_t at) {
  char quote = 0;
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return text.size();
}

bool isBlock(std::string_view name) {
  static constexpr std::array<std::string_view, 22> kBlocks{
      "p",  "div", "h1",    "h2",         "h3", "h4", "h5", "h6",     "ul",      "ol",  "li",
      "tr", "hr",  "table", "blockquote", "dl", "dt", "dd", "center", "section", "pre", "address"};
  for (std::string_view b : kBlocks)
    if (b == name) return true;
  return false;
}

class TextBuilder {
 public:
  void text(char c, bool pre) {
    if (!pre && isSpace(c)) {
      m_space = true;
      return;
    }
    if (pre && c == '\r') return;
    if (pre && c == '\n') {
      lineBreak();
      return;
    }
    if (m_space && !m_line.empty()) m_line += ' ';
    m_space = false;
    m_line += c;
  }
  void append(const std::string& s) {
    if (m_space && !m_line.empty()) m_line += ' ';
    m_space = false;
    m_line += s;
  }
  // A blank between two pieces of text (table cells), none at a line start.
  void space() { m_space = true; }
  void lineBreak() {
    while (!m_line.empty() && m_line.back() == ' ') m_line.pop_back();
    if (m_line.empty()) {
      ++m_blank;
    } else {
      if (m_blank > 0 && !m_lines.empty()) m_lines.emplace_back();
      m_blank = 0;
      m_lines.push_back(std::move(m_line));
    }
    m_line.clear();
    m_space = false;
  }
  // A block boundary: the text so far ends its line, and an empty line
  // separates it from what follows when `gap`.
  void block(bool gap) {
    if (!m_line.empty()) lineBreak();
    if (gap) ++m_blank;
  }
  std::vector<std::string> finish() {
    lineBreak();
    return std::move(m_lines);
  }

 private:
  std::vector<std::string> m_lines;
  std::string m_line;
  bool m_space = false;
  int m_blank = 0;  // empty lines seen since the last line with text
};

}  // namespace

std::vector<std::string> htmlAsText(const std::vector<std::string>& htmlLines) {
  std::string joined;
  for (const std::string& line : htmlLines) {
    joined += line;
    joined += '\n';
  }
  const std::string_view html = joined;
  TextBuilder out;
  bool pre = false;
  size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      std::string decoded;
      const size_t used = decodeReference(html, i, decoded);
      if (used > 0) {
        // A reference to a blank ("&#10;") is that blank: it collapses, or
        // breaks the line inside <pre>, and never puts a line end in a line.
        if (decoded.size() == 1 && isSpace(decoded[0]))
          out.text(decoded[0], pre);
        else
          out.append(decoded);
        i += used;
      } else {
        out.text(c, pre);
        ++i;
      }
      continue;
    }
    if (c != '<') {
      out.text(c, pre);
      ++i;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      const size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    const bool closing = i + 1 < html.size() && html[i + 1] == '/';
    size_t n = i + (closing ? 2 : 1);
    std::string name;
    while (n < html.size() && (std::isalnum(static_cast<unsigned char>(html[n])) != 0))
      name += lowerAscii(html[n++]);
    if (name.empty() && html.compare(i, 2, "<!") != 0 && html.compare(i, 2, "<?") != 0 && !closing) {
      out.text(c, pre);  // a lone '<' is text
      ++i;
      continue;
    }
    i = tagEnd(html, i);
    if (!closing && (name == "script" || name == "style" || name == "head" || name == "title")) {
      // Their content is never text; skip to the closing tag.
      size_t at = i;
      for (;;) {
        at = html.find("</", at);
        if (at == std::string_view::npos) {
          i = html.size();
          break;
        }
        if (startsWithNoCase(html, at + 2, name)) {
          i = tagEnd(html, at);
          break;
        }
        at += 2;
      }
      continue;
    }
    if (name == "br") {
      out.lineBreak();
    } else if (name == "td" || name == "th") {
      if (!closing) out.space();
    } else if (name == "pre") {
      out.block(true);
      pre = !closing;
    } else if (name == "li") {
      out.block(false);
      if (!closing) out.append("- ");
    } else if (isBlock(name)) {
      const bool gap = name == "p" || name[0] == 'h' || name == "blockquote" || name == "table";
      out.block(gap && name != "hr");
    }
  }
  return out.finish();
}

std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      out += kReplacement;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += kReplacement;  // a C1 control, U+0080 to U+009F
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace parlivo::view
