// The mbox reader and writer on small hand-made files: splitting, quoting
// in both directions, line ends, where a damaged file stops, and the header
// lines of an export.
#include "core/exchange/mbox_format.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/exchange/mail_exchange.h"
#include "core/mime/header_encoding.h"
#include "core/mime/internet_date.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/util/file_io.h"
#include "tests/support/temp_dir.h"

using namespace parlivo::exchange;

namespace {

// Keeps the reader's final state together with its messages, so tests can compare it after the
// reader is gone.
struct Read {
  std::vector<MboxMessage> messages;
  MboxEnd end;
  uint64_t endLine;
  uint64_t endOffset;
};

// The end state is read after next() has returned false, when the reader has settled why and where
// it stopped. One MboxMessage is reused for the whole loop, so each result is copied into the
// list.
Read readAll(const std::string& bytes) {
  MboxReader reader(bytes);
  Read r;
  MboxMessage m;
  while (reader.next(m)) r.messages.push_back(m);
  r.end = reader.end();
  r.endLine = reader.endLine();
  r.endOffset = reader.endOffset();
  return r;
}

// The first empty line separates header and body and is dropped; later ones belong to the body.
// {"Subject: e", "", "", "x"} gives {"", "x"}. A message without an empty line has an empty body.
std::vector<std::string> bodyOf(const MboxMessage& m) {
  std::vector<std::string> body;
  bool inBody = false;
  for (const auto& l : m.lines) {
    if (inBody)
      body.push_back(l);
    else if (l.empty())
      inBody = true;
  }
  return body;
}

// Holds no line end, so the cases add their own. It stands above kTwo and kOne because strings at
// namespace scope are initialised in the order of their definition, and both are built from it.
const std::string kEnv = "From ann@example.org Tue Mar  1 10:20:30 2022";

struct SplitCase {
  const char* name;
  std::string file;
  // One list of lines for each expected message; an empty outer list means the file holds none.
  std::vector<std::vector<std::string>> bodies;
};

class MboxSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MboxSplit, GivesTheMessagesAndTheirBodies) {
  const SplitCase& c = GetParam();
  Read r = readAll(c.file);
  EXPECT_EQ(r.end, MboxEnd::Complete);
  // Checked with ASSERT because the loop below indexes both lists by the same i.
  ASSERT_EQ(r.messages.size(), c.bodies.size());
  for (size_t i = 0; i < c.bodies.size(); ++i)
    EXPECT_EQ(bodyOf(r.messages[i]), c.bodies[i]) << "message " << i;
}

