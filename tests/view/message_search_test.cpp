/*
 * Checks the mailbox search from the inside out: first the text match and the criteria, then the
 * matcher that counts matching fields in a message, then the search over a whole mailbox. The
 * later tests cover finding the body straight in an item's stored bytes. They compare it with what
 * the full record reader gives, so the reader is the measure of what is right. When the stored
 * bytes cannot show the lines as the reader sees them, the shortcut has to return false, and the
 * search must still find the text.
 */
#include "core/view/message_search.h"

#include <gtest/gtest.h>

#include "tests/view/view_fixture.h"

using namespace parlivo::view;
using parlivo::view::testing::message;
using parlivo::view::testing::TempMailbox;

namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool caseSensitive;
  bool expected;
};

class TextMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TextMatch, Folds_A_To_Z_Only) {
  const auto& c = GetParam();
  EXPECT_EQ(searchTextMatches(c.pattern, c.text, c.caseSensitive), c.expected);
}

// The long texts put the match at the very start or end, so positions near the edges are tried as
// well as those between. "zaz" against "zab...zz" finds the right first and last letters but no
// whole match. "xyz" in "xxyxyz" matches only at position 3, after a partial match at 1 has
// failed.
INSTANTIATE_TEST_SUITE_P(
    View, TextMatch,
    ::testing::Values(MatchCase{"budget", "The BUDGET for 2026", false, true},
                      MatchCase{"budget", "The BUDGET for 2026", true, false},
                      MatchCase{"BUDGET", "The BUDGET", true, true},
                      MatchCase{"budget", "budge", false, false},
                      MatchCase{"ü", "Ü", false, false},  // only A-Z fold
                      MatchCase{"aa", "a", false, false}, MatchCase{"xyz", "xxyxyz", true, true},
                      // Beyond the first sixteen positions and in the last ones.
                      MatchCase{"zz", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaZz", false, true},
                      MatchCase{"zaz", "zazaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, true},
                      MatchCase{"zaz", "zabaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaazz", false, false},
                      MatchCase{"q", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaQ", false, true},
                      MatchCase{"@x", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@X", false, true}));

// Subject is on by default and the other fields are off. Clearing it therefore leaves nothing to
// search, even with a text set, until Body is switched on.
TEST(Criteria, NeedTextAndAField) {
  cSearchCriteria c;
  EXPECT_FALSE(c.usable());
  c.Text = "x";
  EXPECT_TRUE(c.usable());
  c.Subject = false;
  EXPECT_FALSE(c.usable());
  c.Body = true;
  EXPECT_TRUE(c.usable());
}

// A field counts once however often it holds the text: "Ann <ann@x>" adds 1, and the subject adds
// another, giving 2. In the last message the lines "an" and "n" do not join into "ann", because a
// line end stands between them.
TEST(Matcher, CountsEachMatchingField) {
  cSearchCriteria c{"ann", false, true, true, true};
  cMessageMatcher m(c);
  EXPECT_EQ(m.countMatches(message("Note from Ann", "Ann <ann@x>", 1, true, {"hi"})), 2);
  EXPECT_EQ(m.countMatches(message("Note", "Bob", 1, true, {"dear", "ANN"})), 1);
  EXPECT_EQ(m.countMatches(message("Note", "Bob", 1, true, {"an", "n"})), 0);
}

TEST(Matcher, BodyLinesAreJoinedWithCrLf) {
  // The pattern spans the end of "the end" and the start of "next line", so it matches only if
  // exactly CR LF stands between the two. A blank in its place finds nothing.
  cMessageMatcher joined(cSearchCriteria{"end\r\nnext", true, false, false, true});
  cMessageMatcher blank(cSearchCriteria{"end next", true, false, false, true});
  const auto m = message("s", "f", 1, true, {"the end", "next line"});
  EXPECT_EQ(joined.countMatches(m), 1);
  EXPECT_EQ(blank.countMatches(m), 0);
}

TEST(SearchMailbox, FindsAcrossRecordsSkipsBadOnesAndStops) {
  TempMailbox box;
  box.add(message("Budget", "Budget office <b@x>", 1, true), "PV35Msg_1");
  box.addRaw("garbage", "PV35Msg_2");
  box.add(message("Other", "x", 1, true, {"the budget is here"}), "PV35Msg_3");
  cMessageMatcher m(cSearchCriteria{"budget", false, true, true, true});
  std::vector<std::pair<std::string, int>> hits;
  // The return value counts records that could be read, so the garbage one is left out and the
  // search goes on to the third. The first hit has 2 for subject and sender, the third 1 for its
  // body.
  const int read = searchMailboxRecords(
      box.db(), m, [&](const auto&, const std::string& key, int n) { hits.emplace_back(key, n); });
  EXPECT_EQ(read, 2);
  EXPECT_EQ(hits, (std::vector<std::pair<std::string, int>>{{"PV35Msg_1", 2}, {"PV35Msg_3", 1}}));

  // The flag is set before the call, so the search must give up before its first record: it
  // returns 0 and never calls back.
  std::atomic<bool> stop{true};
  hits.clear();
  EXPECT_EQ(
      searchMailboxRecords(
          box.db(), m, [&](const auto&, const std::string& k, int n) { hits.emplace_back(k, n); }, {}, &stop),
      0);
  EXPECT_TRUE(hits.empty());
}

}  // namespace

namespace {

// Puts CR LF between lines but none after the last. No lines and a single empty line both give an
// empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "\r\n" : "") + lines[i];
  return s;
}

class StoredBody : public ::testing::TestWithParam<std::vector<std::string>> {};

// The body found in the stored bytes is exactly the text a reader joins.
TEST_P(StoredBody, EqualsTheReadBodyJoinedWithCrLf) {
  parlivo::store::cPV3Message m = message("s", "f", 1, true, GetParam());
  // An attachment name is stored ahead of the body, so a body view that began too early would show
  // it.
  m.Attachments = {"/a/b.txt"};
  const std::string item = parlivo::store::WriteMessageItem(m);
  std::string_view body;
  ASSERT_TRUE(storedBodyText(item, body));
  EXPECT_EQ(std::string(body), joined(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(View, StoredBody,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{""},
                                           std::vector<std::string>{"one"},
                                           std::vector<std::string>{"one", "", "three  "}));

TEST(storedBodyText, LeavesOtherLineEndsToTheReader) {
  // A stored line holding a lone LF reads as two lines, which the raw bytes
  // do not show; the fast path must not be taken.
  const std::string item = parlivo::store::WriteMessageItem(message("s", "f", 1, true, {"a\nb"}));
  std::string_view body;
  EXPECT_FALSE(storedBodyText(item, body));
  EXPECT_FALSE(storedBodyText("xx", body));
  // The reader splits the stored "a\nb" into two lines, which join as "a\r\nb". The hit proves
  // that the search falls back to the reader when the raw bytes are refused.
  cMessageMatcher m(cSearchCriteria{"a\r\nb", true, false, false, true});
  TempMailbox box;
  box.add(message("s", "f", 1, true, {"a\nb"}), "PV35Msg_1");
  int hits = 0;
  searchMailboxRecords(box.db(), m, [&](const auto&, const std::string&, int n) { hits += n; });
  EXPECT_EQ(hits, 1);
}

}  // namespace

namespace {

// Cuts a written item down to its head, so that a test can append boundary, attachment, header and
// body bytes of its own, with line ends the writer would not give.
std::string headOnly() {
  std::string item = parlivo::store::WriteMessageItem(message("s", "f", 1, true));
  item.resize(parlivo::store::messageItemHeadSize(item));
  return item;
}

// The first line of lists is the boundary. Attachments, headers and body follow, each closed by a
// line equal to it: in "InTheBody" the boundary is "B", "att" an attachment, "hdr" a header, and
// "one" and "needle" the body.
struct BodyBytesCase {
  const char* name;
  std::string lists;    // the text after the head
  const char* pattern;  // one line
};

class StoredBodyBytes : public ::testing::TestWithParam<BodyBytesCase> {};

// Whatever the line ends and wherever boundary-like text stands, a one-line
// text is in the stored body bytes exactly when the reader's body lines
// hold it.
TEST_P(StoredBodyBytes, HoldATextExactlyWhenTheReadBodyDoes) {
  const std::string item = headOnly() + GetParam().lists;
  parlivo::store::cPV3Message msg;
  ASSERT_TRUE(parlivo::store::ReadMessageItem(item, true, msg));
  // The expected answer comes from the reader's lines, searched one at a time, so a text split
  // over two lines does not count. The cases therefore carry no expected value.
  bool inLines = false;
  for (const auto& l : msg.BodyLines) inLines = inLines || l.find(GetParam().pattern) != std::string::npos;
  std::string_view body;
  ASSERT_TRUE(storedBodyLines(item, body));
  EXPECT_EQ(body.find(GetParam().pattern) != std::string_view::npos, inLines) << std::string(body);
}

// Only a whole line equal to the boundary separates the lists: "xB", "Bdx" and "xBdneedle" remain
// ordinary text. With no closing boundary the body runs to the end of the item.
INSTANTIATE_TEST_SUITE_P(
    View, StoredBodyBytes,
    ::testing::Values(
        BodyBytesCase{"InTheBody", "B\r\natt\r\nB\r\nhdr\r\nB\r\none\r\nneedle\r\nB\r\n", "needle"},
        BodyBytesCase{"OnlyInAnAttachment", "B\r\nneedle\r\nB\r\nhdr\r\nB\r\nbody\r\nB\r\n", "needle"},
        BodyBytesCase{"OnlyInAHeader", "B\r\nB\r\nX: needle\r\nB\r\nbody\r\nB\r\n", "needle"},
        BodyBytesCase{"AfterTheClosingBoundary", "B\r\nB\r\nB\r\nbody\r\nB\r\nneedle\r\n", "needle"},
        BodyBytesCase{"LoneLineEnds", "B\natt\rB\nhdr\nB\rone\nneedle\rB\n", "needle"},
        BodyBytesCase{"BoundaryInsideALineIsText", "B\r\nxB\r\nB\r\nB\r\nneedle\r\nB\r\n", "needle"},
        BodyBytesCase{"BoundaryInsideALineIsTextToo", "Bd\r\nBdx\r\nBd\r\nBd\r\nxBdneedle\r\nBd\r\n",
                      "needle"},
        BodyBytesCase{"NoClosingBoundary", "B\r\nB\r\nB\r\nlast needle", "needle"},
        BodyBytesCase{"EndsInTheHeaders", "B\r\natt\r\nB\r\nneedle", "needle"},
        BodyBytesCase{"AcrossALineEndIsNoMatch", "B\r\nB\r\nB\r\nnee\r\ndle\r\nB\r\n", "needle"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredBodyBytes, AnEmptyBoundaryOrNoHeadIsLeftToTheReader) {
  std::string_view body;
  // The appended text begins with a line end, so its first line, the boundary, is empty.
  EXPECT_FALSE(storedBodyLines(headOnly() + "\r\natt\r\n\r\nbody", body));
  EXPECT_FALSE(storedBodyLines("xx", body));
}

// The search finds a word in bodies with every kind of line end, in plain
// and compressed items, and not where only an attachment name holds it.
TEST(SearchMailbox, BodyWordWhateverTheLineEnds) {
  TempMailbox box;
  box.add(message("a", "f", 1, true, {"first", "the Zanzibar trip"}), "PV35Msg_1");
  // Three boundary lines in a row leave attachments and headers empty; the body is then "line" and
  // "zanzibar", ended by lone CR and LF.
  box.addRaw(headOnly() + "B\nB\rB\nline\rzanzibar\nB\n", "PV35Msg_2");
  parlivo::store::cPV3Message withAttachment = message("c", "f", 1, true, {"nothing here"});
  withAttachment.Attachments = {"/x/zanzibar.pdf"};
  box.add(withAttachment, "PV35Msg_3");
  // Switched on only before the last add, so one mailbox holds both plain and compressed items.
  box.db().setCompression(true);
  box.add(message("d", "f", 1, true, {"ZANZIBAR"}), "PV35Msg_4");
  cMessageMatcher m(cSearchCriteria{"zanzibar", false, false, false, true});
  std::vector<std::string> hits;
  // All four records are read, though the third gives no hit: its body lacks the word, and
  // attachment names are not searched.
  EXPECT_EQ(searchMailboxRecords(box.db(), m,
                                 [&](const auto&, const std::string& key, int) { hits.push_back(key); }),
            4);
  EXPECT_EQ(hits, (std::vector<std::string>{"PV35Msg_1", "PV35Msg_2", "PV35Msg_4"}));
}

}  // namespace
