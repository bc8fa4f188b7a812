// Import and export through the data module: a round trip keeps what a
// user sees, an mbox written by another program imports with the right
// contents, damaged files import what they can, and nothing half-written
// replaces a file.
#include "core/exchange/mail_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/mime/internet_date.h"
#include "core/settings/text_utils.h"
#include "tests/exchange/exchange_fixture.h"

using namespace parlivo;
using parlivo::testing::readFile;
using parlivo::testing::writeFile;

namespace {

// EXPECT is used because ASSERT expands to a bare return, which does not compile in a function
// that returns a value. A date the encoder refuses is recorded as a failure and the caller goes on
// with whatever v holds.
double at(int y, int mo, int d, int h, int mi, int s) {
  double v = 0;
  EXPECT_TRUE(mime::encodeDateTime(y, mo, d, h, mi, s, v));
  return v;
}

// Gives 1280 bytes: the values 0 to 255, five times over, so NUL, CR and LF are among them. The
// Python script below builds the same sequence with bytes(range(256)) * 5, and the two must stay
// equal for its attachment check to hold. The counter is an int because a char could not reach 256
// and end the loop.
std::string allBytes() {
  std::string s;
  for (int rep = 0; rep < 5; ++rep)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

std::string attachmentBytes(const std::string& path) { return readFile(path); }

class MailExchange : public parlivo::testing::ExchangeFixture {
 protected:
  // Derives FromName and FromAddress from the one From string, so the three fields agree as long
  // as callers do not set them separately. Attachments and the HTML fields keep their defaults; a
  // test that needs them sets them on the returned record.
  store::cPV3Message record(const std::string& subject, const std::string& from, double when,
                            std::vector<std::string> body) {
    store::cPV3Message m;
    m.Subject = subject;
    m.From = from;
    m.FromName = settings::SenderName(from);
    m.FromAddress = settings::SenderAddress(from);
    m.To = "bob@example.net";
    m.MessageID = "<" + std::to_string(++m_ids) + ".roundtrip@example.org>";
    m.DateTime = when;
    m.BodyLines = std::move(body);
    return m;
  }
  int m_ids = 0;
};

TEST_F(MailExchange, ExportThenImportKeepsWhatTheUserSees) {
  const std::string bin = dir.file("data.bin");
  // The space and the parentheses matter: a MIME parameter can carry them only inside quotes or in
  // encoded form, so this name checks both the writing and the parsing of file names.
  const std::string txt = dir.file("notes (v2).txt");
  writeFile(bin, allBytes());
  // The CR LF pairs must come back unchanged, so a text attachment may not have its line ends
  // converted on the way out or in.
  writeFile(txt, "line one\r\nline two\r\n");
  std::vector<store::cPV3Message> originals;
  // "From the start" has to be quoted in the file so it cannot pass for an envelope line, and
  // ">From quoted once" needs one more level so that the import, taking one level off, restores it
  // exactly.
  originals.push_back(
      record("Plain ASCII", "Ann Example <ann@example.org>", at(2021, 1, 2, 3, 4, 5),
             {"Hello Bob,", "", "From the start of the line", ">From quoted once", "", "Ann"}));
  // Lines starting with a dot are special in SMTP and POP3 but not in an mbox, so they must be
  // neither doubled nor taken as the end of the message.
  originals.push_back(record("Grüße – März", "Jörg Müller <joerg@example.de>", at(2022, 7, 8, 23, 59, 58),
                             {"Zeile mit Umlauten: äöü ß", ".a line that starts with a dot", ".", "end"}));
  store::cPV3Message withFiles =
      record("With attachments", "carol@example.com", at(2023, 12, 31, 0, 0, 1), {"See the files."});
  withFiles.Attachments = {bin, txt};
  withFiles.HasAttachments = true;
  originals.push_back(withFiles);
  store::cPV3Message html = record("Newsletter", "news@example.com", at(2024, 2, 3, 4, 5, 6), {"<p>Hi</p>"});
  html.IsHTML = true;
  html.ContentType = "text/html";
  originals.push_back(html);
  addRecords(mailbox("Source"), originals);

  const std::string mbox = dir.file("out.mbox");
  // The empty key list means the whole mailbox, which is why four messages are expected;
  // SelectedKeysOnlyAndEnvelopeFromSenderAndDate passes a key to narrow it.
  exchange::ExchangeResult out = exchange::exportMbox(data, mailbox("Source"), {}, mbox);
  ASSERT_TRUE(out.ok) << out.problem;
  EXPECT_EQ(out.messages, 4);
  addRecords(mailbox("Target"), {});
  exchange::ExchangeResult in = exchange::importMboxFile(data, mbox, mailbox("Target"));
  ASSERT_TRUE(in.ok) << in.problem;
  EXPECT_EQ(in.messages, 4);
  // The mailboxes are closed before recordsOnDisk looks at Target. DamagedImport and
  // StopKeepsWhatWasImportedDurable make no such call, so there the import itself must have put
  // the records on disk.
  data.CloseAllMailboxes();

  // The source's keys are random, so the export's order is not the order of
  // adding; the dates tell the messages apart.
  auto back = recordsOnDisk(mailbox("Target"));
  // originals was filled in rising date order (2021, 2022, 2023, 2024), so after this sort index i
  // means the same message in both lists. A message added to this test has to go in at the place
  // its date gives it.
  std::sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a.DateTime < b.DateTime; });
  ASSERT_EQ(back.size(), 4u);
  for (size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(originals[i].Subject);
    EXPECT_EQ(back[i].Subject, originals[i].Subject);
    EXPECT_EQ(back[i].From, originals[i].From);
    EXPECT_EQ(back[i].FromAddress, originals[i].FromAddress);
    EXPECT_EQ(back[i].MessageID, originals[i].MessageID);
    // DateTime counts days, so 0.5 / 86400 is half a second. The Date header carries whole
    // seconds, and the fraction of a day may differ in its last bits after the trip through text.
    EXPECT_NEAR(back[i].DateTime, originals[i].DateTime, 0.5 / 86400);
    EXPECT_EQ(back[i].BodyLines, originals[i].BodyLines);
    // Read state and account are compared with fixed values, not with the originals: an imported
    // message arrives as read and belongs to no account.
    EXPECT_TRUE(back[i].IsRead);
    EXPECT_EQ(back[i].AccountName, "");
    EXPECT_EQ(back[i].IsHTML, originals[i].IsHTML);
  }
  ASSERT_EQ(back[2].Attachments.size(), 2u);
  EXPECT_TRUE(back[2].HasAttachments);
  EXPECT_EQ(attachmentBytes(back[2].Attachments[0]), allBytes());
  EXPECT_EQ(attachmentBytes(back[2].Attachments[1]), "line one\r\nline two\r\n");
  // The imported record points into the attachments folder, under the name the export gave the
  // attachment, and no longer at the path the source record held.
  EXPECT_EQ(back[2].Attachments[0], shell::paths().AttachmentsFolder + "data.bin");
  EXPECT_EQ(back[2].Attachments[1], shell::paths().AttachmentsFolder + "notes (v2).txt");
  EXPECT_TRUE(errors.shown.empty());
}

