/*
 * Keeps a settings file as a vector of classified lines and answers reads and writes by searching
 * that vector each time. The constructor loads the file; writes change only the vector and set
 * m_modified, and updateFile() turns the lines back into text. Line positions are plain indices,
 * with -1 for not found, and go stale as soon as lines are inserted or erased. Unchanged value
 * lines keep their raw form, so a rewrite leaves their spacing alone.
 */
#include "core/settings/ini_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/util/file_io.h"

namespace parlivo::settings {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

TIniFile::TIniFile(std::string path) : m_path(std::move(path)) { reload(); }

// The result of the save is dropped here, so an owner that must know of a failure calls
// updateFile() first.
TIniFile::~TIniFile() {
  if (m_modified) updateFile();
}

void TIniFile::reload() {
  m_lines.clear();
  m_modified = false;
  m_bom = false;
  std::string content;
  if (!util::readWholeFile(m_path, content)) return;  // a missing file reads as empty
  // One CR LF anywhere makes the next rewrite use CR LF for every line, so a file with mixed ends
  // comes out uniform.
  m_crlf = content.find("\r\n") != std::string::npos;
  size_t pos = 0;
  // Skip a UTF-8 byte order mark written by some editors.
  m_bom = content.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (m_bom) pos = 3;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    std::string raw = content.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = (nl == std::string::npos) ? content.size() : nl + 1;
    // Every CR before the LF: one left in the line would read differently
    // once the file is written back with CR LF line ends.
    while (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    std::string t = trim(raw);
    // The bracket test comes first, so [a=b] is a section and not a value.
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      line.kind = Line::Section;
      line.text = t.substr(1, t.size() - 2);
    } else if (!t.empty() && t.front() != ';' && t.front() != '#' && raw.find('=') != std::string::npos) {
      // The first equals sign splits the line and later ones belong to the value. Only the key is
      // trimmed: "Name = a=b" gives the key "Name" and the value " a=b", blank included.
      size_t eq = raw.find('=');
      std::string key = trim(raw.substr(0, eq));
      if (key.empty()) {
        line.text = raw;  // malformed: kept, never read as a value
      } else {
        line.kind = Line::Value;
        line.text = key;
        line.raw = raw;
        line.value = raw.substr(eq + 1);
      }
    } else {
      line.text = raw;
    }
    m_lines.push_back(std::move(line));
  }
}

// The first match wins, so a second section of the same name is not seen by lookups, though
// eraseSection() removes it too.
int TIniFile::findSection(const std::string& section) const {
  for (size_t i = 0; i < m_lines.size(); ++i)
    if (m_lines[i].kind == Line::Section && sameText(m_lines[i].text, section)) return static_cast<int>(i);
  return -1;
}

int TIniFile::sectionEnd(int sectionLine) const {
  size_t i = static_cast<size_t>(sectionLine) + 1;
  while (i < m_lines.size() && m_lines[i].kind != Line::Section) ++i;
  return static_cast<int>(i);
}

// Accepts -1 as the section and passes it on, which lets callers nest findSection() in the call
// without a test.
int TIniFile::findKey(int sectionLine, const std::string& key) const {
  if (sectionLine < 0) return -1;
  int end = sectionEnd(sectionLine);
  for (int i = sectionLine + 1; i < end; ++i)
    if (m_lines[i].kind == Line::Value && sameText(m_lines[i].text, key)) return i;
  return -1;
}

std::string TIniFile::readString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  int k = findKey(findSection(section), key);
  return k < 0 ? def : m_lines[k].value;
}

long long TIniFile::readInteger(const std::string& section, const std::string& key, long long def) const {
  std::string v = trim(readString(section, key, ""));
  if (v.empty()) return def;
  long long out = 0;
  const char* b = v.data();
  const char* e = v.data() + v.size();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  // Stopping short of the end counts as failure. For 0x1F the decimal pass reads 0 and halts at
  // the x, so the hexadecimal pass takes over and gives 31; 12abc has no prefix and gives def, as
  // does a decimal number too large for long long.
  if (r.ec != std::errc() || r.ptr != e) {
    // Hexadecimal as "$1F" or "0x1F" is also accepted.
    std::string h = v;
    if (h.size() > 1 && h[0] == '$')
      h = h.substr(1);
    else if (h.size() > 2 && h[0] == '0' && (h[1] == 'x' || h[1] == 'X'))
      h = h.substr(2);
    else
      return def;
    auto r2 = std::from_chars(h.data(), h.data() + h.size(), out, 16);
    if (r2.ec != std::errc() || r2.ptr != h.data() + h.size()) return def;
  }
  return out;
}

