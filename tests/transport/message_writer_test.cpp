// The SMTP message writer: header order and content, dot-stuffing, base64
// bodies and subjects, the multipart layout, attachments and their progress.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/mime/encodings.h"
#include "core/mime/header_encoding.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/transport/transport_errors.h"
#include "core/transport/wyb_smtp.h"
#include "tests/support/temp_dir.h"

using parlivo::mime::TWybMsg;
using parlivo::transport::TWybSMTP;

namespace {

// All lines go through one decoding stream without their line breaks, so the result is the content
// of the whole block, not of single lines.
std::string decodeBase64(const std::vector<std::string>& lines) {
  std::string out;
  parlivo::mime::TStringSink sink(out);
  parlivo::mime::TBase64DecodingStream dec(sink);
  for (const auto& l : lines) dec.Write(l.data(), l.size());
  return out;
}

// Names in the order they are sent, up to the blank line that ends the header. A continuation line
// is not skipped: it would show up as an entry of its own, so an exact comparison also proves that
// no field was folded.
std::vector<std::string> headerNames(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const auto& l : lines) {
    if (l.empty()) break;
    names.push_back(l.substr(0, l.find(':')));
  }
  return names;
}

// The value of a header field with its continuation lines joined (CR LF
// removed, the folding whitespace kept).
std::string headerValue(const std::vector<std::string>& lines, const std::string& name) {
  // Stopping at the blank line keeps body text that looks like a field from matching. The first
  // match wins and case counts, so a second field of the same name has to be looked for
  // separately.
  for (size_t i = 0; i < lines.size() && !lines[i].empty(); ++i) {
    if (lines[i].rfind(name + ": ", 0) != 0) continue;
    std::string value = lines[i].substr(name.size() + 2);
    for (size_t k = i + 1;
         k < lines.size() && !lines[k].empty() && (lines[k][0] == ' ' || lines[k][0] == '\t'); ++k)
      value += lines[k];
    return value;
  }
  // A text no test expects as a real value, so a field that is absent can be told from one that is
  // present but empty.
  return "(missing)";
}

// RFC 2047 decoding of a field value: whitespace between two adjacent
// encoded words is dropped (section 6.2), each word is decoded.
std::string decode2047(const std::string& value) {
  // First pass: each run of blanks between two encoded words becomes one marker byte. Second pass:
  // the pieces between markers are decoded one by one and joined. Thus "=?x?= =?y?= z" is cut
  // once, between the two words, and the blank before "z" stays.
  std::string joined;
  for (size_t i = 0; i < value.size(); ++i) {
    if ((value[i] == ' ' || value[i] == '\t') && i >= 2 && value.compare(i - 2, 2, "?=") == 0) {
      size_t k = value.find_first_not_of(" \t", i);
      if (k != std::string::npos && value.compare(k, 2, "=?") == 0) {
        joined += "\x01";  // a marker that the words touch
        // The loop's own ++i then lands on the "=?" of the next word, past the whole run of
        // blanks.
        i = k - 1;
        continue;
      }
    }
    joined += value[i];
  }
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t mark = joined.find('\x01', start);
    out += parlivo::mime::DecodeHeaderText(
        joined.substr(start, mark == std::string::npos ? std::string::npos : mark - start));
    if (mark == std::string::npos) break;
    start = mark + 1;
  }
  return out;
}

// Header lines as RFC 5322 and 2047 want them: ASCII, at most 78 octets,
// encoded words at most 75 characters.
void expectWireHeader(const std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    if (l.empty()) break;
    // Longer only where a word leaves no place to fold.
    size_t word = 0, longest = 0;
    for (size_t i = 1; i < l.size(); ++i) {
      // Length of the current run without blanks, starting anew at each blank. A 200-letter word
      // gives a longest run of about 200, which excuses its line below; a line of short words over
      // 78 octets has no such excuse.
      word = (l[i] == ' ' || l[i] == '\t') ? 0 : word + 1;
      longest = std::max(longest, word);
    }
    EXPECT_TRUE(l.size() <= 78u || longest > 70) << l;
    EXPECT_LE(l.size(), 998u);
    EXPECT_FALSE(parlivo::mime::hasNonAscii(l)) << l;
    for (size_t at = l.find("=?"); at != std::string::npos; at = l.find("=?", at + 2)) {
      // An encoded word is "=?charset?encoding?text?=". The two inner searches step over the "?"
      // after the charset and the one after the encoding before looking for the end. Without them,
      // a Q word whose text starts with an escape, as in "?Q?=C3", would seem to end right there.
      const size_t end = l.find("?=", l.find('?', l.find('?', at + 2) + 1) + 1);
      // ASSERT leaves only this helper, which has to return void for it; the calling test goes on
      // with its next line.
      ASSERT_NE(end, std::string::npos) << l;
      EXPECT_LE(end + 2 - at, 75u) << l;
      at = end;
    }
  }
}

}  // namespace

