// Each corpus message is named after what it shows; the table holds the
// fields, text lines and attachment bytes it must parse into.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/mime/wyb_msg.h"
#include "tests/mime/mime_test_support.h"

namespace parlivo::mime {
namespace {

// Filled by position in the table below, so the order of the members is part of every row. Text
// and attachment order count too: both are compared in sequence.
struct CorpusCase {
  std::string file;
  std::string subject;
  std::string from;
  std::vector<std::string> text;
  std::vector<std::pair<std::string, std::string>> attachments;  // name, bytes
  // Stands last so that rows for plain text messages can leave it out. The parser is expected to
  // report the type in upper case, whatever the message wrote.
  std::string contentType = "TEXT/PLAIN";
};

// Gives 768 bytes, each value from 0 to 255 three times over. NUL, CR, LF and bytes above 127 are
// among them, so a decoder that treats attachment data as text would change the result.
std::string range256x3() {
  std::string s;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

class CorpusTest : public ::testing::TestWithParam<CorpusCase> {};

// Shared by both parse tests, so the line form and the byte form are held to the same
// expectations.
void expectCase(const TWybMsg& msg, const CorpusCase& c) {
  EXPECT_EQ(msg.Subject, c.subject);
  EXPECT_EQ(msg.From, c.from);
  EXPECT_EQ(msg.ContentType, c.contentType);
  EXPECT_EQ(msg.Text, c.text);
  // Must be an ASSERT: the loop below indexes c.attachments by the parser's count, and a surplus
  // attachment would read past the end of the vector. It returns from this function, not from the
  // calling test.
  ASSERT_EQ(msg.AttachedFiles.Count(), static_cast<int>(c.attachments.size()));
  for (int i = 0; i < msg.AttachedFiles.Count(); ++i) {
    EXPECT_EQ(msg.AttachedFiles[i].FileName, c.attachments[static_cast<size_t>(i)].first);
    EXPECT_EQ(msg.AttachedFiles[i].Data, c.attachments[static_cast<size_t>(i)].second);
    // The decoded content has to be in Data alone; nothing may be left behind as undecoded lines.
    EXPECT_TRUE(msg.AttachedFiles[i].Lines.empty());
  }
}

TEST_P(CorpusTest, ParsesIntoExpectedFields) {
  const CorpusCase& c = GetParam();
  TWybMsg msg;
  msg.RawMail = test::loadCorpusMessage(c.file);
  // A missing corpus file loads as an empty list. Stopping here names the file instead of letting
  // each field comparison fail.
  ASSERT_FALSE(msg.RawMail.empty()) << c.file;
  msg.Parse();
  // Parse uses up RawMail by default; ClearRawMailAfterParse set to false would keep it.
  EXPECT_TRUE(msg.RawMail.empty());
  expectCase(msg, c);
}

// The bytes form (what the POP3 client uses) parses the same message into
// the same fields, and leaves RawMail alone.
TEST_P(CorpusTest, BytesParseGivesTheSameFields) {
  const CorpusCase& c = GetParam();
  const std::string bytes = test::loadCorpusBytes(c.file);
  ASSERT_FALSE(bytes.empty()) << c.file;
  TWybMsg msg;
  // A marker that parseBytes must neither read as the message nor clear, although Parse empties
  // this same member.
  msg.RawMail = {"untouched"};
  msg.parseBytes(bytes);
  EXPECT_EQ(msg.RawMail, TStringList{"untouched"});
  expectCase(msg, c);
}

// The "d.bin" bytes need the explicit length 9 (3 + 6) because the first byte is NUL. The literal
// is split after \x02 because a hex escape takes as many hex digits as follow, and the "b" of
// "binary" is one. In the html_part_named_after_subject row the expected name is the subject
// "Report v1.2" with the part after its last dot replaced by "html".
INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusTest,
    ::testing::Values(
        CorpusCase{"no_blank_line.eml", "only headers", "a@example.org", {}, {}},
        CorpusCase{"mbox_envelope_line.eml", "hi", "alice@example.org", {"body"}, {}},
        CorpusCase{
            "subject_semicolon_and_folding.eml", "first part; second part", "a@example.org", {"x"}, {}},
        CorpusCase{"subject_folded.eml", "Hello   world", "", {"x"}, {}},
        CorpusCase{"multipart_alternative_plain_html.eml",
                   "alt",
                   "a@example.org",
                   {"plain line 1", "plain line 2", "<p>html</p>"},
                   {},
                   "MULTIPART/ALTERNATIVE"},
        CorpusCase{"nested_mixed_in_alternative.eml",
                   "nested",
                   "",
                   {"first", "second", "third"},
                   {{"d.bin", std::string("\x00\x01\x02"
                                          "binary",
                                          9)}},
                   "MULTIPART/ALTERNATIVE"},
        CorpusCase{"base64_attachment.eml",
                   "att",
                   "",
                   {"see attached"},
                   {{"bytes.bin", range256x3()}},
                   "MULTIPART/MIXED"},
        CorpusCase{
            "intext_uuencode.eml", "uu", "", {"before", "end", "after"}, {{"hello.txt", "hello, world!\n"}}},
        CorpusCase{"encoded_words_latin1_utf8.eml",
                   "Grüßecafé",
                   "André <andre@example.org>",
                   {"Voilà un café très chaud"},
                   {}},
        CorpusCase{"boundary_never_comes.eml", "b", "", {}, {}, "MULTIPART/MIXED"},
        CorpusCase{"separator_last_line.eml", "s", "", {"last part"}, {}, "MULTIPART/MIXED"},
        CorpusCase{"attachment_name_traversal.eml",
                   "evil",
                   "",
                   {},
                   {{"bashrc", "evil"}, {"_cosa_", "dots"}},
                   "MULTIPART/MIXED"},
        CorpusCase{"embedded_message_rfc822.eml",
                   "outer",
                   "",
                   {"outer text", "inner text"},
                   {{"p.gif", "GIF89a"}},
                   "MULTIPART/MIXED"},
        CorpusCase{"html_part_named_after_subject.eml",
                   "Report v1.2",
                   "",
                   {},
                   {{"Report v1.html", "<b>x</b>"}},
                   "MULTIPART/MIXED"},
        CorpusCase{"octet_stream_without_name_goes_to_text.eml",
                   "o",
                   "",
                   {"raw line", "gif line"},
                   {},
                   "MULTIPART/MIXED"},
        CorpusCase{"utf8_base64_text_part.eml", "t", "", {"Zeile eins: äöü", "Zeile zwei"}, {}},
        // Only the media type decides multipart-ness; "multipart" in a
        // parameter leaves the part a leaf and its attachment intact.
        CorpusCase{"multipart_word_in_parameter_is_not_multipart.eml",
                   "mp",
                   "a@example.org",
                   {"see the file"},
                   {{"multipart.bin", "MULTIPART bytes"}, {"MULTIPART-notes.txt", "notes"}},
                   "MULTIPART/MIXED"},
        // Names are decoded (RFC 2231 continuations and charsets, RFC 2047
        // words) before the cleaning takes "/" out.
        CorpusCase{"rfc2231_and_encoded_word_names.eml",
                   "names",
                   "a@example.org",
                   {},
                   {{"€ reportq1.pdf", "pdf"}, {"été.txt", "summer"}, {"naïve.bin", "naive"}},
                   "MULTIPART/MIXED"},
        CorpusCase{
            "external_body_is_text.eml",
            "ext",
            "a@example.org",
            {"The files are kept elsewhere:", "External part \"big.zip\": http://example.org/files/big.zip",
             "External part \"tool.tgz\": ftp://ftp.example.org/pub/tool.tgz"},
            {},
            "MULTIPART/MIXED"},
        CorpusCase{"unknown_charset_as_windows_1252.eml", "€uro", "", {"price € 5"}, {}}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) {
      // Turns "subject_folded.eml" into the test name "subject_folded". GoogleTest accepts
      // letters, digits and underscores here and wants unique names, so a new corpus file needs
      // such a name, and two rows cannot share the part before the first dot.
      std::string n = info.param.file.substr(0, info.param.file.find('.'));
      return n;
    });

}  // namespace
}  // namespace parlivo::mime
