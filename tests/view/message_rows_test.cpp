#include "core/view/message_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

#include "tests/view/view_fixture.h"

using namespace parlivo::view;
using parlivo::store::cPV3Message;
using parlivo::view::testing::message;
using parlivo::view::testing::TempMailbox;

namespace {

struct FromCase {
  const char* from;
  bool recipients, full;
  const char* expected;
};

class FromColumn : public ::testing::TestWithParam<FromCase> {};

TEST_P(FromColumn, ShowsTheRightText) {
  cPV3Message m;
  m.From = GetParam().from;
  m.To = "rcpt@example.org";
  EXPECT_EQ(fromColumnText(m, GetParam().recipients, GetParam().full), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(View, FromColumn,
                         ::testing::Values(FromCase{"Ann Lee <ann@x.org>", false, false, "Ann Lee"},
                                           FromCase{"Ann Lee <ann@x.org>", false, true,
                                                    "Ann Lee <ann@x.org>"},
                                           FromCase{"ann@x.org", false, false, "ann@x.org"},
                                           FromCase{"ann@x.org", false, true, "ann@x.org"},
                                           FromCase{"Ann Lee <ann@x.org>", true, false, "rcpt@example.org"}));

TEST(MessageRow, IconIsTheReadState) {
  cPV3Message m = message("s", "f", 1, false);
  EXPECT_TRUE(makeMessageRow(m, "k", false, false).unread());
  m.IsRead = true;
  EXPECT_EQ(makeMessageRow(m, "k", false, false).Icon, kIconReadPlain);
  m.IsHTML = true;
  EXPECT_EQ(makeMessageRow(m, "k", false, false).Icon, kIconReadHtml);
  m.HasAttachments = true;
  EXPECT_STREQ(attachMark(makeMessageRow(m, "k", false, false).HasAttachments), "\xE2\x80\xA2");
  EXPECT_STREQ(attachMark(false), "");
}

TEST(Compare, DatesByValueTextsFoldingCase) {
  cMessageRow a, b;
  a.DateTime = 46000.5;
  b.DateTime = 46000.25;
  EXPECT_EQ(lstMsgsCompare(a, b, MsgColumn::DateTime), 1);
  EXPECT_EQ(lstMsgsCompare(b, a, MsgColumn::DateTime), -1);
  b.DateTime = NAN;  // a damaged date never orders
  EXPECT_EQ(lstMsgsCompare(a, b, MsgColumn::DateTime), 0);
  a.Subject = "Hello World";
  b.Subject = "hello world";
  EXPECT_EQ(lstMsgsCompare(a, b, MsgColumn::Subject), 0);
  b.Subject = "Hello Worlds";
  EXPECT_EQ(lstMsgsCompare(a, b, MsgColumn::Subject), -1);
  a.FromText = "zed";
  b.FromText = "Adam";
  EXPECT_EQ(lstMsgsCompare(a, b, MsgColumn::From), 1);
}

TEST(Sort, DateDescendingIsNewestFirstAndTiesKeepOrder) {
  std::vector<cMessageRow> rows(4);
  const double when[] = {3, 1, 4, 1};
  const char* subj[] = {"c", "B", "d", "b"};
  for (int i = 0; i < 4; ++i) {
    rows[i].DateTime = when[i];
    rows[i].Subject = subj[i];
    rows[i].Key = std::to_string(i);
  }
  sortMessageRows(rows, MsgColumn::DateTime, true);
  std::string keys;
  for (auto& r : rows) keys += r.Key;
  EXPECT_EQ(keys, "2013");
  sortMessageRows(rows, MsgColumn::Subject, false);
  keys.clear();
  for (auto& r : rows) keys += r.Key;
  EXPECT_EQ(keys, "1302");  // "B" and "b" tie and keep their order
}

TEST(ListMailbox, ListsInItemOrderAndCountsUnread) {
  TempMailbox box;
  box.add(message("First", "Ann <a@x>", 2, false), "PV35Msg_1");
  box.add(message("Second", "Bob <b@x>", 1, true), "PV35Msg_2");
  box.add(message("Third", "Cy <c@x>", 3, false), "PV35Msg_3");
  std::vector<cMessageRow> rows;
  int pumps = 0;
  const cListResult r = listMailboxRows(box.db(), false, false, rows, [&] { ++pumps; });
  EXPECT_EQ(r.failedPosition, -1);
  EXPECT_EQ(r.unread, 2);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Subject, "First");
  EXPECT_EQ(rows[0].FromText, "Ann");
  EXPECT_EQ(rows[1].Key, "PV35Msg_2");
  EXPECT_FALSE(rows[1].unread());
  EXPECT_EQ(rows[2].Account, "Work");
}

TEST(ListMailbox, StopsAtARecordThatDoesNotReadAndKeepsTheRowsBefore) {
  TempMailbox box;
  box.add(message("First", "a", 2, false), "PV35Msg_1");
  box.addRaw("garbage", "PV35Msg_2");
  box.add(message("Third", "c", 3, false), "PV35Msg_3");
  std::vector<cMessageRow> rows;
  const cListResult r = listMailboxRows(box.db(), false, false, rows);
  EXPECT_EQ(r.failedPosition, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Subject, "First");
}

}  // namespace

namespace {

// A damaged date must not break the ordering of the others.
TEST(Sort, RowsWithoutADateGoTogetherBeforeTheRest) {
  std::vector<cMessageRow> rows(6);
  const double when[] = {3, NAN, 1, 2, NAN, 5};
  for (int i = 0; i < 6; ++i) {
    rows[i].DateTime = when[i];
    rows[i].Key = std::to_string(i);
  }
  sortMessageRows(rows, MsgColumn::DateTime, false);
  std::string keys;
  for (auto& r : rows) keys += r.Key;
  EXPECT_EQ(keys, "142305");
}

}  // namespace

namespace {

// The fast sort gives exactly the order of a stable sort by lstMsgsCompare,
// for texts with long shared beginnings, case variants and embedded zeros.
class SortMatchesCompare : public ::testing::TestWithParam<std::tuple<MsgColumn, bool>> {};

TEST_P(SortMatchesCompare, OnRandomRows) {
  // Plain variables, not a structured binding: clang 14 cannot capture those in lambdas.
  const auto column = std::get<0>(GetParam());
  const bool descending = std::get<1>(GetParam());
  std::mt19937 rng(11);
  const std::vector<std::string> parts = {"Re: ",   "RE: ", "project ", "Project ",
                                          "update", "",     "a",        std::string("x\0y", 3)};
  std::vector<cMessageRow> rows(3000);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string s;
    for (int k = rng() % 6; k > 0; --k) s += parts[rng() % parts.size()];
    rows[i].Subject = s;
    rows[i].FromText = parts[rng() % parts.size()];
    rows[i].DateTime = (rng() % 50) / 7.0;
    rows[i].HasAttachments = rng() % 2;
    rows[i].Key = std::to_string(i);
  }
  std::vector<cMessageRow> want = rows;
  std::stable_sort(want.begin(), want.end(), [&](const cMessageRow& a, const cMessageRow& b) {
    const int c = lstMsgsCompare(a, b, column);
    return descending ? c > 0 : c < 0;
  });
  sortMessageRows(rows, column, descending);
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].Key, want[i].Key) << "at " << i;
}

