// The decimal readers: whole signed integers up to the int range, and a
// bounded run of leading digits taken off a text.
#include "core/util/decimal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using parlivo::util::parseSignedDecimal;
using parlivo::util::takeDigits;

namespace {

// For a row with ok false the value goes unused: the test then expects the output to keep its
// preset number.
struct SignedCase {
  const char* text;
  bool ok;
  long long value;
};

// The accepted range is symmetric: -2147483647 passes and -2147483648 is refused, although a
// 32-bit int could hold it. One leading sign is allowed, but it needs at least one digit behind
// it, and blanks on either side fail the whole text.
TEST(DecimalTest, SignedWholeText) {
  const SignedCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+7", true, 7},
      {"-12", true, -12},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"2147483648", false, 0},
      {"-2147483648", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"+-5", false, 0},
      {"--5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"12a", false, 0},
      {"0x1A", false, 0},
  };
  for (const auto& c : cases) {
    // A preset that no row expects as a value shows that a failed parse leaves the output
    // untouched.
    long long out = -999;
    EXPECT_EQ(parseSignedDecimal(c.text, out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : -999) << '"' << c.text << '"';
  }
}

struct DigitsCase {
  const char* text;
  size_t maxDigits;
  bool ok;
  size_t value;
  const char* rest;  // what is left of the text
};

// A run longer than maxDigits fails as a whole instead of being cut: "12345" with a limit of 4
// gives false, not 1234 with "5" left over.
TEST(DecimalTest, LeadingDigitRun) {
  const DigitsCase cases[] = {
      {"12-34", 12, true, 12, "-34"},
      {"7", 1, true, 7, ""},
      {"0009 x", 4, true, 9, " x"},
      {"123456789012", 12, true, 123456789012u, ""},
      {"1234567890123", 12, false, 0, "1234567890123"},
      {"12345", 4, false, 0, "12345"},
      {"99999999999999999999999", 19, false, 0, "99999999999999999999999"},
      {"", 4, false, 0, ""},
      {"-1", 4, false, 0, "-1"},
      {"+1", 4, false, 0, "+1"},
      {" 1", 4, false, 0, " 1"},
  };
  for (const auto& c : cases) {
    // takeDigits moves this view past the digits it took, so "12-34" leaves "-34"; on failure the
    // view must still hold the full text.
    std::string_view text = c.text;
    size_t out = 555;
    EXPECT_EQ(takeDigits(text, c.maxDigits, out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.value : 555) << '"' << c.text << '"';
    EXPECT_EQ(text, c.rest) << '"' << c.text << '"';
  }
}

}  // namespace
