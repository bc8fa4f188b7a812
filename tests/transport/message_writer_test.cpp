// The SMTP message writer: header order and content, dot-stuffing, base64
// bodies and subjects, the multipart layout, attachments and their progress.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/mime/encodings.h"
#include "core/mime/wyb_msg.h"
#include "core/transport/transport_errors.h"
#include "core/transport/wyb_smtp.h"
#include "tests/support/temp_dir.h"

using parlivo::mime::TWybMsg;
using parlivo::transport::TWybSMTP;

namespace {

std::string decodeBase64(const std::vector<std::string>& lines) {
  std::string out;
  parlivo::mime::TStringSink sink(out);
  parlivo::mime::TBase64DecodingStream dec(sink);
  for (const auto& l : lines) dec.Write(l.data(), l.size());
  return out;
}

std::vector<std::string> headerNames(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const auto& l : lines) {
    if (l.empty()) break;
    names.push_back(l.substr(0, l.find(':')));
  }
  return names;
}

}  // namespace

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
  for (const auto& l : lines) EXPECT_EQ(l.find("hidden"), std::string::npos);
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
  auto subject = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Subject: ", 0) == 0; });
  ASSERT_NE(subject, lines.end());
  EXPECT_EQ(*subject, "Subject: =?UTF-8?B?" + encoded + "?=");  // one word on one line
  EXPECT_EQ(m.Subject, subject->substr(9));
  auto blank = std::find(lines.begin(), lines.end(), std::string());
  std::vector<std::string> body(blank + 1, lines.end());
  EXPECT_EQ(decodeBase64(body), ".\r\nsecond line\r\n");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Transfer-Encoding: base64"), lines.end());
}

TEST(MessageWriter, MultipartLayoutWithAttachmentsAndProgress) {
  parlivo::testing::TempDir dir;
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 7);
  parlivo::testing::writeFile(dir.file("data.bin"), data);
  parlivo::testing::writeFile(dir.file("empty.txt"), "");
  TWybSMTP smtp;
  std::vector<std::pair<std::string, int>> starts;
  std::vector<uint16_t> progress;
  int ends = 0;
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
  auto ct = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Content-Type: multipart/mixed; boundary=\"", 0) == 0; });
  ASSERT_NE(ct, lines.end());
  std::string boundary = ct->substr(41, ct->size() - 42);
  EXPECT_EQ(boundary.rfind("--_WYB_bound_", 0), 0u);
  const std::string sep = "--" + boundary;
  auto blank = std::find(lines.begin(), lines.end(), std::string());
  std::vector<std::string> body(blank + 1, lines.end());
  // Part 1: the text; then one part per attachment; then the closing lines.
  ASSERT_GE(body.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 5),
            (std::vector<std::string>{sep, "Content-Type: Text/Plain; charset=UTF-8", "Content-Transfer-Encoding: 8Bit", "", "body"}));
  EXPECT_EQ(body[5], sep);
  EXPECT_EQ(body[6].substr(body[6].find(';')), "; name=\"data.bin\"");
  EXPECT_EQ(body[7], "Content-Transfer-Encoding: base64");
  EXPECT_EQ(body[8], "Content-Disposition: inline; FileName=\"data.bin\"");
  EXPECT_EQ(body[9], "");
  auto second = std::find(body.begin() + 10, body.end(), sep);
  ASSERT_NE(second, body.end());
  EXPECT_EQ(decodeBase64(std::vector<std::string>(body.begin() + 10, second)), data);
  EXPECT_EQ(std::vector<std::string>(body.end() - 4, body.end()),
            (std::vector<std::string>{"", "", sep + "--", ""}));  // empty part, then the close
  EXPECT_EQ(starts, (std::vector<std::pair<std::string, int>>{{"data.bin", 10000}, {"empty.txt", 0}}));
  EXPECT_EQ(ends, 2);
  // 10 steps for the 10 KB file, then 100 at once for the empty one.
  EXPECT_EQ(progress, (std::vector<uint16_t>{10, 20, 31, 41, 51, 61, 72, 82, 92, 100, 100}));
}

TEST(MessageWriter, UnreadableAttachmentFailsTheMessage) {
  TWybSMTP smtp;
  TWybMsg m;
  m.From = "a@b.c";
  m.SendTo = "d@e.f";
  m.AttachedFiles.Add("/nonexistent-dir/file.txt");
  try {
    smtp.BuildMessageLines(m);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot open file \"/nonexistent-dir/file.txt\". No such file or directory");
  }
}