INSTANTIATE_TEST_SUITE_P(View, SortMatchesCompare,
                         ::testing::Combine(::testing::Values(MsgColumn::Subject, MsgColumn::From,
                                                              MsgColumn::DateTime, MsgColumn::Attach),
                                            ::testing::Bool()));

}  // namespace

namespace {

// A record's head written by hand: length, header text, date.
std::string rawRecord(const std::string& header, double when) {
  std::string out(4, '\0');
  const int32_t len = static_cast<int32_t>(header.size());
  std::memcpy(out.data(), &len, 4);
  out += header;
  out.append(reinterpret_cast<const char*>(&when), 8);
  return out;
}

struct RowReadCase {
  const char* name;
  std::string header;
  bool reads;
};

// The listing reads each record's head itself; its rows must be the ones a
// full record read gives, for every line ending and From form, and it must
// refuse exactly the records the record reader refuses.
class ListedRowMatchesRecord : public ::testing::TestWithParam<RowReadCase> {};

TEST_P(ListedRowMatchesRecord, ForEachColumnChoice) {
  TempMailbox box;
  const std::string bytes = rawRecord(GetParam().header, 45123.25);
  box.addRaw(bytes, "PV35Msg_7");
  parlivo::store::cPV3Message msg;
  ASSERT_EQ(parlivo::store::ReadMessageItem(std::string_view(bytes), false, msg), GetParam().reads);
  for (const bool recipients : {false, true}) {
    for (const bool full : {false, true}) {
      std::vector<cMessageRow> rows;
      const cListResult r = listMailboxRows(box.db(), recipients, full, rows);
      if (!GetParam().reads) {
        EXPECT_EQ(r.failedPosition, 0);
        EXPECT_TRUE(rows.empty());
        continue;
      }
      ASSERT_EQ(rows.size(), 1u);
      const cMessageRow want = makeMessageRow(msg, "PV35Msg_7", recipients, full);
      EXPECT_EQ(rows[0].Subject, want.Subject);
      EXPECT_EQ(rows[0].FromText, want.FromText) << recipients << full;
      EXPECT_EQ(rows[0].Account, want.Account);
      EXPECT_EQ(rows[0].Key, want.Key);
      EXPECT_EQ(rows[0].DateTime, want.DateTime);
      EXPECT_EQ(rows[0].HasAttachments, want.HasAttachments);
      EXPECT_EQ(rows[0].IsHTML, want.IsHTML);
      EXPECT_EQ(rows[0].Icon, want.Icon);
      EXPECT_EQ(r.unread, msg.IsRead ? 0 : 1);
    }
  }
}

std::string lines(std::initializer_list<const char*> fields, const char* ending) {
  std::string out;
  for (const char* f : fields) out += std::string(f) + ending;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    View, ListedRowMatchesRecord,
    ::testing::Values(
        RowReadCase{"CrLf",
                    lines({"Hello", "Ann Lee <ann@x.org>", "", "", "", "bob@x.org", "", "", "<id>", "Work",
                           "text/html", "", "1", "0", "1"},
                          "\r\n"),
                    true},
        RowReadCase{"LfOnly",
                    lines({"Hi", "\xC3\xA9mile\xC3\xA9<e@x.org>", "", "", "", "to", "", "", "", "Home", "",
                           "", "0", "1", "0"},
                          "\n"),
                    true},
        RowReadCase{
            "CrOnlyMarksNotExactlyOne",
            lines({"S", "<only@x.org>", "", "", "", "", "", "", "", "", "", "", "1 ", "true", "01"}, "\r"),
            true},
        RowReadCase{
            "LastLineWithoutEnding",
            lines({"S", "plain@x.org", "", "", "", "t", "", "", "", "A", "", "", "0", "1"}, "\r\n") + "1",
            true},
        RowReadCase{"FourteenLines",
                    lines({"S", "f", "", "", "", "t", "", "", "", "A", "", "", "0", "1"}, "\r\n"), false},
        RowReadCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListMailbox, ARecordShorterThanItsLengthDoesNotRead) {
  TempMailbox box;
  std::string bytes =
      rawRecord(lines({"S", "f", "", "", "", "t", "", "", "", "A", "", "", "0", "1", "1"}, "\r\n"), 1);
  bytes.resize(bytes.size() - 1);  // the date is cut
  box.addRaw(bytes, "PV35Msg_1");
  std::vector<cMessageRow> rows;
  EXPECT_EQ(listMailboxRows(box.db(), false, false, rows).failedPosition, 0);
  EXPECT_TRUE(rows.empty());
}

// A whole mailbox sorted by date: negative, huge, equal and damaged dates
// in one list, both directions, in the order of a stable sort by value
// with the damaged ones together before every real date.
// Also a mailbox as they are: most mail of the last year, to the minute,
// a little spread over thirty years before it.
class LargeDateSort : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(LargeDateSort, MatchesAStableSortByValue) {
  const bool descending = std::get<0>(GetParam());
  const bool clustered = std::get<1>(GetParam());
  std::mt19937 rng(5);
  const double specials[] = {NAN, -0.0, 0.0, -1e300, 1e300, -INFINITY, INFINITY, 44000.5, -3.25};
  std::vector<cMessageRow> rows(clustered ? 60000 : 20000);
  for (size_t i = 0; i < rows.size(); ++i) {
    const unsigned pick = rng() % 20;
    if (clustered)
      rows[i].DateTime =
          pick == 0 ? 35000.0 + (rng() % 11000000) / 1000.0 : 46000.0 + (rng() % 525600) / 1440.0;
    else
      rows[i].DateTime = pick < 18 ? specials[rng() % 9] : 44000.0 + (rng() % 3000000) / 1000.0;
    rows[i].Key = std::to_string(i);
  }
  const auto value = [](const cMessageRow& r) { return std::isnan(r.DateTime) ? -INFINITY : r.DateTime; };
  std::vector<cMessageRow> want = rows;
  std::stable_sort(want.begin(), want.end(), [&](const cMessageRow& a, const cMessageRow& b) {
    // -0.0 and 0.0 differ in their bits; the order keeps -0.0 first.
    const double x = value(a), y = value(b);
    if (x == 0 && y == 0)
      return descending ? !std::signbit(x) && std::signbit(y) : std::signbit(x) && !std::signbit(y);
    return descending ? x > y : x < y;
  });
  sortMessageRows(rows, MsgColumn::DateTime, descending);
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].Key, want[i].Key) << "at " << i;
}