// Expects bare LF input; text that already has CR LF would come out with two CRs before each LF.
std::string crlf(std::string s) {
  std::string out;
  for (char ch : s) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

const std::string kTwo = kEnv + "\nSubject: one\n\nfirst\n\n" + kEnv + "\nSubject: two\n\nsecond\n\n";

// A quoted line loses one ">" and no more, and "> From" is not a quoted line because of its space.
// A full envelope line splits even without an empty line before it, while "From Bob at 10:30 in
// 2021" stays in the body. In empty_body_lines_kept three empty lines follow "x" but two are
// expected: the last one is the separator between messages.
INSTANTIATE_TEST_SUITE_P(
    Files, MboxSplit,
    ::testing::Values(
        SplitCase{"two_lf", kTwo, {{"first"}, {"second"}}},
        SplitCase{"two_crlf", crlf(kTwo), {{"first"}, {"second"}}},
        SplitCase{"mboxrd_quotes_undone",
                  kEnv + "\nSubject: q\n\n>From here\n>>From there\n>>>From far\n> From not quoted\n\n",
                  {{"From here", ">From there", ">>From far", "> From not quoted"}}},
        SplitCase{"unquoted_from_without_date_stays_in_body",
                  kEnv + "\nSubject: q\n\nline\n\nFrom now on, we meet at ten.\n\n",
                  {{"line", "", "From now on, we meet at ten."}}},
        SplitCase{"unquoted_from_without_blank_line_and_loose_date_stays",
                  kEnv + "\nSubject: q\n\nhello\nFrom Bob at 10:30 in 2021\n\n",
                  {{"hello", "From Bob at 10:30 in 2021"}}},
        SplitCase{"strict_envelope_without_blank_line_splits",
                  kEnv + "\nSubject: a\n\nbody a\n" + kEnv + "\nSubject: b\n\nbody b\n",
                  {{"body a"}, {"body b"}}},
        SplitCase{"empty_body_lines_kept", kEnv + "\nSubject: e\n\n\nx\n\n\n\n", {{"", "x", "", ""}}},
        SplitCase{"no_final_line_end", kEnv + "\nSubject: n\n\nlast", {{"last"}}},
        SplitCase{"leading_empty_lines", "\n\n" + kTwo, {{"first"}, {"second"}}},
        SplitCase{
            "thunderbird_dash_sender", "From - Tue Mar  1 10:20:30 2022\nSubject: t\n\nbody\n", {{"body"}}},
        SplitCase{"empty_file", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
  const char* name;
  std::string file;
  size_t imported;
  MboxEnd end;
  // Lines count from 1 and offsets from 0, as not_mbox shows with 1 and 0. Both name the start of
  // the message that could not be read, not the place inside it where the fault lies.
  uint64_t line;
  uint64_t offset;
};

class MboxStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(MboxStops, ReadsWhatItCanAndSaysWhere) {
  const StopCase& c = GetParam();
  Read r = readAll(c.file);
  EXPECT_EQ(r.messages.size(), c.imported);
  EXPECT_EQ(r.end, c.end);
  EXPECT_EQ(r.endLine, c.line);
  EXPECT_EQ(r.endOffset, c.offset);
}

const std::string kOne = kEnv + "\nSubject: one\n\nfirst\n\n";  // 5 lines

INSTANTIATE_TEST_SUITE_P(
    Files, MboxStops,
    ::testing::Values(
        StopCase{"not_mbox", "Subject: hello\n\nbody\n", 0, MboxEnd::NotMbox, 1, 0},
        StopCase{"header_cut_off", kOne + kEnv + "\nSubject: cut", 1, MboxEnd::Truncated, 6, kOne.size()},
        StopCase{
            "multipart_cut_off",
            kOne + kEnv +
                "\nContent-Type: multipart/mixed; boundary=\"XY\"\n\n--XY\nContent-Type: text/plain\n\nhal",
            1, MboxEnd::Truncated, 6, kOne.size()},
        StopCase{"binary_garbage_in_the_middle", kOne + kEnv + "\n\x01\x02\x7f garbage\n\n" + kOne, 1,
                 MboxEnd::Damaged, 6, kOne.size()},
        StopCase{"nul_in_header", kOne + kEnv + "\nSubject: a" + std::string(1, '\0') + "b\n\nx\n", 1,
                 MboxEnd::Damaged, 6, kOne.size()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MboxStopsText, NamesFileLineAndByte) {
  const std::string file = kOne + kEnv + "\nSubject: cut";
  MboxReader reader(file);
  MboxMessage m;
  // Nothing is done with the messages; the loop brings the reader to its end, from which
  // mboxEndText takes the line and the byte.
  while (reader.next(m)) {
  }
  EXPECT_EQ(mboxEndText(reader, "old.mbox"), "old.mbox ends inside the message at line 6 (byte " +
                                                 std::to_string(kOne.size()) +
                                                 "); the import stopped there.");
  MboxReader notMbox(std::string_view("hello\n"));
  // One call is enough, as the first line already decides that this is no mbox.
  notMbox.next(m);
  EXPECT_EQ(mboxEndText(notMbox, "x.txt"),
            "x.txt is not an mbox file: it does not start with a \"From \" line.");
}

TEST(MboxWriter, QuotingSurvivesReadingBack) {
  // "From" without a space after it and the indented line need no quoting. The empty last line
  // must survive beside the separator the writer adds, or the read-back list would be one line
  // short.
  const std::vector<std::string> lines = {"Subject: quoting", "",     "From the start", ">From once",
                                          ">>From twice",     "From", " From indented", ""};
  std::string file;
  appendMboxMessage(file, kEnv, lines);
  appendMboxMessage(file, kEnv, {"Subject: second", "", "x"});
  // Each line that starts with "From " after any number of ">" gains exactly one more, which makes
  // the quoting reversible.
  EXPECT_NE(file.find("\n>From the start\n>>From once\n>>>From twice\nFrom\n"), std::string::npos);
  Read r = readAll(file);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0].lines, lines);
  EXPECT_EQ(r.messages[1].lines, (std::vector<std::string>{"Subject: second", "", "x"}));
}

TEST(MboxEnvelope, LineAndDateAgree) {
  double when = 0;
  ASSERT_TRUE(parlivo::mime::encodeDateTime(2022, 3, 1, 10, 20, 30, when));
  EXPECT_EQ(makeEnvelopeLine("ann@example.org", when), kEnv);
  EXPECT_EQ(makeEnvelopeLine("", when), "From MAILER-DAEMON Tue Mar  1 10:20:30 2022");
  // The sender has to be a single word in the envelope line, so the space and the angle brackets
  // are taken out: "a b<c>" becomes "abc".
  EXPECT_EQ(makeEnvelopeLine("a b<c>", when), "From abc Tue Mar  1 10:20:30 2022");
  // substr(5) skips "From ", because envelopeDate takes the text after it.
  EXPECT_DOUBLE_EQ(envelopeDate(kEnv.substr(5)), when);
  // The zone between time and year is accepted but does not shift the result: 10:20:30 +0100 gives
  // the same value as the line without a zone.
  EXPECT_DOUBLE_EQ(envelopeDate("MAILER-DAEMON Tue Mar 01 10:20:30 +0100 2022"), when);
  // 0 stands for no date found.
  EXPECT_EQ(envelopeDate("someone no date at all"), 0);
  EXPECT_TRUE(isEnvelopeLine(kEnv, true));
  EXPECT_FALSE(isEnvelopeLine("From: ann@example.org", false));
  EXPECT_FALSE(isEnvelopeLine("From here to 12:00", false));
}

TEST(MboxHeaderChecks, DamageAndUnclosedMultipart) {
  EXPECT_FALSE(headerLooksDamaged({"Subject: x", "", "body"}));
  // A message may have no header at all; an empty first line is not damage.
  EXPECT_FALSE(headerLooksDamaged({"", "no header at all"}));
  EXPECT_TRUE(headerLooksDamaged({"just some text", "", "body"}));
  EXPECT_TRUE(headerLooksDamaged({": empty name"}));
  // The boundary stands on a folded second line, so the check has to join continuation lines
  // before it looks for the parameter.
  EXPECT_TRUE(multipartUnclosed({"Content-Type: multipart/mixed;", "\tboundary=abc", "", "--abc", "x"}));
  EXPECT_FALSE(
      multipartUnclosed({"Content-Type: multipart/mixed;", "\tboundary=abc", "", "--abc", "x", "--abc--"}));
  EXPECT_FALSE(multipartUnclosed({"Content-Type: text/plain", "", "x"}));
}

}  // namespace

// The export writes header lines as the wire wants them: ASCII, folded to
// 78 octets, encoded words of at most 75 characters, each field once.
TEST(MboxExport, HeadersAreEncodedAndFolded) {
  parlivo::testing::TempDir dir;
  const std::string mailbox = dir.file("Box.pvm");
  parlivo::store::cPV3Message m;
  m.Subject =
      "Überweisung für das Frühjahrstreffen in Köln, bitte bis Freitag bestätigen, danke schön und Grüße";
  m.From = "Jörg Müller <joerg@example.de>";
  m.FromAddress = "joerg@example.de";
  // Forty recipients make the field far longer than one line, and each name needs encoding, so
  // folding and encoded words are tested together.
  for (int i = 0; i < 40; ++i)
    m.To += (i ? ", " : "") + std::string("Zoë ") + std::to_string(i) + " <z" + std::to_string(i) +
            "@example.org>";
  m.DateTime = 44000.5;
  // The stored "Subject: old" must not appear beside the one written from m.Subject.
  // X-Parlivo-UIDL must be left out of the export, and X-Note has to be kept but encoded.
  m.HeaderLines = {"Subject: old", "X-Parlivo-UIDL: 9", "X-Note: schöne Grüße"};
  m.BodyLines = {"hi"};
  {
    parlivo::store::TDataMain data;
    parlivo::store::TQDB* db = nullptr;
    ASSERT_TRUE(data.OpenMailbox(mailbox, "test", db));
    ASSERT_TRUE(data.AddMessage(*db, m, "", nullptr));
    // The handle from OpenMailbox is given back before exportMbox opens the same mailbox by its
    // path.
    data.ReleaseMailbox(db, true);
    const auto result = exportMbox(data, mailbox, {}, dir.file("out.mbox"));
    ASSERT_EQ(result.messages, 1) << result.problem;
  }
  std::string file;
  ASSERT_TRUE(parlivo::util::readWholeFile(dir.file("out.mbox"), file));
  Read r = readAll(file);
  ASSERT_EQ(r.messages.size(), 1u);
  std::map<std::string, int> fields;
  std::string subject;
  bool inSubject = false;
  for (const auto& l : r.messages[0].lines) {
    // The limits hold for the header, so the loop ends at the line that separates it from the
    // body. It also means l[0] below is never read from an empty string.
    if (l.empty()) break;
    EXPECT_LE(l.size(), 78u) << l;
    EXPECT_FALSE(parlivo::mime::hasNonAscii(l)) << l;
    // "=?UTF-8?B?" is 10 characters long, so the search for the closing "?=" starts behind it and
    // cannot match inside the opening part. end + 2 - at counts the whole word with both
    // delimiters, and the next search starts after the closing one.
    for (size_t at = l.find("=?"); at != std::string::npos; at = l.find("=?", at + 2)) {
      const size_t end = l.find("?=", at + 10);
      ASSERT_NE(end, std::string::npos) << l;
      EXPECT_LE(end + 2 - at, 75u) << l;
      at = end;
    }
    const bool continuation = l[0] == ' ' || l[0] == '\t';
    if (!continuation) {
      // Counts a field once by its name, without its continuation lines, so a value of 2 below
      // means a duplicated header field.
      ++fields[l.substr(0, l.find(':'))];
      inSubject = l.rfind("Subject: ", 0) == 0;
      if (inSubject) subject = l.substr(9);
    } else if (inSubject) {
      subject += l;
    }
  }
  // operator[] gives 0 for a name that was not seen, so a missing field fails here just as a
  // repeated one does.
  for (const char* f : {"Subject", "From", "To", "X-Note"}) EXPECT_EQ(fields[f], 1) << f;
  EXPECT_EQ(fields.count("X-Parlivo-UIDL"), 0u);
  EXPECT_GT(fields.size(), 5u);
  EXPECT_NE(subject.find("=?UTF-8?B?"), std::string::npos);
}
