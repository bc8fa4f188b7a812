// A stored record written as an Internet message for a file: no field
// twice, the record's own identity and date, an HTML body said to be HTML,
// and no SMTP dot-stuffing left in the text.
#include "core/exchange/internet_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/mime/wyb_util.h"
#include "core/store/pv3_message.h"

using namespace parlivo;

namespace {

std::vector<std::string> header(const std::vector<std::string>& lines) {
  return {lines.begin(), std::find(lines.begin(), lines.end(), std::string())};
}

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
  const auto lines = exchange::BuildInternetLines(m);
  const auto h = header(lines);
  for (const char* field : {"Subject:", "Date:", "Content-Type:", "From:", "Message-Id:"})
    EXPECT_EQ(countPrefix(h, field), 1) << field;
  EXPECT_EQ(countPrefix(h, "\tboundary=zz"), 0);
  auto received = std::find(h.begin(), h.end(), "Received: from relay");
  ASSERT_NE(received, h.end());
  ASSERT_NE(received + 1, h.end());
  EXPECT_EQ(*(received + 1), "\tby mx; Tue, 1 Mar 2022");
  EXPECT_EQ(countPrefix(h, "X-Spam: no"), 1);
  EXPECT_EQ(countPrefix(h, "Message-Id: <orig@example.de>"), 1);
  EXPECT_EQ(countPrefix(h, "Date: " + mime::DateTimeToInternetStr(m.DateTime)), 1);
  EXPECT_EQ(countPrefix(h, "Content-Type: text/html; charset=UTF-8"), 1);
  EXPECT_EQ(countPrefix(h, "From: =?UTF-8?B?SsO2cmc=?= <joerg@example.de>"), 1);
  EXPECT_EQ(lines.back(), "<p>hi</p>");
  EXPECT_EQ(exchange::envelopeSender(m), "joerg@example.de");
}

TEST(InternetMessage, DotLinesGoOutInBase64NotStuffed) {
  store::cPV3Message m = received();
  m.IsHTML = false;
  m.BodyLines = {".hidden", "text"};
  const auto lines = exchange::BuildInternetLines(m);
  EXPECT_EQ(countPrefix(header(lines), "Content-Transfer-Encoding: base64"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "..hidden"), 0);
  m.BodyLines = {"no dots", "here."};
  const auto plain = exchange::BuildInternetLines(m);
  EXPECT_EQ(countPrefix(header(plain), "Content-Transfer-Encoding: 8Bit"), 1);
  EXPECT_EQ(plain.back(), "here.");
}

}  // namespace