// One message with nearly every field set pins the exact order of the header. From has no "@", so
// the address is completed with Host, and the ASCII display name goes out in quotes.
TEST(MessageWriter, EightBitHeadersInOrderWithStuffingAndNoBcc) {
  TWybSMTP smtp;
  smtp.Host = "mail.example.org";
  TWybMsg m;
  m.From = "ann";
  m.UserName = "Ann Lee";
  m.SendTo = "bob@example.org";
  m.CC = "cc@example.org";
  m.BCC = "hidden@example.org";
  m.ReplyTo = "r@example.org";
  m.InReplyTo = "<x@y>";
  m.Date = "Sun, 5 Mar 2000 14:03:09 +0100";
  m.Priority = parlivo::mime::prHigh;
  // A line break in the subject would start a new header field. The writer drops the CR LF, so the
  // rest stays harmless text inside Subject, as the "HiBcc:" check below shows.
  m.Subject = "Hi\r\nBcc: injected@example.org";
  m.Text = {"a", ".", ".b", "c."};
  m.ExtraHeaders = {"X-Extra: 1"};
  auto lines = smtp.BuildMessageLines(m);
  EXPECT_EQ(headerNames(lines),
            (std::vector<std::string>{"Message-Id", "In-Reply-To", "Date", "X-Priority", "From", "Reply-To",
                                      "X-Mailer", "To", "CC", "MIME-Version", "Subject", "Content-Type",
                                      "Content-Transfer-Encoding", "X-Extra"}));
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("From: \"Ann Lee\" <ann@mail.example.org>"));
  EXPECT_TRUE(has("X-Priority: 2"));
  EXPECT_TRUE(has("X-Mailer: Parlivo"));
  EXPECT_TRUE(has("Subject: HiBcc: injected@example.org"));
  EXPECT_TRUE(has("Content-Type: Text/Plain; charset=UTF-8"));
  EXPECT_TRUE(has("Content-Transfer-Encoding: 8Bit"));
  EXPECT_EQ(lines[0].rfind("Message-Id: <WYB.", 0), 0u);
  // The Bcc address may not appear in any line, body included, since every recipient gets these
  // lines.
  for (const auto& l : lines) EXPECT_EQ(l.find("hidden"), std::string::npos);
  // Taken from the end, so the check also shows that nothing follows the text. A leading dot is
  // doubled ("." becomes "..", ".b" becomes "..b"), because a lone "." ends the data in SMTP; the
  // dot at the end of "c." needs nothing.
  std::vector<std::string> body(lines.end() - 4, lines.end());
  EXPECT_EQ(body, (std::vector<std::string>{"a", "..", "..b", "c."}));
}

TEST(MessageWriter, Base64SubjectAndBody) {
  TWybSMTP smtp;
  TWybMsg m;
  m.From = "a@b.c";
  m.SendTo = "d@e.f";
  m.TextEncoding = parlivo::mime::teBase64;
  m.Subject = std::string(60, 's');
  m.Text = {".", "second line"};
  auto lines = smtp.BuildMessageLines(m);
  std::string encoded;  // base64 of "sss" is "c3Nz"
  for (int i = 0; i < 20; ++i) encoded += "c3Nz";
  // 60 bytes are more than one encoded word holds: two words, each decoding
  // on its own, the first short enough for the line after "Subject: ".
  const std::string subject = headerValue(lines, "Subject");
  // 56 base64 characters carry 42 bytes. With the 12 characters around them the word is 68 long,
  // and 77 with "Subject: ", within the limit of 78; one more group of four would make 81. The
  // other 18 bytes take 24 characters in the second word.
  EXPECT_EQ(subject, "=?UTF-8?B?" + encoded.substr(0, 56) + "?= =?UTF-8?B?" + encoded.substr(56) + "?=");
  // BuildMessageLines writes the encoded subject back into the message. Code that needs the plain
  // subject afterwards must keep its own copy.
  EXPECT_EQ(m.Subject, subject);
  auto blank = std::find(lines.begin(), lines.end(), std::string());
  std::vector<std::string> body(blank + 1, lines.end());
  // The lone dot comes back single: base64 text is not dot-stuffed before it is encoded, and each
  // line, the last included, ends in CR LF.
  EXPECT_EQ(decodeBase64(body), ".\r\nsecond line\r\n");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Transfer-Encoding: base64"), lines.end());
}

