/*
 * Checks how plain text lines become HTML, in two layers. The parameter table feeds one line at a
 * time to linkedLine and compares the whole result, so the text around an address is checked along
 * with the link. The last test passes lists of lines to plainTextToLinkedHtml and checks the frame
 * and the line breaks added to them.
 */
#include "core/view/plain_links.h"

#include <gtest/gtest.h>

using parlivo::view::linkedLine;
using parlivo::view::plainTextToLinkedHtml;

namespace {

// Inserts its argument as it stands, so a case whose address needs escaping must pass the escaped
// form. The CR LF inside the tag is part of the expected output.
std::string link(const std::string& a) { return "<a\r\nhref=\"" + a + "\">" + a + "</a>"; }

struct LinkCase {
  const char* name;
  const char* line;
  std::string expected;
};

class LinkedLineCases : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkedLineCases, LinksEveryAddress) { EXPECT_EQ(linkedLine(GetParam().line), GetParam().expected); }

// In the text a_(b)), the bracket that closes the one inside the address stays in the link, while
// the extra bracket and the comma fall outside.
INSTANTIATE_TEST_SUITE_P(
    View, LinkedLineCases,
    ::testing::Values(
        LinkCase{"Http", "see http://example.org/a?b=1 for more",
                 "see " + link("http://example.org/a?b=1") + " for more"},
        LinkCase{"Https", "https://secure.example.org/x", link("https://secure.example.org/x")},
        LinkCase{"Mailto", "write to mailto:bob@example.org today",
                 "write to " + link("mailto:bob@example.org") + " today"},
        LinkCase{"AnyCaseScheme", "HTTPS://A.B/c", link("HTTPS://A.B/c")},
        LinkCase{"EveryAddressOnTheLine", "http://a.b and https://c.d",
                 link("http://a.b") + " and " + link("https://c.d")},
        LinkCase{
            "SentencePunctuationStaysOutside", "Read https://x.org/page. Or (see https://y.org/a_(b)), ok?",
            "Read " + link("https://x.org/page") + ". Or (see " + link("https://y.org/a_(b)") + "), ok?"},
        LinkCase{"AngleBrackets", "<https://x.org/q>", "&lt;" + link("https://x.org/q") + "&gt;"},
        LinkCase{"SchemeAloneIsNoAddress", "http:// and mailto:", "http:// and mailto:"},
        LinkCase{"GluedToAWordIsNoAddress", "xhttps://a.b", "xhttps://a.b"},
        LinkCase{"OtherSchemesStayText", "ftp://a.b javascript:alert(1)", "ftp://a.b javascript:alert(1)"},
        // Escaped text around and in the address; a quote ends it, so
        // nothing can leave the attribute.
        LinkCase{"MarkupIsEscaped", "a<b & https://e.vil/\"onmouseover=x",
                 "a&lt;b &amp; " + link("https://e.vil/") + "&quot;onmouseover=x"},
        LinkCase{"AmpersandInAddress", "https://a.b/?x=1&y=2", link("https://a.b/?x=1&amp;y=2")}),
    [](const auto& info) { return std::string(info.param.name); });

// The first line stands bare and each later one gets a br tag in front, so the empty second line
// is that tag alone. The list ends without closing tags.
TEST(plainTextToLinkedHtml, DocumentFrame) {
  EXPECT_EQ(plainTextToLinkedHtml({"one", "", "https://t.o"}),
            (std::vector<std::string>{"<html>", "<body>", "one", "<br>", "<br>" + link("https://t.o")}));
  EXPECT_EQ(plainTextToLinkedHtml({}), (std::vector<std::string>{"<html>", "<body>"}));
}

}  // namespace
