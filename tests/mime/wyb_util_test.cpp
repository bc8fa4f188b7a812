/*
 * Checks the text routines the message code builds on by comparing exact results for small inputs:
 * header fields and their parameters, addresses, dates and zones, generated names and line
 * splitting. The table-driven groups pair a struct of input and expected output with one TEST_P
 * that calls the routine, so a further rule is usually a further row. Generated ids and names
 * change from call to call and are matched against a pattern instead. The zone tests alter TZ for
 * the whole process, so each has to call tzset after a change and clean up before other tests run.
 */
#include "core/mime/wyb_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include "core/mime/internet_date.h"

namespace parlivo::mime {
namespace {

// The key is given in upper case with its colon and compared without regard to case at the start
// of a line. That is why "X-Subject:" and "Subject :" do not match. The blank line at the top is
// skipped, but the next one ends the search, so "Subject: body" is out of reach.
TEST(FindHeaderField, FirstMatchWithContinuationsInsideTheBlock) {
  const TStringList lines = {"", "Subject: one", "\ttwo", "  three", "X-Subject: no", "Subject: second",
                             "", "Subject: body"};
  std::string f;
  ASSERT_TRUE(FindHeaderField("SUBJECT:", lines, f));
  // Continuation lines are appended with their leading white space: "\ttwo" keeps its tab and "
  // three" both blanks.
  EXPECT_EQ(f, "Subject: one\ttwo  three");  // only the line breaks go
  EXPECT_FALSE(FindHeaderField("TO:", lines, f));
  EXPECT_FALSE(FindHeaderField("SUBJECT:", {}, f));
  EXPECT_FALSE(FindHeaderField("SUBJECT:", {"Subject : blank before colon"}, f));
}

struct ValueCase {
  std::string key, line, value;
};
class FieldValueTest : public ::testing::TestWithParam<ValueCase> {};
// The second row shows that GetFieldValue finds its key inside the line as well, and returns what
// follows it, here with the "=" and the quotes. The first row shows the cut at ";" and the
// trimming. A missing key gives an empty string.
TEST_P(FieldValueTest, Value) { EXPECT_EQ(GetFieldValue(GetParam().key, GetParam().line), GetParam().value); }
INSTANTIATE_TEST_SUITE_P(Values, FieldValueTest,
                         ::testing::Values(ValueCase{"SUBJECT:", "subject:  a ; b", "a"},
                                           ValueCase{"NAME", "Content-Type: x; name=\"f.txt\"", "=\"f.txt\""},
                                           ValueCase{"TO:", "Cc: x", ""}));

// The same input gives "a" through GetFieldValue. Free text such as a subject needs this variant,
// which trims the ends but never cuts.
TEST(FieldText, KeepsTheTextAfterASemicolon) {
  EXPECT_EQ(fieldText("SUBJECT:", "subject:  a ; b  "), "a ; b");
  EXPECT_EQ(fieldText("SUBJECT:", "To: x"), "");
}

TEST(AddressFieldValue, CutsAtASemicolonOutsideQuotesOnly) {
  EXPECT_EQ(addressFieldValue("FROM:", "From: \"Smith; John\" <j@x>"), "\"Smith; John\" <j@x>");
  // The backslash keeps the inner quote from closing the string, so the first ";" is still inside
  // it and the cut falls at the second.
  EXPECT_EQ(addressFieldValue("FROM:", "From: \"a\\\"; b\" <j@x>; rest"), "\"a\\\"; b\" <j@x>");
  // In group syntax the ";" closes the group. It is cut off, while the colon after the group name
  // stays.
  EXPECT_EQ(addressFieldValue("TO:", "To: undisclosed-recipients:;"), "undisclosed-recipients:");
  EXPECT_EQ(addressFieldValue("TO:", "To: Team: a@x, b@x; "), "Team: a@x, b@x");
  // An unclosed quote runs to the end of the line, so no ";" after it counts and nothing is lost.
  EXPECT_EQ(addressFieldValue("TO:", "To: \"unclosed; x"), "\"unclosed; x");
}

// The line holding one blank ends the header block just as an empty one does, and the empty line
// after it goes too. Blank lines further down belong to the body and stay. Without a blank line
// the whole list counts as header and ends up empty.
TEST(StripHeaderBlock, LeavesFirstBodyLine) {
  TStringList l = {"A: b", "C: d", " ", "", "body", "", "more"};
  StripHeaderBlock(l);
  EXPECT_EQ(l, (TStringList{"body", "", "more"}));
  TStringList none = {"A: b"};
  StripHeaderBlock(none);
  EXPECT_TRUE(none.empty());
}

struct BoundaryCase {
  std::string line, sep;
};
class BoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};
// The result carries the leading "--", so it can be compared directly with a separator line of the
// body.
TEST_P(BoundaryTest, Separator) { EXPECT_EQ(GetBoundaryParameter(GetParam().line), GetParam().sep); }
// A quoted value ends at its closing quote, a bare one at the next ";", and the case of the value
// is kept. The last row shows the limit: 75 characters are cut to 70, the longest boundary MIME
// allows.
INSTANTIATE_TEST_SUITE_P(
    Lines, BoundaryTest,
    ::testing::Values(BoundaryCase{"Content-Type: multipart/mixed; boundary=\"AbC\"; x=y", "--AbC"},
                      BoundaryCase{"Content-Type: multipart/mixed; BOUNDARY=plain;x", "--plain"},
                      BoundaryCase{"Content-Type: multipart/mixed", "--Type: multipart/mixed"},
                      BoundaryCase{"Content-Type: multipart/mixed; boundary=\"" + std::string(75, 'b') + "\"",
                                   "--" + std::string(70, 'b')}));

struct DecodeCase {
  std::string in, out;
};
class DecodeHeaderTest : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(DecodeHeaderTest, Decodes) { EXPECT_EQ(DecodeHeaderText(GetParam().in), GetParam().out); }
// In the split-character row "ww==" is the byte C3 and "qQ==" the byte A9; neither is valid UTF-8
// alone, so the bytes of adjacent words must be joined before the charset is applied. An unknown
// encoding letter such as "Z" drops the word but keeps both blanks around it. A word without its
// end stays as written. In the last row "=3D" yields "=", which completes the text after it to a
// new encoded word.
INSTANTIATE_TEST_SUITE_P(
    EncodedWords, DecodeHeaderTest,
    ::testing::Values(DecodeCase{"plain", "plain"}, DecodeCase{"=?us-ascii?Q?a_b=3F?=", "a b?"},
                      DecodeCase{"x =?utf-8?B?w6k=?= y", "x é y"},
                      // white space between adjacent encoded words is no text
                      DecodeCase{"=?iso-8859-1?q?a?= =?iso-8859-1?q?b?=", "ab"},
                      DecodeCase{"=?utf-8?q?a?=\t \t=?iso-8859-1?q?=E9?= c", "aé c"},
                      DecodeCase{"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b"},
                      // one character split across two words of one charset
                      DecodeCase{"=?utf-8?B?ww==?= =?utf-8?B?qQ==?=", "é"},
                      DecodeCase{"=?UTF-8?Q?Peggy_Lef=C3?= =?utf-8?Q?=A8vre?= <p@x>", "Peggy Lefèvre <p@x>"},
                      // an RFC 2231 language after the charset
                      DecodeCase{"=?utf-8*fr?Q?caf=C3=A9?=", "café"},
                      DecodeCase{"pre =?x?Z?gone?= post", "pre  post"},
                      DecodeCase{"=?utf-8?Q?unterminated", "=?utf-8?Q?unterminated"},
                      DecodeCase{"=?utf-8?Q?ok?= =?utf-8?Q?open", "ok =?utf-8?Q?open"},
                      DecodeCase{"no charset end =?abc", "no charset end =?abc"},
                      DecodeCase{"=?iso-8859-2?Q?=B1?=", "ą"}, DecodeCase{"raw \xe9", "raw é"},
                      // decoded text that forms a new encoded word is decoded again
                      DecodeCase{"=?us-ascii?Q?=3D?=?us-ascii?Q?x?=", "x"}));

// Parameters of structured fields: plain, quoted, RFC 2231 extended and
// continued values, RFC 2047 words; the name never matches another one.
struct ParameterCase {
  const char* label;
  std::string field;
  std::string name;
  // The expected return value, kept apart from the text because a missing parameter also leaves
  // the value empty.
  bool found;
  std::string value;
};
class HeaderParameterTest : public ::testing::TestWithParam<ParameterCase> {};
TEST_P(HeaderParameterTest, Reads) {
  const ParameterCase& c = GetParam();
  // Starts with other content to show that the output is emptied, not left alone, when the
  // parameter is missing.
  std::string v = "stale";
  EXPECT_EQ(getHeaderParameter(c.field, c.name, v), c.found);
  EXPECT_EQ(v, c.value);
}
// In Continuations the two bytes of "é" are spread over sections 0 and 1 (%C3, then %A9), so the
// sections are joined as bytes before the charset is applied. Sections are ordered by number, not
// by position, and number 2 is ignored when number 1 is absent. "%2F" really becomes "/": cleaning
// a file name is left to the caller. "%zz" and "%4" lack two hex digits and stay as written.
INSTANTIATE_TEST_SUITE_P(
    Parameters, HeaderParameterTest,
    ::testing::Values(
        ParameterCase{"Token", "Content-Type: text/plain; name=a.txt", "name", true, "a.txt"},
        ParameterCase{"Quoted", "Content-Type: a/b; NAME=\"x; y=\\\"z\\\".txt\"; charset=utf-8", "name", true,
                      "x; y=\"z\".txt"},
        ParameterCase{"OtherParameterEndingInName", "Content-Type: a/b; filename=f.txt", "name", false, ""},
        ParameterCase{"Missing", "Content-Type: a/b", "name", false, ""},
        ParameterCase{"Apostrophes", "Content-Type: a/b; name='o.txt'", "name", true, "o.txt"},
        ParameterCase{"EncodedWord", "Content-Type: a/b; name=\"=?utf-8?Q?r=C3=A9sum=C3=A9?=.pdf\"", "name",
                      true, "résumé.pdf"},
        ParameterCase{"Extended", "Content-Disposition: attachment; filename*=UTF-8''a%2Fb%20%C3%A9.txt",
                      "filename", true, "a/b é.txt"},
        ParameterCase{"ExtendedLatin1WithLanguage", "Content-Disposition: x; filename*=iso-8859-1'fr'caf%E9",
                      "filename", true, "café"},
        ParameterCase{"ExtendedWinsOverPlain",
                      "Content-Disposition: x; filename=\"fallback.txt\"; filename*=utf-8''%C3%BC.txt",
                      "filename", true, "ü.txt"},
        ParameterCase{"Continuations",
                      "Content-Disposition: x; filename*0*=utf-8''%C3%A9t%C3; filename*1*=%A9%20long; "
                      "filename*2=\" name.txt\"",
                      "filename", true, "été long name.txt"},
        ParameterCase{"ContinuationsOutOfOrder", "Content-Type: a/b; name*1=\"two\"; name*0=\"one-\"", "name",
                      true, "one-two"},
        ParameterCase{"ContinuationGapEndsTheValue", "Content-Type: a/b; name*0=a; name*2=c", "name", true,
                      "a"},
        ParameterCase{"BadPercentStays", "Content-Type: a/b; name*=utf-8''100%zz%4", "name", true,
                      "100%zz%4"},
        ParameterCase{"Folded", "Content-Type: a/b;\tname=\"folded.txt\"", "name", true, "folded.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Addresses, ExtractAddressAndDisplayName) {
  // Comments in parentheses are dropped and the case of the address is kept. The flag asks for
  // angle brackets around the result.
  EXPECT_EQ(ExtractAddress("John (comment) <J@x.org> (more)", false), "J@x.org");
  EXPECT_EQ(ExtractAddress("a@b", true), "<a@b>");
  // Brackets in the wrong order must not lead to a negative length. Reversed angle brackets give
  // an empty address, while reversed parentheses are no comment and stay.
  EXPECT_EQ(ExtractAddress(">x<", false), "");
  EXPECT_EQ(ExtractAddress(") (", false), ") (");
  // The apostrophe is removed with the quotes, the comma is not. For this routine the flag adds
  // double quotes.
  EXPECT_EQ(ExtractDisplayName("\"O'Brien, P\" <p@x>", false), "OBrien, P");
  // Without a name before the address, the comment in parentheses serves as the name.
  EXPECT_EQ(ExtractDisplayName("p@x (Pat)", true), "\"Pat\"");
  EXPECT_EQ(ExtractDisplayName("x )(", false), "");
}

TEST(Addresses, SplitAddressList) {
  // The comma inside the quoted name does not split. Addresses come out in lower case, and the
  // final comma yields one empty entry that callers have to expect.
  EXPECT_EQ(SplitAddressList("\"Doe, J\" <J@X.org>, b@y.org,"), (TStringList{"j@x.org", "b@y.org", ""}));
  EXPECT_TRUE(SplitAddressList("   ").empty());
}

struct FormatCase {
  std::string in, out;
};
class FormatAddressTest : public ::testing::TestWithParam<FormatCase> {};
TEST_P(FormatAddressTest, Normalises) { EXPECT_EQ(FormatAddressList(GetParam().in), GetParam().out); }
// A name in quotes is lost and leaves an empty pair, a bare name is kept and put in quotes, and a
// missing name is replaced by the address. Encoded words are decoded before the name is taken.
INSTANTIATE_TEST_SUITE_P(Lists, FormatAddressTest,
                         ::testing::Values(FormatCase{"\"Name\" <a@b>", "\"\" <a@b>"},
                                           FormatCase{"a@b", "\"a@b\" <a@b>"},
                                           FormatCase{"A <a@b>, c@d", "\"A\" <a@b>, \"c@d\" <c@d>"},
                                           FormatCase{"=?utf-8?Q?J=C3=BCrg?= <j@b>", "\"Jürg\" <j@b>"}));

TEST(SmallRoutines, QuotesCharsNumbers) {
  // One quote character is taken from each end, and the two need not match.
  EXPECT_EQ(StripQuotes("\"x'"), "x");
  EXPECT_EQ(StripQuotes(""), "");
  // A single quote character is both first and last, so it may be removed once only.
  EXPECT_EQ(StripQuotes("'"), "");
  EXPECT_EQ(RemoveChar("a-b-c", '-'), "abc");
  EXPECT_EQ(PadNumber(5, 2), "05");
  // The width is a minimum; longer numbers are not cut.
  EXPECT_EQ(PadNumber(123, 2), "123");
  // Words are counted from 1, and a run of blanks separates like one blank. The last argument is
  // returned when the word is missing or is not a number.
  EXPECT_EQ(ReplyWordAsInteger("  3 5120 ", 1, -1), 3);
  EXPECT_EQ(ReplyWordAsInteger("3  5120", 2, -1), 5120);
  EXPECT_EQ(ReplyWordAsInteger("3", 2, -1), -1);
  EXPECT_EQ(ReplyWordAsInteger("x 1", 1, -7), -7);
}

struct IpCase {
  std::string text;
  bool ip;
};
class IpTest : public ::testing::TestWithParam<IpCase> {};
TEST_P(IpTest, Recognised) { EXPECT_EQ(IsIPAddress(GetParam().text), GetParam().ip); }
// Needs exactly four parts, each a number from 0 to 255; an empty part fails like a letter does.
INSTANTIATE_TEST_SUITE_P(Addresses, IpTest,
                         ::testing::Values(IpCase{"127.0.0.1", true}, IpCase{"255.255.255.255", true},
                                           IpCase{"256.0.0.1", false}, IpCase{"1.2.3", false},
                                           IpCase{"1.2.3.4.5", false}, IpCase{"a.b.c.d", false},
                                           IpCase{"1..2.3", false}, IpCase{"", false}));

struct ZoneCase {
  int bias;
  std::string text;
};
class ZoneTextTest : public ::testing::TestWithParam<ZoneCase> {};
TEST_P(ZoneTextTest, FromBias) { EXPECT_EQ(zoneTextForBias(GetParam().bias), GetParam().text); }
// The bias is in minutes and is what must be added to local time to get UTC, so its sign is the
// reverse of the text: -330 is 5 hours 30 minutes east, "+0530". Zero gives "GMT", not "+0000".
INSTANTIATE_TEST_SUITE_P(Biases, ZoneTextTest,
                         ::testing::Values(ZoneCase{0, "GMT"}, ZoneCase{-60, "+0100"}, ZoneCase{300, "-0500"},
                                           ZoneCase{-330, "+0530"}));

// A zone one hour east of Greenwich without daylight time.
class EastZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    m_hadTz = old != nullptr;
    // Copied now because the pointer from getenv may no longer be valid once setenv has changed
    // the variable.
    if (old) m_oldTz = old;
    // POSIX counts zone offsets westward, so "-1" means one hour ahead of UTC.
    setenv("TZ", "XST-1", 1);
    tzset();
  }
  // Restores the caller's zone, since TZ would otherwise carry over into later tests in the same
  // process.
  void TearDown() override {
    if (m_hadTz)
      setenv("TZ", m_oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Tells a TZ that was not set from one that was set to an empty string.
  bool m_hadTz = false;
  std::string m_oldTz;
};

TEST_F(EastZone, DateTimeToInternetStrAndZone) {
  double dt;
  ASSERT_TRUE(encodeDateTime(2000, 3, 5, 14, 3, 9, dt));
  // The date is taken as local time, so the hour is unchanged and the offset is appended. The day
  // has no leading zero.
  EXPECT_EQ(DateTimeToInternetStr(dt), "Sun, 5 Mar 2000 14:03:09 +0100");
  // Asks for the present offset, which is a fixed value here because the zone has no daylight
  // time.
  EXPECT_EQ(GetTimeZoneBias(), -60);
  EXPECT_EQ(GetZoneText(), "+0100");
}

// The offset has to come from the date being written, not from the day the test runs: one zone
// must give +0100 in January and +0200 in July.
TEST(SummerTime, ZoneIsTakenForTheMomentInQuestion) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  double winter, summer;
  ASSERT_TRUE(encodeDateTime(2021, 1, 15, 12, 0, 0, winter));
  ASSERT_TRUE(encodeDateTime(2021, 7, 15, 12, 0, 0, summer));
  EXPECT_EQ(getZoneTextAt(winter), "+0100");
  EXPECT_EQ(getZoneTextAt(summer), "+0200");
  EXPECT_EQ(DateTimeToInternetStr(summer), "Thu, 15 Jul 2021 12:00:00 +0200");
  unsetenv("TZ");
  tzset();
}

TEST(Producers, MessageIdBoundaryTempName) {
  // The pattern fixes the layout: a dated prefix, eight letters from a to t, then the host name
  // passed in.
  const std::regex id(R"(<WYB\.\d{4}\.\d{2}\.\d{2}\.[a-t]{8}@host\.example>)");
  const std::string a = CreateMessageId("host.example");
  EXPECT_TRUE(std::regex_match(a, id)) << a;
  EXPECT_NE(a, CreateMessageId("host.example"));  // two ids in the same instant still differ
  // As with GetBoundaryParameter, the leading "--" is already part of the result.
  const std::regex bound(R"(--_WYB_bound_[a-y]{12})");
  const std::string b = CreateBoundary();
  EXPECT_TRUE(std::regex_match(b, bound)) << b;
  EXPECT_NE(b, CreateBoundary());
  const std::string t = NewTempFileName();
  ASSERT_FALSE(t.empty());
  const std::filesystem::path p(t);
  EXPECT_EQ(p.filename().string().substr(0, 3), "wyb");
  EXPECT_EQ(p.parent_path(), std::filesystem::temp_directory_path());
  // The call hands out a name and must not create the file.
  EXPECT_FALSE(std::filesystem::exists(p));
}

}  // namespace
}  // namespace parlivo::mime