TEST(MessageWriter, MultipartLayoutWithAttachmentsAndProgress) {
  parlivo::testing::TempDir dir;
  std::string data;
  // As 7 and 256 share no factor, the bytes run through all 256 values, NUL, CR and LF among them,
  // so any treatment of the file as text would show up in the decoded data.
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7);
  parlivo::testing::writeFile(dir.file("data.bin"), data);
  parlivo::testing::writeFile(dir.file("empty.txt"), "");
  TWybSMTP smtp;
  std::vector<std::pair<std::string, int>> starts;
  std::vector<uint16_t> progress;
  int ends = 0;
  // The callbacks only record; the order and the values are compared after the build has finished.
  smtp.OnEncodeStart = [&](TWybSMTP&, const std::string& f, int n) { starts.emplace_back(f, n); };
  smtp.OnEncodeProgress = [&](TWybSMTP&, uint16_t p) { progress.push_back(p); };
  smtp.OnEncodeEnd = [&](TWybSMTP&) { ++ends; };
  TWybMsg m;
  m.From = "a@b.c";
  m.SendTo = "d@e.f";
  m.Text = {"body"};
  m.AttachedFiles.Add(dir.file("data.bin"));
  m.AttachedFiles.Add(dir.file("empty.txt"));
  auto lines = smtp.BuildMessageLines(m);
  auto ct = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("Content-Type: multipart/mixed; boundary=\"", 0) == 0;
  });
  ASSERT_NE(ct, lines.end());
  // The text up to and including the opening quote is 41 characters long; 42 also takes off the
  // closing quote.
  std::string boundary = ct->substr(41, ct->size() - 42);
  EXPECT_EQ(boundary.rfind("--_WYB_bound_", 0), 0u);
  // The boundary itself starts with "--", so the separator lines in the body start with four
  // dashes.
  const std::string sep = "--" + boundary;
  auto blank = std::find(lines.begin(), lines.end(), std::string());
  std::vector<std::string> body(blank + 1, lines.end());
  // Part 1: the text; then one part per attachment; then the closing lines.
  ASSERT_GE(body.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 5),
            (std::vector<std::string>{sep, "Content-Type: Text/Plain; charset=UTF-8",
                                      "Content-Transfer-Encoding: 8Bit", "", "body"}));
  EXPECT_EQ(body[5], sep);
  // Compared only from the semicolon on, which leaves the media type chosen for a .bin file open.
  EXPECT_EQ(body[6].substr(body[6].find(';')), "; name=\"data.bin\"");
  EXPECT_EQ(body[7], "Content-Transfer-Encoding: base64");
  EXPECT_EQ(body[8], "Content-Disposition: inline; FileName=\"data.bin\"");
  EXPECT_EQ(body[9], "");
  // The search starts after the part's four header lines and can't stop early inside the data,
  // because base64 has no "-".
  auto second = std::find(body.begin() + 10, body.end(), sep);
  ASSERT_NE(second, body.end());
  EXPECT_EQ(decodeBase64(std::vector<std::string>(body.begin() + 10, second)), data);
  EXPECT_EQ(std::vector<std::string>(body.end() - 4, body.end()),
            (std::vector<std::string>{"", "", sep + "--", ""}));  // empty part, then the close
  // The callback gets the bare file name, not the path, and the size in bytes before encoding.
  EXPECT_EQ(starts, (std::vector<std::pair<std::string, int>>{{"data.bin", 10000}, {"empty.txt", 0}}));
  EXPECT_EQ(ends, 2);
  // 10 steps for the 10 KB file, then 100 at once for the empty one.
  EXPECT_EQ(progress, (std::vector<uint16_t>{10, 20, 31, 41, 51, 61, 72, 82, 92, 100, 100}));
}