TEST_F(MailExchange, SelectedKeysOnlyAndEnvelopeFromSenderAndDate) {
  addRecords(mailbox("Source"), {record("first", "Ann <ann@example.org>", at(2020, 2, 29, 12, 0, 0), {"1"}),
                                 record("second", "", at(2020, 3, 1, 9, 5, 7), {"2"})});
  const std::string mbox = dir.file("two.mbox");
  // keys lists the added records in order of adding, so keys[1] is "second", the record with the
  // empty sender.
  auto r = exchange::exportMbox(data, mailbox("Source"), {keys[1]}, mbox);
  ASSERT_TRUE(r.ok) << r.problem;
  const std::string text = readFile(mbox);
  // rfind with position 0 tests that the text starts with the line. An empty sender turns into
  // MAILER-DAEMON, and the one-digit day is padded with a space to two columns, unlike the day in
  // the Date header checked below.
  EXPECT_EQ(text.rfind("From MAILER-DAEMON Sun Mar  1 09:05:07 2020\n", 0), 0u) << text.substr(0, 80);
  EXPECT_EQ(text.find("Subject: first"), std::string::npos);
  EXPECT_NE(text.find("\nSubject: second\n"), std::string::npos);
  // The expected text ends before the zone offset, which this test leaves open.
  EXPECT_NE(text.find("\nDate: Sun, 1 Mar 2020 09:05:07 "), std::string::npos);
}

