#include "core/exchange/internet_message.h"

#include <array>
#include <memory>

#include "core/mailops/send_mail_session.h"
#include "core/mime/wyb_msg.h"
#include "core/settings/text_utils.h"
#include "core/store/pv3_message.h"
#include "core/transport/transport_text.h"
#include "core/transport/wyb_smtp.h"

namespace parlivo::exchange {

namespace {

bool isAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Fields the writer produces itself; a kept copy would stand twice.
bool writtenByWriter(const std::string& line) {
  static const std::array<const char*, 17> names = {"message-id",
                                                    "in-reply-to",
                                                    "date",
                                                    "x-priority",
                                                    "from",
                                                    "reply-to",
                                                    "x-mailer",
                                                    "to",
                                                    "cc",
                                                    "bcc",
                                                    "mime-version",
                                                    "subject",
                                                    "content-type",
                                                    "content-transfer-encoding",
                                                    "content-disposition",
                                                    "content-id",
                                                    "content-description"};
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  std::string name = settings::LowerAscii(line.substr(0, colon));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  for (const char* n : names)
    if (name == n) return true;
  return false;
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
    dropping = writtenByWriter(line) || line.find(':') == std::string::npos;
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

std::vector<std::string> BuildInternetLines(const store::cPV3Message& record) {
  std::unique_ptr<mime::TWybMsg> msg = mailops::BuildOutgoingMessage(record);
  msg->ExtraHeaders = keptHeaderLines(record.HeaderLines);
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
