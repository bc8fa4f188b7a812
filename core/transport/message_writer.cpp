// The message writer of TWybSMTP: RFC 5322 header lines, a MIME (RFC 2045,
// 2046) multipart/mixed body with base64 attachments, RFC 2047 encoded
// words for header text that is not ASCII.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/mime/encodings.h"
#include "core/mime/memory_hints.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/transport/transport_errors.h"
#include "core/transport/transport_text.h"
#include "core/transport/wyb_smtp.h"

namespace parlivo::transport {

namespace {

bool isAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string encodedWord(const std::string& charset, const std::string& text) {
  return "=?" + charset + "?B?" + base64Line(text) + "?=";
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void TWybSMTP::EncodeAttachment(mime::TAttachedFile& item) {
  const std::string all = encodeAttachmentText(item);
  item.Lines.clear();
  item.Lines.reserve(all.size() / 78 + 1);
  splitLines(all, item.Lines);
  if (OnEncodeEnd) OnEncodeEnd(*this);
}

std::string TWybSMTP::encodeAttachmentText(mime::TAttachedFile& item) {
  FilePtr in(std::fopen(item.FilePath.c_str(), "rb"));
  if (!in)
    throw EWybTransportError("Cannot open file \"" + item.FilePath + "\". " + std::strerror(errno));
  // The progress still moves in steps of 1024 bytes; a large stdio buffer
  // keeps those small reads from being system calls.
  std::setvbuf(in.get(), nullptr, _IOFBF, 1024 * 1024);
  std::error_code ec;
  auto size = std::filesystem::file_size(item.FilePath, ec);
  if (ec) size = 0;

  if (OnEncodeStart) OnEncodeStart(*this, item.FileName, static_cast<int>(size));
  int threshold = EncodeProgressStep;
  int progress = 0;
  // Encoded in memory: the lines are loaded into memory anyway, so a
  // temporary file would only add a write and a read of the same bytes.
  std::string all;
  all.reserve(static_cast<size_t>(size) / 57 * 78 + 80);
  mime::adviseLargeBuffer(all.data(), all.capacity());
  {
    mime::TStringSink sink(all);
    mime::TBase64EncodingStream encoder(sink);
    char buf[1024];
    uint64_t position = 0;
    for (;;) {
      size_t got = std::fread(buf, 1, sizeof buf, in.get());
      encoder.Write(buf, got);
      position += got;
      progress = size == 0 ? 100 : static_cast<int>(std::round(static_cast<double>(position) * 100.0 / size));
      if (progress > 100) progress = 100;
      if (progress >= threshold) {
        EncodeProgress = static_cast<uint16_t>(progress);
        if (OnEncodeProgress) OnEncodeProgress(*this, EncodeProgress);
        threshold += EncodeProgressStep;
      }
      if (got < sizeof buf) break;
    }
    if (progress < 100) {
      EncodeProgress = 100;
      if (OnEncodeProgress) OnEncodeProgress(*this, 100);
    }
    encoder.Finish();
  }
  return all;
}

std::vector<std::string> TWybSMTP::BuildMessageLines(mime::TWybMsg& msg) {
  std::vector<std::string> lines;
  for (Piece& piece : buildMessage(msg)) {
    if (piece.block) splitLines(piece.text, lines);
    else lines.push_back(std::move(piece.text));
  }
  return lines;
}

std::vector<TWybSMTP::Piece> TWybSMTP::buildMessage(mime::TWybMsg& msg) {
  const std::string host = localHostName();
  const std::string charset = stripLineBreaks(msg.CharSet);
  std::vector<std::string> h;
  h.push_back("Message-Id: " + mime::CreateMessageId(host));
  if (!msg.InReplyTo.empty()) h.push_back("In-Reply-To: " + stripLineBreaks(msg.InReplyTo));
  h.push_back("Date: " + stripLineBreaks(msg.Date));
  h.push_back("X-Priority: " + std::to_string(static_cast<int>(msg.Priority) + 1));
  const std::string from = stripLineBreaks(msg.From);
  if (msg.UserName.empty()) {
    h.push_back("From: " + from);
  } else {
    std::string address = from.find('@') != std::string::npos ? from : from + "@" + stripLineBreaks(Host);
    std::string name = stripLineBreaks(msg.UserName);
    // An encoded word may not stand inside a quoted string.
    std::string shown = isAscii(name) ? "\"" + name + "\"" : encodedWord(charset, name);
    h.push_back("From: " + shown + " <" + address + ">");
  }
  if (!msg.ReplyTo.empty()) h.push_back("Reply-To: " + stripLineBreaks(msg.ReplyTo));
  h.push_back("X-Mailer: " + MailerName);
  h.push_back("To: " + stripLineBreaks(msg.SendTo));
  if (!msg.CC.empty()) h.push_back("CC: " + stripLineBreaks(msg.CC));
  h.push_back("MIME-Version: 1.0");

  std::string transfer;
  std::vector<std::string> text;
  std::string subject = stripLineBreaks(msg.Subject);
  if (msg.TextEncoding == mime::teBase64) {
    transfer = "base64";
    subject = encodedWord(charset, subject);
    msg.Subject = subject;
    std::string joined;
    for (const auto& line : msg.Text) {
      joined += line;
      joined += "\r\n";
    }
    std::string encoded;
    {
      mime::TStringSink sink(encoded);
      mime::TBase64EncodingStream encoder(sink);
      encoder.Write(joined.data(), joined.size());
      encoder.Finish();
    }
    splitLines(encoded, text);
  } else {
    transfer = "8Bit";
    if (!isAscii(subject)) subject = encodedWord(charset, subject);
    text.reserve(msg.Text.size());
    for (const auto& line : msg.Text) text.push_back(!line.empty() && line[0] == '.' ? "." + line : line);
  }
  h.push_back("Subject: " + subject);

  std::vector<Piece> body;
  auto line = [&body](std::string text) { body.push_back(Piece{std::move(text), false}); };
  if (msg.AttachedFiles.empty()) {
    h.push_back("Content-Type: Text/Plain; charset=" + charset);
    h.push_back("Content-Transfer-Encoding: " + transfer);
    for (auto& t : text) line(std::move(t));
  } else {
    const std::string boundary = mime::CreateBoundary();
    const std::string sep = "--" + boundary;
    h.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
    line(sep);
    line("Content-Type: Text/Plain; charset=" + charset);
    line("Content-Transfer-Encoding: " + transfer);
    line("");
    for (auto& t : text) line(std::move(t));
    for (int i = 0; i < msg.AttachedFiles.Count(); ++i) {
      mime::TAttachedFile& item = msg.AttachedFiles[i];
      // The encoded text stays one block; the item's Lines are not filled.
      std::string encoded = encodeAttachmentText(item);
      if (OnEncodeEnd) OnEncodeEnd(*this);
      const std::string name = stripLineBreaks(mime::RemoveChar(item.FileName, '"'));
      line(sep);
      line("Content-Type: " + stripLineBreaks(item.ContentType) + "; name=\"" + name + "\"");
      line("Content-Transfer-Encoding: base64");
      line("Content-Disposition: inline; FileName=\"" + name + "\"");
      line("");
      body.push_back(Piece{std::move(encoded), true});
    }
    line("");
    line(sep + "--");
    line("");
  }
  for (const auto& extra : msg.ExtraHeaders) h.push_back(stripLineBreaks(extra));

  std::vector<Piece> pieces;
  pieces.reserve(h.size() + 1 + body.size());
  for (auto& header : h) pieces.push_back(Piece{std::move(header), false});
  pieces.push_back(Piece{std::string(), false});
  pieces.insert(pieces.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
  return pieces;
}

}  // namespace parlivo::transport