// Python's mailbox module stands for the other mail programs: what it
// writes must come in whole.
TEST_F(MailExchange, ImportsAnMboxWrittenByPythonsMailboxModule) {
  const std::string script = dir.file("make_mbox.py");
  const std::string mbox = dir.file("python.mbox");
  // In a raw string each \n stays a backslash and an n, so it is Python that turns it into a line
  // end. The PY delimiter lets the script contain quotes and closing parentheses.
  writeFile(script, R"PY(
import mailbox, sys
from email.message import EmailMessage
box = mailbox.mbox(sys.argv[1])
m = EmailMessage()
m['From'] = 'Ann Example <ann@example.org>'
m['To'] = 'bob@example.net'
m['Subject'] = 'Grüße aus Köln'
m['Date'] = 'Tue, 01 Mar 2022 10:20:30 +0000'
m['Message-ID'] = '<one@example.org>'
m.set_content('Hallo Bob,\n\nFrom the top of the hill we saw Köln.\n\nAnn\n')
box.add(m)
m = EmailMessage()
m['From'] = 'carol@example.com'
m['To'] = 'bob@example.net'
m['Subject'] = 'Data attached'
m['Date'] = 'Wed, 02 Mar 2022 08:00:00 -0500'
m.set_content('The numbers.\n')
m.add_attachment(bytes(range(256)) * 5, maintype='application', subtype='octet-stream', filename='numbers.bin')
box.add(m)
m = EmailMessage()
m['From'] = 'dave@example.net'
m['Subject'] = 'No date here'
m.set_content('short\n')
box.add(m)
box.flush()
)PY");
  // The quotes keep spaces in the paths from splitting the arguments. python3 has to be on the
  // PATH; if it is missing or the script raises an exception, the status is not 0 and the test
  // ends here.
  const std::string cmd = "python3 '" + script + "' '" + mbox + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  addRecords(mailbox("Inbox"), {});
  auto r = exchange::importMboxFile(data, mbox, mailbox("Inbox"));
  ASSERT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.messages, 3);
  data.CloseAllMailboxes();
  auto got = recordsOnDisk(mailbox("Inbox"));
  ASSERT_EQ(got.size(), 3u);
  // The records are indexed without sorting, so this test also relies on imported messages reading
  // back in the order of the file.
  EXPECT_EQ(got[0].Subject, "Grüße aus Köln");
  EXPECT_EQ(got[0].FromAddress, "ann@example.org");
  EXPECT_EQ(got[0].MessageID, "<one@example.org>");
  // The expected value goes through the same parser the header text would, so the zone offset is
  // handled alike on both sides and no local time is written into the test.
  EXPECT_DOUBLE_EQ(got[0].DateTime, mime::ParseInternetDate("Tue, 01 Mar 2022 10:20:30 +0000"));
  // The script's text ends with a line end, yet no empty line follows "Ann": the last line end
  // closes a line and does not open another. The "From the top" line has to come back without a
  // quote mark.
  EXPECT_EQ(got[0].BodyLines,
            (std::vector<std::string>{"Hallo Bob,", "", "From the top of the hill we saw Köln.", "", "Ann"}));
  EXPECT_EQ(got[1].Subject, "Data attached");
  EXPECT_DOUBLE_EQ(got[1].DateTime, mime::ParseInternetDate("Wed, 02 Mar 2022 08:00:00 -0500"));
  ASSERT_EQ(got[1].Attachments.size(), 1u);
  EXPECT_EQ(attachmentBytes(got[1].Attachments[0]), allBytes());
  // Without a Date header the envelope line's date is taken.
  EXPECT_EQ(got[2].Subject, "No date here");
  // Python stamps the envelope with the time of writing, so the exact value cannot be known here;
  // a lower bound is enough to tell a real date from an unset 0.
  EXPECT_GT(got[2].DateTime, at(2000, 1, 1, 0, 0, 0));
}

