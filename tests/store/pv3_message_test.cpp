// The stored message record: its exact byte form, reading with and without
// lists, flag lines, boundaries, and records that cannot be read.
#include "core/store/pv3_message.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/store/qdb_engine.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

// Takes the value's four bytes in the host's own order, which matches the stored form on a
// little-endian host. A std::string built with an explicit length keeps zero bytes, so 14 becomes
// 0E 00 00 00 and not a one-character string.
std::string le32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Fills only part of the fields on purpose. Those left out, such as Sender, and IsRead at false
// show how empty values and a 0 flag are written, and the empty middle body line must not be taken
// for the end of the list.
cPV3Message sample() {
  cPV3Message m;
  m.Subject = "Grüße";
  m.From = "Ann <ann@example.org>";
  m.FromName = "Ann";
  m.FromAddress = "ann@example.org";
  m.To = "bob@example.org";
  m.AccountName = "Work";
  m.ContentType = "TEXT/HTML";
  m.IsHTML = true;
  m.HasAttachments = true;
  m.DateTime = 46000.5;
  m.Attachments = {"/a/b.pdf"};
  m.HeaderLines = {"X-Mailer-Version: v3.56", "Organization: Parlivo"};
  m.BodyLines = {"<p>hi</p>", "", "bye"};
  return m;
}

// Copies each view into a string of its own so gtest can compare the result with a vector of
// strings. The views must still point to live memory when this runs.
std::vector<std::string> asStrings(const std::vector<std::string_view>& lines) {
  return {lines.begin(), lines.end()};
}

// Finds the boundary by position: 4 length bytes, then l header bytes, then 8 date bytes, then the
// text up to the next CR LF. With l = 100 the boundary starts at 112. It expects a complete item
// as WriteMessageItem returns it, since nothing here checks the length.
std::string boundaryOf(const std::string& item) {
  int32_t l = 0;
  std::memcpy(&l, item.data(), 4);
  const size_t start = 4 + static_cast<size_t>(l) + 8;
  return item.substr(start, item.find("\r\n", start) - start);
}

TEST(PV3Message, InitialValues) {
  cPV3Message m;
  EXPECT_EQ(m.ContentType, "Text/Plain");
  EXPECT_FALSE(m.IsHTML || m.IsRead || m.HasAttachments);
  // DateTime counts in days, so 1.0 / 86400 allows one second between creating the record and
  // reading the clock here.
  EXPECT_NEAR(m.DateTime, nowAsDateTime(), 1.0 / 86400);
  EXPECT_GT(m.DateTime, 45000.0);  // after 2023
}

TEST(PV3Message, WrittenInTheExactLayout) {
  const cPV3Message m = sample();
  const std::string item = WriteMessageItem(m);
  // Fifteen lines, each closed by CR LF, with empty fields kept as empty lines so that every field
  // has a fixed line number. The last three are the flags IsHTML, IsRead and HasAttachments, here
  // 1, 0, 1.
  const std::string header =
      "Grüße\r\nAnn "
      "<ann@example.org>\r\nAnn\r\nann@example.org\r\n\r\nbob@example.org\r\n\r\n\r\n\r\nWork\r\n"
      "TEXT/HTML\r\n\r\n1\r\n0\r\n1\r\n";
  const std::string b = boundaryOf(item);
  ASSERT_EQ(b.rfind("!Parlivo3_xMailBoundary", 0), 0u);
  // The prefix is 23 characters long and one underscore parts two equal halves, so a half has
  // (size - 24) / 2 characters. A boundary of 34 characters gives 5.
  const std::string s = b.substr(23, (b.size() - 24) / 2);
  EXPECT_EQ(b, "!Parlivo3_xMailBoundary" + s + "_" + s);
  // Position 0 would mean that the half starts with something other than a digit or a minus sign.
  EXPECT_NE(s.find_first_not_of("-0123456789"), 0u);
  // The length counts bytes, not characters, so each of the two non-ASCII letters in the subject
  // adds more than one. After the date, four boundary lines enclose the three lists in the order
  // attachments, header lines, body lines.
  const std::string expected = le32(static_cast<int32_t>(header.size())) + header + le64(46000.5) + b +
                               "\r\n" + "/a/b.pdf\r\n" + b + "\r\n" +
                               "X-Mailer-Version: v3.56\r\nOrganization: Parlivo\r\n" + b + "\r\n" +
                               "<p>hi</p>\r\n\r\nbye\r\n" + b + "\r\n";
  EXPECT_EQ(item, expected);
  EXPECT_NE(boundaryOf(WriteMessageItem(m)), b) << "each write makes a new boundary";
}

