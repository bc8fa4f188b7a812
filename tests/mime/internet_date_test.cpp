/*
 * Checks that mail dates are turned into local time, held as a number of days with the time as a
 * fraction, and that such numbers convert to and from calendar fields. Expected values come from
 * encodeDateTime, which the last test checks separately by a round trip. Results depend on the TZ
 * variable of the process, so tests of local time set it, call tzset to make it count, and remove
 * it afterwards.
 */
#include "core/mime/internet_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace parlivo::mime {
namespace {

struct DateCase {
  std::string text;
  int y, mo, d, h, mi, s;  // y == 0: result 0
};

// The sign in a POSIX TZ value is reversed: "XST-1" is one hour ahead of UTC, without summer time.
// A date marked +0100 therefore keeps its clock time.
class ParseDateEast : public ::testing::TestWithParam<DateCase> {
 protected:
  void SetUp() override {
    setenv("TZ", "XST-1", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_P(ParseDateEast, ToLocalTime) {
  const DateCase& c = GetParam();
  const double v = ParseInternetDate(c.text);
  if (c.y == 0) {
    EXPECT_EQ(v, 0) << c.text;
    return;
  }
  double expected;
  ASSERT_TRUE(encodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, expected));
  // Values are in days, so the tolerance is half a second.
  EXPECT_NEAR(v, expected, 0.5 / 86400) << c.text;
}

int currentCentury() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Integer division drops the last two digits: 2026 gives 2000, and the two-digit year 99 is then
  // expected as 2099.
  return (tm.tm_year + 1900) / 100 * 100;
}

// 14:03:09 -0500 is 19:03:09 UTC and 20:03:09 local. A zone that is not understood, such as EST,
// "+01" or "+2500", counts as UTC and gives 15:03:09, but a missing zone fails with 0. Seconds may
// be left out; one-digit hours or minutes are refused.
INSTANTIATE_TEST_SUITE_P(
    Worked, ParseDateEast,
    ::testing::Values(DateCase{"Sun, 5 Mar 2000 14:03:09 +0100", 2000, 3, 5, 14, 3, 9},
                      DateCase{"Sun, 5 Mar 2000 14:03:09 -0500", 2000, 3, 5, 20, 3, 9},
                      DateCase{"Sun, 5 Mar 2000 14:03:09 GMT", 2000, 3, 5, 15, 3, 9},
                      DateCase{"Sun, 5 Mar 2000 14:03:09 EST", 2000, 3, 5, 15, 3, 9},
                      DateCase{"Sun, 5 Mar 2000 14:03:09 +0100 (CET)", 2000, 3, 5, 14, 3, 9},
                      DateCase{"5 mar 2000 14:03:09 +0100", 2000, 3, 5, 14, 3, 9},
                      DateCase{"Sun, 5 Mar 2000 23:30:00 -0100", 2000, 3, 6, 1, 30, 0},
                      DateCase{"Sun, 5 Mar 99 14:03:09 +0100", currentCentury() + 99, 3, 5, 14, 3, 9},
                      DateCase{"Sun, 5 Mar 2000 14:03 +0100", 2000, 3, 5, 14, 3, 0},
                      DateCase{"24 Dec 2026 12:00 +0000", 2026, 12, 24, 13, 0, 0},
                      DateCase{"Sun, 5 Mar 2000 14:3 +0100", 0, 0, 0, 0, 0, 0},
                      DateCase{"Sun, 5 Mar 2000 14:03: +0100", 0, 0, 0, 0, 0, 0},
                      DateCase{"Sun, 5 Mar 2000 9:03:09 +0100", 0, 0, 0, 0, 0, 0},
                      DateCase{"Sun, 5 Mar 2000 14:03:09", 0, 0, 0, 0, 0, 0},
                      DateCase{"So, 5 Mär 2000 14:03:09 +0100", 0, 0, 0, 0, 0, 0},
                      DateCase{"Sun, 5 March 2000 14:03:09 +0100", 0, 0, 0, 0, 0, 0},
                      DateCase{"31 Feb 2000 14:03:09 +0100", 0, 0, 0, 0, 0, 0},
                      DateCase{"", 0, 0, 0, 0, 0, 0}, DateCase{"x, y z", 0, 0, 0, 0, 0, 0},
                      DateCase{"Sun, 5 Mar 2000 14:03:09 +01", 2000, 3, 5, 15, 3, 9},
                      DateCase{"Sun, 5 Mar 2000 14:03:09 +2500", 2000, 3, 5, 15, 3, 9}));

// The offset must be that of the date itself, not of today: noon UTC is 14:00 in July and 13:00 in
// January.
TEST(ParseDateSummer, LocalOffsetOfTheMomentItself) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  double expected;
  ASSERT_TRUE(encodeDateTime(2021, 7, 15, 14, 0, 0, expected));
  EXPECT_NEAR(ParseInternetDate("Thu, 15 Jul 2021 12:00:00 +0000"), expected, 0.5 / 86400);
  ASSERT_TRUE(encodeDateTime(2021, 1, 15, 13, 0, 0, expected));
  EXPECT_NEAR(ParseInternetDate("Fri, 15 Jan 2021 12:00:00 GMT"), expected, 0.5 / 86400);
  unsetenv("TZ");
  tzset();
}

TEST(ZoneOffset, DayFractions) {
  EXPECT_DOUBLE_EQ(GetZoneOffset("+0100", false), 1.0 / 24);
  EXPECT_DOUBLE_EQ(GetZoneOffset(" -0530 ", false), -5.5 / 24);
  EXPECT_DOUBLE_EQ(GetZoneOffset("UT", false), 0);
  // Malformed digits and a minute part of 60 give 0, the same result as for UT.
  EXPECT_DOUBLE_EQ(GetZoneOffset("+01x0", false), 0);
  EXPECT_DOUBLE_EQ(GetZoneOffset("+0160", false), 0);
}

TEST(DateTimeValue, RoundTripAndDayZero) {
  int y, mo, d, h, mi, s, dow;
  decodeDateTime(0, y, mo, d, h, mi, s, dow);
  // Day 0 is 30 December 1899, put into one number as year, month and day. It was a Saturday, so
  // weekdays count from Sunday as 0, and 29 February 2024 is 4, a Thursday.
  EXPECT_EQ(y * 10000 + mo * 100 + d, 18991230);
  EXPECT_EQ(dow, 6);
  double v;
  ASSERT_TRUE(encodeDateTime(2024, 2, 29, 23, 59, 59, v));
  decodeDateTime(v, y, mo, d, h, mi, s, dow);
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, dow}), (std::vector<int>{2024, 2, 29, 23, 59, 59, 4}));
  EXPECT_FALSE(encodeDateTime(2023, 2, 29, 0, 0, 0, v));
}

}  // namespace
}  // namespace parlivo::mime
