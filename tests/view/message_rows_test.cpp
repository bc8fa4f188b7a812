#include "core/view/message_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "tests/view/view_fixture.h"

using namespace parlivo::view;
using parlivo::store::cPV3Message;
using parlivo::view::testing::TempMailbox;
using parlivo::view::testing::message;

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
  EXPECT_EQ(FromColumnText(m, GetParam().recipients, GetParam().full), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(View, FromColumn,
                         ::testing::Values(FromCase{"Ann Lee <ann@x.org>", false, false, "Ann Lee"},
                                           FromCase{"Ann Lee <ann@x.org>", false, true, "Ann Lee <ann@x.org>"},
                                           FromCase{"ann@x.org", false, false, "ann@x.org"},
                                           FromCase{"ann@x.org", false, true, "ann@x.org"},
                                           FromCase{"Ann Lee <ann@x.org>", true, false, "rcpt@example.org"}));

TEST(MessageRow, IconIsTheReadState) {
  cPV3Message m = message("s", "f", 1, false);
  EXPECT_TRUE(MakeMessageRow(m, "k", false, false).unread());
  m.IsRead = true;
  EXPECT_EQ(MakeMessageRow(m, "k", false, false).Icon, kIconReadPlain);
  m.IsHTML = true;
  EXPECT_EQ(MakeMessageRow(m, "k", false, false).Icon, kIconReadHtml);
  m.HasAttachments = true;
  EXPECT_STREQ(AttachMark(MakeMessageRow(m, "k", false, false).HasAttachments), "\xE2\x80\xA2");
  EXPECT_STREQ(AttachMark(false), "");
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
  SortMessageRows(rows, MsgColumn::DateTime, true);
  std::string keys;
  for (auto& r : rows) keys += r.Key;
  EXPECT_EQ(keys, "2013");
  SortMessageRows(rows, MsgColumn::Subject, false);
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
  const cListResult r = ListMailboxRows(box.db(), false, false, rows, [&] { ++pumps; });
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
  const cListResult r = ListMailboxRows(box.db(), false, false, rows);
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
  SortMessageRows(rows, MsgColumn::DateTime, false);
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
  const auto [column, descending] = GetParam();
  std::mt19937 rng(11);
  const std::vector<std::string> parts = {"Re: ", "RE: ", "project ", "Project ", "update", "", "a", std::string("x\0y", 3)};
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
  SortMessageRows(rows, column, descending);
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].Key, want[i].Key) << "at " << i;
}

INSTANTIATE_TEST_SUITE_P(View, SortMatchesCompare,
                         ::testing::Combine(::testing::Values(MsgColumn::Subject, MsgColumn::From, MsgColumn::DateTime,
                                                              MsgColumn::Attach),
                                            ::testing::Bool()));

}  // namespace
