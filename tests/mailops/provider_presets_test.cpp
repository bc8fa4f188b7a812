/*
 * Checks the provider table in two ways: the one built into the program, and small texts given to
 * parseProviderPresets. The parser reads a base text, lays an overlay over it section by section
 * and reports rejected entries through a list of problems. The lookups by address and by name
 * return pointers into the shared table, or null when nothing matches.
 */
#include "core/mailops/provider_presets.h"

#include <gtest/gtest.h>

#include <set>

using namespace parlivo;
using namespace parlivo::mailops;
using transport::TSecurity;

namespace {

// The shipped table: every entry complete, safe and unambiguous.
TEST(ProviderPresets, ShippedTableIsCompleteAndSafe) {
  const auto& table = providerPresets();
  ASSERT_GE(table.size(), 3u);
  std::set<std::string> domains;
  for (const ProviderPreset& p : table) {
    SCOPED_TRACE(p.name);
    EXPECT_FALSE(p.domains.empty());
    for (const std::string& d : p.domains) {
      // The set spans the whole table, so insert fails for a domain listed anywhere before, even
      // within the same entry. Each domain has to lead to a single preset for a lookup by address
      // to be unambiguous.
      EXPECT_TRUE(domains.insert(d).second) << d << " belongs to two providers";
    }
    // A provider of today never wants passwords in clear.
    EXPECT_NE(p.pop3Security, TSecurity::None);
    EXPECT_NE(p.smtpSecurity, TSecurity::None);
    if (p.oauth2) {
      // No client ID ships with the program, so the user needs to be told where to get one.
      EXPECT_TRUE(p.oauth2->clientId.empty());
      EXPECT_FALSE(p.clientIdHelp.empty());
      // rfind with position 0 can match only at the start, so this tests the prefix.
      EXPECT_EQ(p.oauth2->authUrl.rfind("https://", 0), 0u);
      EXPECT_EQ(p.oauth2->tokenUrl.rfind("https://", 0), 0u);
      EXPECT_FALSE(p.oauth2->scope.empty());
    }
  }
}

TEST(ProviderPresets, FindsByAddressAndByName) {
  const ProviderPreset* gmail = findPresetForAddress("Someone.Else@GMail.com");
  ASSERT_NE(gmail, nullptr);
  EXPECT_EQ(gmail->name, "Gmail");
  EXPECT_EQ(gmail->pop3Host, "pop.gmail.com");
  EXPECT_EQ(gmail->pop3Port, 995);
  EXPECT_EQ(gmail->pop3Security, TSecurity::ImplicitTls);
  ASSERT_TRUE(gmail->oauth2.has_value());
  // Compares pointers, not contents: both lookups must give the very same entry, here in spite of
  // the different case.
  EXPECT_EQ(findPresetByName("gmail"), gmail);
  EXPECT_EQ(findPresetForAddress("a@googlemail.com"), gmail);

  // The domain is what follows the last "@"; a look-alike domain is not the provider's.
  for (const char* address :
       {"a@gmail.com.evil.test", "a@notgmail.com", "gmail.com", "@gmail.com", "a@", ""}) {
    // The first two merely contain the provider's domain. The others lack a part: no "@" at all,
    // nothing before it, nothing after it, or an empty text.
    EXPECT_EQ(findPresetForAddress(address), nullptr) << address;
  }
  // There are two "@" here, and the text after the last one, example.test, decides.
  EXPECT_EQ(findPresetForAddress("\"odd@gmail.com\"@example.test"), nullptr);
  EXPECT_EQ(findPresetByName("No such provider"), nullptr);
}

TEST(ProviderPresets, OverlayMergesClientIdsAndAddsProviders) {
  // Mixes a comment line, a domain in capitals, security names in either case and one line ending
  // in CR LF, all of which the parser has to accept.
  const char* base =
      "; comment\n[Mail One]\nDomains=one.test, ONE2.test\nPOP3Host=pop.one.test\nPOP3Port=995\n"
      "POP3Security=ssl\nSMTPHost=smtp.one.test\nSMTPPort=587\nSMTPSecurity=STARTTLS\r\n"
      "OAuth2AuthURL=https://auth.one.test/a\nOAuth2TokenURL=https://auth.one.test/t\nOAuth2Scope=mail\n"
      "ClientIDHelp=Ask one.\n";
  // The first section matches "Mail One" in spite of its case and only adds keys; the second has
  // no counterpart and becomes a new entry.
  const char* overlay =
      "[mail one]\nOAuth2ClientID=id-123\nOAuth2ClientSecret=sec\n"
      "[Two]\nDomains=two.test\nPOP3Host=pop.two.test\nPOP3Port=110\nPOP3Security=None\n"
      "SMTPHost=smtp.two.test\nSMTPPort=25\nSMTPSecurity=None\n";
  std::vector<std::string> problems;
  auto table = parseProviderPresets(base, overlay, &problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].name, "Mail One");
  // Domains are split at the comma, trimmed and turned to lower case.
  EXPECT_EQ(table[0].domains, (std::vector<std::string>{"one.test", "one2.test"}));
  EXPECT_EQ(table[0].smtpSecurity, TSecurity::StartTls);
  ASSERT_TRUE(table[0].oauth2.has_value());
  EXPECT_EQ(table[0].oauth2->clientId, "id-123");
  EXPECT_EQ(table[0].oauth2->clientSecret, "sec");
  // Still the value from the base text: an overlay section replaces only the keys it names.
  EXPECT_EQ(table[0].oauth2->scope, "mail");
  EXPECT_EQ(table[0].clientIdHelp, "Ask one.");
  EXPECT_FALSE(table[1].oauth2.has_value());
  // The parser accepts an entry without encryption; only the test of the shipped table rules that
  // out.
  EXPECT_EQ(table[1].pop3Port, 110);
}

// A broken entry is left out with a reason, and the rest of the table still reads.
TEST(ProviderPresets, BrokenEntriesAreLeftOutWithAReason) {
  const std::string good =
      "POP3Host=pop.x.test\nPOP3Port=995\nPOP3Security=SSL\nSMTPHost=smtp.x.test\nSMTPPort=465\nSMTPSecurity="
      "SSL\n";
  struct Case {
    const char* what;
    // Added after the good keys of the same section, so a key given here appears twice and the
    // later value has to count: "POP3Port=99x" must spoil the entry although 995 came before it.
    std::string extra;
  } cases[] = {
      {"port not a number", "POP3Port=99x\n"},
      {"port out of range", "SMTPPort=70000\n"},
      {"port zero", "SMTPPort=0\n"},
      {"unknown security", "POP3Security=TLS1.3\n"},
      {"no POP3 host", "POP3Host=\n"},
      {"OAuth2 half given", "OAuth2AuthURL=https://a.test/\n"},
      {"OAuth2 over plain HTTP",
       "OAuth2AuthURL=http://a.test/a\nOAuth2TokenURL=https://a.test/t\nOAuth2Scope=s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> problems;
    // The bad section stands first, so reaching "Good" shows that parsing goes on after a rejected
    // entry. Neither section has a Domains line, so a missing one is no reason for rejection.
    auto table = parseProviderPresets("[Bad]\n" + good + c.extra + "[Good]\n" + good, "", &problems);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].name, "Good");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("[Bad]"), std::string::npos);
  }
}

}  // namespace