struct DamagedCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // differ from the other cases.
  const char* name;
  std::string tail;  // what follows two good messages
  int imported;
  std::string problem;  // with {L} for the line, {B} for the byte of the third message
};

const std::string kGood =
    "From a@example.org Tue Mar  1 10:20:30 2022\nSubject: good\nDate: Tue, 1 Mar 2022 10:20:30 "
    "+0000\n\nok\n\n";

// WithParamInterface adds the parameter to a fixture that already is a ::testing::Test;
// TestWithParam would bring in that base a second time.
class DamagedImport : public parlivo::testing::ExchangeFixture,
                      public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedImport, ImportsWhatItCanAndReportsWhere) {
  const DamagedCase& c = GetParam();
  const std::string file = dir.file("bad.mbox");
  writeFile(file, kGood + kGood + c.tail);
  const std::string path = shell::paths().MailFolder + "Box.pvm";
  auto r = exchange::importMboxFile(data, file, path);
  EXPECT_FALSE(r.ok);
  // stopped is kept for a stop the caller asked for. Damage ends the import too, but shows as ok
  // being false with a text in problem.
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.messages, c.imported);
  std::string expected = c.problem;
  // The first pair is written out with its type so the compiler can deduce the list's element
  // type. Each placeholder is replaced once, at its first occurrence, so a case text should not
  // use the same one twice.
  for (auto [k, v] :
       {std::pair<std::string, std::string>{"{L}", "13"}, {"{B}", std::to_string(2 * kGood.size())}}) {
    size_t p = expected.find(k);
    if (p != std::string::npos) expected.replace(p, k.size(), v);
  }
  EXPECT_EQ(r.problem, expected);
  // What was imported is on disk when the call returns.
  EXPECT_EQ(recordsOnDisk(path).size(), static_cast<size_t>(c.imported));
}

