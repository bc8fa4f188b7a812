// The set-up of new messages, replies and forwards, as values in and out.
#include "core/compose/message_setup.h"

#include <gtest/gtest.h>

#include <map>

#include "core/settings/ini_file.h"
#include "core/store/pv3_message.h"
#include "tests/support/temp_dir.h"

namespace parlivo::compose {
namespace {

using Lines = std::vector<std::string>;

// Base record that the tests copy and then change. The empty second body line is there on purpose:
// quoting must keep it, so {"Hi", ""} becomes ">Hi" and ">". ReplyTo, header lines and attachments
// stay unset, and a test that needs them adds them to its copy.
store::cPV3Message annMessage() {
  store::cPV3Message m;
  m.Subject = "Hello";
  m.From = "Ann <ann@example.org>";
  m.FromName = "Ann";
  m.FromAddress = "ann@example.org";
  m.AccountName = "Work";
  m.BodyLines = {"Hi", ""};
  m.DateTime = 46000.5;
  return m;
}

// Supplies setupMessage with its two signature lookups from plain maps, so no signature files are
// needed. Fill the maps before calling run, because the lookups read them during that call.
struct Runner {
  std::map<std::string, Lines> sigs;
  std::map<std::string, std::string> accountSigs;
  // Pass nullptr as src for a message with no original. For a reply or forward it points to the
  // record that is being answered, which must outlive the call.
  ComposeSetup run(const ComposeRequest& r, const ComposeOptions& o, const store::cPV3Message* src) {
    // The last argument is the current time, fixed here so that an inserted date line can be
    // predicted: 46001.25 is 06:00 on day 46001, the day after the source record's.
    return setupMessage(
        r, o, src,
        [this](const std::string& n) -> std::optional<Lines> {
          // An unknown name gives nullopt, which is not the same as a signature with no lines. The
          // account lookup reports "no signature" with an empty string instead.
          auto it = sigs.find(n);
          if (it == sigs.end()) return std::nullopt;
          return it->second;
        },
        [this](const std::string& a) { return accountSigs.count(a) ? accountSigs[a] : std::string(); },
        46001.25);
  }
};

TEST(ComposeSetup, ReplyWithDefaultsQuotesBelowTheSignature) {
  Runner s;
  s.sigs["Sig"] = {"-- ", "Bob"};
  ComposeOptions o;
  o.defaultSig = "Sig";
  const auto src = annMessage();
  ComposeRequest r;
  r.kind = ComposeKind::Reply;
  const ComposeSetup out = s.run(r, o, &src);
  EXPECT_EQ(out.to, "ann@example.org");
  EXPECT_EQ(out.subject, "Re:Hello");
  EXPECT_EQ(out.account, "Work");
  EXPECT_EQ(out.bodyLines, (Lines{"", "", "-- ", "Bob", "", "Original message from: Ann", ">Hi", ">"}));
  EXPECT_EQ(out.defaultFocusControl, "RichEdit");
  EXPECT_EQ(out.caretLine, 0);
  EXPECT_TRUE(out.attachments.empty());
}

// Replies and forwards of a multipart/alternative message quote the plain
// alternative only, never the HTML source after it.
TEST(ComposeSetup, ReplyAndForwardQuoteThePlainAlternative) {
  Runner s;
  ComposeOptions o;
  // Only the forward needs this switch, as a reply quotes with the options left at their defaults.
  o.quoteForwards = true;
  auto src = annMessage();
  src.HeaderLines = {"Subject: Hello", "X-Parlivo-Alternatives: 0-1 text/plain, 1-3 text/html"};
  src.BodyLines = {"Hi", "<p>Hi</p>", "</html>"};
  for (ComposeKind kind : {ComposeKind::Reply, ComposeKind::Forward}) {
    ComposeRequest r;
    r.kind = kind;
    EXPECT_EQ(s.run(r, o, &src).bodyLines, (Lines{"", "", "Original message from: Ann", ">Hi"}));
  }
}

TEST(ComposeSetup, SignatureAtTheBottomComesAfterTheQuote) {
  Runner s;
  s.sigs["Sig"] = {"Bob"};
  ComposeOptions o;
  o.defaultSig = "Sig";
  o.sigPositionBottom = true;
  const auto src = annMessage();
  ComposeRequest r;
  r.kind = ComposeKind::Reply;
  // The empty line that follows a signature moves down with it, so "Bob" comes right after the
  // last quoted line and the body ends with the empty one.
  EXPECT_EQ(s.run(r, o, &src).bodyLines,
            (Lines{"", "", "Original message from: Ann", ">Hi", ">", "Bob", ""}));
}

TEST(ComposeSetup, ReplyToUsesReplyToAndAccountSignatureBeatsDefault) {
  Runner s;
  s.sigs["Work sig"] = {"W"};
  s.sigs["Default"] = {"D"};
  // The source's AccountName is "Work", so the reply takes that account and finds "Work sig"
  // before the default is considered. Both signatures exist here, so only the order of choice can
  // decide the result.
  s.accountSigs["Work"] = "Work sig";
  ComposeOptions o;
  o.defaultSig = "Default";
  o.quoteReplies = false;
  auto src = annMessage();
  src.ReplyTo = "list@example.org";
  ComposeRequest r;
  r.kind = ComposeKind::Reply;
  const ComposeSetup out = s.run(r, o, &src);
  EXPECT_EQ(out.to, "list@example.org");
  EXPECT_EQ(out.signatureName, "Work sig");
  // With quoting off, what remains is the signature block alone: two empty lines, the signature
  // text and its closing empty line.
  EXPECT_EQ(out.bodyLines, (Lines{"", "", "W", ""}));
}

// One row of the decision table: a message kind, the request's own wish to quote, the two options,
// and whether a quote is expected. The name becomes the suffix of the generated test.
struct QuoteCase {
  const char* name;
  ComposeKind kind;
  bool force;
  bool quoteReplies;
  bool quoteForwards;
  bool quoted;
};

class QuoteDecision : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteDecision, QuotesExactlyWhenAskedOrOptioned) {
  const QuoteCase& c = GetParam();
  Runner s;
  ComposeOptions o;
  o.quoteReplies = c.quoteReplies;
  o.quoteForwards = c.quoteForwards;
  // The source is handed over for every kind, also for New, so a missing quote there follows from
  // the kind and not from a lack of text.
  const auto src = annMessage();
  ComposeRequest r;
  r.kind = c.kind;
  r.forceQuote = c.force;
  const Lines body = s.run(r, o, &src).bodyLines;
  // Without a quote and without a signature the body is completely empty; even the two leading
  // empty lines are left out.
  if (c.quoted)
    EXPECT_EQ(body, (Lines{"", "", "Original message from: Ann", ">Hi", ">"}));
  else
    EXPECT_TRUE(body.empty());
}

// In the rows where a kind's own option is off, the other kind's option is on. Code that read the
// wrong option would fail there. ReplyQuoted has both off, so only the request can cause its
// quote.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QuoteDecision,
    ::testing::Values(QuoteCase{"ReplyOptionOn", ComposeKind::Reply, false, true, false, true},
                      QuoteCase{"ReplyOptionOff", ComposeKind::Reply, false, false, true, false},
                      QuoteCase{"ReplyQuoted", ComposeKind::Reply, true, false, false, true},
                      QuoteCase{"ForwardOn", ComposeKind::Forward, false, false, true, true},
                      QuoteCase{"ForwardOff", ComposeKind::Forward, false, true, false, false},
                      QuoteCase{"NewNeverQuotes", ComposeKind::New, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComposeSetup, ForwardCarriesAttachmentsThenTheCallersOne) {
  Runner s;
  ComposeOptions o;
  o.quoteForwards = false;
  auto src = annMessage();
  src.Attachments = {"/a/one.pdf", "/a/two.png"};
  src.HasAttachments = true;
  ComposeRequest r;
  r.kind = ComposeKind::Forward;
  // The caller's attachment is added after those of the original, and the order of the list is
  // part of what is checked.
  r.attachment = "/b/three.txt";
  const ComposeSetup out = s.run(r, o, &src);
  EXPECT_EQ(out.attachments, (Lines{"/a/one.pdf", "/a/two.png", "/b/three.txt"}));
  EXPECT_EQ(out.subject, "FW:Hello");
  EXPECT_EQ(out.to, "");
  // A forward has no recipient yet, so the focus starts in the To field, while a reply, which has
  // one, starts in the text.
  EXPECT_EQ(out.defaultFocusControl, "edtTo");
  EXPECT_TRUE(out.bodyLines.empty());
}

TEST(ComposeSetup, NewMessageDefaultsAndCallerValues) {
  Runner s;
  ComposeOptions o;
  o.defSubject = "Hi there";
  o.defBCC = "archive@example.org";
  o.defaultAccount = "Home";
  ComposeRequest r;
  // The request is left empty and there is no source, so every value found in the result comes
  // from the options.
  ComposeSetup out = s.run(r, o, nullptr);
  EXPECT_EQ(out.subject, "Hi there");
  EXPECT_EQ(out.bcc, "archive@example.org");
  EXPECT_EQ(out.account, "Home");
  EXPECT_EQ(out.defaultFocusControl, "edtTo");

  r.to = "x@example.org";
  r.subject = "Given";
  r.bcc = "b@example.org";
  r.cc = "c@example.org";
  r.account = "Work";
  r.focusControl = "edtCC";
  r.bodyLines = Lines{"line 1", "line 2"};
  // The options are unchanged since the first run, so this shows that a value in the request beats
  // its default field by field.
  out = s.run(r, o, nullptr);
  EXPECT_EQ(out.to, "x@example.org");
  EXPECT_EQ(out.subject, "Given");
  EXPECT_EQ(out.bcc, "b@example.org");
  EXPECT_EQ(out.cc, "c@example.org");
  EXPECT_EQ(out.account, "Work");
  // Once a recipient is given, the default focus moves from edtTo to edtSubject, even though a
  // subject is given as well. The control the caller asked for is passed on in focusControl and
  // does not alter this default.
  EXPECT_EQ(out.defaultFocusControl, "edtSubject");
  EXPECT_EQ(out.focusControl, "edtCC");
  // Given lines with no signature are taken as they are, without the two empty lines that come
  // before a signature.
  EXPECT_EQ(out.bodyLines, (Lines{"line 1", "line 2"}));
}

TEST(ComposeSetup, BodyLinesComeBeforeTheSignatureAndDateTimeGoesFirst) {
  Runner s;
  s.sigs["S"] = {"sig"};
  ComposeOptions o;
  o.insertDateTime = true;
  ComposeRequest r;
  r.signature = "S";
  r.bodyLines = Lines{"text"};
  const ComposeSetup out = s.run(r, o, nullptr);
  // The six lines are the date, two empty lines, "text", "sig" and the closing empty line. The
  // assertion stops the test before the indexing below could run past a shorter list.
  ASSERT_EQ(out.bodyLines.size(), 6u);
  EXPECT_EQ(out.bodyLines[0], dateTimeText(46001.25));
  EXPECT_EQ((Lines(out.bodyLines.begin() + 1, out.bodyLines.end())), (Lines{"", "", "text", "sig", ""}));
  // The date line pushes the caret down by one, so typing starts beneath the date and not in front
  // of it.
  EXPECT_EQ(out.caretLine, 1);
}

TEST(ComposeSetup, MissingOrDisabledSignatureInsertsNothing) {
  Runner s;
  s.sigs["S"] = {"sig"};
  ComposeOptions o;
  ComposeRequest r;
  r.signature = "Gone";
  EXPECT_TRUE(s.run(r, o, nullptr).bodyLines.empty());
  r.signature = "S";
  // The signature exists this time and is named in the request, yet switching insertDefSig off
  // suppresses it too, not only the default one.
  o.insertDefSig = false;
  EXPECT_TRUE(s.run(r, o, nullptr).bodyLines.empty());
}

// Gives a reply template, the sender's name and the header lines they should produce. The leading
// empty lines and the quoted text are added by the test itself.
struct HeaderCase {
  const char* name;
  const char* templ;
  const char* sender;
  Lines lines;
};

class QuoteHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(QuoteHeader, BecomesTheLinesAboveTheQuote) {
  const HeaderCase& c = GetParam();
  Runner s;
  ComposeOptions o;
  o.replyFormat = c.templ;
  auto src = annMessage();
  src.FromName = c.sender;
  src.BodyLines = {"x"};
  ComposeRequest r;
  r.kind = ComposeKind::Reply;
  // Frames the row's lines with what surrounds each header: two empty lines above and the single
  // quoted line ">x" below.
  Lines expected{"", ""};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  expected.push_back(">x");
  EXPECT_EQ(s.run(r, o, &src).bodyLines, expected);
}

// An empty template falls back to the built-in header, and a final $NL leaves an empty line above
// the quote. Inserted text is not searched again, so a sender called "$FROM x" comes out
// unchanged. $DATE stands for the source's 46000.5, not the current 46001.25, and tokens match
// only in capitals.
INSTANTIATE_TEST_SUITE_P(
    Templates, QuoteHeader,
    ::testing::Values(HeaderCase{"Empty", "", "Ann", {"Original message from: Ann"}},
                      HeaderCase{"TrailingNewLine", "$FROM wrote:$NL", "Ann", {"Ann wrote:", ""}},
                      HeaderCase{"SenderHoldsToken", "$FROM said", "$FROM x", {"$FROM x said"}},
                      HeaderCase{"EncodedSenderIsDecoded",
                                 "$FROM wrote:",
                                 "=?utf-8?q?Peggy_Lef=C3=A8vre?=",
                                 {"Peggy Lefèvre wrote:"}},
                      HeaderCase{"DateAndLines",
                                 "On $DATE$NL$FROM wrote",
                                 "Ann",
                                 {"On " + dateTimeText(46000.5), "Ann wrote"}},
                      HeaderCase{"CaseMatters", "$from $Date", "Ann", {"$from $Date"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrefixCase {
  const char* prefix;
  const char* subject;
  const char* result;
};

class Prefix : public ::testing::TestWithParam<PrefixCase> {};

// An empty prefix must count as already present, and a subject shorter than the prefix must be
// compared without reading past its end.
TEST_P(Prefix, IsAddedOnlyWhenMissing) {
  EXPECT_EQ(PrefixSubject(GetParam().prefix, GetParam().subject), GetParam().result);
}

// The comparison ignores case and leaves an existing prefix as written: "RE: Hello" stays so. "R"
// is too short to hold "Re:" and becomes "Re:R". Only the prefix asked for is looked for, so "Re:
// Hello" still gains "FW:". No space is put in between.
INSTANTIATE_TEST_SUITE_P(Subjects, Prefix,
                         ::testing::Values(PrefixCase{"Re:", "Hello", "Re:Hello"},
                                           PrefixCase{"Re:", "RE: Hello", "RE: Hello"},
                                           PrefixCase{"Re:", "re:x", "re:x"}, PrefixCase{"Re:", "", "Re:"},
                                           PrefixCase{"Re:", "R", "Re:R"}, PrefixCase{"", "Hello", "Hello"},
                                           PrefixCase{"FW:", "Re: Hello", "FW:Re: Hello"}));

TEST(ComposeSetup, ReplyAllAddsReplyToOnlyWhenPresent) {
  auto m = annMessage();
  EXPECT_EQ(replyAllRecipients(m), "ann@example.org");
  m.ReplyTo = "list@example.org";
  // The sender's address comes first, and the two are joined by a bare comma with no space.
  EXPECT_EQ(replyAllRecipients(m), "ann@example.org,list@example.org");
}

TEST(ComposeSetup, DateTimeLeavesOutMidnight) {
  // The date layout follows the locale, so the expected texts hold only under "C". The variable
  // also covers code that later takes its locale from the environment.
  setenv("LC_ALL", "C", 1);
  std::setlocale(LC_ALL, "C");
  // 46000 = 2025-12-09.
  EXPECT_EQ(dateTimeText(46000.0), "12/09/25");
  EXPECT_EQ(dateTimeText(46000.5), "12/09/25 12:00:00");
  // Day 2 is 1 January 1900, and 1/86400 of a day is one second. That fraction has no exact binary
  // form, so the conversion has to round to the second to show 00:00:01.
  EXPECT_EQ(dateTimeText(2.0 + 1.0 / 86400.0), "01/01/00 00:00:01");
}

TEST(ComposeSetup, OptionsComeFromTheFileWithCatalogueDefaults) {
  parlivo::testing::TempDir dir;
  settings::TIniFile ini(dir.file("o.ini"));
  // Nothing has been written to the file yet, so these values are the built-in defaults.
  ComposeOptions o = readComposeOptions(ini);
  EXPECT_EQ(o.msgQuoteChar, ">");
  EXPECT_EQ(o.replyPrefix, "Re:");
  EXPECT_EQ(o.forwardPrefix, "FW:");
  EXPECT_TRUE(o.insertDefSig);
  EXPECT_TRUE(o.quoteReplies);
  EXPECT_FALSE(o.sigPositionBottom);
  // The quotes protect the trailing space, and reading takes them off again: "| " comes back as
  // two characters.
  ini.writeString("Message", "MsgQuoteChar", "\"| \"");
  // Written in lower case on purpose: the section must be found under either spelling, and "0"
  // must read as false.
  ini.writeString("message", "quotereplies", "0");
  ini.writeString("Accounts", "DefaultAccount", "Home");
  ini.writeString("Signatures", "DefaultSig", "S");
  o = readComposeOptions(ini);
  EXPECT_EQ(o.msgQuoteChar, "| ");
  EXPECT_FALSE(o.quoteReplies);
  EXPECT_EQ(o.defaultAccount, "Home");
  EXPECT_EQ(o.defaultSig, "S");
}

// The thread fields of a reply or forward, from the original's
// Message-ID, References and In-Reply-To.
TEST(ThreadFields, FollowTheOriginalsChain) {
  // The first two fields are put into the source record; the last two are the thread fields
  // expected from it.
  struct Case {
    const char* messageId;
    Lines headers;
    const char* inReplyTo;
    const char* references;
  };
  // The new References list is the original's list with its own Message-ID at the end. In-Reply-To
  // stands in as the list only where References is absent and it names one message. Folded lines
  // are joined, and comments and broken pieces are skipped, so "<broken <a@x> x>" yields just
  // <a@x>. A Message-ID that is not exactly one bracketed id leaves both fields empty.
  const Case cases[] = {
      {"<m@x>", {}, "<m@x>", "<m@x>"},
      {"<m@x>", {"References: <a@x> <b@x>", "In-Reply-To: <c@x>"}, "<m@x>", "<a@x> <b@x> <m@x>"},
      {"<m@x>", {"References: <a@x>", "\t(a comment) <b@x>", "Subject: s"}, "<m@x>", "<a@x> <b@x> <m@x>"},
      {"<m@x>", {"In-Reply-To: <p@x>"}, "<m@x>", "<p@x> <m@x>"},
      // An In-Reply-To naming two messages tells no single parent.
      {"<m@x>", {"In-Reply-To: <p@x> <q@x>"}, "<m@x>", "<m@x>"},
      {"<m@x>", {"References: <broken <a@x> x>"}, "<m@x>", "<a@x> <m@x>"},
      // Without a usable Message-ID the reply starts no thread.
      {"", {"References: <a@x>"}, "", ""},
      {"m@x", {"References: <a@x>"}, "", ""},
      {"<m@x> <n@x>", {}, "", ""},
  };
  for (const auto& c : cases) {
    store::cPV3Message m = annMessage();
    m.MessageID = c.messageId;
    m.HeaderLines = c.headers;
    const ThreadFields t = threadFieldsOf(m);
    EXPECT_EQ(t.inReplyTo, c.inReplyTo) << c.messageId;
    EXPECT_EQ(t.references, c.references) << c.messageId << " " << (c.headers.empty() ? "" : c.headers[0]);
  }
  // Replies and forwards carry them; a new message does not.
  store::cPV3Message m = annMessage();
  m.MessageID = "<m@x>";
  Runner r;
  // The same source goes in each time, so only the kind can make the New result differ.
  for (ComposeKind kind : {ComposeKind::Reply, ComposeKind::Forward, ComposeKind::New}) {
    ComposeRequest req;
    req.kind = kind;
    EXPECT_EQ(r.run(req, ComposeOptions{}, &m).thread.inReplyTo, kind == ComposeKind::New ? "" : "<m@x>");
  }
}

}  // namespace
}  // namespace parlivo::compose