// An attachment that can't be opened makes the whole build throw, so no message goes out with a
// part silently left out.
TEST(MessageWriter, UnreadableAttachmentFailsTheMessage) {
  TWybSMTP smtp;
  TWybMsg m;
  m.From = "a@b.c";
  m.SendTo = "d@e.f";
  m.AttachedFiles.Add("/nonexistent-dir/file.txt");
  try {
    smtp.BuildMessageLines(m);
    // Reached only when nothing was thrown. FAIL returns from the test and is not itself caught by
    // the handler below.
    FAIL();
  } catch (const std::exception& e) {
    // The full text is compared: the path in quotes, then the system's own words for the error.
    EXPECT_STREQ(e.what(), "Cannot open file \"/nonexistent-dir/file.txt\". No such file or directory");
  }
}

// A stored record that kept its original header block (fetched, then put in
// Unsent) must not send the fields the writer writes, nor the program's own
// bookkeeping lines, nor its Bcc.
TEST(MessageWriter, KeptBlockLosesWhatTheWriterWritesItself) {
  TWybSMTP smtp;
  TWybMsg m;
  m.From = "ann@example.org";
  m.SendTo = "bob@example.org";
  m.Subject = "New";
  m.Text = {"x"};
  // The list mixes the forms a stored block can have: names in other case, a blank before the
  // colon, continuation lines and a line with no colon. A continuation line shares the fate of its
  // field, so "charset" goes with Content-Type while the date stays with Received.
  m.ExtraHeaders = {"Message-ID: <old@example.org>",
                    "Date: Mon, 1 Jan 2001 00:00:00 +0000",
                    "From: Old <old@example.org>",
                    "To: old@example.org",
                    "subject : Old",
                    "Bcc: secret@example.org",
                    "Content-Type: text/plain;",
                    "\tcharset=us-ascii",
                    "X-Parlivo-UIDL: 17",
                    "x-parlivo-anything: 1",
                    "Received: from a by b;",
                    "\tMon, 1 Jan 2001 00:00:00 +0000",
                    "X-Other: kept",
                    "not a field"};
  const auto lines = smtp.BuildMessageLines(m);
  std::vector<std::string> header(lines.begin(), std::find(lines.begin(), lines.end(), std::string()));
  // Matches by prefix without regard to case, so an old "Message-ID:" would be counted beside the
  // writer's "Message-Id:" and the count would be 2.
  auto count = [&](const std::string& prefix) {
    return std::count_if(header.begin(), header.end(), [&](const std::string& l) {
      return parlivo::mime::upperAscii(l.substr(0, prefix.size())) == parlivo::mime::upperAscii(prefix);
    });
  };
  for (const char* field : {"Message-Id:", "Date:", "From:", "To:", "Subject:", "Content-Type:"})
    EXPECT_EQ(count(field), 1) << field;
  // "subject :" with the blank can only come from the kept block, and "\tcharset" would be a
  // continuation line left behind without its field.
  for (const char* gone : {"Bcc:", "X-Parlivo-", "subject :", "\tcharset", "not a field"})
    EXPECT_EQ(count(gone), 0) << gone;
  EXPECT_EQ(headerValue(lines, "Subject"), "New");
  // headerValue joins the lines without adding anything, so the tab that began the continuation
  // line is still in the value.
  EXPECT_EQ(headerValue(lines, "Received"), "from a by b;\tMon, 1 Jan 2001 00:00:00 +0000");
  EXPECT_EQ(headerValue(lines, "X-Other"), "kept");
  // Looks through the body as well: a dropped line must not reappear there either.
  for (const auto& l : lines) EXPECT_EQ(l.find("secret@"), std::string::npos) << l;
}