TEST(PV3Message, EmptyListsAreFourBoundaryLines) {
  cPV3Message m;
  const std::string item = WriteMessageItem(m);
  const std::string b = boundaryOf(item);
  int32_t l = 0;
  std::memcpy(&l, item.data(), 4);
  // The 4 + l + 8 bytes skipped are the length, the header and the date. Each pair of neighbouring
  // boundary lines then encloses one empty list.
  EXPECT_EQ(item.substr(4 + l + 8), b + "\r\n" + b + "\r\n" + b + "\r\n" + b + "\r\n");
  EXPECT_EQ(item.substr(4, 2), "\r\n") << "an empty subject is an empty first line";
}

TEST(PV3Message, RoundTripsWithAndWithoutLists) {
  const cPV3Message m = sample();
  const std::string item = WriteMessageItem(m);
  cPV3Message full;
  ASSERT_TRUE(ReadMessageItem(item, true, full));
  EXPECT_EQ(full.Subject, m.Subject);
  EXPECT_EQ(full.From, m.From);
  EXPECT_EQ(full.AccountName, m.AccountName);
  EXPECT_EQ(full.ContentType, m.ContentType);
  EXPECT_EQ(full.Sender, "");
  EXPECT_TRUE(full.IsHTML);
  EXPECT_FALSE(full.IsRead);
  EXPECT_TRUE(full.HasAttachments);
  EXPECT_EQ(full.DateTime, 46000.5);
  EXPECT_EQ(full.Attachments, m.Attachments);
  EXPECT_EQ(full.HeaderLines, m.HeaderLines);
  EXPECT_EQ(full.BodyLines, m.BodyLines);
  cPV3Message head;
  // Puts in a stale line first: reading without lists must clear the lists of a reused record, not
  // just leave them alone.
  head.BodyLines = {"left over"};
  ASSERT_TRUE(ReadMessageItem(item, false, head));
  EXPECT_EQ(head.Subject, m.Subject);
  EXPECT_TRUE(head.Attachments.empty() && head.HeaderLines.empty() && head.BodyLines.empty());
  // Reading without lists needs no more than the bytes up to the end of the date, so a caller may
  // load just that much of an item.
  ASSERT_TRUE(ReadMessageItem(std::string_view(item).substr(0, messageItemHeadSize(item)), false, head));
  EXPECT_EQ(head.DateTime, 46000.5);
}

struct FlagCase {
  const char* text;
  bool value;
};
class FlagLine : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagLine, IsTrueExactlyWhenOne) {
  std::string header =
      std::string(12, '\n') + GetParam().text + "\r\n" + GetParam().text + "\r" + GetParam().text;
  // Nothing follows the date, not even a boundary line, yet the read with lists below must
  // succeed.
  const std::string item = le32(static_cast<int32_t>(header.size())) + header + le64(1.0);
  cPV3Message m;
  ASSERT_TRUE(ReadMessageItem(item, true, m));
  EXPECT_EQ(m.IsHTML, GetParam().value);
  EXPECT_EQ(m.IsRead, GetParam().value);
  EXPECT_EQ(m.HasAttachments, GetParam().value);
}
// "11" and " 1" rule out a comparison that looks only at the first character or that trims blanks
// first.
INSTANTIATE_TEST_SUITE_P(Values, FlagLine,
                         ::testing::Values(FlagCase{"1", true}, FlagCase{"0", false}, FlagCase{"true", false},
                                           FlagCase{"11", false}, FlagCase{" 1", false}));

TEST(PV3Message, MissingClosingBoundaryEndsTheListWithTheStream) {
  const std::string header = std::string(12, '\n') + "0\n0\n0\n";
  // The first line after the date sets the boundary, whatever its text, so a plain B will do. The
  // fourth B is left out and body2 has no line ending, but both body lines must still be returned.
  const std::string item = le32(static_cast<int32_t>(header.size())) + header + le64(2.0) +
                           "B\r\natt\r\nB\r\nhdr\r\nB\r\nbody1\nbody2";
  cPV3Message m;
  ASSERT_TRUE(ReadMessageItem(item, true, m));
  EXPECT_EQ(m.Attachments, std::vector<std::string>{"att"});
  EXPECT_EQ(m.HeaderLines, std::vector<std::string>{"hdr"});
  EXPECT_EQ(m.BodyLines, (std::vector<std::string>{"body1", "body2"}));
}

