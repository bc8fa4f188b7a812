// The body shown for a stored record: one alternative of each group, the
// whole body for records that keep no (or damaged) group lines.
#include "core/view/message_body.h"

#include <gtest/gtest.h>

using parlivo::store::cPV3Message;
using parlivo::view::alternativeBodies;
using parlivo::view::shownBodyOf;
using parlivo::view::shownPlainLines;

namespace {

using Lines = std::vector<std::string>;

// Builds a stored record directly from lines, so the group headers can be given any ranges,
// including ones that do not fit the body.
cPV3Message record(Lines headers, Lines body, bool isHtml = false) {
  cPV3Message m;
  m.HeaderLines = std::move(headers);
  m.BodyLines = std::move(body);
  m.IsHTML = isHtml;
  return m;
}

// preferHtml is what the reader asks for and html is the form actually given. The two can differ,
// for instance when the plain alternative is blank.
struct ShownCase {
  const char* label;
  Lines headers;
  Lines body;
  bool isHtml;
  bool preferHtml;
  Lines lines;
  bool html;
};

class ShownBodyCases : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownBodyCases, ChoosesOneAlternative) {
  const ShownCase& c = GetParam();
  const auto shown = shownBodyOf(record(c.headers, c.body, c.isHtml), c.preferHtml);
  EXPECT_EQ(shown.lines, c.lines);
  EXPECT_EQ(shown.html, c.html);
}

// Ranges count body lines from 0 and exclude the end: 0-2 covers the two plain lines and 2-4 the
// two HTML lines of kBody.
const Lines kAlt = {"Subject: s", "X-Parlivo-Alternatives: 0-2 text/plain, 2-4 text/html"};
const Lines kBody = {"plain 1", "plain 2", "<p>html</p>", "<p>more</p>"};

// A range has to fit the body: 2-9 on the four lines of kBody makes the group unusable, and the
// whole body is shown instead of a part. An alternative holding just blanks and empty lines counts
// as missing, so the HTML one is taken even when it was not preferred.
INSTANTIATE_TEST_SUITE_P(
    View, ShownBodyCases,
    ::testing::Values(
        ShownCase{"PlainChosen", kAlt, kBody, false, false, {"plain 1", "plain 2"}, false},
        ShownCase{"HtmlPreferred", kAlt, kBody, false, true, {"<p>html</p>", "<p>more</p>"}, true},
        ShownCase{
            "BlankPlainGivesHtml", kAlt, {" ", "", "<p>h</p>", ""}, false, false, {"<p>h</p>", ""}, true},
        ShownCase{"HtmlFirstInTheGroup",
                  {"X-Parlivo-Alternatives: 0-1 text/html, 1-2 text/plain"},
                  {"<b>h</b>", "p"},
                  false,
                  false,
                  {"p"},
                  false},
        ShownCase{"LinesOutsideTheGroupStay",
                  {"X-Parlivo-Alternatives: 1-2 text/plain, 2-3 text/html"},
                  {"intro", "p", "<b>h</b>", "outro"},
                  false,
                  false,
                  {"intro", "p", "outro"},
                  false},
        // With HTML shown, the text around it is escaped into the HTML.
        ShownCase{"OutsideLinesEscapedIntoHtml",
                  {"X-Parlivo-Alternatives: 1-2 text/plain, 2-3 text/html"},
                  {"a<b", "p", "<b>h</b>"},
                  false,
                  true,
                  {"a&lt;b<br>", "<b>h</b>"},
                  true},
        ShownCase{"TwoGroups",
                  {"X-Parlivo-Alternatives: 0-1 text/plain, 1-2 text/html",
                   "X-Parlivo-Alternatives: 2-3 text/plain, 3-4 text/html"},
                  {"p1", "h1", "p2", "h2"},
                  false,
                  false,
                  {"p1", "p2"},
                  false},
        // Older records and damaged lines: the whole body, as before.
        ShownCase{"NoGroupLines", {"Subject: s"}, kBody, false, false, kBody, false},
        ShownCase{"HtmlRecordStaysHtml", {}, {"<p>x</p>"}, true, false, {"<p>x</p>"}, true},
        ShownCase{"RangePastTheBody",
                  {"X-Parlivo-Alternatives: 0-2 text/plain, 2-9 text/html"},
                  kBody,
                  false,
                  false,
                  kBody,
                  false}),
    [](const auto& info) { return std::string(info.param.label); });