// A composed reply's thread fields become In-Reply-To and References, which
// replace a kept References; without them a kept References stays.
TEST(MessageWriter, ThreadFieldsOfTheRecordBecomeTheRealFields) {
  // One row per rule. Composed has its references on two lines, which must arrive as one value,
  // and its stale References must go. OwnInReplyToWins sets the field on the message itself, which
  // beats the record's line, and an In-Reply-To alone makes no References.
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* inReplyTo;  // the message's own value
    const char* wantInReplyTo;
    const char* wantReferences;
  };
  const Case cases[] = {
      {"Composed",
       {"References: <stale@x>", "X-Parlivo-In-Reply-To: <m@x>", "X-Parlivo-References: <a@x>", " <m@x>"},
       "",
       "<m@x>",
       "<a@x> <m@x>"},
      {"OwnInReplyToWins", {"x-parlivo-in-reply-to: <m@x>"}, "<own@x>", "<own@x>", "(missing)"},
      {"KeptReferencesStays", {"References: <kept@x>"}, "", "(missing)", "<kept@x>"},
      {"EmptyLinesWriteNothing",
       {"X-Parlivo-In-Reply-To:  ", "X-Parlivo-References:"},
       "",
       "(missing)",
       "(missing)"},
  };
  for (const auto& c : cases) {
    // Writer and message are new for each row, since building a message can change it.
    TWybSMTP smtp;
    TWybMsg m;
    m.From = "ann@example.org";
    m.SendTo = "bob@example.org";
    m.Text = {"x"};
    m.InReplyTo = c.inReplyTo;
    m.ExtraHeaders = c.extra;
    const auto lines = smtp.BuildMessageLines(m);
    EXPECT_EQ(headerValue(lines, "In-Reply-To"), c.wantInReplyTo) << c.name;
    EXPECT_EQ(headerValue(lines, "References"), c.wantReferences) << c.name;
    const auto end = std::find(lines.begin(), lines.end(), std::string());
    // headerValue sees only the first match, so the lines are counted too: a stale References sent
    // after the new one would otherwise go unnoticed. The std::string makes this a comparison of
    // text, not of pointers.
    EXPECT_EQ(std::count_if(lines.begin(), end,
                            [](const std::string& l) { return l.rfind("References:", 0) == 0; }),
              std::string(c.wantReferences) == "(missing)" ? 0 : 1)
        << c.name;
  }
}

// `set` is a plain function pointer, so the lambdas in the table can't capture anything. `name`
// becomes part of the test's name and may hold only letters, digits and underscores.
struct HeaderCase {
  const char* name;
  void (*set)(TWybMsg&);
  const char* field;
  std::string decoded;  // the field's value after RFC 2047 decoding
};

// Forty addresses, over 1300 bytes in all, which no single line may hold (the limit is 998). Each
// name has its own non-ASCII letter, so words and folds must alternate with plain addresses. The
// same text is both the input and the expected result.
std::string manyRecipients() {
  std::string to;
  for (int i = 0; i < 40; ++i)
    to += (i ? ", " : "") + std::string("Zoë Nummer ") + std::to_string(i) + " <z" + std::to_string(i) +
          "@example.org>";
  return to;
}

// Longer than one encoded word can hold, with letters of two bytes and a dash of three spread
// through it, so a cut at a fixed number of bytes could fall inside a character.
const std::string kLongSubject =
    "Überweisung für das Frühjahrstreffen in Köln, bitte bis Freitag bestätigen — "
    "danke schön und viele Grüße an alle Beteiligten";

class MessageWriterHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MessageWriterHeaders, NonAsciiTextGoesOutAsShortEncodedWordsOnFoldedLines) {
  const HeaderCase& tc = GetParam();
  TWybSMTP smtp;
  smtp.Host = "example.org";
  TWybMsg m;
  m.From = "ann@example.org";
  m.SendTo = "bob@example.org";
  m.Subject = "Hi";
  m.Text = {"x"};
  // Runs after the defaults so that a row can replace any of them, From and Subject included.
  tc.set(m);
  const auto lines = smtp.BuildMessageLines(m);
  // Two separate demands: the lines must be legal on the wire, and decoding must give the text
  // back. A header sent raw would pass the second check alone.
  expectWireHeader(lines);
  EXPECT_EQ(decode2047(headerValue(lines, tc.field)), tc.decoded);
}

