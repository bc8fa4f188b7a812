/*
 * Scans a line from left to right for addresses and writes the text between them and the links as
 * escaped HTML. addressAt decides on the raw text where an address ends, and linkedLine escapes
 * the pieces afterwards. The whole-body function adds the opening tags and line breaks around
 * linkedLine's results.
 */
#include "core/view/plain_links.h"

#include <array>

#include "core/view/message_text.h"

namespace parlivo::view {

namespace {

constexpr std::array<std::string_view, 3> kSchemes = {"http://", "https://", "mailto:"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Only text is folded, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != prefix[i]) return false;
  return true;
}

bool endsAddress(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '<' || c == '>' ||
         c == '"';
}

// The address that starts at text[0] (with one of the schemes), or empty.
std::string_view addressAt(std::string_view text) {
  size_t schemeLen = 0;
  // No scheme is a prefix of another, so at most one of them sets schemeLen.
  for (std::string_view s : kSchemes)
    if (startsWithNoCase(text, s)) schemeLen = s.size();
  if (schemeLen == 0) return {};
  size_t end = schemeLen;
  while (end < text.size() && !endsAddress(text[end])) ++end;
  std::string_view a = text.substr(0, end);
  for (;;) {
    if (a.size() <= schemeLen) return {};
    const char last = a.back();
    if (last == '.' || last == ',' || last == ';' || last == ':' || last == '!' || last == '?' ||
        last == '\'') {
      a.remove_suffix(1);
      continue;
    }
    if (last == ')') {
      size_t open = 0, close = 0;
      for (char c : a) {
        open += c == '(';
        close += c == ')';
      }
      if (close > open) {
        a.remove_suffix(1);
        continue;
      }
    }
    return a;
  }
}

// Bytes from 0x80 count as word characters, so a scheme directly after an accented UTF-8 letter
// starts no link.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::string linkedLine(std::string_view line) {
  std::string html;
  size_t plainFrom = 0;
  size_t i = 0;
  while (i < line.size()) {
    const bool wordStart = i == 0 || !isWordChar(line[i - 1]);
    const std::string_view address = wordStart ? addressAt(line.substr(i)) : std::string_view{};
    if (address.empty()) {
      ++i;
      continue;
    }
    html += htmlEscape(line.substr(plainFrom, i - plainFrom));
    const std::string escaped = htmlEscape(address);
    html += "<a\r\nhref=\"";
    html += escaped;
    html += "\">";
    html += escaped;
    html += "</a>";
    // Punctuation trimmed from the address lies after i, so it is written later as plain text.
    i += address.size();
    plainFrom = i;
  }
  html += htmlEscape(line.substr(plainFrom));
  return html;
}

std::vector<std::string> plainTextToLinkedHtml(const std::vector<std::string>& bodyLines) {
  std::vector<std::string> out;
  out.reserve(bodyLines.size() + 2);
  out.emplace_back("<html>");
  out.emplace_back("<body>");
  for (size_t n = 0; n < bodyLines.size(); ++n)
    out.push_back((n == 0 ? "" : "<br>") + linkedLine(bodyLines[n]));
  return out;
}

}  // namespace parlivo::view
