#pragma once
// A stored record written back out as an Internet message (RFC 5322 with
// MIME, base64 attachments) by the message writer, for files that other
// mail programs open: mbox exports and .eml files.
//
// Differences from a message being sent: the record's own date and
// Message-ID are kept; a non-ASCII sender name becomes an encoded word; an
// HTML record says text/html; a record of a multipart/alternative message
// is written as multipart/alternative of its plain and HTML alternatives
// (docs/message_record.md); of the record's header lines only those the
// writer does not write itself, and not the program's own lines, are kept
// (a received record holds its whole original header block); and a body
// with lines that start with "." is written in base64, because the writer's
// 8-bit form dot-stuffs for SMTP and a file must not carry the extra dots.
//
// Throws the writer's exceptions when an attachment file cannot be read
// ("Cannot open file \"<path>\". <reason>").
#include <string>
#include <vector>

namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::exchange {

// The message's lines without line ends: header, empty line, body.
std::vector<std::string> buildInternetLines(const store::cPV3Message& record);

// The envelope sender for the record: its From address, "MAILER-DAEMON"
// when it has none.
std::string envelopeSender(const store::cPV3Message& record);

}  // namespace parlivo::exchange
