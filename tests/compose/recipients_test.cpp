/*
 * Checks how the text of a recipient field is cut into entries and which entries are reported as
 * wrong. One group of cases judges single bare addresses, the next splits whole fields, and the
 * last runs fields through both ideas at once and expects the bad entries back as typed. The tests
 * work on plain strings and share no state, so their order does not matter.
 */
#include "core/compose/recipients.h"

#include <gtest/gtest.h>

using parlivo::compose::invalidRecipients;
using parlivo::compose::isAddrSpec;
using parlivo::compose::recipientEntries;

namespace {

struct SpecCase {
  const char* text;
  bool valid;
};

class AddrSpecCases : public ::testing::TestWithParam<SpecCase> {};

TEST_P(AddrSpecCases, Judged) { EXPECT_EQ(isAddrSpec(GetParam().text), GetParam().valid) << GetParam().text; }

// Dots may not lead, trail or double on either side of the "@", and spaces need a quoted local
// part. A domain without a dot, or an address literal in brackets, is accepted.
INSTANTIATE_TEST_SUITE_P(
    Compose, AddrSpecCases,
    ::testing::Values(SpecCase{"ann@example.org", true}, SpecCase{"a.b+tag@sub.example.org", true},
                      SpecCase{"x@localhost", true}, SpecCase{"\"odd name\"@example.org", true},
                      SpecCase{"\"a\\\"b\"@example.org", true}, SpecCase{"joe@[192.0.2.1]", true},
                      SpecCase{"foo", false}, SpecCase{"le.net", false}, SpecCase{"@example.org", false},
                      SpecCase{"ann@", false}, SpecCase{"ann@@example.org", false},
                      SpecCase{".ann@x.org", false}, SpecCase{"ann.@x.org", false},
                      SpecCase{"a..b@x.org", false}, SpecCase{"ann@x..org", false},
                      SpecCase{"ann smith@x.org", false}, SpecCase{"ann@x.org.", false},
                      SpecCase{"ann@exa mple.org", false}, SpecCase{"a<b@x.org", false},
                      SpecCase{"", false}));

TEST(Recipients, EntriesSplitOutsideQuotesBracketsAndComments) {
  // Commas inside quotes or a comment do not split, outer spaces are trimmed, and the empty entry
  // between ",," is dropped.
  EXPECT_EQ(recipientEntries(" \"Doe, John\" <j@x.org>, ann@y.org (Ann, work) ,, <b@z.org> "),
            (std::vector<std::string>{"\"Doe, John\" <j@x.org>", "ann@y.org (Ann, work)", "<b@z.org>"}));
  EXPECT_TRUE(recipientEntries("  ,  ").empty());
}

TEST(Recipients, InvalidEntriesAreNamedInOrder) {
  EXPECT_EQ(invalidRecipients("Ann <ann@x.org>, foo, \"B\" <le.net>, c@d.org (comment), x@y.org; z@w.org"),
            (std::vector<std::string>{"foo", "\"B\" <le.net>", "x@y.org; z@w.org"}));
  // An unclosed "<" holds the rest of the field, which is named as one.
  EXPECT_EQ(invalidRecipients("<open@x.org, ok@x.org"), (std::vector<std::string>{"<open@x.org, ok@x.org"}));
  EXPECT_TRUE(invalidRecipients("").empty());
  EXPECT_TRUE(invalidRecipients("\"Doe, John\" <j@x.org>, (note) k@x.org").empty());
}

}  // namespace
