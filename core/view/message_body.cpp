/*
 * Picks which lines of a stored message are shown when its body holds the same content in several
 * types. Header lines record groups of alternatives as ranges of body line numbers, with the end
 * exclusive. pieces() turns them into the ranges to show and assemble() joins these into one body,
 * which the plain and HTML variants below build on. wrapMessageBody() changes the line numbers, so
 * it rewrites those header lines together with the body.
 */
#include "core/view/message_body.h"

#include "core/mime/wyb_msg.h"
#include "core/view/html_text.h"
#include "core/view/message_text.h"

namespace parlivo::view {

namespace {

// Compared as unsigned, so UTF-8 bytes from 0x80 up count as text where char is signed. Blanks and
// control characters do not count, but HTML tags do.
bool anyText(const std::vector<std::string>& lines, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i)
    for (char c : lines[i])
      if (static_cast<unsigned char>(c) > ' ') return true;
  return false;
}

// The index of the alternative to show: the first of the wanted type with
// text, else the first of the other one of plain/HTML with text, else the
// first with text, else the first.
size_t choose(const mime::TBodyAlternatives& group, const std::vector<std::string>& body, bool preferHtml) {
  const char* wanted = preferHtml ? "text/html" : "text/plain";
  const char* other = preferHtml ? "text/plain" : "text/html";
  for (const char* type : {wanted, other})
    for (size_t k = 0; k < group.size(); ++k)
      if (group[k].type == type && anyText(body, group[k].first, group[k].end)) return k;
  for (size_t k = 0; k < group.size(); ++k)
    if (anyText(body, group[k].first, group[k].end)) return k;
  return 0;
}

struct Piece {
  size_t first;
  size_t end;
  bool html;
};

// The body lines to show as pieces; false when the record keeps no
// (readable) groups.
bool pieces(const store::cPV3Message& msg, bool preferHtml, std::vector<Piece>& out) {
  std::vector<mime::TBodyAlternatives> groups;
  if (!mime::readAlternativesLines(msg.HeaderLines, msg.BodyLines.size(), groups) || groups.empty())
    return false;
  // Groups must come in body order. With 10 lines, plain text at 2 to 5 and HTML at 5 to 9,
  // preferring HTML gives 0 to 2 as plain, 5 to 9 as HTML and 9 to 10 as plain; the other
  // alternative is left out.
  size_t at = 0;
  for (const auto& group : groups) {
    if (group.front().first > at) out.push_back({at, group.front().first, false});
    const mime::TBodyAlternative& a = group[choose(group, msg.BodyLines, preferHtml)];
    out.push_back({a.first, a.end, a.type == "text/html"});
    at = group.back().end;
  }
  if (at < msg.BodyLines.size()) out.push_back({at, msg.BodyLines.size(), false});
  return true;
}

ShownBody assemble(const store::cPV3Message& msg, const std::vector<Piece>& parts) {
  ShownBody shown;
  // A pass of its own, because one HTML piece makes the whole body HTML, and plain pieces before
  // it must then be escaped too.
  for (const Piece& p : parts) shown.html = shown.html || p.html;
  for (const Piece& p : parts)
    for (size_t i = p.first; i < p.end; ++i)
      shown.lines.push_back(shown.html && !p.html ? htmlEscape(msg.BodyLines[i]) + "<br>" : msg.BodyLines[i]);
  return shown;
}

bool isGroupLine(const std::string& line) {
  // The colon belongs to the key, so a longer field name with the same beginning does not match.
  const std::string key = std::string(mime::kAlternativesField) + ":";
  if (line.size() < key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char a = line[i], b = key[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

void wrapMessageBody(store::cPV3Message& msg) {
  std::vector<mime::TBodyAlternatives> groups;
  if (!mime::readAlternativesLines(msg.HeaderLines, msg.BodyLines.size(), groups) || groups.empty()) {
    msg.BodyLines = WrapLines(msg.BodyLines);
    return;
  }
  std::vector<std::string> wrapped;
  size_t at = 0;
  const auto wrapRange = [&](size_t first, size_t end) {
    const std::vector<std::string> piece(msg.BodyLines.begin() + static_cast<std::ptrdiff_t>(first),
                                         msg.BodyLines.begin() + static_cast<std::ptrdiff_t>(end));
    for (auto& l : WrapLines(piece)) wrapped.push_back(std::move(l));
  };
  for (auto& group : groups) {
    for (auto& a : group) {
      wrapRange(at, a.first);  // text before the alternative, or between two
      const size_t first = wrapped.size();
      wrapRange(a.first, a.end);
      at = a.end;
      a.first = first;
      a.end = wrapped.size();
    }
  }
  wrapRange(at, msg.BodyLines.size());
  // Replaced only now, since wrapRange() reads the old body up to the last call.
  msg.BodyLines = std::move(wrapped);
  std::vector<std::string> headers;
  for (auto& h : msg.HeaderLines)
    if (!isGroupLine(h)) headers.push_back(std::move(h));
  for (const auto& group : groups) headers.push_back(mime::formatAlternativesLine(group));
  msg.HeaderLines = std::move(headers);
}

ShownBody shownBodyOf(const store::cPV3Message& msg, bool preferHtml) {
  std::vector<Piece> parts;
  if (!pieces(msg, preferHtml, parts)) return ShownBody{msg.BodyLines, msg.IsHTML};
  return assemble(msg, parts);
}

std::vector<std::string> shownPlainLines(const store::cPV3Message& msg) {
  // A message with HTML alone is quoted and saved as its text, not as
  // markup in a plain reply.
  ShownBody shown = shownBodyOf(msg, false);
  // Plain pieces beside HTML were escaped by assemble(), so the whole list can be read as HTML
  // here.
  return shown.html ? htmlAsText(shown.lines) : std::move(shown.lines);
}

bool alternativeBodies(const store::cPV3Message& msg, std::vector<std::string>& plain,
                       std::vector<std::string>& html) {
  ShownBody p = shownBodyOf(msg, false);
  ShownBody h = shownBodyOf(msg, true);
  // Both choices must differ in type: HTML alone makes p.html true, plain text alone leaves h.html
  // false, and without groups both bodies are the same. On false, plain and html stay untouched.
  if (p.html || !h.html) return false;
  plain = std::move(p.lines);
  html = std::move(h.lines);
  return true;
}

}  // namespace parlivo::view