namespace parlivo::mime {
namespace {

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class SplitLineViewsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLineViewsTest, SplitsAtEveryLineEndForm) {
  // Starts with one element, because the routine adds to the list it is given instead of replacing
  // it.
  TLineViews views{"kept"};
  splitLineViews(GetParam().text, views);
  // Skips that first element and copies the rest into strings for comparison with the expected
  // lines.
  std::vector<std::string> got(views.begin() + 1, views.end());
  EXPECT_EQ(got, GetParam().lines);
  EXPECT_EQ(views[0], "kept");  // appends
}

// CRLF, LF and a lone CR each end one line. In CrBeforeCrLf the first CR ends "a" and the CRLF
// after it ends an empty line; "\r\n\n\r" is one of each form and gives three empty lines. An end
// of line at the very end opens no further line. The NUL row needs explicit lengths, 5 for the
// input and 3 for its first line.
INSTANTIATE_TEST_SUITE_P(
    Forms, SplitLineViewsTest,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"NoLineEnd", "abc", {"abc"}},
                      SplitCase{"FinalCrLfGivesNoEmptyLine", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"BareLf", "a\nb", {"a", "b"}}, SplitCase{"LoneCr", "a\rb\r\n", {"a", "b"}},
                      SplitCase{"CrBeforeCrLf", "a\r\r\nb", {"a", "", "b"}},
                      SplitCase{"CrAtTheEnd", "a\r", {"a"}},
                      SplitCase{"EmptyLines", "\r\n\n\r", {"", "", ""}},
                      SplitCase{"NulKept", std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parlivo::mime
