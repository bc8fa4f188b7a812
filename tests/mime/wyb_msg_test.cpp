// Parser behaviour on built messages: the walk's rules and bad input.
#include "core/mime/wyb_msg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/mime/mime_errors.h"

namespace parlivo::mime {
namespace {

// Moves the lines in because Parse empties RawMail by default, so a test that wants to look at its
// input afterwards has to keep its own copy.
void parse(TWybMsg& msg, TStringList lines) {
  msg.RawMail = std::move(lines);
  msg.Parse();
}

// One message with a field of each kind, to show which values are kept as written, which are
// decoded and which are rewritten into the list form "name" <address>.
TEST(Parse, HeaderFieldsAndTheirTreatment) {
  TWybMsg msg;
  parse(msg,
        {"Return-Path: <r@x>", "From: =?utf-8?Q?Zo=C3=AB?= <z@x>", "Sender: s@x", "Reply-To: \"R\" <r@x>",
         "To: A <a@x>, b@x", "CC: c@x", "BCC: hidden@x", "Date: Sun, 5 Mar 2000 14:03:09 +0100",
         "Message-ID: <id@x>", "In-Reply-To: <prev@x>", "Subject: Hello; world", "", "body"});
  EXPECT_EQ(msg.From, "Zoë <z@x>");
  // Without a display name the address itself serves as the name, so "s@x" comes out twice.
  EXPECT_EQ(msg.Sender, "\"s@x\" <s@x>");
  // The list form loses a name that was written in quotes: "R" becomes an empty pair of quotes,
  // while the address survives.
  EXPECT_EQ(msg.ReplyTo, "\"\" <r@x>");
  // Unlike CC, the To field keeps its own wording and is not put into the list form.
  EXPECT_EQ(msg.SendTo, "A <a@x>, b@x");
  EXPECT_EQ(msg.CC, "\"c@x\" <c@x>");
  // A received BCC line does not fill the field, though the line itself still counts among the
  // Headers below.
  EXPECT_EQ(msg.BCC, "");
  EXPECT_EQ(msg.Date, "Sun, 5 Mar 2000 14:03:09 +0100");
  EXPECT_EQ(msg.MessageId, "<id@x>");
  EXPECT_EQ(msg.InReplyTo, "<prev@x>");
  EXPECT_EQ(msg.ReturnPath, "<r@x>");
  EXPECT_EQ(msg.Subject, "Hello; world");  // free text: the ";" is not a parameter
  // The message has no Content-Type and no Content-Transfer-Encoding; these two are the defaults.
  EXPECT_EQ(msg.ContentType, "TEXT/PLAIN");
  EXPECT_EQ(msg.ContentTransferEncoding, "7BIT");
  // Counts the eleven field lines, BCC included. The blank line is not stored, and the defaults
  // above add no lines.
  EXPECT_EQ(msg.Headers.size(), 11u);
  EXPECT_EQ(msg.Text, (TStringList{"body"}));
}

// Addresses may not be cut at the first ";" as other structured fields are, since a quoted name
// can hold one. Cutting there would leave From as "Smith with no address at all.
TEST(Parse, ASemicolonInAQuotedNameIsPartOfTheAddress) {
  TWybMsg msg;
  parse(msg,
        {"From: \"Smith; John\" <j@x>", "To: \"Doe; Jane\" <d@x>, e@x", "CC: \"Roe; R\" <r@x>", "", "body"});
  EXPECT_EQ(msg.From, "\"Smith; John\" <j@x>");
  EXPECT_EQ(msg.SendTo, "\"Doe; Jane\" <d@x>, e@x");
  EXPECT_EQ(msg.CC, "\"\" <r@x>");  // the list form drops quoted names; the address stays
}

TEST(Parse, KeepsRawMailWhenAsked) {
  TWybMsg msg;
  msg.ClearRawMailAfterParse = false;
  parse(msg, {"Subject: s", "", "b"});
  // Header line, blank line and body line are all still there.
  EXPECT_EQ(msg.RawMail.size(), 3u);
}

// A block starts at "begin", an octal mode and a name, and only when a
// uuencoded data line follows; anything else stays text, line for line.
struct UUBeginCase {
  // Becomes the test name, so it has to be unique and made of letters, digits or underscores.
  const char* label;
  std::string line;
  // The line after the candidate; it decides whether a well-formed begin line really opens a
  // block.
  std::string next;
  bool attachment;
  // The file name expected after trimming and cleaning; left empty where no attachment is
  // expected.
  std::string name;
};
class InTextUUBegin : public ::testing::TestWithParam<UUBeginCase> {};
// Each candidate pair sits between ordinary text lines, so a wrong decision shows both in the
// attachment count and in the lines that Text gains or loses.
TEST_P(InTextUUBegin, ModeNameAndDataLine) {
  const UUBeginCase& c = GetParam();
  TWybMsg msg;
  parse(msg, {"Subject: u", "", "before", c.line, c.next, "end", "after"});
  // Has to stop the test on a mismatch, because element 0 is read next.
  ASSERT_EQ(msg.AttachedFiles.Count(), c.attachment ? 1 : 0);
  if (c.attachment) {
    EXPECT_EQ(msg.AttachedFiles[0].FileName, c.name);
    // The data line "#86)C" decodes by subtracting 32 from each character code. "#" gives the
    // length 3; "8", "6", ")" and "C" give 24, 22, 9 and 35, four groups of six bits that join
    // into the bytes of "abc".
    EXPECT_EQ(msg.AttachedFiles[0].Data, "abc");
    // The begin line and the data line leave the text, but the "end" line is expected to stay in
    // it.
    EXPECT_EQ(msg.Text, (TStringList{"before", "end", "after"}));
  } else {
    // A refused candidate costs nothing: its own line, the next line and "end" stay in place and
    // in order.
    EXPECT_EQ(msg.Text, (TStringList{"before", c.line, c.next, "end", "after"}));
  }
}
// The refusals differ in which test they fail. "M" announces 77 - 32 = 45 bytes but brings no
// data, and "#86)C86)C" announces 3 bytes, which need four characters, but brings eight. 777 and
// 000 are valid octal yet not taken as modes, while 644, 0644 and 600 are. The mode needs three or
// four digits, with a blank before it and a name after it.
INSTANTIATE_TEST_SUITE_P(
    Modes, InTextUUBegin,
    ::testing::Values(UUBeginCase{"Plain", "begin 644 a.txt", "#86)C", true, "a.txt"},
                      UUBeginCase{"UpperCase", "BEGIN 644 a.txt", "#86)C", true, "a.txt"},
                      UUBeginCase{"FourDigitMode", "begin 0644 a.txt", "#86)C", true, "a.txt"},
                      UUBeginCase{"NameWithBlanks", "begin 600  my file.txt ", "#86)C", true, "my file.txt"},
                      UUBeginCase{"NameLosesDirectories", "begin 644 ../../x", "#86)C", true, "x"},
                      UUBeginCase{"Prose", "begin 100 days of running on Monday?", "see you", false, ""},
                      UUBeginCase{"ProseThenBlankLine", "begin 100 days of running", "", false, ""},
                      UUBeginCase{"LengthWithoutData", "begin 644 a.txt", "M", false, ""},
                      UUBeginCase{"DataTooLongForLength", "begin 644 a.txt", "#86)C86)C", false, ""},
                      UUBeginCase{"Mode777", "begin 777 a.txt", "#86)C", false, ""},
                      UUBeginCase{"Mode000", "begin 000 a.txt", "#86)C", false, ""},
                      UUBeginCase{"NotOctal", "begin 648 a.txt", "#86)C", false, ""},
                      UUBeginCase{"TwoDigits", "begin 64 a.txt", "#86)C", false, ""},
                      UUBeginCase{"FiveDigits", "begin 06444 a.txt", "#86)C", false, ""},
                      UUBeginCase{"NoBlankAfterBegin", "begin644 a.txt", "#86)C", false, ""},
                      UUBeginCase{"NoName", "begin 644   ", "#86)C", false, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Once a block has started, bad data is an error that leaves Parse as an exception; the lines are
// not put back into the text as they are when the begin line is refused.
TEST(Parse, UUDecodeFailureLeavesParse) {
  TWybMsg msg;
  // The block starts (a valid data line follows the begin line); a later
  // line holds a character outside the alphabet.
  msg.RawMail = {"Subject: u", "", "begin 644 a.txt", "#86)C", "#86)c", "end"};
  // Written out instead of EXPECT_THROW because the message is compared as well, including the
  // attachment name it quotes.
  try {
    msg.Parse();
    // Reached when Parse returns normally. An exception of another type passes the handler below
    // and fails the test too.
    FAIL();
  } catch (const EUUDecodeError& e) {
    EXPECT_STREQ(
        e.what(),
        "Oops... The uuencoded attachment \"a.txt\" holds a character outside the uuencode alphabet.");
  }
}

// Two encodings that are decoded per part, not found in running text: the first part declares
// x-uuencode, the second quoted-printable.
TEST(Parse, XUuencodePartAndQuotedPrintableAttachment) {
  TWybMsg msg;
  parse(msg, {"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: application/x-foo",
              "Content-Transfer-Encoding: x-uuencode", "", "begin 644 f", "#86)C", "end", "--b",
              "Content-Type: application/octet-stream; name=q.txt",
              "Content-Transfer-Encoding: quoted-printable", "", "a=3Db=", "c", "second", "--b--"});
  ASSERT_EQ(msg.AttachedFiles.Count(), 2);
  // The part has no name parameter, so it gets the substitute name. The "f" on its begin line is
  // not used.
  EXPECT_EQ(msg.AttachedFiles[0].FileName, "_cosa_");
  EXPECT_EQ(msg.AttachedFiles[0].Data, "abc");
  // "=3D" decodes to "=", and the "=" at the end of the line is a soft break that joins "c"
  // without a line end. The real break before "second" becomes CRLF, and none follows the last
  // line.
  EXPECT_EQ(msg.AttachedFiles[1].Data, "a=bc\r\nsecond");
  // The part declares application/octet-stream; the type expected for the file is the one that
  // fits its .txt name.
  EXPECT_EQ(msg.AttachedFiles[1].ContentType, "text/plain");
}

// A text/plain part normally goes to Text; the name parameter is what makes this one an
// attachment. Its encoded word is decoded first, then the ":" and the control character are taken
// out, which leaves résumé.txt.
TEST(Parse, NamedTextPartIsAttachmentAndNameIsDecodedAndCleaned) {
  TWybMsg msg;
  parse(msg, {"Content-Type: multipart/mixed; boundary=b", "", "--b",
              "Content-Type: text/plain; name=\"=?utf-8?Q?r=C3=A9sum=C3=A9?=:\x01.txt\"", "", "l1", "l2",
              "--b--"});
  ASSERT_EQ(msg.AttachedFiles.Count(), 1);
  EXPECT_EQ(msg.AttachedFiles[0].FileName, "résumé.txt");
  // The lines are joined with CRLF and nothing is added after the last one.
  EXPECT_EQ(msg.AttachedFiles[0].Data, "l1\r\nl2");
  EXPECT_TRUE(msg.Text.empty());
}

// Bodies decoded ahead are taken only for exactly their line range, in any
// order they are offered; the rest is decoded from the lines.
TEST(Parse, TakesBodiesDecodedAheadOnlyForTheirExactRange) {
  const TStringList raw = {"Content-Type: multipart/mixed; boundary=b",
                           "",
                           "--b",  // 0-2
                           "Content-Type: a/b; name=one",
                           "Content-Transfer-Encoding: base64",
                           "",  // 3-5
                           "b25l",
                           "--b",  // 6-7
                           "Content-Type: a/b; name=two",
                           "Content-Transfer-Encoding: base64",
                           "",  // 8-10
                           "dHdv",
                           "--b",  // 11-12
                           "Content-Type: a/b; name=three",
                           "Content-Transfer-Encoding: base64",
                           "",  // 13-15
                           "dGhyZWU=",
                           "--b--"};  // 16-17
  // Built over the strings in raw, so raw has to stay alive and unchanged until parseLines has
  // returned.
  TLineViews views(raw.begin(), raw.end());
  TPredecodedList ahead;
  // The offered texts differ on purpose from what the lines decode to ("one", "two", "three"), so
  // each result tells which source it came from. The last body is offered first to show that order
  // does not matter.
  ahead.push_back({16, 17, "AHEAD3"});
  ahead.push_back({11, 13, "WRONG2"});  // one line too far: not this part
  ahead.push_back({6, 7, "AHEAD1"});
  TWybMsg msg;
  msg.parseLines(views, &ahead);
  ASSERT_EQ(msg.AttachedFiles.Count(), 3);
  EXPECT_EQ(msg.AttachedFiles[0].Data, "AHEAD1");
  // The offer 11-13 does not match this body's 11-12, so the base64 line "dHdv" is decoded as
  // usual.
  EXPECT_EQ(msg.AttachedFiles[1].Data, "two");
  EXPECT_EQ(msg.AttachedFiles[2].Data, "AHEAD3");
}

// Text keeps every alternative in turn; Alternatives and one header line
// per group say which lines each alternative gave.
struct AlternativeCase {
  const char* label;
  TStringList raw;
  TStringList text;
  // One entry per group, each a list of {first line, line after the last, type}. The numbers index
  // into Text, not into the raw message, and the type is in lower case.
  std::vector<TBodyAlternatives> groups;
  int attachments;
};
class AlternativeGroups : public ::testing::TestWithParam<AlternativeCase> {};
// Checks the groups in three places that must agree: the Alternatives member, the lines added to
// Headers, and what readAlternativesLines makes of those lines. A change to the line format
// therefore has to be made in writer and reader together.
TEST_P(AlternativeGroups, AreKeptApart) {
  const AlternativeCase& c = GetParam();
  TWybMsg msg;
  parse(msg, c.raw);
  EXPECT_EQ(msg.Text, c.text);
  EXPECT_EQ(msg.Alternatives, c.groups);
  EXPECT_EQ(msg.AttachedFiles.Count(), c.attachments);
  // Collects the marks in header order. rfind with position 0 matches at the start of the line
  // alone, so the name inside another field's value would not count.
  TStringList marks;
  for (const std::string& h : msg.Headers)
    if (h.rfind("X-Parlivo-Alternatives:", 0) == 0) marks.push_back(h);
  // Expected lines come from the same formatter the class offers, so this compares number, order
  // and content; the literal spelling is covered by the AlternativesLines test below.
  TStringList want;
  for (const auto& g : c.groups) want.push_back(formatAlternativesLine(g));
  EXPECT_EQ(marks, want);
  std::vector<TBodyAlternatives> back;
  // The text size is passed as the upper limit for the ranges. A message without groups must also
  // return true, with an empty list.
  EXPECT_TRUE(readAlternativesLines(msg.Headers, msg.Text.size(), back));
  EXPECT_EQ(back, c.groups);
}
INSTANTIATE_TEST_SUITE_P(
    Alternatives, AlternativeGroups,
    ::testing::Values(AlternativeCase{"PlainAndHtml",
                                      {"Content-Type: multipart/alternative; boundary=a", "", "--a",
                                       "Content-Type: text/plain", "", "p1", "p2", "--a",
                                       "Content-Type: text/html", "", "<p>h</p>", "--a--"},
                                      {"p1", "p2", "<p>h</p>"},
                                      {{{0, 2, "text/plain"}, {2, 3, "text/html"}}},
                                      0},
                      AlternativeCase{"InsideMixedWithAttachment",
                                      {"Content-Type: multipart/mixed; boundary=m",
                                       "",
                                       "--m",
                                       "Content-Type: text/plain",
                                       "",
                                       "intro",
                                       "--m",
                                       "Content-Type: multipart/alternative; boundary=a",
                                       "",
                                       "--a",
                                       "Content-Type: text/plain",
                                       "",
                                       "p",
                                       "--a",
                                       "Content-Type: text/html",
                                       "",
                                       "<b>h</b>",
                                       "--a--",
                                       "--m",
                                       "Content-Type: a/b; name=x.bin",
                                       "",
                                       "x",
                                       "--m--"},
                                      {"intro", "p", "<b>h</b>"},
                                      {{{1, 2, "text/plain"}, {2, 3, "text/html"}}},
                                      1},
                      AlternativeCase{"HtmlWithImagesInRelated",
                                      {"Content-Type: multipart/alternative; boundary=a",
                                       "",
                                       "--a",
                                       "Content-Type: text/plain",
                                       "",
                                       "p",
                                       "--a",
                                       "Content-Type: multipart/related; boundary=r",
                                       "",
                                       "--r",
                                       "Content-Type: text/html",
                                       "",
                                       "<img src=cid:i>",
                                       "--r",
                                       "Content-Type: image/png; name=i.png",
                                       "Content-Transfer-Encoding: base64",
                                       "",
                                       "aQ==",
                                       "--r--",
                                       "--a--"},
                                      {"p", "<img src=cid:i>"},
                                      {{{0, 1, "text/plain"}, {1, 2, "text/html"}}},
                                      1},
                      AlternativeCase{"NestedGroupIsNotKeptApart",
                                      {"Content-Type: multipart/alternative; boundary=a", "", "--a",
                                       "Content-Type: text/plain", "", "p", "--a",
                                       "Content-Type: multipart/alternative; boundary=b", "", "--b",
                                       "Content-Type: text/enriched", "", "e", "--b",
                                       "Content-Type: text/html", "", "h", "--b--", "--a--"},
                                      {"p", "e", "h"},
                                      {{{0, 1, "text/plain"}, {1, 3, "text/enriched"}}},
                                      0},
                      // Lines of a part that is no text part still count, under its type.
                      AlternativeCase{"AlternativeOfAnotherType",
                                      {"Content-Type: multipart/alternative; boundary=a", "", "--a",
                                       "Content-Type: Application/X-Odd", "", "raw", "--a",
                                       "Content-Type: text/plain", "", "p", "--a--"},
                                      {"raw", "p"},
                                      {{{0, 1, "application/x-odd"}, {1, 2, "text/plain"}}},
                                      0},
                      AlternativeCase{"OneAlternativeIsNoGroup",
                                      {"Content-Type: multipart/alternative; boundary=a", "", "--a",
                                       "Content-Type: text/html", "", "h", "--a--"},
                                      {"h"},
                                      {},
                                      0},
                      // A received line of that name is dropped: a sender cannot hide
                      // part of the text.
                      AlternativeCase{"ReceivedMarkIsDropped",
                                      {"X-Parlivo-Alternatives: 0-1 text/plain,", " 1-2 text/html",
                                       "Subject: s", "", "one", "two"},
                                      {"one", "two"},
                                      {},
                                      0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AlternativesLines, DamagedOrOutOfRangeLinesReadAsNone) {
  // Each line is read against a body of three lines, so an end of 3 is still allowed and 4 is not.
  // Ranges may touch, as 0-2 and 2-3 do, but not overlap. The number with twenty nines is larger
  // than 64 bits can hold and must be refused, not wrapped into range.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"X-Parlivo-Alternatives: 0-2 text/plain, 2-3 text/html", true},
      {"x-parlivo-alternatives: 0-2 text/plain, 2-3 text/html", true},
      {"X-Parlivo-Alternatives: 0-2 text/plain", false},                 // one alternative
      {"X-Parlivo-Alternatives: 0-2 text/plain, 1-3 text/html", false},  // overlapping
      {"X-Parlivo-Alternatives: 0-2 text/plain, 2-4 text/html", false},  // past the body
      {"X-Parlivo-Alternatives: 2-1 text/plain, 2-3 text/html", false},  // backwards
      {"X-Parlivo-Alternatives: 0-2, 2-3 text/html", false},
      {"X-Parlivo-Alternatives: 0-99999999999999999999 text/plain, 2-3 text/html", false},
      {"X-Parlivo-Alternatives: zero", false}};
  for (const auto& [line, ok] : cases) {
    std::vector<TBodyAlternatives> groups;
    // A plain Subject line comes first, so other fields must be passed over without counting as
    // damage.
    EXPECT_EQ(readAlternativesLines({"Subject: s", line}, 3, groups), ok) << line;
    // A damaged line yields nothing at all; no group made of its readable half may remain.
    EXPECT_EQ(groups.size(), ok ? 1u : 0u) << line;
  }
  std::vector<TBodyAlternatives> groups;
  // Either line would be valid alone. Together they fail because the second group starts at 0,
  // before the first one.
  EXPECT_FALSE(readAlternativesLines(
      {"X-Parlivo-Alternatives: 1-2 a/b, 2-3 c/d", "X-Parlivo-Alternatives: 0-1 a/b, 1-2 c/d"}, 3,
      groups));  // groups out of order
  // No mark is a normal state and returns true, unlike a damaged one. The list is reused from the
  // failed call, so it must be empty now whatever that call did.
  EXPECT_TRUE(readAlternativesLines({"Subject: s"}, 3, groups));
  EXPECT_TRUE(groups.empty());
}

// Covers the path split in Add, the bytes and permissions of a written file, and the error text
// when the file cannot be created.
TEST(SaveToFile, WritesPrivateFileAndReportsFailure) {
  TAttachedFiles files;
  TAttachedFile& f = files.Add("dir/x.bin");
  // FileName keeps the last path component, while FilePath keeps the path as it was given.
  EXPECT_EQ(f.FileName, "x.bin");
  EXPECT_EQ(f.FilePath, "dir/x.bin");
  // The length is given because a plain literal would end at the NUL; the read-back then shows
  // that the write does not stop there either.
  f.Data = std::string("a\0b", 3);
  // The process id keeps test runs on the same machine from writing to each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("wyb_save_" + std::to_string(getpid()));
  f.SaveToFile(path.string());
  std::ifstream in(path, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, f.Data);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Read and write for the owner, nothing for group or others. The mask removes the file type bits
  // that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove(path);
  try {
    // The parent directory does not exist, so creating the file fails with ENOENT.
    f.SaveToFile("/nonexistent-dir/x");
    FAIL();
  } catch (const EAttachmentError& e) {
    // The second sentence is the system's own text for ENOENT, so the message carries the cause as
    // well as the path.
    EXPECT_STREQ(e.what(), "Cannot create file \"/nonexistent-dir/x\". No such file or directory");
  }
}

// ---- bad input: each gives a defined result ----

TEST(BadInput, DeepNestingIsBoundedAndKeepsTheText) {
  // Each level opens a multipart inside a part of the level above, with its own boundary and no
  // closing line. A walk that recursed once per level without a limit could run out of stack at
  // 100000 levels.
  TStringList lines;
  const int depth = 100000;
  for (int i = 0; i < depth; ++i) {
    lines.push_back("Content-Type: multipart/mixed; boundary=b" + std::to_string(i));
    lines.push_back("");
    lines.push_back("--b" + std::to_string(i));
  }
  lines.push_back("Content-Type: text/plain");
  lines.push_back("");
  lines.push_back("deep text");
  TWybMsg msg;
  parse(msg, std::move(lines));
  // Text may hold more than the innermost line, because the lines below the depth limit are taken
  // as they stand. That is why the last line alone is compared.
  ASSERT_FALSE(msg.Text.empty());
  EXPECT_EQ(msg.Text.back(), "deep text");  // the opaque leaf goes to Text undecoded
}

// The same depth reached another way: each message/rfc822 body is a complete message again, with
// no boundary lines in between. Here the innermost text must still arrive as the last line.
TEST(BadInput, DeepEmbeddedMessages) {
  TStringList lines;
  for (int i = 0; i < 100000; ++i) {
    lines.push_back("Content-Type: message/rfc822");
    lines.push_back("");
  }
  lines.push_back("Subject: inner");
  lines.push_back("");
  lines.push_back("inner text");
  TWybMsg msg;
  parse(msg, std::move(lines));
  ASSERT_FALSE(msg.Text.empty());
  EXPECT_EQ(msg.Text.back(), "inner text");
}

TEST(BadInput, HugeHeaderLineNulBytesAndNoBoundary) {
  TWybMsg msg;
  // Ten mebibytes in one line: the value must come through uncut.
  std::string huge = "Subject: " + std::string(10 * 1024 * 1024, 'a');
  parse(msg, {huge, "Content-Type: multipart/mixed", "", std::string("a\0b", 3), "--"});
  EXPECT_EQ(msg.Subject.size(), 10u * 1024 * 1024);
  EXPECT_TRUE(msg.Text.empty());  // no boundary: the multipart body is empty

  // A NUL is an ordinary character in both header and body. The length 12 is nine characters of
  // "Subject: " plus three of value; without it the literal would end at the NUL.
  TWybMsg nul;
  parse(nul, {std::string("Subject: x\0y", 12), "", std::string("a\0b", 3)});
  EXPECT_EQ(nul.Subject, std::string("x\0y", 3));
  EXPECT_EQ(nul.Text, (TStringList{std::string("a\0b", 3)}));
}

TEST(BadInput, EmptyAndHeaderOnly) {
  TWybMsg empty;
  // No lines at all still gives a usable message, with the default content type and no text.
  parse(empty, {});
  EXPECT_TRUE(empty.Text.empty());
  EXPECT_EQ(empty.ContentType, "TEXT/PLAIN");
  TWybMsg blankFirst;
  // The blank line at the top ends the header block at once. What looks like a Subject line is
  // therefore body text, and the later blank line belongs to the body as well.
  parse(blankFirst, {"", "Subject: not a header", "", "body"});
  EXPECT_TRUE(blankFirst.Headers.empty());
  EXPECT_EQ(blankFirst.Subject, "");
  EXPECT_EQ(blankFirst.Text, (TStringList{"Subject: not a header", "", "body"}));
}

}  // namespace
}  // namespace parlivo::mime