INSTANTIATE_TEST_SUITE_P(View, LargeDateSort, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

}  // namespace

namespace {

// Texts built from a few pieces, chosen to reach every branch of the text
// sort: shared beginnings longer than one eight-byte step, texts that are
// beginnings of others, zero bytes at the end, bytes around the capital
// letters and above 0x7F, empty texts, and row counts on both sides of the
// point where ranges go to the radix sort.
struct TextSortCase {
  const char* name;
  std::vector<std::string> pieces;
  int maxPieces;  // each text is 0..maxPieces pieces
  size_t rows;
};

void PrintTo(const TextSortCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> everyByte() {
  std::vector<std::string> out;
  for (int c = 0; c < 256; ++c) out.emplace_back(1, static_cast<char>(c));
  return out;
}

const std::string kNul(1, '\0');

class TextSortMatchesCompare : public ::testing::TestWithParam<std::tuple<TextSortCase, bool>> {};

// The order of a stable sort of `current` by lstMsgsCompare.
std::vector<uint32_t> compareOrder(const std::vector<cMessageRow>& rows, std::vector<uint32_t> current,
                                   MsgColumn column, bool descending) {
  std::stable_sort(current.begin(), current.end(), [&](uint32_t a, uint32_t b) {
    const int c = lstMsgsCompare(rows[a], rows[b], column);
    return descending ? c > 0 : c < 0;
  });
  return current;
}

TEST_P(TextSortMatchesCompare, ForEveryShownOrder) {
  const auto& [tc, descending] = GetParam();
  std::mt19937 rng(23);
  std::vector<cMessageRow> rows(tc.rows);
  for (cMessageRow& r : rows) {
    for (int k = rng() % (tc.maxPieces + 1); k > 0; --k) r.Subject += tc.pieces[rng() % tc.pieces.size()];
    r.Account = r.Subject.substr(0, r.Subject.size() / 2);
  }
  // Rows in storage order, shuffled as an earlier sort leaves them, and
  // with some rows no longer shown (removed from the list).
  std::vector<uint32_t> identity(rows.size());
  for (uint32_t i = 0; i < identity.size(); ++i) identity[i] = i;
  std::vector<uint32_t> shuffled = identity;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  std::vector<uint32_t> subset;
  for (uint32_t i : shuffled)
    if (rng() % 4 != 0) subset.push_back(i);
  for (const MsgColumn column : {MsgColumn::Subject, MsgColumn::Account}) {
    for (const auto* current : {&identity, &shuffled, &subset}) {
      const std::vector<uint32_t> want = compareOrder(rows, *current, column, descending);
      const std::vector<uint32_t> got = sortedOrder(rows, *current, column, descending);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "at " << i << ": \"" << rows[got[i]].Subject << "\" / \""
                                   << rows[want[i]].Subject << "\"";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    View, TextSortMatchesCompare,
    ::testing::Combine(
        ::testing::Values(
            TextSortCase{"SharedLongBeginnings",
                         {"Re: project update ", "RE: PROJECT UPDATE ", "a", "B", ""},
                         5,
                         3000},
            TextSortCase{"BeginningsOfOthers", {"abcdefgh", "ABCDEFG", "abc", "h", "H", "i"}, 4, 2000},
            TextSortCase{"TrailingZeros", {kNul, kNul + kNul + kNul, "ab", "AB", "ab" + kNul, "x"}, 6, 2000},
            TextSortCase{"EveryByte", everyByte(), 20, 5000},
            TextSortCase{"AroundTheLetters",
                         {"@", "A", "Z", "[", "`", "a", "z", "{", "\x80", "\xC3\xA9", "\xFF"},
                         12,
                         3000},
            TextSortCase{"MostlyEmpty", {"", "", "", "", "", "", "q"}, 2, 1500},
            TextSortCase{"AllEqual", {"Re: project update Re: project update Re: project update"}, 1, 1024},
            TextSortCase{"JustBelowRadix", {"Re: ", "re: ", "status", "Status ", "x"}, 5, 1023},
            TextSortCase{"AtRadix", {"Re: ", "re: ", "status", "Status ", "x"}, 5, 1024},
            TextSortCase{"AboveRadix", {"Re: ", "re: ", "status", "Status ", "x"}, 5, 5000},
            TextSortCase{
                "VeryLongShared", {std::string(3000, 'q'), std::string(3000, 'Q'), "1", "2", kNul}, 3, 1200},
            TextSortCase{"Few", {"b", "A", "a", ""}, 3, 5}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "Descending" : "Ascending");
    });

}  // namespace

namespace {

// Record heads of every shape the listing's block scan meets: lines of any
// length with any ending, endings on both sides of a 64-byte boundary, CR
// as the header's last byte, headers cut short, and bytes after the date
// (a body) that the scan may read but must not take for header lines. Each
// record's row must be the one the record reader gives, and the listing
// must stop exactly where the record reader refuses.
TEST(ListMailbox, RandomHeadsListAsTheRecordReaderReadsThem) {
  std::mt19937 rng(31);
  const char* const endings[] = {"\r\n", "\r", "\n", "\n\r"};
  const char* const marks[] = {"1", "0", "", "1 ", "11"};
  for (int round = 0; round < 400; ++round) {
    std::string header;
    const int count = 13 + static_cast<int>(rng() % 4);  // 13..16 lines
    for (int l = 0; l < count; ++l) {
      if (l >= 12 && l < 15) {
        header += marks[rng() % 5];
      } else {
        const size_t len = rng() % 4 == 0 ? 0 : rng() % 90;
        for (size_t k = 0; k < len; ++k) header += static_cast<char>('A' + rng() % 58);
        if (l == 1 && rng() % 2) header += " <who@x.org>";
      }
      if (l + 1 < count || rng() % 2) header += endings[rng() % 4];
    }
    std::string bytes = rawRecord(header, 45000.0 + round);
    const size_t body = rng() % 3 == 0 ? 0 : rng() % 200;
    for (size_t k = 0; k < body; ++k) bytes += "\r\n\r\nx"[rng() % 5];
    parlivo::store::cPV3Message msg;
    const bool reads = parlivo::store::ReadMessageItem(std::string_view(bytes), false, msg);
    TempMailbox box;
    box.addRaw(bytes, "PV35Msg_1");
    for (const bool full : {false, true}) {
      const bool recipients = full && round % 2;
      std::vector<cMessageRow> rows;
      const cListResult r = listMailboxRows(box.db(), recipients, full, rows);
      ASSERT_EQ(r.failedPosition, reads ? -1 : 0) << "round " << round;
      if (!reads) continue;
      ASSERT_EQ(rows.size(), 1u);
      const cMessageRow want = makeMessageRow(msg, "PV35Msg_1", recipients, full);
      ASSERT_EQ(rows[0].Subject, want.Subject) << "round " << round;
      ASSERT_EQ(rows[0].FromText, want.FromText) << "round " << round;
      ASSERT_EQ(rows[0].Account, want.Account) << "round " << round;
      ASSERT_EQ(rows[0].Icon, want.Icon) << "round " << round;
      ASSERT_EQ(rows[0].IsHTML, want.IsHTML) << "round " << round;
      ASSERT_EQ(rows[0].HasAttachments, want.HasAttachments) << "round " << round;
      ASSERT_EQ(rows[0].DateTime, want.DateTime) << "round " << round;
    }
  }
}

}  // namespace
