// The message parser. It works on lines and index ranges into RawMail, so
// nested parts and large attachments are never copied line by line; only
// text parts are copied, because they are decoded and converted.
#include "core/mime/wyb_msg.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

#include "core/mime/encodings.h"
#include "core/mime/memory_hints.h"
#include "core/mime/mime_errors.h"
#include "core/mime/wyb_util.h"
#include "core/util/decimal.h"
#include "core/util/file_io.h"
#include "core/util/write_fault.h"

namespace parlivo::mime {

// ---- attachments ----

void TAttachedFile::SaveToFile(const std::string& path, bool sync) const {
  // A new file only: an existing name in any form (a file, a link, even a
  // dangling one) is refused with EEXIST, so nothing outside the folder is
  // ever written through a link and no earlier file is overwritten.
  auto fail = [&](int err) {
    return EAttachmentError("Cannot create file \"" + path + "\". " + util::errnoText(err));
  };
  int err = util::writeFault(util::WriteStep::Open, path);
  const int fd = err ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw fail(err ? err : errno);
  auto abandon = [&](int e) {
    ::close(fd);
    ::unlink(path.c_str());
    return fail(e);
  };
  size_t done = 0;
  while (done < Data.size()) {
    err = util::writeFault(util::WriteStep::Write, path);
    if (err) throw abandon(err);
    const ssize_t n = ::write(fd, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw abandon(n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
  // Durable before the mailbox that refers to it is committed (and before
  // the server may delete its only other copy).
  if (sync) {
    err = util::writeFault(util::WriteStep::Sync, path);
    if (err || ::fsync(fd) != 0) throw abandon(err ? err : errno);
  }
  if (::close(fd) != 0) {
    err = errno;
    ::unlink(path.c_str());
    throw fail(err);
  }
}

TAttachedFile& TAttachedFiles::Add(const std::string& name) {
  auto item = std::make_unique<TAttachedFile>();
  item->FilePath = name;
  const size_t slash = name.find_last_of('/');
  item->FileName = slash == std::string::npos ? name : name.substr(slash + 1);
  item->ContentType = GetMimeType(name);
  m_items.push_back(std::move(item));
  return *m_items.back();
}

// ---- alternatives kept in the record ----

namespace {

// A media type as the group line keeps it: lower case, only the characters
// that read back (a token; no blank or comma), "text/plain" when none is
// left.
std::string alternativeType(std::string_view type) {
  std::string out;
  for (char c : type) {
    if (c <= ' ' || c >= 0x7f || c == ',') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out.empty() ? "text/plain" : out;
}

}  // namespace

std::string formatAlternativesLine(const TBodyAlternatives& group) {
  std::string line = std::string(kAlternativesField) + ":";
  for (size_t k = 0; k < group.size(); ++k) {
    line += k ? ", " : " ";
    line += std::to_string(group[k].first) + "-" + std::to_string(group[k].end) + " " +
            alternativeType(group[k].type);
  }
  return line;
}

namespace {

bool readCount(std::string_view& s, size_t& out) { return util::takeDigits(s, 12, out); }

bool readAlternativesValue(std::string_view s, TBodyAlternatives& group) {
  while (!s.empty()) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    TBodyAlternative a;
    if (!readCount(s, a.first) || s.empty() || s.front() != '-') return false;
    s.remove_prefix(1);
    if (!readCount(s, a.end) || s.empty() || s.front() != ' ') return false;
    s.remove_prefix(1);
    const size_t comma = s.find(',');
    a.type = Trim(s.substr(0, comma));
    if (a.type.empty()) return false;
    group.push_back(std::move(a));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return group.size() >= 2;
}

}  // namespace

bool readAlternativesLines(const TStringList& headerLines, size_t bodyLines,
                           std::vector<TBodyAlternatives>& groups) {
  groups.clear();
  const std::string key = std::string(kAlternativesField) + ":";
  size_t floor = 0;  // where the next group may begin
  for (const std::string& line : headerLines) {
    if (line.size() < key.size() ||
        findNoCase(std::string_view(line).substr(0, key.size()), upperAscii(key)) != 0)
      continue;
    TBodyAlternatives group;
    if (!readAlternativesValue(std::string_view(line).substr(key.size()), group)) {
      groups.clear();
      return false;
    }
    for (const TBodyAlternative& a : group) {
      if (a.first < floor || a.end < a.first || a.end > bodyLines) {
        groups.clear();
        return false;
      }
      floor = a.end;
    }
    groups.push_back(std::move(group));
  }
  return true;
}

// ---- parser ----

namespace {

// The parser reads lines through string views, so it runs unchanged over
// RawMail (owned strings) and over views into one received buffer.
template <class Lines>
std::string_view at(const Lines& lines, size_t i) {
  return std::string_view(lines[i]);
}

// Lines joined with CR LF after each (the form the decoders expect).
template <class Lines>
std::string joinLines(const Lines& lines, size_t b, size_t e) {
  size_t total = 0;
  for (size_t i = b; i < e; ++i) total += at(lines, i).size() + 2;
  std::string s;
  s.reserve(total);
  for (size_t i = b; i < e; ++i) {
    s += at(lines, i);
    s += "\r\n";
  }
  return s;
}

// Text split into lines at CR LF, CR or LF; a final line end gives no empty
// last line. NUL bytes are kept as ordinary characters.
void splitText(std::string_view text, TStringList& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
    out.emplace_back(text.substr(i, j - i));
    if (j < n && text[j] == '\r') ++j;
    if (j < n && text[j] == '\n') ++j;
    i = j;
  }
}

// The blank-after-trimming test of the header strip.
bool isBlank(std::string_view line) {
  for (char c : line)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// StripHeaderBlock on a range: the index of the first body line.
template <class Lines>
size_t stripHeader(const Lines& lines, size_t b, size_t e) {
  while (b < e && !isBlank(at(lines, b))) ++b;
  while (b < e && isBlank(at(lines, b))) ++b;
  return b;
}

// A uuencode begin line: "begin", blanks, a mode of 3 or 4 octal digits
// above 0 and below 777, blanks, and a name (the rest of the line, trimmed).
// Prose such as "begin 100 days of running" matches this too; what tells a
// block apart is the line after it (isUUDataLine).
bool parseUUBeginLine(std::string_view line, std::string* name) {
  if (line.size() < 5) return false;
  for (int k = 0; k < 5; ++k) {
    const char c = line[k];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (lower != "begin"[k]) return false;
  }
  size_t i = 5;
  const auto blanks = [&] {
    const size_t from = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i > from;
  };
  if (!blanks()) return false;
  const size_t digitsFrom = i;
  int mode = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '7' && i - digitsFrom < 4)
    mode = mode * 8 + (line[i++] - '0');
  const size_t digits = i - digitsFrom;
  if (digits < 3 || mode <= 0 || mode >= 0777) return false;
  if (!blanks()) return false;
  const std::string rest = Trim(line.substr(i));
  if (rest.empty()) return false;
  if (name) *name = rest;
  return true;
}

// A uuencoded data line: a length character for 0 to 45 bytes, then as many
// characters of the uuencode alphabet as carry that many bytes (a final
// group may be padded, and some encoders add one check character).
bool isUUDataLine(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line)
    if (c < ' ' || c > '`') return false;
  const int n = (line[0] - ' ') & 63;
  if (n > 45) return false;
  const size_t chars = line.size() - 1;
  const size_t least = (static_cast<size_t>(n) * 4 + 2) / 3;
  const size_t most = (static_cast<size_t>(n) + 2) / 3 * 4 + 1;
  return chars >= least && chars <= most;
}

// A begin line followed by a data line starts a uuencoded block.
template <class Lines>
bool startsUUBlock(const Lines& lines, size_t i, size_t e) {
  return i + 1 < e && parseUUBeginLine(at(lines, i), nullptr) && isUUDataLine(at(lines, i + 1));
}

bool isUUEndLine(std::string_view line) {
  const std::string t = Trim(line);
  return t.size() == 3 && (t[0] | 0x20) == 'e' && (t[1] | 0x20) == 'n' && (t[2] | 0x20) == 'd';
}

// A received attachment name made safe for the attachments folder: the
// characters Windows forbids, control characters and leading dots go, and
// "." / ".." cannot remain, so the name has no directory part.
std::string cleanAttachmentName(const std::string& name) {
  std::string s;
  s.reserve(name.size());
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        continue;
      default:
        s.push_back(c);
    }
  }
  size_t lead = 0;
  while (lead < s.size() && s[lead] == '.') ++lead;
  s.erase(0, lead);
  return s;
}

// Whether a Content-Type value (already upper case) names a multipart: the
// media type itself, the token before any ";", not a parameter such as
// name=multipart.bin.
bool isMultipartType(std::string_view upperValue) {
  const size_t semi = upperValue.find(';');
  if (semi != std::string_view::npos) upperValue = upperValue.substr(0, semi);
  return upperValue.find("MULTIPART") != std::string_view::npos;
}

struct EntityInfo {
  std::string typeField;  // the whole Content-Type field, unfolded; empty when absent
  std::string type;       // the media type, upper case, parameters cut off
  std::string name;
  std::string encoding;
  std::string charset;
};

struct Range {
  size_t b;
  size_t e;
  bool opaque;  // nesting limit reached: never split again
};

inline bool byFirst(const TPredecoded& x, const TPredecoded& y) { return x.first < y.first; }

template <class Lines>
class Parser {
 public:
  Parser(TWybMsg& msg, const Lines& top, TPredecodedList* predecoded)
      : m_msg(msg), m_top(&top), m_predecoded(predecoded) {
    // A list out of line order is put in order once, so the cursor holds.
    if (m_predecoded && !std::is_sorted(m_predecoded->begin(), m_predecoded->end(), byFirst))
      std::stable_sort(m_predecoded->begin(), m_predecoded->end(), byFirst);
  }

  void walk(const Lines& lines, size_t b, size_t e, int depth, bool opaque) {
    const EntityInfo info = describe(lines, b, e);
    if (info.type.find("TEXT") != std::string::npos) {
      const size_t body = stripHeader(lines, b, e);
      if (!info.name.empty()) {
        createAttachment(lines, body, e, info.type, info.name, info.encoding);
        return;
      }
      textPart(lines, body, e, info);
      return;
    }
    if (!opaque && isMultipartType(info.type)) {
      if (info.type == "MULTIPART/ALTERNATIVE" && m_groupDepth == 0) {
        alternative(lines, b, e, depth, info);
        return;
      }
      std::vector<Range> leaves;
      split(lines, b, e, depth, leaves);
      for (const Range& leaf : leaves) walk(lines, leaf.b, leaf.e, depth + 1, leaf.opaque);
      return;
    }
    if (info.type == "MESSAGE/EXTERNAL-BODY") {
      externalBody(lines, b, e, info);
      return;
    }
    const size_t body = stripHeader(lines, b, e);
    if (info.encoding == "X-UUENCODE" || !info.name.empty()) {
      createAttachment(lines, body, e, info.type, info.name, info.encoding);
    } else if (info.type == "MESSAGE/RFC822" && depth < TWybMsg::kMaxNesting) {
      walk(lines, body, e, depth + 1, false);
    } else if (info.encoding == "BASE64" || info.encoding == "QUOTED-PRINTABLE") {
      createAttachment(lines, body, e, info.type, info.name, info.encoding);
    } else {
      for (size_t i = body; i < e; ++i) m_msg.Text.push_back(toValidUtf8(at(lines, i)));
    }
  }

 private:
  EntityInfo describe(const Lines& lines, size_t b, size_t e) {
    EntityInfo info;
    const bool hasType = FindHeaderField("CONTENT-TYPE:", lines, b, e, info.typeField);
    info.type = hasType ? upperAscii(GetFieldValue("CONTENT-TYPE:", info.typeField)) : "TEXT/PLAIN";
    // RFC 2231 and RFC 2047 forms are decoded here, before the name is
    // cleaned for the file system.
    std::string name;
    if (hasType) getHeaderParameter(info.typeField, "name", name);
    if (Trim(name).empty()) {
      std::string cd;
      if (FindHeaderField("CONTENT-DISPOSITION:", lines, b, e, cd)) getHeaderParameter(cd, "filename", name);
    }
    info.name = Trim(name);
    std::string cte;
    info.encoding = FindHeaderField("CONTENT-TRANSFER-ENCODING:", lines, b, e, cte)
                        ? upperAscii(GetFieldValue("CONTENT-TRANSFER-ENCODING:", cte))
                        : "7BIT";
    if (hasType) {
      std::string cs;
      getHeaderParameter(info.typeField, "charset", cs);
      info.charset = Trim(cs);
    }
    return info;
  }

  // A message/external-body part names content kept elsewhere (RFC 2046
  // section 5.2.3): it is no attachment; its name and where the content is
  // go into the text.
  void externalBody(const Lines& lines, size_t b, size_t e, const EntityInfo& info) {
    const std::string& field = info.typeField;
    std::string name = info.name;
    const size_t inner = stripHeader(lines, b, e);
    if (name.empty()) name = describe(lines, inner, e).name;
    std::string access, where;
    getHeaderParameter(field, "access-type", access);
    access = upperAscii(Trim(access));
    if (access == "URL") {
      std::string url;
      getHeaderParameter(field, "url", url);
      // A long URL may be written folded; white space is no part of it.
      for (char c : url)
        if (static_cast<unsigned char>(c) > ' ') where.push_back(c);
    } else if (access == "ANON-FTP" || access == "FTP" || access == "TFTP") {
      std::string site, directory;
      getHeaderParameter(field, "site", site);
      getHeaderParameter(field, "directory", directory);
      if (!Trim(site).empty()) {
        where = (access == "TFTP" ? "tftp://" : "ftp://") + Trim(site);
        if (!Trim(directory).empty()) where += "/" + Trim(directory);
        if (!name.empty()) where += "/" + name;
      }
    } else if (access == "MAIL-SERVER") {
      getHeaderParameter(field, "server", where);
      if (!where.empty()) where = "mail server " + Trim(where);
    }
    std::string line = "External part";
    if (!name.empty()) line += " \"" + name + "\"";
    if (!where.empty())
      line += ": " + where;
    else if (!access.empty())
      line += " (" + access + ")";
    std::string shown;
    for (char c : toValidUtf8(line))
      if (static_cast<unsigned char>(c) >= ' ' && c != 0x7f) shown.push_back(c);
    m_msg.Text.push_back(std::move(shown));
  }

  // The immediate parts of a multipart entity whose Content-Type field is
  // ct: the preamble is dropped, the parts end at each separator line, the
  // scan at the closing line. False when no separator line comes at all.
  bool parts(const Lines& lines, size_t b, size_t e, const std::string& ct, std::vector<Range>& out) {
    const size_t body = stripHeader(lines, b, e);
    const std::string sep = GetBoundaryParameter(ct);
    const std::string close = sep + "--";
    size_t k = body;
    while (k < e && at(lines, k) != sep) ++k;
    if (k >= e) return false;
    size_t start = k + 1;
    for (k = start; k < e; ++k) {
      const std::string_view line = at(lines, k);
      // Only a line that starts like the separator can be one.
      if (line.size() < sep.size() || line[0] != '-') continue;
      if (line == close) break;
      if (line == sep) {
        out.push_back({start, k, false});
        start = k + 1;
      }
    }
    out.push_back({start, k, false});
    return true;
  }

  // Flattens a multipart entity into its leaves, in document order.
  void split(const Lines& lines, size_t b, size_t e, int depth, std::vector<Range>& out) {
    std::string ct;
    if (!FindHeaderField("CONTENT-TYPE:", lines, b, e, ct) ||
        !isMultipartType(upperAscii(GetFieldValue("CONTENT-TYPE:", ct)))) {
      out.push_back({b, e, false});
      return;
    }
    if (depth >= TWybMsg::kMaxNesting) {
      out.push_back({b, e, true});
      return;
    }
    // An alternative group outside any other stays whole: walk() keeps its
    // parts apart.
    if (m_groupDepth == 0 && upperAscii(GetFieldValue("CONTENT-TYPE:", ct)) == "MULTIPART/ALTERNATIVE") {
      out.push_back({b, e, false});
      return;
    }
    std::vector<Range> children;
    if (!parts(lines, b, e, ct, children)) {
      out.push_back({e, e, false});
      return;
    }
    for (const Range& child : children) split(lines, child.b, child.e, depth + 1, out);
  }

  // A multipart/alternative entity: its parts are walked as any multipart's
  // (Text gets every alternative in turn), and which lines of Text each one
  // gave is kept in Alternatives, so a reader can show one of them. Groups
  // inside a group are not kept apart.
  void alternative(const Lines& lines, size_t b, size_t e, int depth, const EntityInfo& info) {
    std::vector<Range> children;
    if (!parts(lines, b, e, info.typeField, children)) return;
    ++m_groupDepth;
    TBodyAlternatives group;
    for (const Range& child : children) {
      std::string firstTextType;
      m_firstTextType = &firstTextType;
      const size_t before = m_msg.Text.size();
      std::vector<Range> leaves;
      split(lines, child.b, child.e, depth + 1, leaves);
      for (const Range& leaf : leaves) walk(lines, leaf.b, leaf.e, depth + 1, leaf.opaque);
      m_firstTextType = nullptr;
      // Text that came from no text part (lines of another type kept as
      // text) is of the part's own type.
      if (firstTextType.empty()) firstTextType = describe(lines, child.b, child.e).type;
      if (m_msg.Text.size() > before)
        group.push_back({before, m_msg.Text.size(), alternativeType(firstTextType)});
    }
    --m_groupDepth;
    if (group.size() >= 2) m_msg.Alternatives.push_back(std::move(group));
  }

  // A text part without a name: in-text uuencoded blocks become
  // attachments, the rest is decoded and appended to Text.
  void textPart(const Lines& lines, size_t b, size_t e, const EntityInfo& info) {
    bool any = false;
    for (size_t i = b; i < e && !any; ++i) any = startsUUBlock(lines, i, e);
    if (!any) {
      appendText(lines, b, e, info);
      return;
    }
    TLineViews kept;
    kept.reserve(e - b);
    size_t i = b;
    while (i < e) {
      if (!startsUUBlock(lines, i, e)) {
        kept.push_back(at(lines, i));
        ++i;
        continue;
      }
      std::string name;
      parseUUBeginLine(at(lines, i), &name);
      TLineViews block;
      size_t j = i;
      for (; j < e && !isUUEndLine(at(lines, j)); ++j)
        if (!at(lines, j).empty()) block.push_back(at(lines, j));
      createAttachment(block, 0, block.size(), "APPLICATION/OCTET-STREAM", name, "X-UUENCODE");
      i = j;  // the "end" line stays in the text
    }
    appendText(kept, 0, kept.size(), info);
  }

  template <class L>
  void appendText(const L& lines, size_t b, size_t e, const EntityInfo& info) {
    if (m_firstTextType && m_firstTextType->empty() && b < e) *m_firstTextType = info.type;
    if (info.encoding == "QUOTED-PRINTABLE" || info.encoding == "BASE64") {
      const std::string joined = joinLines(lines, b, e);
      const std::string decoded =
          info.encoding == "BASE64" ? decodeBase64(joined) : DecodeQuotedPrintable(joined, false);
      splitText(convertToUtf8(decoded, info.charset), m_msg.Text);
      return;
    }
    // No exact reserve here: one per part would copy the whole Text again
    // for every part, which is quadratic in the number of parts.
    for (size_t i = b; i < e; ++i) m_msg.Text.push_back(convertToUtf8(at(lines, i), info.charset));
  }

  template <class L>
  void createAttachment(const L& lines, size_t b, size_t e, const std::string& type, std::string name,
                        const std::string& encoding) {
    name = cleanAttachmentName(name);
    if (type == "TEXT/HTML" && name.empty()) {
      const std::string& subject = m_msg.Subject;
      const size_t dot = subject.rfind('.');
      name = (dot == std::string::npos ? subject : subject.substr(0, dot)) + ".html";
      name = cleanAttachmentName(name);
      if (name == "html") name.clear();  // only the extension was left
    }
    if (name.empty()) name = "_cosa_";
    TAttachedFile& item = m_msg.AttachedFiles.Add(name);
    if (encoding == "BASE64" && takePredecoded(lines, b, e, item.Data)) {
      // Decoded already, from exactly these lines.
    } else if (encoding == "BASE64") {
      // Decoded straight into Data, sized once for the whole part.
      size_t total = 0;
      for (size_t i = b; i < e; ++i) total += at(lines, i).size();
      item.Data.reserve(TBase64Decoder::maxOutput(total));
      adviseLargeBuffer(item.Data.data(), item.Data.capacity());
      item.Data.resize(TBase64Decoder::maxOutput(total));
      TBase64Decoder decoder;
      size_t used = 0;
      for (size_t i = b; i < e; ++i) {
        const std::string_view line = at(lines, i);
        used += decoder.decode(line.data(), line.size(), item.Data.data() + used);
      }
      item.Data.resize(used);
    } else if (encoding == "X-UUENCODE") {
      TStringSink sink(item.Data);
      try {
        UUDecodeLines(lines, b, e, sink);
      } catch (const EUUDecodeError&) {
        throw EUUDecodeError(name);  // which block, for whoever reports it
      }
    } else if (encoding == "QUOTED-PRINTABLE") {
      TStringList decoded;
      splitText(DecodeQuotedPrintable(joinLines(lines, b, e), false), decoded);
      item.Data = joinLines(decoded, 0, decoded.size());
      if (!item.Data.empty()) item.Data.resize(item.Data.size() - 2);
    } else {
      item.Data = joinLines(lines, b, e);
      if (!item.Data.empty()) item.Data.resize(item.Data.size() - 2);
    }
  }

  // The bodies are offered in line order and asked for in document order,
  // so one cursor walks the list once: entries before the asked range can
  // never be asked for again.
  template <class L>
  bool takePredecoded(const L& lines, size_t b, size_t e, std::string& data) {
    if constexpr (!std::is_same_v<L, Lines>) {
      return false;
    } else {
      if (!m_predecoded || &lines != m_top) return false;
      TPredecodedList& list = *m_predecoded;
      while (m_nextPredecoded < list.size() && list[m_nextPredecoded].first < b) ++m_nextPredecoded;
      if (m_nextPredecoded >= list.size()) return false;
      TPredecoded& found = list[m_nextPredecoded];
      if (found.first != b || found.last != e) return false;
      data = std::move(found.bytes);
      found.bytes.clear();
      found.takenInto = &data;
      ++m_nextPredecoded;
      return true;
    }
  }

  TWybMsg& m_msg;
  const Lines* m_top;
  TPredecodedList* m_predecoded;
  size_t m_nextPredecoded = 0;
  int m_groupDepth = 0;
  std::string* m_firstTextType = nullptr;  // set while an alternative is walked
};

bool isAlternativesLine(std::string_view line) {
  static const std::string key = upperAscii(std::string(kAlternativesField) + ":");
  return findNoCase(line.substr(0, key.size()), key) == 0;
}

template <class Lines>
void parseInto(TWybMsg& msg, const Lines& lines, TPredecodedList* predecoded = nullptr) {
  size_t headerEnd = 0;
  while (headerEnd < lines.size() && !at(lines, headerEnd).empty()) ++headerEnd;
  msg.Headers.clear();
  msg.Headers.reserve(headerEnd);
  bool forged = false;
  for (size_t i = 0; i < headerEnd; ++i) {
    const std::string_view line = at(lines, i);
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (!continuation) forged = isAlternativesLine(line);
    if (!forged) msg.Headers.push_back(toValidUtf8(line));
  }

  // Without a From field the sender is empty, except that a mailbox-format
  // envelope line ("From " sender date) names the envelope sender. Never a
  // piece of some other header line.
  if (!msg.Headers.empty()) {
    const std::string_view first = at(lines, 0);
    if (first.size() > 5 && first.substr(0, 5) == "From ") {
      const std::string rest = Trim(first.substr(5));
      const size_t blank = rest.find_first_of(" \t");
      msg.From = toValidUtf8(std::string_view(rest).substr(0, blank));
    }
  }
  std::string field;
  auto value = [&](const char* key, std::string& out) {
    if (!FindHeaderField(key, lines, 0, headerEnd, field)) return false;
    out = GetFieldValue(key, field);
    return true;
  };
  // A ";" inside a quoted display name is part of the name.
  auto address = [&](const char* key, std::string& out) {
    if (!FindHeaderField(key, lines, 0, headerEnd, field)) return false;
    out = addressFieldValue(key, field);
    return true;
  };
  std::string v;
  if (address("FROM:", v)) msg.From = DecodeHeaderText(v);
  if (address("SENDER:", v)) msg.Sender = FormatAddressList(v);
  if (value("MESSAGE-ID:", v)) msg.MessageId = toValidUtf8(v);
  if (value("IN-REPLY-TO:", v)) msg.InReplyTo = toValidUtf8(v);
  if (value("RETURN-PATH:", v)) msg.ReturnPath = toValidUtf8(v);
  if (address("REPLY-TO:", v)) msg.ReplyTo = FormatAddressList(v);
  if (address("TO:", v)) msg.SendTo = toValidUtf8(v);
  if (address("CC:", v)) msg.CC = FormatAddressList(v);
  if (value("DATE:", v)) msg.Date = toValidUtf8(v);
  // "Re: budget; final figures" is one subject, not a value and a parameter.
  if (FindHeaderField("SUBJECT:", lines, 0, headerEnd, field))
    msg.Subject = DecodeHeaderText(fieldText("SUBJECT:", field));
  msg.ContentType = value("CONTENT-TYPE:", v) ? upperAscii(toValidUtf8(v)) : "TEXT/PLAIN";
  msg.ContentTransferEncoding = value("CONTENT-TRANSFER-ENCODING:", v) ? upperAscii(toValidUtf8(v)) : "7BIT";

  Parser<Lines> parser(msg, lines, predecoded);
  const size_t groupsBefore = msg.Alternatives.size();
  parser.walk(lines, 0, lines.size(), 0, false);
  for (size_t g = groupsBefore; g < msg.Alternatives.size(); ++g)
    msg.Headers.push_back(formatAlternativesLine(msg.Alternatives[g]));
}

}  // namespace

void TWybMsg::Parse() {
  parseInto(*this, RawMail);
  if (ClearRawMailAfterParse) TStringList().swap(RawMail);
}

void takeBackPredecoded(TPredecodedList& list) {
  for (TPredecoded& p : list) {
    if (p.takenInto) p.bytes = std::move(*p.takenInto);
    p.takenInto = nullptr;
  }
}

void TWybMsg::parseLines(const TLineViews& lines, TPredecodedList* predecoded) {
  try {
    parseInto(*this, lines, predecoded);
  } catch (...) {
    // A failed parse is thrown away with the attachments holding the bytes
    // it took: they go back, so the caller can parse again or store the
    // message as it came.
    if (predecoded) takeBackPredecoded(*predecoded);
    throw;
  }
}

void TWybMsg::parseBytes(std::string_view bytes) {
  TLineViews lines;
  splitLineViews(bytes, lines);
  parseInto(*this, lines);
}

}  // namespace parlivo::mime