bool TIniFile::readBool(const std::string& section, const std::string& key, bool def) const {
  // Text such as "yes" is no integer and therefore gives def, while 2 or -1 gives true.
  return readInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::readFloat(const std::string& section, const std::string& key, double def) const {
  std::string v = trim(readString(section, key, ""));
  if (v.empty()) return def;
  char* end = nullptr;
  // strtod reports a range error through errno and does not clear it on success, so it is reset
  // first. The end check refuses trailing text such as 1.5x.
  errno = 0;
  double d = std::strtod(v.c_str(), &end);
  if (errno != 0 || end != v.c_str() + v.size()) return def;
  return d;
}

void TIniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  // Line breaks inside a value would split it into lines of their own.
  std::string clean;
  clean.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;
  int s = findSection(section);
  if (s < 0) {
    if (!m_lines.empty() && !(m_lines.back().kind == Line::Other && m_lines.back().text.empty())) {
      m_lines.push_back(Line{});  // blank line between sections, as editors write them
    }
    Line sec;
    sec.kind = Line::Section;
    sec.text = section;
    m_lines.push_back(sec);
    s = static_cast<int>(m_lines.size()) - 1;
  }
  int k = findKey(s, key);
  if (k >= 0) {
    if (m_lines[k].value == clean) return;
    m_lines[k].value = clean;
    // An empty raw makes updateFile() build the line from key and value, so a changed "Name = a"
    // is written as "Name=b".
    m_lines[k].raw.clear();
  } else {
    // After the last value of the section, before trailing blank lines.
    int pos = sectionEnd(s);
    while (pos - 1 > s && m_lines[pos - 1].kind == Line::Other && trim(m_lines[pos - 1].text).empty()) --pos;
    // With the lines [A], x=1, blank, [B] the section ends at index 3 and pos steps back to 2, so
    // the new value lands right after x=1 and the blank line still separates the sections.
    Line v;
    v.kind = Line::Value;
    v.text = key;
    v.value = clean;
    m_lines.insert(m_lines.begin() + pos, v);
  }
  m_modified = true;
}

void TIniFile::writeInteger(const std::string& section, const std::string& key, long long value) {
  writeString(section, key, std::to_string(value));
}

void TIniFile::writeBool(const std::string& section, const std::string& key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

void TIniFile::writeFloat(const std::string& section, const std::string& key, double value) {
  char buf[64];
  // Seventeen significant digits are enough to read back the same double, at the price of forms
  // such as 0.10000000000000001 for 0.1.
  std::snprintf(buf, sizeof buf, "%.17g", value);
  writeString(section, key, buf);
}

bool TIniFile::sectionExists(const std::string& section) const { return findSection(section) >= 0; }

bool TIniFile::valueExists(const std::string& section, const std::string& key) const {
  return findKey(findSection(section), key) >= 0;
}

void TIniFile::deleteKey(const std::string& section, const std::string& key) {
  int k = findKey(findSection(section), key);
  if (k < 0) return;
  m_lines.erase(m_lines.begin() + k);
  m_modified = true;
}

void TIniFile::eraseSection(const std::string& section) {
  // Searches afresh after each erase, since the indices have moved and the name may occur again.
  // Comments inside the section go as well, including one placed just above the next header.
  for (;;) {
    int s = findSection(section);
    if (s < 0) return;
    int end = sectionEnd(s);
    m_lines.erase(m_lines.begin() + s, m_lines.begin() + end);
    m_modified = true;
  }
}

std::vector<std::string> TIniFile::readSections() const {
  std::vector<std::string> out;
  for (const auto& l : m_lines) {
    if (l.kind != Line::Section) continue;
    bool seen = false;
    // Names that differ only in ASCII case count as one, and the first spelling is kept.
    for (const auto& o : out) seen = seen || sameText(o, l.text);
    if (!seen) out.push_back(l.text);
  }
  return out;
}

std::vector<std::string> TIniFile::readSection(const std::string& section) const {
  std::vector<std::string> out;
  int s = findSection(section);
  if (s < 0) return out;
  int end = sectionEnd(s);
  for (int i = s + 1; i < end; ++i)
    if (m_lines[i].kind == Line::Value) out.push_back(m_lines[i].text);
  return out;
}

std::vector<std::string> TIniFile::readSectionValues(const std::string& section) const {
  std::vector<std::string> out;
  int s = findSection(section);
  if (s < 0) return out;
  int end = sectionEnd(s);
  for (int i = s + 1; i < end; ++i)
    if (m_lines[i].kind == Line::Value) out.push_back(m_lines[i].text + "=" + m_lines[i].value);
  return out;
}

bool TIniFile::renameSection(const std::string& oldName, const std::string& newName) {
  int s = findSection(oldName);
  if (s < 0) return false;
  // This comparison is exact, so a change of case alone is still written.
  if (m_lines[s].text == newName) return true;
  m_lines[s].text = newName;
  m_modified = true;
  return true;
}

bool TIniFile::updateFile() {
  const char* eol = m_crlf ? "\r\n" : "\n";
  // A byte order mark the file began with stays: without it, a second mark
  // behind it would be read as the first and change the first line's meaning.
  std::string out = m_bom ? "\xEF\xBB\xBF" : "";
  for (const auto& l : m_lines) {
    switch (l.kind) {
      case Line::Section:
        out += "[" + l.text + "]";
        break;
      case Line::Value:
        out += l.raw.empty() ? l.text + "=" + l.value : l.raw;
        break;
      case Line::Other:
        out += l.text;
        break;
    }
    out += eol;
  }
  std::string err;
  if (!util::writeFileAtomically(m_path, out, &err)) {
    // m_modified stays set after a failure, so the destructor tries the write again.
    m_lastError = err;
    return false;
  }
  m_modified = false;
  m_lastError.clear();
  return true;
}

}  // namespace parlivo::settings