// The three cases fail at different stages. "truncated" ends inside a header, and "garbage" has a
// first line that is no header field; the good message after it is not imported, so the count
// stays 2. "bad_uuencode" splits off as a proper message and fails when its attachment is decoded,
// hence the different wording with the inner error quoted.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedImport,
    ::testing::Values(
        DamagedCase{"truncated", "From a@example.org Tue Mar  1 10:20:30 2022\nSubject: cut o", 2,
                    "bad.mbox ends inside the message at line {L} (byte {B}); the import stopped there."},
        DamagedCase{"garbage", "From a@example.org Tue Mar  1 10:20:30 2022\n\x89PNG\x01\x02\n\n" + kGood, 2,
                    "The message at line {L} (byte {B}) of bad.mbox is damaged; the import stopped there."},
        DamagedCase{
            "bad_uuencode",
            "From a@example.org Tue Mar  1 10:20:30 2022\nSubject: uu\n\nbegin 644 x.bin\n#86)C\n"
            "M\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\nend\n\n",
            2,
            "The message at line {L} (byte {B}) of bad.mbox could not be imported: 'Oops... The uuencoded "
            "attachment \"x.bin\" holds a character outside the uuencode alphabet.'; the import stopped "
            "there."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailExchange, NotAnMboxAndMissingFileImportNothing) {
  // The file does contain a line starting with "From ", but not as its first line, and the start
  // of the file decides.
  writeFile(dir.file("notes.txt"), "Dear diary,\n\nFrom today on ...\n");
  auto r = exchange::importMboxFile(data, dir.file("notes.txt"), mailbox("Inbox"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, 0);
  EXPECT_EQ(r.problem, "notes.txt is not an mbox file: it does not start with a \"From \" line.");
  r = exchange::importMboxFile(data, dir.file("missing.mbox"), mailbox("Inbox"));
  EXPECT_EQ(r.problem, "Cannot open file \"" + dir.file("missing.mbox") + "\". No such file or directory");
}

TEST_F(MailExchange, StopKeepsWhatWasImportedDurable) {
  std::string file;
  for (int i = 0; i < 50; ++i) file += kGood;
  writeFile(dir.file("big.mbox"), file);
  bool stop = false;
  exchange::ExchangeControl control;
  // The import watches the variable through this pointer, so stop has to outlive the call.
  control.stop = &stop;
  std::vector<int> counts;
  control.progress = [&](uint64_t done, uint64_t total, int messages) {
    EXPECT_LE(done, total);
    // The total is the size of the file in bytes, not a number of messages; only the third
    // argument counts messages.
    EXPECT_EQ(total, file.size());
    counts.push_back(messages);
  };
  // The stop arrives from inside the pump, as a Stop button's click would;
  // the first message always reports.
  control.pump = [&] { stop = true; };
  auto r = exchange::importMboxFile(data, dir.file("big.mbox"), mailbox("Inbox"), control);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.ok);
  // A requested stop is not an error: ok is false but problem stays empty, so a caller has to look
  // at stopped before it shows a failure.
  EXPECT_EQ(r.problem, "");
  // Of the 50 messages one is kept: the pump sets the flag after the first, and the import ends
  // before it adds a second.
  EXPECT_EQ(r.messages, 1);
  EXPECT_EQ(counts.front(), 1);
  EXPECT_EQ(recordsOnDisk(mailbox("Inbox")).size(), 1u);
}

TEST_F(MailExchange, EmlSaveAndImportAndNonMessageFilesSkipped) {
  store::cPV3Message m =
      record("As a file", "Ann <ann@example.org>", at(2024, 4, 5, 6, 7, 8), {"x", "", "y"});
  addRecords(mailbox("Source"), {m});
  const std::string eml = dir.file("saved.eml");
  auto r = exchange::saveMessageAsEml(data, mailbox("Source"), keys[0], eml);
  ASSERT_TRUE(r.ok) << r.problem;
  const std::string text = readFile(eml);
  // An .eml file uses CR LF line ends, where the mbox export above is searched with a bare LF.
  EXPECT_NE(text.find("\r\nSubject: As a file\r\n"), std::string::npos);
  // The envelope line belongs to the mbox format and must not end up in a single message file.
  EXPECT_EQ(text.find("From ann@"), std::string::npos);
  // Saved mail must not be readable by other users of the machine, so the read bit for others has
  // to be off.
  EXPECT_EQ(std::filesystem::status(eml).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);

  writeFile(dir.file("picture.png"), "\x89PNG\r\n\x1a\n\0\0\0");
  // The good file comes first and two bad ones follow. A bad file does not end the run: its reason
  // is added to problem on a line of its own, in the order of the list. ok is false although one
  // message came in, so the count has to be read separately.
  r = exchange::importEmlFiles(data, {eml, dir.file("picture.png"), dir.file("gone.eml")},
                               mailbox("Dropped"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, 1);
  EXPECT_EQ(r.problem,
            "picture.png is not a message file.\nCannot read file \"" + dir.file("gone.eml") + "\".");
  data.CloseAllMailboxes();
  auto got = recordsOnDisk(mailbox("Dropped"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Subject, "As a file");
  EXPECT_EQ(got[0].BodyLines, m.BodyLines);
  EXPECT_NEAR(got[0].DateTime, m.DateTime, 0.5 / 86400);
}

TEST_F(MailExchange, FailedExportLeavesTheOldFileAlone) {
  store::cPV3Message m = record("Lost file", "ann@example.org", at(2024, 1, 1, 0, 0, 0), {"x"});
  // This file is never created, so the export fails while it is writing the message, after it has
  // begun its work.
  m.Attachments = {dir.file("deleted.pdf")};
  m.HasAttachments = true;
  addRecords(mailbox("Source"), {m});
  const std::string mbox = dir.file("keep.mbox");
  writeFile(mbox, "old content");
  auto r = exchange::exportMbox(data, mailbox("Source"), {}, mbox);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.problem, "'Cannot open file \"" + dir.file("deleted.pdf") +
                           "\". No such file or directory' has occured while exporting the message " +
                           keys[0] + ".");
  EXPECT_EQ(readFile(mbox), "old content");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  // The final dot in "keep.mbox." lets keep.mbox itself pass and catches names with something
  // added, such as a temporary file left beside the target.
  for (const auto& name : left) EXPECT_EQ(name.find("keep.mbox."), std::string::npos) << name;
}

}  // namespace

namespace {

// Files named after what they show, in tests/data/mbox.
struct SampleCase {
  const char* file;
  // Compared as a whole list, so the number of messages and their order in the file count as well.
  std::vector<std::string> subjects;
  size_t message;                 // the message whose body is checked
  std::vector<std::string> body;  // its body lines
  // An empty list is a check too: it demands that the message has no attachments.
  std::vector<std::string> attachmentBytes;
  double date;  // its date, 0: not checked
};

class SampleFiles : public parlivo::testing::ExchangeFixture,
                    public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleFiles, ImportWithTheirContents) {
  const SampleCase& c = GetParam();
  // PARLIVO_TEST_DATA is a string macro the build has to define, so the samples are found from
  // whatever directory the test runs in.
  auto r =
      exchange::importMboxFile(data, std::string(PARLIVO_TEST_DATA) + "/mbox/" + c.file, mailbox("Inbox"));
  ASSERT_TRUE(r.ok) << r.problem;
  auto got = recordsOnDisk(mailbox("Inbox"));
  std::vector<std::string> subjects;
  for (const auto& m : got) subjects.push_back(m.Subject);
  EXPECT_EQ(subjects, c.subjects);
  // Ends the test before got is indexed past its end when fewer messages came in than the case
  // expects.
  ASSERT_LT(c.message, got.size());
  EXPECT_EQ(got[c.message].BodyLines, c.body);
  std::vector<std::string> bytes;
  for (const auto& a : got[c.message].Attachments) bytes.push_back(readFile(a));
  EXPECT_EQ(bytes, c.attachmentBytes);
  if (c.date != 0) {
    EXPECT_DOUBLE_EQ(got[c.message].DateTime, c.date);
  }
}

// The byte attachment is built with an explicit length of 8 because it starts with a NUL, at which
// a plain literal would end. ">From two" keeps its mark since one level of quoting is removed, not
// all. The date in the last case is local time, as the envelope line names no zone.
INSTANTIATE_TEST_SUITE_P(Data, SampleFiles,
                         ::testing::Values(SampleCase{"thunderbird_crlf_mboxo.mbox",
                                                      {"Dinner", "Re: Dinner"},
                                                      0,
                                                      {"Hi,", "From the desk of Eve.", "",
                                                       "From the kitchen: dinner at eight."},
                                                      {},
                                                      0},
                                           SampleCase{"mboxrd_quoted_qp_attachment.mbox",
                                                      {"Quotes"},
                                                      0,
                                                      {"From one", ">From two", "Grüße"},
                                                      {std::string("\0\1\2\3\4\5\6\7", 8)},
                                                      0},
                                           SampleCase{"envelope_date_only.mbox",
                                                      {"No Date header"},
                                                      0,
                                                      {"The envelope dates this one."},
                                                      {},
                                                      at(2016, 6, 30, 23, 15, 45)}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           // Cuts at the first dot, since a test name may not contain one:
                           // envelope_date_only.mbox becomes envelope_date_only.
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
