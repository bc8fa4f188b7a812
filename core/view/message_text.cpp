/*
 * Renders message text in three forms: escaped HTML lines, plain lines cut again at blanks, and
 * the summary of headers and body. Escaping is done piece by piece on the raw text, so markup
 * added around a link is not escaped itself. The summary cleans its From and To fields with
 * shownAddressText and leaves the choice of body lines to shownPlainLines. No state is kept
 * between calls.
 */
#include "core/view/message_text.h"

#include "core/mime/wyb_util.h"
#include "core/view/message_body.h"

namespace parlivo::view {

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<std::string> PlainTextToHtml(const std::vector<std::string>& bodyLines) {
  static constexpr std::string_view kScheme = "http://";
  std::vector<std::string> out;
  out.reserve(bodyLines.size() + 2);
  out.emplace_back("<html>");
  out.emplace_back("<body>");
  for (size_t n = 0; n < bodyLines.size(); ++n) {
    const std::string_view line = bodyLines[n];
    std::string html = n == 0 ? "" : "<br>";
    const size_t at = line.find(kScheme);
    if (at == std::string_view::npos) {
      html += htmlEscape(line);
    } else {
      size_t end = line.find(' ', at + kScheme.size());
      if (end == std::string_view::npos) end = line.size();
      const std::string address = htmlEscape(line.substr(at, end - at));
      html += htmlEscape(line.substr(0, at));
      html += "<a\r\nhref=\"";
      html += address;
      html += "\">";
      html += address;
      html += "</a>";
      html += htmlEscape(line.substr(end));
    }
    out.push_back(std::move(html));
  }
  return out;
}

std::vector<std::string> WrapLines(const std::vector<std::string>& bodyLines) {
  std::vector<std::string> out;
  // Without this return, the final emplace_back would turn an empty body into one empty line.
  if (bodyLines.empty()) return out;
  std::string text;
  for (const std::string& line : bodyLines) {
    text += line;
    text += "\r\n";
  }
  constexpr size_t kWidth = 76;
  // Cutting from the front of a long body one piece at a time would copy the
  // rest each time; walk an offset instead.
  std::string_view rest = text;
  for (;;) {
    const size_t boundary = rest.substr(0, kWidth).find("\n\r");
    if (boundary != std::string_view::npos) {
      out.emplace_back(rest.substr(0, boundary));
      rest.remove_prefix(boundary + 2);
      continue;
    }
    // Index 75 is column 76. When rest is shorter, find gives npos and the loop ends with rest as
    // the last piece.
    const size_t blank = rest.find(' ', kWidth - 1);
    if (blank == std::string_view::npos) break;
    out.emplace_back(rest.substr(0, blank));
    rest.remove_prefix(blank + 1);
    if (rest.size() < kWidth) break;
  }
  out.emplace_back(rest);
  return out;
}

std::string shownAddressText(std::string_view field) {
  std::string text = mime::DecodeHeaderText(std::string(field));
  // This must follow the decoding, since an encoded word can itself yield a CR, LF or tab.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = ' ';
  return text;
}

std::vector<std::string> BuildMessageSummary(const store::cPV3Message& msg, const std::string& dateText) {
  std::vector<std::string> out;
  out.reserve(msg.BodyLines.size() + 5);
  out.push_back("Subject:\t" + msg.Subject);
  out.push_back("From:   \t" + shownAddressText(msg.From));
  out.push_back("To:     \t" + shownAddressText(msg.To));
  out.push_back("Date:   \t" + dateText);
  out.emplace_back();
  const std::vector<std::string> body = shownPlainLines(msg);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace parlivo::view