TEST(PV3Message, UnreadableRecordsFail) {
  const std::string fourteen = std::string(14, '\n');
  cPV3Message m;
  EXPECT_FALSE(ReadMessageItem("", false, m));
  // A negative length must be refused before it is used as a size, even though enough line feeds
  // follow for a whole header.
  EXPECT_FALSE(ReadMessageItem(le32(-1) + std::string(20, '\n'), false, m));
  EXPECT_FALSE(ReadMessageItem(le32(14) + fourteen + le64(1.0), false, m)) << "fewer than fifteen lines";
  // Fifteen line feeds are a valid header of empty fields, so it is the date, with 7 of its 8
  // bytes, that makes this record fail.
  EXPECT_FALSE(ReadMessageItem(le32(15) + std::string(15, '\n') + "1234567", false, m)) << "date cut off";
}

// CR and LF each turn into one space, hence the two spaces in the result. Written as they are,
// they would make a sixteenth header line, and "lines" would be read back as From.
TEST(PV3Message, LineBreaksInSingleLineFieldsDoNotShiftLaterFields) {
  cPV3Message m;
  m.Subject = "two\r\nlines";
  m.To = "x@example.org";
  cPV3Message back;
  ASSERT_TRUE(ReadMessageItem(WriteMessageItem(m), true, back));
  EXPECT_EQ(back.Subject, "two  lines");
  EXPECT_EQ(back.To, "x@example.org");
}

TEST(PV3Message, BodyLineEqualToABoundaryDoesNotEndTheBody) {
  cPV3Message m;
  m.BodyLines = {"a"};
  // This boundary comes from an earlier write. Later writes make their own, so a body line with
  // this text has to come back as plain text.
  const std::string b = boundaryOf(WriteMessageItem(m));
  m.BodyLines = {"before", b, "after"};
  // The boundary changes with each write, so one pass would prove little; every round writes the
  // item anew.
  for (int i = 0; i < 50; ++i) {
    cPV3Message back;
    const std::string item = WriteMessageItem(m);
    ASSERT_TRUE(ReadMessageItem(item, true, back));
    ASSERT_EQ(back.BodyLines, m.BodyLines);
  }
}

}  // namespace
}  // namespace parlivo::store

