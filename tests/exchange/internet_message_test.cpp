// A stored record written as an Internet message for a file: no field
// twice, the record's own identity and date, an HTML body said to be HTML,
// an alternative record as multipart/alternative, and no SMTP dot-stuffing
// left in the text.
#include "core/exchange/internet_message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/store/pv3_message.h"

using namespace parlivo;

namespace {

// Takes the lines up to the first empty one, which ends the header. If there is no empty line, all
// lines are returned.
std::vector<std::string> header(const std::vector<std::string>& lines) {
  return {lines.begin(), std::find(lines.begin(), lines.end(), std::string())};
}

// Searching backwards from position 0 can match only at the start of a line. Case counts, so
// "Message-Id:" does not find another spelling.
long countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

store::cPV3Message received() {
  store::cPV3Message m;
  m.Subject = "Hello";
  m.From = "Jörg <joerg@example.de>";
  m.FromAddress = "joerg@example.de";
  m.To = "bob@example.net";
  m.MessageID = "<orig@example.de>";
  m.DateTime = 44000.5;
  m.IsHTML = true;
  // Mixes fields that the writer makes itself (Subject, Content-Type, Date) with fields it must
  // pass on (Received, X-Spam). One of each sort is folded over two lines, so continuation lines
  // are tested both ways.
  m.HeaderLines = {"Received: from relay",
                   "\tby mx; Tue, 1 Mar 2022",
                   "Subject: Hello",
                   "Content-Type: multipart/alternative;",
                   "\tboundary=zz",
                   "Date: whatever",
                   "X-Spam: no"};
  m.BodyLines = {"<p>hi</p>"};
  return m;
}

TEST(InternetMessage, KeepsIdentityAndDropsWhatTheWriterWrites) {
  const store::cPV3Message m = received();
  const auto lines = exchange::buildInternetLines(m);
  const auto h = header(lines);
  for (const char* field : {"Subject:", "Date:", "Content-Type:", "From:", "Message-Id:"})
    EXPECT_EQ(countPrefix(h, field), 1) << field;
  // A dropped field must take its continuation with it; a leftover "\tboundary=zz" would be read
  // as part of the field before it.
  EXPECT_EQ(countPrefix(h, "\tboundary=zz"), 0);
  auto received = std::find(h.begin(), h.end(), "Received: from relay");
  ASSERT_NE(received, h.end());
  ASSERT_NE(received + 1, h.end());
  EXPECT_EQ(*(received + 1), "\tby mx; Tue, 1 Mar 2022");
  EXPECT_EQ(countPrefix(h, "X-Spam: no"), 1);
  EXPECT_EQ(countPrefix(h, "Message-Id: <orig@example.de>"), 1);
  // The date comes from the record's DateTime and not from the stored "Date: whatever" line.
  EXPECT_EQ(countPrefix(h, "Date: " + mime::DateTimeToInternetStr(m.DateTime)), 1);
  EXPECT_EQ(countPrefix(h, "Content-Type: text/html; charset=UTF-8"), 1);
  // Only the display name is encoded, as its "ö" is not ASCII; the address stays readable.
  EXPECT_EQ(countPrefix(h, "From: =?UTF-8?B?SsO2cmc=?= <joerg@example.de>"), 1);
  EXPECT_EQ(lines.back(), "<p>hi</p>");
  EXPECT_EQ(exchange::envelopeSender(m), "joerg@example.de");
}

TEST(InternetMessage, DotLinesGoOutInBase64NotStuffed) {
  store::cPV3Message m = received();
  m.IsHTML = false;
  // A line that starts with a dot makes the whole body go out in base64, so the dot never begins a
  // line of the file.
  m.BodyLines = {".hidden", "text"};
  const auto lines = exchange::buildInternetLines(m);
  EXPECT_EQ(countPrefix(header(lines), "Content-Transfer-Encoding: base64"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "..hidden"), 0);
  // A dot elsewhere in the line needs no such care, and the text goes out as it is.
  m.BodyLines = {"no dots", "here."};
  const auto plain = exchange::buildInternetLines(m);
  EXPECT_EQ(countPrefix(header(plain), "Content-Transfer-Encoding: 8Bit"), 1);
  EXPECT_EQ(plain.back(), "here.");
}

// A record of a multipart/alternative message is written as one again:
// read back, it has the same two alternatives, and the record's own group
// line does not go out.
TEST(InternetMessage, AlternativeRecordIsWrittenAsMultipartAlternative) {
  // The process id in the name keeps test runs at the same time from sharing this file.
  const auto attachment = std::filesystem::temp_directory_path() / ("alt_att_" + std::to_string(::getpid()));
  { std::ofstream(attachment, std::ios::binary) << "bytes"; }
  for (const bool withAttachment : {false, true}) {
    store::cPV3Message m = received();
    m.IsHTML = false;
    // The ranges count body lines with an exclusive end: 0-2 is the two plain lines, 2-4 the two
    // HTML lines.
    m.HeaderLines.push_back("X-Parlivo-Alternatives: 0-2 text/plain, 2-4 text/html");
    m.BodyLines = {"Plain one", "Plain two", "<p>Html</p>", ".dotted</html>"};
    if (withAttachment) {
      m.HasAttachments = true;
      m.Attachments = {attachment.string()};
    }
    const auto lines = exchange::buildInternetLines(m);
    // Counts over all lines, not only the header, so the group line may not turn up inside a part
    // either.
    EXPECT_EQ(countPrefix(lines, "X-Parlivo-Alternatives"), 0);
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    mime::TWybMsg back;
    back.parseBytes(bytes);
    // With an attachment the outer type is mixed, and the alternatives become one part within it.
    EXPECT_EQ(back.ContentType, withAttachment ? "MULTIPART/MIXED" : "MULTIPART/ALTERNATIVE") << bytes;
    EXPECT_EQ(back.Text, m.BodyLines) << bytes;
    ASSERT_EQ(back.Alternatives.size(), 1u) << bytes;
    // The parser numbers the lines of the joined text anew, and the ranges must match those of the
    // record.
    EXPECT_EQ(back.Alternatives[0], (mime::TBodyAlternatives{{0, 2, "text/plain"}, {2, 4, "text/html"}}));
    EXPECT_EQ(back.AttachedFiles.Count(), withAttachment ? 1 : 0);
    if (withAttachment) {
      EXPECT_EQ(back.AttachedFiles[0].Data, "bytes");
    }
  }
  std::filesystem::remove(attachment);
}

}  // namespace
