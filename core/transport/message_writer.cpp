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
#include "core/mime/header_encoding.h"
#include "core/mime/memory_hints.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/settings/text_utils.h"
#include "core/transport/transport_errors.h"
#include "core/transport/transport_text.h"
#include "core/transport/wyb_smtp.h"
#include "core/util/file_io.h"

namespace parlivo::transport {

bool isWriterField(std::string_view name) {
  static const char* const names[] = {"message-id",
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
  const std::string lower = settings::lowerAscii(std::string(name));
  for (const char* n : names)
    if (lower == n) return true;
  return false;
}

namespace {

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
  // The progress still moves in steps of 1024 bytes; a large stdio buffer
  // keeps those small reads from being system calls. It is given, since
  // glibc takes no size from setvbuf without a buffer (it kept 4 KB reads),
  // and declared first, so it outlives the stream.
  std::vector<char> readBuffer(1024 * 1024);
  FilePtr in(std::fopen(item.FilePath.c_str(), "rb"));
  if (!in) throw EWybTransportError("Cannot open file \"" + item.FilePath + "\". " + util::errnoText(errno));
  std::setvbuf(in.get(), readBuffer.data(), _IOFBF, readBuffer.size());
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
  // Written for a file or a viewer: 8-bit text may stay as it is.
  for (Piece& piece : buildMessage(msg, WireForm{true, false})) {
    if (piece.block)
      splitLines(piece.text, lines);
    else
      lines.push_back(std::move(piece.text));
  }
  return lines;
}

namespace {

// Fields the writer produces itself, and the program's own bookkeeping
// lines: neither is copied from the kept block (Bcc would also show the
// blind recipients).
bool writtenByWriter(std::string_view name) {
  // The program's own bookkeeping lines never leave it.
  if (settings::lowerAscii(std::string(name)).rfind("x-parlivo-", 0) == 0) return true;
  return isWriterField(name);
}

bool isAddressField(std::string_view name) {
  static const char* const names[] = {"sender",
                                      "resent-from",
                                      "resent-sender",
                                      "resent-to",
                                      "resent-cc",
                                      "return-receipt-to",
                                      "disposition-notification-to",
                                      "mail-followup-to",
                                      "mail-reply-to"};
  const std::string lower = settings::lowerAscii(std::string(name));
  for (const char* n : names)
    if (lower == n) return true;
  return false;
}

std::string_view fieldName(std::string_view line) {
  std::string_view name = line.substr(0, line.find(':'));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name;
}

// The value of a bookkeeping field of the kept block ("X-Parlivo-...",
// name given lower case), continuation lines joined; empty when absent.
std::string ownField(const std::vector<std::string>& lines, std::string_view name) {
  std::string value;
  bool in = false;
  for (const auto& raw : lines) {
    std::string line = stripLineBreaks(raw);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (in) value += line;
      continue;
    }
    in = line.find(':') != std::string::npos && settings::lowerAscii(std::string(fieldName(line))) == name;
    if (in) value = line.substr(line.find(':') + 1);
  }
  const size_t first = value.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = value.find_last_not_of(" \t");
  return value.substr(first, last + 1 - first);
}

// The kept header block as fields, each with its physical lines, without
// the fields written anew and without lines that are not fields (nor a
// kept References when the writer writes its own).
std::vector<std::vector<std::string>> keptFields(const std::vector<std::string>& lines, bool ownReferences) {
  std::vector<std::vector<std::string>> kept;
  bool dropping = true;
  for (const auto& raw : lines) {
    std::string line = stripLineBreaks(raw);
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') {
      if (!dropping) kept.back().push_back(std::move(line));
      continue;
    }
    dropping = line.find(':') == std::string::npos || writtenByWriter(fieldName(line)) ||
               (ownReferences && settings::lowerAscii(std::string(fieldName(line))) == "references");
    if (!dropping) kept.push_back({std::move(line)});
  }
  return kept;
}

// RFC 2231 parameter value for a file name that is not ASCII.
std::string extendedParameter(const std::string& charset, const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = charset + "''";
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::vector<TWybSMTP::Piece> TWybSMTP::buildMessage(mime::TWybMsg& msg, const WireForm& form) {
  const std::string host = localHostName();
  const std::string charset = stripLineBreaks(msg.CharSet);
  // The value of field "name: value", encoded unless the wire takes UTF-8.
  auto addresses = [&](const char* name, const std::string& value) {
    const std::string v = stripLineBreaks(value);
    return form.utf8 ? v : mime::encodeAddressList(v, charset, std::strlen(name) + 2);
  };
  auto unstructured = [&](const char* name, const std::string& value) {
    const std::string v = stripLineBreaks(value);
    return form.utf8 ? v : mime::encodeUnstructured(v, charset, std::strlen(name) + 2);
  };
  std::vector<std::string> h;
  // One Message-Id for every transaction of the message, and for a later
  // attempt that carries it in.
  if (msg.MessageId.empty()) msg.MessageId = mime::CreateMessageId(host);
  h.push_back("Message-Id: " + stripLineBreaks(msg.MessageId));
  // A composed reply or forward keeps its thread fields in its record.
  const std::string inReplyTo = !msg.InReplyTo.empty() ? stripLineBreaks(msg.InReplyTo)
                                                       : ownField(msg.ExtraHeaders, "x-parlivo-in-reply-to");
  const std::string references = ownField(msg.ExtraHeaders, "x-parlivo-references");
  if (!inReplyTo.empty()) h.push_back("In-Reply-To: " + inReplyTo);
  if (!references.empty()) h.push_back("References: " + references);
  h.push_back("Date: " + stripLineBreaks(msg.Date));
  h.push_back("X-Priority: " + std::to_string(static_cast<int>(msg.Priority) + 1));
  const std::string from = stripLineBreaks(msg.From);
  if (msg.UserName.empty()) {
    h.push_back("From: " + addresses("From", from));
  } else {
    std::string address = from.find('@') != std::string::npos ? from : from + "@" + stripLineBreaks(Host);
    std::string name = stripLineBreaks(msg.UserName);
    // An encoded word may not stand inside a quoted string.
    std::string shown = mime::hasNonAscii(name) && !form.utf8
                            ? mime::encodedWords(name, charset, mime::kFoldWidth - 6)
                            : "\"" + name + "\"";
    h.push_back("From: " + shown + " <" + address + ">");
  }
  if (!msg.ReplyTo.empty()) h.push_back("Reply-To: " + addresses("Reply-To", msg.ReplyTo));
  h.push_back("X-Mailer: " + MailerName);
  h.push_back("To: " + addresses("To", msg.SendTo));
  if (!msg.CC.empty()) h.push_back("CC: " + addresses("CC", msg.CC));
  h.push_back("MIME-Version: 1.0");

  std::string transfer;
  std::vector<std::string> text;
  std::string subject = stripLineBreaks(msg.Subject);
  if (msg.TextEncoding == mime::teBase64) {
    transfer = "base64";
    subject = mime::encodedWords(subject, charset, mime::kFoldWidth - 9);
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
    subject = unstructured("Subject", subject);
    bool eightBitText = false;
    bool longLine = false;
    for (const auto& line : msg.Text) {
      eightBitText = eightBitText || mime::hasNonAscii(line);
      longLine = longLine || line.size() > mime::kMaxLineOctets;
    }
    // A line SMTP cannot carry, or 8-bit text for a server that takes
    // none, goes out quoted-printable.
    const bool quoted = longLine || (eightBitText && !form.eightBit);
    std::vector<std::string> encoded;
    if (quoted) {
      transfer = "quoted-printable";
      for (const auto& line : msg.Text) mime::appendQuotedPrintable(line, encoded);
    } else {
      transfer = form.eightBit ? "8Bit" : "7bit";
    }
    const std::vector<std::string>& source = quoted ? encoded : msg.Text;
    text.reserve(source.size());
    for (const auto& line : source) text.push_back(!line.empty() && line[0] == '.' ? "." + line : line);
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
      const std::string type = stripLineBreaks(item.ContentType);
      line(sep);
      if (mime::hasNonAscii(name) && !form.eightBit) {
        const std::string value = extendedParameter(charset, name);
        for (auto& l : mime::foldHeaderLine("Content-Type: " + type + "; name*=" + value)) line(std::move(l));
        line("Content-Transfer-Encoding: base64");
        for (auto& l : mime::foldHeaderLine("Content-Disposition: inline; filename*=" + value))
          line(std::move(l));
      } else {
        for (auto& l : mime::foldHeaderLine("Content-Type: " + type + "; name=\"" + name + "\""))
          line(std::move(l));
        line("Content-Transfer-Encoding: base64");
        for (auto& l : mime::foldHeaderLine("Content-Disposition: inline; FileName=\"" + name + "\""))
          line(std::move(l));
      }
      line("");
      body.push_back(Piece{std::move(encoded), true});
    }
    line("");
    line(sep + "--");
    line("");
  }
  // Kept fields keep their own folding when the wire can take them as
  // they are; others are unfolded, encoded and folded anew.
  std::vector<std::string> keptLines;
  for (const auto& field : keptFields(msg.ExtraHeaders, !references.empty())) {
    bool asIs = true;
    std::string whole;
    for (const auto& l : field) {
      asIs = asIs && l.size() <= mime::kFoldWidth && (form.utf8 || !mime::hasNonAscii(l));
      whole += l;
    }
    if (asIs) {
      keptLines.insert(keptLines.end(), field.begin(), field.end());
      continue;
    }
    const std::string_view name = fieldName(whole);
    size_t valueStart = whole.find(':') + 1;
    while (valueStart < whole.size() && (whole[valueStart] == ' ' || whole[valueStart] == '\t')) ++valueStart;
    const std::string value = whole.substr(valueStart);
    const size_t used = name.size() + 2;
    std::string encoded = form.utf8              ? value
                          : isAddressField(name) ? mime::encodeAddressList(value, charset, used)
                                                 : mime::encodeUnstructured(value, charset, used);
    for (auto& l : mime::foldHeaderLine(std::string(name) + ": " + encoded))
      keptLines.push_back(std::move(l));
  }

  std::vector<Piece> pieces;
  pieces.reserve(h.size() * 2 + keptLines.size() + 1 + body.size());
  for (auto& header : h)
    for (auto& folded : mime::foldHeaderLine(header)) pieces.push_back(Piece{std::move(folded), false});
  for (auto& kept : keptLines) pieces.push_back(Piece{std::move(kept), false});
  pieces.push_back(Piece{std::string(), false});
  pieces.insert(pieces.end(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
  return pieces;
}

}  // namespace parlivo::transport