// A record without group lines gives false, and so does a group whose second form is
// text/enriched, because both a plain and an HTML range are needed.
TEST(alternativeBodies, GivesBothFormsOnlyForAPlainAndHtmlGroup) {
  Lines plain, html;
  ASSERT_TRUE(alternativeBodies(record(kAlt, kBody), plain, html));
  EXPECT_EQ(plain, (Lines{"plain 1", "plain 2"}));
  EXPECT_EQ(html, (Lines{"<p>html</p>", "<p>more</p>"}));
  EXPECT_FALSE(alternativeBodies(record({"Subject: s"}, kBody), plain, html));
  EXPECT_FALSE(alternativeBodies(
      record({"X-Parlivo-Alternatives: 0-1 text/plain, 1-2 text/enriched"}, {"p", "e"}), plain, html));
  EXPECT_EQ(shownPlainLines(record(kAlt, kBody)), (Lines{"plain 1", "plain 2"}));
}

// The IsHTML flag decides, not the look of the text: the same two lines are converted in the first
// check and returned untouched in the second.
TEST(shownPlainLines, GivesTheTextOfAMessageWithHtmlAlone) {
  cPV3Message m = record({"Subject: s"}, {"<p>The <b>final</b> figures &amp; notes.</p>", "<p>Bye</p>"});
  m.IsHTML = true;
  // The tags are dropped, the reference becomes "&", and the border between the two paragraphs
  // turns into an empty line.
  EXPECT_EQ(shownPlainLines(m), (Lines{"The final figures & notes.", "", "Bye"}));
  m.IsHTML = false;  // plain text that looks like markup stays as it is
  EXPECT_EQ(shownPlainLines(m), (Lines{"<p>The <b>final</b> figures &amp; notes.</p>", "<p>Bye</p>"}));
}

// Wrapping keeps each alternative apart: the group lines follow the new
// line numbers.
TEST(wrapMessageBody, WrapsEachAlternativeAndRenumbersTheGroup) {
  // The blank after 80 letters is the one place where this line can be broken, and the break uses
  // it up: the pieces are the letters and "tail".
  const std::string longPlain = std::string(80, 'p') + " tail";
  cPV3Message m = record({"Subject: s", "X-Parlivo-Alternatives: 1-2 text/plain, 2-3 text/html"},
                         {"intro", longPlain, "<p>" + std::string(80, 'h') + " x</p>"});
  parlivo::view::wrapMessageBody(m);
  // CR LF marks the end of an original line, so a piece without it continues on the next one. The
  // HTML line shows that a run without blanks stays whole, even at 83 characters.
  EXPECT_EQ(m.BodyLines, (Lines{"intro\r\n", std::string(80, 'p'), "tail\r\n", "<p>" + std::string(80, 'h'),
                                "x</p>\r\n"}));
  // Three body lines have become five. The plain part grew from one line to two, so 1-2 turns into
  // 1-3, and the HTML part moves down and grows as well, from 2-3 to 3-5.
  EXPECT_EQ(m.HeaderLines, (Lines{"Subject: s", "X-Parlivo-Alternatives: 1-3 text/plain, 3-5 text/html"}));
  // Reading the wrapped record back shows that the new ranges still select the intro and the plain
  // text without any HTML line.
  EXPECT_EQ(shownBodyOf(m).lines, (Lines{"intro\r\n", std::string(80, 'p'), "tail\r\n"}));
  // A record without group lines is wrapped as one piece.
  cPV3Message plain = record({}, {longPlain});
  parlivo::view::wrapMessageBody(plain);
  EXPECT_EQ(plain.BodyLines, (Lines{std::string(80, 'p'), "tail\r\n"}));
}

}  // namespace