namespace parlivo::store {
namespace {

// One record object read into again and again, with lists growing and
// shrinking between items, must hold exactly each item's lines (reused
// strings must never keep bytes of an earlier record).
TEST(PV3MessageReuse, ReadingManyItemsIntoOneRecordGivesEachItemsLines) {
  std::vector<cPV3Message> written;
  for (int i = 0; i < 12; ++i) {
    cPV3Message m;
    // The line counts go 0, 37, 74 and so on up to 296 for i = 8, then drop to 33 for i = 9, so
    // the reused record both grows and shrinks.
    const int lines = (i * 37) % 300;
    // Lengths run from 0 to 89 and include empty lines: i = 3 and l = 69 give 900 % 90 = 0. The
    // letter changes from line to line, so bytes left from another line show up.
    for (int l = 0; l < lines; ++l)
      m.BodyLines.push_back(
          std::string(static_cast<size_t>((l * 13 + i) % 90), static_cast<char>('a' + l % 26)));
    for (int h = 0; h < i % 4; ++h)
      m.HeaderLines.push_back("X-Header-" + std::to_string(h) + ": " + std::string(40, 'h'));
    if (i % 3 == 0) m.Attachments.push_back("/attachments/file" + std::to_string(i) + ".bin");
    written.push_back(m);
  }
  cPV3Message into;
  // The second round reads item 0, which has no body lines, straight after item 11 with its 107.
  for (int round = 0; round < 2; ++round) {
    for (const cPV3Message& m : written) {
      ASSERT_TRUE(ReadMessageItem(WriteMessageItem(m), true, into));
      EXPECT_EQ(into.BodyLines, m.BodyLines);
      EXPECT_EQ(into.HeaderLines, m.HeaderLines);
      EXPECT_EQ(into.Attachments, m.Attachments);
    }
  }
}

struct LineEndCase {
  // Used as the suffix of the test name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::string body;  // list text after the boundary line
  std::vector<std::string> lines;
};

class PV3MessageLineEnds : public ::testing::TestWithParam<LineEndCase> {};

// A line ends at CR LF, CR or LF, wherever it falls relative to the
// splitter's vector steps (the list text starts with the 9 bytes of the
// first three boundary lines, so body byte k sits at offset 9 + k; 64 is a
// multiple of every step width).
TEST_P(PV3MessageLineEnds, SplitBodyLinesAtEveryKindOfEnding) {
  const LineEndCase& c = GetParam();
  cPV3Message m;
  std::string item = WriteMessageItem(m);
  const size_t need = messageItemHeadSize(item);
  // Cuts the written item right after the date, which removes its generated boundary lines and
  // leaves room for a list text of known length.
  item.resize(need);
  // The first B sets the boundary, the second ends the empty attachment list and the third ends
  // the empty header lines. All that follows is body, up to another B or the end of the text.
  item += "B\r\nB\r\nB\r\n" + c.body;
  cPV3Message into;
  ASSERT_TRUE(ReadMessageItem(item, true, into));
  EXPECT_EQ(into.BodyLines, c.lines);
  cPV3Message head;
  cPV3MessageLines views;
  ASSERT_TRUE(ReadMessageItem(item, head, views));
  EXPECT_EQ(asStrings(views.BodyLines), c.lines);
}

// With the offset of 9, 54 letters put the next byte at offset 63, the last of a 64-byte block,
// and 55 put it at 64, the first of the next. So in CrLfSplitByABlockEnd the CR is at 63 and its
// LF at 64, and the pair must still count as one ending.
INSTANTIATE_TEST_SUITE_P(
    Endings, PV3MessageLineEnds,
    ::testing::Values(
        LineEndCase{"CrLf", "one\r\ntwo\r\nB\r\n", {"one", "two"}},
        LineEndCase{"LoneCrAndLf", "one\rtwo\nthree\r\n", {"one", "two", "three"}},
        LineEndCase{"CrCrLfIsAnEmptyLine", "one\r\r\ntwo", {"one", "", "two"}},
        LineEndCase{"LongLinesAcrossSteps",
                    std::string(33, 'x') + "\r" + std::string(15, 'y') + "\n" + std::string(16, 'z') + "\r\n",
                    {std::string(33, 'x'), std::string(15, 'y'), std::string(16, 'z')}},
        LineEndCase{"LastLineWithoutEnding", std::string(40, 'q'), {std::string(40, 'q')}},
        LineEndCase{
            "CrLfSplitByABlockEnd", std::string(54, 'a') + "\r\nnext", {std::string(54, 'a'), "next"}},
        LineEndCase{"LfLastByteOfABlock", std::string(54, 'a') + "\nb\r\n", {std::string(54, 'a'), "b"}},
        LineEndCase{"CrFirstByteOfABlock", std::string(55, 'a') + "\rb", {std::string(55, 'a'), "b"}},
        LineEndCase{"LineOverSeveralBlocks",
                    "x\n" + std::string(200, 'w') + "\r\ny",
                    {"x", std::string(200, 'w'), "y"}},
        LineEndCase{"EmptyLinesAcrossABlockEnd",
                    std::string(52, 'a') + "\r\n\r\n\r\n\n\rz",
                    {std::string(52, 'a'), "", "", "", "", "z"}},
        LineEndCase{"TextEndsWithCr", std::string(54, 'a') + "\r", {std::string(54, 'a')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The splitter against a plain byte-by-byte one on texts of every length
// up to several blocks, dense with CR and LF in every combination.
TEST(PV3MessageLineSplit, AgreesWithAPlainSplitterOnMixedText) {
  // A fixed start value gives the same texts on every run, so a failing length can be reproduced.
  uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    // Uses the upper half because the low bits of a generator that wraps at a power of two repeat
    // after very few steps.
    return state >> 16;
  };
  // Two of the five characters are line breaks, which makes adjacent breaks common. There is no
  // capital B, so no random line can match the boundary and end the body early.
  const char alphabet[] = {'a', 'b', '\r', '\n', 'c'};
  cPV3Message head;
  cPV3MessageLines views;  // reused: no line of an earlier text may stay
  for (size_t length = 0; length < 300; ++length) {
    std::string body;
    for (size_t i = 0; i < length; ++i) body += alphabet[next() % 5];
    std::vector<std::string> expected;
    size_t pos = 0;
    while (pos < body.size()) {
      size_t end = pos;
      while (end < body.size() && body[end] != '\r' && body[end] != '\n') ++end;
      // Text after the last break counts as a line, while a break at the very end adds no empty
      // line, because the loop stops once pos reaches the size.
      if (end == body.size()) {
        expected.push_back(body.substr(pos));
        break;
      }
      expected.push_back(body.substr(pos, end - pos));
      pos = end + 1;
      // Only an LF directly after a CR belongs to the same ending. "a\r\n\nb" therefore gives "a",
      // an empty line and "b".
      if (body[end] == '\r' && pos < body.size() && body[pos] == '\n') ++pos;
    }
    cPV3Message m;
    std::string item = WriteMessageItem(m);
    item.resize(messageItemHeadSize(item));
    item += "B\r\nB\r\nB\r\n" + body;
    cPV3Message into;
    ASSERT_TRUE(ReadMessageItem(item, true, into));
    EXPECT_EQ(into.BodyLines, expected) << "length " << length;
    ASSERT_TRUE(ReadMessageItem(item, head, views));
    EXPECT_EQ(asStrings(views.BodyLines), expected) << "length " << length;
  }
}

}  // namespace
}  // namespace parlivo::store

namespace parlivo::store {
namespace {

// Lines read as views from a mailbox equal the copying reader's, for items
// stored plainly (views into the mapped file), compressed and protected
// (views into the lines object's own buffer), read one after another into
// the same objects.
TEST(PV3MessageLines, FromAMailboxEqualTheCopyingReader) {
  parlivo::testing::TempDir dir;
  std::vector<cPV3Message> written;
  {
    TQDB db;
    db.setFileName(dir.file("views.pvm"));
    db.setPassword("secret");
    for (int i = 0; i < 6; ++i) {
      cPV3Message m = sample();
      m.Subject = "message " + std::to_string(i);
      // Adds 0 to 200 lines to the three from sample(), so the items differ widely in size.
      for (int l = 0; l < i * 40; ++l)
        m.BodyLines.push_back("line " + std::to_string(l) + std::string(l % 70, '.'));
      if (i % 2) m.Attachments.push_back("/a/extra" + std::to_string(i));
      // Set before each Add, so items 1 and 4 are added with compression on and the others with it
      // off.
      db.setCompression(i % 3 == 1);
      db.Add(WriteMessageItem(m), "PV35Msg_" + std::to_string(100 + i));
      written.push_back(m);
    }
    db.Close();
  }
  TQDB db;
  // The password is given before the file name here, so it is already in place when the engine is
  // pointed at the existing file.
  db.setPassword("secret");
  db.setFileName(dir.file("views.pvm"));
  ASSERT_EQ(db.Count(), 6);
  cPV3Message head, copied;
  cPV3MessageLines views;
  for (int round = 0; round < 2; ++round) {
    // Going backwards shrinks the lists from item to item, and the start of the second round jumps
    // from the smallest item to the largest.
    for (int i = 5; i >= 0; --i) {
      db.setItemIndex(i);
      ASSERT_TRUE(ReadMessageItem(db, head, views));
      // This copying read comes between filling the views and checking them, so the checks below
      // also show that it leaves the views intact.
      ASSERT_TRUE(ReadMessageItem(db, true, copied));
      // Relies on the engine's index order matching the order in which the items were added.
      const cPV3Message& m = written[static_cast<size_t>(i)];
      EXPECT_EQ(head.Subject, m.Subject);
      EXPECT_EQ(head.DateTime, m.DateTime);
      // This overload returns the lines only through the views object; the record's own lists stay
      // empty.
      EXPECT_TRUE(head.BodyLines.empty());
      EXPECT_EQ(asStrings(views.Attachments), m.Attachments);
      EXPECT_EQ(asStrings(views.HeaderLines), m.HeaderLines);
      EXPECT_EQ(asStrings(views.BodyLines), m.BodyLines);
      EXPECT_EQ(copied.BodyLines, m.BodyLines);
    }
  }
}

TEST(PV3MessageLines, AnUnreadableRecordLeavesNoLines) {
  cPV3Message head;
  cPV3MessageLines views;
  // A successful read first fills the views, so the empty lists at the end prove that the failed
  // read cleared them.
  ASSERT_TRUE(ReadMessageItem(WriteMessageItem(sample()), head, views));
  EXPECT_EQ(views.BodyLines.size(), 3u);
  EXPECT_FALSE(ReadMessageItem(le32(14) + std::string(14, '\n') + le64(1.0), head, views));
  EXPECT_TRUE(views.Attachments.empty() && views.HeaderLines.empty() && views.BodyLines.empty());
}

}  // namespace
}  // namespace parlivo::store
