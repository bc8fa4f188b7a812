/*
 * Checks how a message's text is prepared for showing: plain lines turned into HTML, long lines
 * wrapped, encoded addresses decoded, and the summary that puts header lines above the body. Each
 * function takes its input directly and returns its result, so no mailbox is needed. The address
 * decoding is tested alone first and then through the summary, which must apply it to both From
 * and To.
 */
#include "core/view/message_text.h"

#include <gtest/gtest.h>

using parlivo::store::cPV3Message;
using parlivo::view::BuildMessageSummary;
using parlivo::view::PlainTextToHtml;
using parlivo::view::WrapLines;

namespace {

using Lines = std::vector<std::string>;

struct HtmlCase {
  const char* name;
  Lines body;
  Lines expected;  // after "<html>", "<body>"
};

class PlainTextToHtmlCases : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(PlainTextToHtmlCases, BuildsTheLinkedLines) {
  const HtmlCase& c = GetParam();
  // These two lines open every result, even for an empty body, and no closing tags are expected.
  Lines want = {"<html>", "<body>"};
  want.insert(want.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(PlainTextToHtml(c.body), want);
}

INSTANTIATE_TEST_SUITE_P(
    View, PlainTextToHtmlCases,
    ::testing::Values(
        HtmlCase{"Empty", {}, {}},
        HtmlCase{"AddressInMiddle",
                 {"see http://example.org/a?b=1 for more"},
                 {"see <a\r\nhref=\"http://example.org/a?b=1\">http://example.org/a?b=1</a> for more"}},
        HtmlCase{
            "AddressAtEnd", {"go to http://x.y/z"}, {"go to <a\r\nhref=\"http://x.y/z\">http://x.y/z</a>"}},
        HtmlCase{"OnlyFirstAddressLinked",
                 {"http://a.b http://c.d"},
                 {"<a\r\nhref=\"http://a.b\">http://a.b</a> http://c.d"}},
        HtmlCase{"CapitalSchemeNotLinked", {"HTTP://a.b"}, {"HTTP://a.b"}},
        HtmlCase{"BrOnEveryLineButFirst", {"one", "", "three"}, {"one", "<br>", "<br>three"}},
        // Message text never becomes markup: the text around the link, the
        // address and the attribute value are all escaped.
        HtmlCase{"MarkupIsEscaped",
                 {"a<b & c>d", "<script>alert(1)</script>"},
                 {"a&lt;b &amp; c&gt;d", "<br>&lt;script&gt;alert(1)&lt;/script&gt;"}},
        HtmlCase{"AddressCannotBreakOutOfAttribute",
                 {"<http://e.vil/\"onmouseover=\"x\"> tail"},
                 {"&lt;<a\r\nhref=\"http://e.vil/&quot;onmouseover=&quot;x&quot;&gt;\">"
                  "http://e.vil/&quot;onmouseover=&quot;x&quot;&gt;</a> tail"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A piece cut at a blank has no line end in expected, while the end of a body line keeps its CR
// LF.
struct WrapCase {
  const char* name;
  Lines body;
  Lines expected;
};

class WrapLinesCases : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapLinesCases, Wraps) { EXPECT_EQ(WrapLines(GetParam().body), GetParam().expected); }

const std::string k200(200, 'x');
const std::string k80a(80, 'a');

// In "CutAtFirstBlankFromColumn76" the blank is at column 80, counted from 0, so the cut falls
// there. With 70 b's the blank at 70 is too early, and the next one, at 70 + 1 + 20 = 91, is used.
// After each cut the columns count afresh, as "SeveralCuts" shows.
INSTANTIATE_TEST_SUITE_P(
    View, WrapLinesCases,
    ::testing::Values(WrapCase{"NoLines", {}, {}},
                      WrapCase{"ShortLineKeepsItsEnding", {"hello"}, {"hello\r\n"}},
                      WrapCase{"LongLineWithoutBlanksStaysWhole", {k200}, {k200 + "\r\n"}},
                      // The cut is at the first blank from column 76 on; the blank goes.
                      WrapCase{"CutAtFirstBlankFromColumn76", {k80a + " tail"}, {k80a, "tail\r\n"}},
                      WrapCase{"BlankBeforeColumn76IsNoCut",
                               {std::string(70, 'b') + " " + std::string(20, 'c') + " end"},
                               {std::string(70, 'b') + " " + std::string(20, 'c'), "end\r\n"}},
                      // An empty line within the first 76 characters ends a piece early.
                      WrapCase{"EmptyLineBoundary", {"ab", "", "cd"}, {"ab\r", "\ncd\r\n"}},
                      WrapCase{"SeveralCuts", {k80a + " " + k80a + " " + "z"}, {k80a, k80a, "z\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Address fields as shown: encoded words decoded, nothing else changed.
TEST(shownAddressText, DecodesEncodedWordsAndBlanksControlCharacters) {
  using parlivo::view::shownAddressText;
  // In a Q word "_" stands for a blank and "=C3=A8" for the two UTF-8 bytes of "è".
  EXPECT_EQ(shownAddressText("=?utf-8?q?Peggy_Lef=C3=A8vre?= <peggy@example.org>"),
            "Peggy Lefèvre <peggy@example.org>");
  // The Latin-1 byte E9 must come out as UTF-8. The first word is decoded although it stands in
  // quotes, and the quotes stay.
  EXPECT_EQ(shownAddressText("\"=?ISO-8859-1?Q?Andr=E9?=\" <a@x>, =?utf-8?B?SsO8cmdlbg==?= <j@x>"),
            "\"André\" <a@x>, Jürgen <j@x>");
  EXPECT_EQ(shownAddressText("plain <p@x>"), "plain <p@x>");
  // "=0D" decodes to a CR, which becomes a blank so that an address cannot break its line.
  EXPECT_EQ(shownAddressText("=?utf-8?q?a=0Db?= <c@x>"), "a b <c@x>");
}

TEST(MessageSummary, ShowsEncodedAddressesDecoded) {
  cPV3Message m;
  m.From = "=?utf-8?q?Peggy_Lef=C3=A8vre?= <peggy@example.org>";
  m.To = "=?iso-8859-1?q?Ren=E9?= <rene@example.org>";
  const Lines summary = BuildMessageSummary(m, "d");
  // Index 0 is the subject line, so From and To are at 1 and 2.
  EXPECT_EQ(summary[1], "From:   \tPeggy Lefèvre <peggy@example.org>");
  EXPECT_EQ(summary[2], "To:     \tRené <rene@example.org>");
}

TEST(MessageSummary, HasTheFourHeaderLinesAnEmptyLineAndTheBody) {
  cPV3Message m;
  m.Subject = "Budget";
  m.From = "Ann <ann@example.org>";
  m.To = "bob@example.org";
  m.BodyLines = {"line 1", "line 2"};
  // Each label is padded to eight characters before the tab, and the date text appears just as the
  // caller passed it.
  EXPECT_EQ(BuildMessageSummary(m, "01/02/2026 10:11:12"),
            (Lines{"Subject:\tBudget", "From:   \tAnn <ann@example.org>", "To:     \tbob@example.org",
                   "Date:   \t01/02/2026 10:11:12", "", "line 1", "line 2"}));
}

}  // namespace
