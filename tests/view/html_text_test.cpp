/*
 * Checks the conversion of HTML source lines into plain text lines, and the filter that replaces
 * control characters in text meant for a terminal. The conversion is driven by a table: one
 * parameterised test runs each row and compares the complete list of lines, so blank lines and
 * spacing count as much as the words. The filter is called directly with byte strings, because its
 * edge cases are single bytes and UTF-8 sequences.
 */
#include "core/view/html_text.h"

#include <gtest/gtest.h>

using parlivo::view::htmlAsText;
using parlivo::view::terminalSafe;

namespace {

using Lines = std::vector<std::string>;

// Input and output lines do not correspond one to one: outside pre a source line end is just a
// blank, so "  a   b" and "c\t d  " become the single line "a b c d".
struct TextCase {
  const char* name;
  Lines html;
  Lines text;
};

class HtmlAsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(HtmlAsText, GivesTheTextAndNoMarkup) { EXPECT_EQ(htmlAsText(GetParam().html), GetParam().text); }

// References with an unknown name stay as written, while numbers that give no valid character (0,
// the surrogate D800, a value past the Unicode range) each become U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    View, HtmlAsText,
    ::testing::Values(
        TextCase{"Empty", {}, {}},
        TextCase{"Newsletter",
                 {"<html><head><title>T</title><style>p{color:red}</style>"
                  "<script>alert('</p>')</script></head><body><p>Gro\xC3\x9F"
                  "e Angebote &amp; mehr</p><img src=\"http://tracker.example/p.gif\"></body></html>"},
                 {"Gro\xC3\x9F"
                  "e Angebote & mehr"}},
        TextCase{"ParagraphsAndBreaks",
                 {"<p>one</p>", "<p>two<br>three<BR/>four</p>", "<div>five</div><div>six</div>"},
                 {"one", "", "two", "three", "four", "", "five", "six"}},
        TextCase{"BlanksAndLineEndsCollapseOutsidePre",
                 {"  a   b", "c\t d  ", "<pre>  x  y", "z</pre>after"},
                 {"a b c d", "", "  x  y", "z", "", "after"}},
        TextCase{"References",
                 {"&lt;b&gt; &quot;q&quot; &#65;&#x42;&#X43; &euro;&nbsp;5 &copy; &unknown; & alone &#0; "
                  "&#xD800; &#99999999999;"},
                 {"<b> \"q\" ABC \xE2\x82\xAC 5 \xC2\xA9 &unknown; & alone \xEF\xBF\xBD \xEF\xBF\xBD "
                  "\xEF\xBF\xBD"}},
        TextCase{"ReferencesToBlanksAndControls",
                 {"a&#10;b&#13;&#9;c &#x1B;[31m &#127;", "<pre>x&#10;y</pre>"},
                 {"a b c \xEF\xBF\xBD[31m \xEF\xBF\xBD", "", "x", "y"}},
        TextCase{"ListsTablesAndComments",
                 {"<ul><li>first<li>second</ul><!-- <p>hidden</p> -->",
                  "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></table>"},
                 {"- first", "- second", "", "a b", "c"}},
        TextCase{"QuotedAngleInAnAttributeAndALoneAngle",
                 {"<a href=\"x>y\" title='>'>link</a> 1 < 2 <", "<!DOCTYPE html><?xml x?>end"},
                 {"link 1 < 2 < end"}},
        TextCase{"UnclosedScriptHidesTheRest", {"shown<script>var a = '<b>';", "still script"}, {"shown"}},
        TextCase{"UnclosedTagEndsTheText", {"text <b class=\"x"}, {"text"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalSafe, ControlsBecomeReplacementCharactersAndTextStays) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(terminalSafe("plain\ttab \xC3\xA4 \xE2\x82\xAC"), "plain\ttab \xC3\xA4 \xE2\x82\xAC");
  EXPECT_EQ(terminalSafe("\x1B]0;title\x07 bell"), r + "]0;title" + r + " bell");
  // The explicit length of 6 is needed: built from the literal alone, the string would end at the
  // embedded NUL after "a".
  EXPECT_EQ(terminalSafe(std::string("a\0b\rc\x7F", 6)), "a" + r + "b" + r + "c" + r);
  // C2 9B is the two-byte form of the control U+009B and yields one replacement character, while
  // C2 A0, a no-break space with the same lead byte, stays. The literal is split so that "31" is
  // not read as part of the hex escape.
  EXPECT_EQ(terminalSafe("C1 \xC2\x9B"
                         "31m, not \xC2\xA0"),
            "C1 " + r + "31m, not \xC2\xA0");
}

}  // namespace
