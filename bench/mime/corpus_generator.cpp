/*
 * Produces synthetic mail messages in memory as raw text with CRLF line ends. generateCorpus mixes
 * plain, quoted-printable, alternative and attachment messages, while
 * generateLargeAttachmentMessage makes a single one around an attachment of a given size. Both
 * start with the common headers and then add the content type, the blank line and the body. Each
 * call has its own random generator, which the helpers take by reference, so the order of their
 * calls shapes the output.
 */
#include "bench/mime/corpus_generator.h"

#include "core/mime/encodings.h"

namespace parlivo::bench {

namespace {

// Linear congruential generator whose state wraps modulo 2^64, as unsigned arithmetic does.
struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // Only the upper 31 bits are returned, since the low bits of such a generator repeat after
    // short periods.
    return static_cast<uint32_t>(s >> 33);
  }
  // Both ends are included, and lo must not exceed hi. For range(5, 12) a draw of 20 gives 5 + 20
  // % 8 = 9.
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// words() picks with % 16, which must match the length of this table.
const char* const kWords[] = {"meeting",  "report", "quarterly", "the",      "and",    "invoice",
                              "project",  "update", "schedule",  "tomorrow", "please", "review",
                              "attached", "budget", "numbers",   "team"};

std::string words(Rng& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kWords[r.next() % 16];
  }
  return s;
}

std::string bodyLines(Rng& r, int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += words(r, r.range(5, 12)) + "\r\n";
  return s;
}

std::string qpBody(Rng& r, int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) {
    std::string l = words(r, r.range(8, 14)) + " caf=E9 na=EFve =3D";
    // Cuts at 74 characters, so a line with its soft-break "=" has 75, within quoted-printable's
    // limit of 76. A line of 90 becomes 74 and 16.
    while (l.size() > 74) {
      s += l.substr(0, 74) + "=\r\n";
      l = l.substr(74);
    }
    s += l + "\r\n";
  }
  return s;
}

// Ends without the blank line that closes a header block, because the caller still has to add
// Content-Type.
std::string headers(Rng& r, int i) {
  std::string h;
  h += "Return-Path: <sender" + std::to_string(i) + "@example.org>\r\n";
  h += "Received: from mx.example.org (mx.example.org [192.0.2.1])\r\n\tby mail.example.net with ESMTP id " +
       std::to_string(r.next()) + "\r\n\tfor <rcpt@example.net>; Sun, 5 Mar 2000 14:03:09 +0100\r\n";
  h += "From: =?UTF-8?B?" + mime::encodeBase64("Jürgen Müller") + "?= <juergen" + std::to_string(i) +
       "@example.org>\r\n";
  h += "To: \"Team\" <team@example.net>,\r\n  other@example.net\r\n";
  // The quoted comma belongs to the display name, so a parser has to find two addresses here, not
  // three.
  if (i % 3 == 0) h += "Cc: a@example.net, \"B, C\" <bc@example.net>\r\n";
  // The index picks the subject's form: message 3 gets UTF-8, message 4 ISO-8859-1, and message 5
  // plain words folded onto a second line.
  switch (i % 3) {
    case 0:
      h += "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_zum_" + words(r, 1) + "?=\r\n";
      break;
    case 1:
      h += "Subject: =?ISO-8859-1?Q?R=E9sum=E9_" + words(r, 2) + "?=\r\n =?ISO-8859-1?Q?_suite?=\r\n";
      break;
    default:
      h += "Subject: " + words(r, 6) + "\r\n " + words(r, 3) + "\r\n";
      break;
  }
  // Keeps the day within 1 to 28: message 27 is dated the 28th and message 28 the 1st.
  h += "Date: Sun, " + std::to_string(1 + i % 28) + " Mar 2000 14:03:09 +0100\r\n";
  h += "Message-ID: <" + std::to_string(r.next()) + "." + std::to_string(i) + "@example.org>\r\n";
  h += "MIME-Version: 1.0\r\n";
  return h;
}

}  // namespace

std::vector<std::string> generateCorpus(int count, uint64_t seed) {
  Rng r{seed};
  std::vector<std::string> out;
  // count must not be negative: the cast would turn -1 into a huge size and reserve would throw.
  out.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string m = headers(r, i);
    // Out of ten values, four give plain text and two each give quoted-printable, alternative and
    // mixed messages.
    const int kind = static_cast<int>(r.next() % 10);
    if (kind < 4) {
      m += "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
           bodyLines(r, r.range(5, 60));
    } else if (kind < 6) {
      m += "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
           "quoted-printable\r\n\r\n" +
           qpBody(r, r.range(5, 60));
    } else if (kind < 8) {
      const std::string b = "alt" + std::to_string(r.next());
      // Drawn in a statement of its own, so it takes its random numbers before qpBody does below.
      const std::string text = bodyLines(r, r.range(5, 40));
      m += "Content-Type: multipart/alternative; boundary=\"" + b + "\"\r\n\r\n--" + b +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text +
           "--" + b +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: "
           "quoted-printable\r\n\r\n<html><body><p>" +
           qpBody(r, r.range(5, 40)) + "</p></body></html>\r\n--" + b + "--\r\n";
    } else {
      const std::string b = "mix" + std::to_string(r.next());
      m += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
           "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + bodyLines(r, r.range(3, 20));
      const int atts = r.range(1, 2);
      for (int a = 0; a < atts; ++a) {
        // Between 1 KiB and 200 KiB before encoding; base64 makes it about a third larger.
        std::string data(static_cast<size_t>(r.range(1024, 200 * 1024)), '\0');
        for (char& c : data) c = static_cast<char>(r.next());
        m += "--" + b + "\r\nContent-Type: application/pdf; name=\"file" + std::to_string(a) +
             ".pdf\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
             "filename=\"file" +
             std::to_string(a) + ".pdf\"\r\n\r\n" + mime::encodeBase64(data) + "\r\n";
      }
      m += "--" + b + "--\r\n";
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string generateLargeAttachmentMessage(size_t attachmentBytes) {
  // With the seed fixed, the attachment size is the only input that changes the message.
  Rng r{42};
  std::string data(attachmentBytes, '\0');
  for (char& c : data) c = static_cast<char>(r.next());
  std::string m = headers(r, 1);
  m += "Content-Type: multipart/mixed; boundary=\"big\"\r\n\r\n--big\r\nContent-Type: text/plain\r\n\r\nbig "
       "one\r\n"
       "--big\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\nContent-Transfer-Encoding: "
       "base64\r\n\r\n";
  // The raw bytes, their encoded form and the message are in memory together here, so the peak is
  // several times attachmentBytes.
  m += mime::encodeBase64(data);
  m += "\r\n--big--\r\n";
  return m;
}

}  // namespace parlivo::bench
