/*
 * Checks a text against the JSON grammar by recursive descent and collects the flat members of the
 * outermost object in a map. parseJsonObject drives a Reader, whose methods share one position in
 * the text and move it past what they accept. They do not go back after a malformed value, so a
 * false from a value method ends the whole parse. Nested objects and arrays are reached through
 * valueInto, which calls object or array one level deeper.
 */
#include "core/transport/oauth2_json.h"

#include <cstdint>

#include "core/util/utf8.h"

namespace parlivo::transport::oauth2 {

namespace {

// Holds a view, so the text must outlive the Reader. m_pos stays at or below m_text.size(), which
// the substr in word() and the subtraction in hex4() rely on.
class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  bool atEnd() {
    skipBlanks();
    return m_pos == m_text.size();
  }

  // Expects '{' at the position itself, with blanks already skipped. out is null for nested
  // objects, whose members are checked and dropped. The outermost object has depth 1 and a 33rd
  // level is refused, which bounds the recursion.
  bool object(JsonMembers* out, int depth) {
    if (depth > kMaxJsonDepth || !take('{')) return false;
    skipBlanks();
    if (take('}')) return true;
    for (;;) {
      skipBlanks();
      std::string name;
      // A name must follow the comma, so {"a":1,} fails here at the '}'.
      if (!string(&name)) return false;
      skipBlanks();
      if (!take(':')) return false;
      skipBlanks();
      std::string value;
      bool flat = false;
      if (!valueInto(&value, &flat, depth)) return false;
      if (out && flat) (*out)[name] = value;
      skipBlanks();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

 private:
  void skipBlanks() {
    while (m_pos < m_text.size() &&
           (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
      ++m_pos;
  }
  bool take(char c) {
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (m_text.substr(m_pos, w.size()) != w) return false;
    m_pos += w.size();
    return true;
  }

  bool valueInto(std::string* value, bool* flat, int depth) {
    if (m_pos >= m_text.size()) return false;
    const char c = m_text[m_pos];
    *flat = true;
    if (c == '"') return string(value);
    if (c == '{') {
      *flat = false;
      return object(nullptr, depth + 1);
    }
    if (c == '[') {
      *flat = false;
      return array(depth + 1);
    }
    // Only a prefix is compared: "trueish" gets past this line, but the caller then finds neither
    // ',' nor a closing bracket and fails.
    if (word("true")) return *value = "true", true;
    if (word("false")) return *value = "false", true;
    // null counts as not flat, so such a member is not put into the map.
    if (word("null")) {
      *flat = false;
      return true;
    }
    return number(value);
  }

  bool array(int depth) {
    if (depth > kMaxJsonDepth || !take('[')) return false;
    skipBlanks();
    if (take(']')) return true;
    for (;;) {
      skipBlanks();
      std::string ignored;
      bool flat = false;
      if (!valueInto(&ignored, &flat, depth)) return false;
      skipBlanks();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  bool digits() {
    const size_t start = m_pos;
    while (m_pos < m_text.size() && digit(m_text[m_pos])) ++m_pos;
    return m_pos > start;
  }
  bool number(std::string* value) {
    const size_t start = m_pos;
    take('-');
    // After a leading 0 no further digits are taken, so "012" stops at the 1 and the caller
    // refuses it.
    if (take('0')) {
      // no leading zeros
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    *value = std::string(m_text.substr(start, m_pos - start));
    return true;
  }

  bool hex4(uint32_t* cp) {
    if (m_text.size() - m_pos < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = m_text[m_pos++];
      v <<= 4;
      if (digit(c))
        v |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    *cp = v;
    return true;
  }
  bool string(std::string* out) {
    if (!take('"')) return false;
    out->clear();
    while (m_pos < m_text.size()) {
      const char c = m_text[m_pos++];
      if (c == '"') return true;
      // The cast keeps bytes from 0x80 up from comparing as negative, so UTF-8 text passes
      // through, copied without a check.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (m_pos >= m_text.size()) return false;
      const char e = m_text[m_pos++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (!word("\\u") || !hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          util::appendUtf8(*out, cp);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  std::string_view m_text;
  size_t m_pos = 0;
};

}  // namespace

std::optional<JsonMembers> parseJsonObject(std::string_view text) {
  Reader r(text);
  JsonMembers members;
  // atEnd also skips leading blanks, which object() does not do itself. The second call refuses
  // text behind the closing brace.
  if (r.atEnd()) return std::nullopt;
  if (!r.object(&members, 1)) return std::nullopt;
  if (!r.atEnd()) return std::nullopt;
  return members;
}

}  // namespace parlivo::transport::oauth2
