#include "core/exchange/internet_message.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/mailops/send_mail_session.h"
#include "core/mime/encodings.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/settings/text_utils.h"
#include "core/store/pv3_message.h"
#include "core/transport/transport_text.h"
#include "core/transport/wyb_smtp.h"
#include "core/view/message_body.h"

namespace parlivo::exchange {

namespace {

bool isAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Fields the writer produces itself; a kept copy would stand twice.
bool writtenByWriter(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::string_view name(line.data(), colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return transport::isWriterField(name);
}

// Lines the program keeps for itself in a record; they mean nothing to
// another program (the line numbers of a group change in the export).
bool ownRecordLine(const std::string& line) {
  const std::string key = settings::lowerAscii(std::string(mime::kAlternativesField)) + ":";
  return settings::lowerAscii(line.substr(0, key.size())) == key;
}

bool startsNoCase(const std::string& line, const std::string& lowerPrefix) {
  return settings::lowerAscii(line.substr(0, lowerPrefix.size())) == lowerPrefix;
}

// The HTML alternative as a part's lines: 8-bit when that is safe in a file,
// base64 when a line starts with "." or is too long for a mail line.
std::vector<std::string> htmlPartLines(const std::vector<std::string>& html, const std::string& charset) {
  bool base64 = false;
  for (const auto& l : html) base64 = base64 || (!l.empty() && l[0] == '.') || l.size() > 998;
  std::vector<std::string> out = {"Content-Type: text/html" + charset,
                                  std::string("Content-Transfer-Encoding: ") + (base64 ? "base64" : "8bit"),
                                  ""};
  if (!base64) {
    out.insert(out.end(), html.begin(), html.end());
    return out;
  }
  std::string joined;
  for (const auto& l : html) joined += l + "\r\n";
  const std::string encoded = mime::encodeBase64(joined);
  size_t i = 0;
  while (i < encoded.size()) {
    size_t j = encoded.find("\r\n", i);
    if (j == std::string::npos) j = encoded.size();
    out.push_back(encoded.substr(i, j - i));
    i = j + 2;
  }
  return out;
}

// Turns the writer's text part (the plain alternative) into a
// multipart/alternative of that part and the HTML one. The text part is
// either the message's own body (its Content-Type in the top header) or the
// first part of a multipart/mixed. Lines stay as they are when the text
// part cannot be found.
void makeAlternative(std::vector<std::string>& lines, const std::vector<std::string>& html) {
  const size_t headerEnd =
      static_cast<size_t>(std::find(lines.begin(), lines.end(), std::string()) - lines.begin());
  size_t ct = 0;
  while (ct < lines.size() && !startsNoCase(lines[ct], "content-type: text/plain")) ++ct;
  if (ct >= lines.size()) return;
  const bool hasCte = ct + 1 < lines.size() && startsNoCase(lines[ct + 1], "content-transfer-encoding:");
  std::string charset;
  const size_t semi = lines[ct].find(';');
  if (semi != std::string::npos) charset = lines[ct].substr(semi);
  const std::string boundary = mime::CreateBoundary();
  const std::string sep = "--" + boundary;
  std::vector<std::string> block = {sep, lines[ct]};
  if (hasCte) block.push_back(lines[ct + 1]);
  block.emplace_back();
  if (ct < headerEnd) {
    // The message's own body: everything after the header.
    block.insert(block.end(), lines.begin() + static_cast<std::ptrdiff_t>(headerEnd + 1), lines.end());
    block.push_back(sep);
    for (auto& l : htmlPartLines(html, charset)) block.push_back(std::move(l));
    block.push_back(sep + "--");
    lines.resize(headerEnd + 1);
    lines.insert(lines.end(), block.begin(), block.end());
    lines[ct] = "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"";
    if (hasCte) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(ct + 1));
    return;
  }
  // The first part of a multipart/mixed: it runs to the next separator.
  if (ct == 0) return;
  const std::string outer = lines[ct - 1];
  size_t bodyStart = ct;
  while (bodyStart < lines.size() && !lines[bodyStart].empty()) ++bodyStart;
  if (bodyStart >= lines.size()) return;
  ++bodyStart;
  size_t bodyEnd = bodyStart;
  while (bodyEnd < lines.size() && lines[bodyEnd] != outer && lines[bodyEnd] != outer + "--") ++bodyEnd;
  block.insert(block.end(), lines.begin() + static_cast<std::ptrdiff_t>(bodyStart),
               lines.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
  block.push_back(sep);
  for (auto& l : htmlPartLines(html, charset)) block.push_back(std::move(l));
  block.push_back(sep + "--");
  block.emplace_back();
  block.insert(block.begin(), {"Content-Type: multipart/alternative; boundary=\"" + boundary + "\"", ""});
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(ct),
              lines.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(ct), block.begin(), block.end());
}

std::vector<std::string> keptHeaderLines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  bool dropping = false;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') {
      if (!dropping && !kept.empty()) kept.push_back(line);
      continue;
    }
    dropping = writtenByWriter(line) || ownRecordLine(line) || line.find(':') == std::string::npos;
    if (!dropping) kept.push_back(line);
  }
  return kept;
}

}  // namespace

std::string envelopeSender(const store::cPV3Message& record) {
  std::string address =
      record.FromAddress.empty() ? settings::SenderAddress(record.From) : record.FromAddress;
  std::string out;
  for (char c : address)
    if (c != ' ' && c != '\t' && c != '<' && c != '>' && c != '\r' && c != '\n') out += c;
  return out.empty() ? "MAILER-DAEMON" : out;
}

std::vector<std::string> buildInternetLines(const store::cPV3Message& record) {
  std::unique_ptr<mime::TWybMsg> msg = mailops::BuildOutgoingMessage(record);
  msg->ExtraHeaders = keptHeaderLines(record.HeaderLines);
  // A multipart/alternative record goes out as one again, not as its
  // alternatives in turn in one text.
  std::vector<std::string> plainBody, htmlBody;
  const bool alternative = !record.IsHTML && view::alternativeBodies(record, plainBody, htmlBody);
  if (alternative) msg->Text = std::move(plainBody);
  if (!isAscii(msg->From) && msg->From.find('<') != std::string::npos) {
    std::string name = settings::SenderName(msg->From);
    while (name.size() >= 2 && name.front() == '"' && name.back() == '"')
      name = name.substr(1, name.size() - 2);
    msg->UserName = name;
    msg->From = settings::SenderAddress(msg->From);
  }
  for (const auto& line : msg->Text)
    if (!line.empty() && line[0] == '.') {
      msg->TextEncoding = mime::teBase64;
      break;
    }
  transport::TWybSMTP writer;
  std::vector<std::string> lines = writer.BuildMessageLines(*msg);
  for (auto& line : lines) {
    if (line.empty()) break;
    if (line.rfind("Message-Id: ", 0) == 0 && !record.MessageID.empty()) {
      line = "Message-Id: " + transport::stripLineBreaks(record.MessageID);
      break;
    }
  }
  if (alternative) makeAlternative(lines, htmlBody);
  if (record.IsHTML) {
    // The text part is the first Content-Type the writer puts out as plain.
    for (auto& line : lines)
      if (line.rfind("Content-Type: Text/Plain;", 0) == 0) {
        line = "Content-Type: text/html;" + line.substr(25);
        break;
      }
  }
  return lines;
}

}  // namespace parlivo::exchange