// A quoted name loses its quotes and backslashes when it becomes encoded words, so QuotedFromName
// expects the bare text. AsciiAroundSubject shows that the blanks between plain and encoded text
// survive. The last two rows show that kept fields are encoded as well, and that in Sender the
// address stays readable beside the name.
INSTANTIATE_TEST_SUITE_P(
    Fields, MessageWriterHeaders,
    ::testing::Values(
        HeaderCase{"FromName", [](TWybMsg& m) { m.From = "Zoë Brown <zoe@example.org>"; }, "From",
                   "Zoë Brown <zoe@example.org>"},
        HeaderCase{"QuotedFromName",
                   [](TWybMsg& m) { m.From = "\"Brown, Zoë \\\"Z\\\"\" <zoe@example.org>"; }, "From",
                   "Brown, Zoë \"Z\" <zoe@example.org>"},
        HeaderCase{"UserName",
                   [](TWybMsg& m) {
                     // No "@" here, so the domain in the expected value comes from the Host set in
                     // the test.
                     m.From = "zoe";
                     m.UserName = "Zoë Brown";
                   },
                   "From", "Zoë Brown <zoe@example.org>"},
        HeaderCase{"FortyRecipients", [](TWybMsg& m) { m.SendTo = manyRecipients(); }, "To",
                   manyRecipients()},
        HeaderCase{"CC", [](TWybMsg& m) { m.CC = "Dörte <d@example.org>, plain@example.org"; }, "CC",
                   "Dörte <d@example.org>, plain@example.org"},
        HeaderCase{"ReplyTo", [](TWybMsg& m) { m.ReplyTo = "Jürgen <j@example.org>"; }, "Reply-To",
                   "Jürgen <j@example.org>"},
        HeaderCase{"LongSubject", [](TWybMsg& m) { m.Subject = kLongSubject; }, "Subject", kLongSubject},
        HeaderCase{"AsciiAroundSubject", [](TWybMsg& m) { m.Subject = "Re: [list] Grüße from the team"; },
                   "Subject", "Re: [list] Grüße from the team"},
        HeaderCase{"LongAsciiSubject",
                   [](TWybMsg& m) { m.Subject = std::string(30, 'a') + " " + std::string(200, 'b') + " c"; },
                   "Subject", std::string(30, 'a') + " " + std::string(200, 'b') + " c"},
        HeaderCase{"KeptField", [](TWybMsg& m) { m.ExtraHeaders = {"X-Note: Grüße aus Köln"}; }, "X-Note",
                   "Grüße aus Köln"},
        HeaderCase{"KeptAddressField", [](TWybMsg& m) { m.ExtraHeaders = {"Sender: Zoë <zoe@example.org>"}; },
                   "Sender", "Zoë <zoe@example.org>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FoldCase {
  const char* name;
  std::string line;
};

class HeaderFolding : public ::testing::TestWithParam<FoldCase> {};

// Folding only inserts line breaks before whitespace (and, for a word no
// line can hold, a space): unfolding gives the line back.
TEST_P(HeaderFolding, LinesStayWithinTheLimitsAndUnfoldToTheLine) {
  const std::string& line = GetParam().line;
  // Called directly, without a writer or a message, so a failure here points at the folding alone.
  const auto folded = parlivo::mime::foldHeaderLine(line);
  std::string unfolded;
  for (size_t i = 0; i < folded.size(); ++i) {
    const auto& l = folded[i];
    EXPECT_LE(l.size(), 998u);
    if (i > 0) {
      ASSERT_FALSE(l.empty());
      // A later line that did not start with a blank would be read as a new field, and one with
      // blanks only could be taken for the end of the header.
      EXPECT_TRUE(l[0] == ' ' || l[0] == '\t') << l;
      EXPECT_NE(l.find_first_not_of(" \t"), std::string::npos) << "a line of whitespace only";
    }
    if (l.size() > 78) {
      // Longer only when there was no whitespace to fold at in time.
      const size_t first = l.find_first_not_of(" \t");
      // Never between the field name and the first word of its value.
      size_t valueStart = first + 1;
      if (i == 0 && l.find(':') != std::string::npos)
        valueStart = l.find_first_not_of(" \t", l.find(':') + 1);
      // Folding at k leaves k characters on this line, so k = 78 would still have been in time and
      // the loop includes it; index 78 exists because the line is longer than that. With the
      // 90-letter field name the value starts at 92 and the loop has nothing to check.
      for (size_t k = std::max(first + 1, valueStart); k <= 78; ++k)
        EXPECT_FALSE(l[k] == ' ' || l[k] == '\t') << "could fold at " << k << ": " << l;
    }
    unfolded += l;
  }
  // Lines with a word of 898 or more w's or a run of 65 or more spaces may have blanks added or
  // moved, so they are compared without any blanks. That still proves that no other character was
  // lost, added or put out of order. Three of the eight rows go this way; the others must come
  // back exactly.
  if (line.find(std::string(898, 'w')) == std::string::npos &&
      line.find(std::string(65, ' ')) == std::string::npos) {
    EXPECT_EQ(unfolded, line);
  } else {
    std::string squeezed;
    for (char c : unfolded)
      if (c != ' ' && c != '\t') squeezed += c;
    std::string expected;
    for (char c : line)
      if (c != ' ' && c != '\t') expected += c;
    EXPECT_EQ(squeezed, expected);
  }
}

// The rows sit around the two limits. In RunsOfSpaces, a fold at the first of the six blanks
// leaves 75 characters, and the next line has 76 before "  c" would make it 79. The 300-letter
// word passes 78 but not 998, so it stays whole, while 2500 letters need at least three lines.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeaderFolding,
    ::testing::Values(FoldCase{"Short", "Subject: hello"},
                      FoldCase{"ManyWords", "To: " +
                                                [] {
                                                  std::string s;
                                                  for (int i = 0; i < 60; ++i)
                                                    s += "user" + std::to_string(i) + "@example.org, ";
                                                  return s + "last@example.org";
                                                }()},
                      FoldCase{"RunsOfSpaces",
                               "X-A: " + std::string(70, 'a') + "      " + std::string(70, 'b') + "  c"},
                      FoldCase{"WordLongerThanAFold", "X-B: x " + std::string(300, 'w') + " y"},
                      FoldCase{"WordLongerThanAnyLine", "X-C: " + std::string(2500, 'w')},
                      FoldCase{"LongFieldName", std::string(90, 'N') + ": v"},
                      FoldCase{"LongWhitespaceBeforeALongWord",
                               "X-D: a" + std::string(300, ' ') + std::string(950, 'w') + " z"},
                      FoldCase{"LongWhitespaceAfterTheColon",
                               "X-E:" + std::string(180, '\t') + std::string(950, 'w') + " z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderEncoding, EncodedWordsCutBetweenCharacters) {
  // 100 three-byte characters: no word may end inside one.
  std::string text;
  // Three bytes make one character here, so a piece that decodes to a multiple of three bytes was
  // cut between characters.
  for (int i = 0; i < 100; ++i) text += "\xe2\x82\xac";
  const std::string words = parlivo::mime::encodedWords(text, "UTF-8");
  std::string decoded;
  size_t count = 0;
  for (size_t start = 0; start < words.size();) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    EXPECT_LE(word.size(), 75u);
    // Each word is decoded alone, as a reader may do; decoding only the joined text would hide a
    // character split over two words.
    const std::string one = parlivo::mime::DecodeHeaderText(word);
    EXPECT_EQ(one.size() % 3, 0u) << word;
    decoded += one;
    ++count;
    // Steps over the single blank between words; after the last word it goes past the end and the
    // loop stops.
    start = end + 1;
  }
  EXPECT_EQ(decoded, text);
  // 300 bytes make six full words and one of 30 bytes. A full word is 60 base64 characters and 12
  // around them, 72 in all; a sixteenth character would make it 76, over the limit of 75.
  EXPECT_EQ(count, 7u);  // 45 bytes a word: 15 characters each
}

TEST(HeaderEncoding, QuotedPrintableLines) {
  std::vector<std::string> out;
  parlivo::mime::appendQuotedPrintable("Grüße = 100% ", out);
  parlivo::mime::appendQuotedPrintable(std::string(80, 'a') + "\xc3\xa4", out);
  parlivo::mime::appendQuotedPrintable("", out);
  // Each call appends to the same list: one line for the first text, two for the long one and one
  // for the empty text, which still counts as a line.
  ASSERT_EQ(out.size(), 4u);
  // "=" must be escaped because it starts an escape. Blanks inside the line stay as they are, but
  // the last one becomes "=20", since blanks at a line's end can be lost on the way.
  EXPECT_EQ(out[0], "Gr=C3=BC=C3=9Fe =3D 100%=20");
  // 75 letters and the "=" of the soft line break make 76 characters, the most a quoted-printable
  // line may have. The five letters left over start the next line.
  EXPECT_EQ(out[1], std::string(75, 'a') + "=");
  EXPECT_EQ(out[2], "aaaaa=C3=A4");
  EXPECT_EQ(out[3], "");
  // The soft break disappears in decoding, so the two lines become one again.
  EXPECT_EQ(parlivo::mime::DecodeQuotedPrintable(out[1] + "\r\n" + out[2], false),
            std::string(80, 'a') + "\xc3\xa4");
}
