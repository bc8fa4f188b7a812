// The OAuth2 keys of an account: what is written and sealed, which
// endpoints a preset or custom provider means, and what a session is told
// when there is no sign-in (no server is needed for these).
#include "core/mailops/oauth2_account.h"

#include <gtest/gtest.h>

#include "core/mailops/accounts.h"
#include "core/mailops/provider_presets.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "tests/support/temp_dir.h"

using namespace parlivo;
namespace oa = parlivo::mailops::oauth2;
using parlivo::settings::TIniFile;
using parlivo::testing::readFile;

namespace {

// Runs the account sign-in functions against a fresh temporary profile, without any server. Tests
// save through oa::saveConfig and then read the accounts file back through key(), so what is on
// disk gets checked as well as what oa::loadConfig returns. The paths have to be loaded before the
// first save or read. Access tokens and the sign-in advice are state outside the fixture object,
// so they are reset around each test.
class OAuth2AccountTest : public ::testing::Test {
 protected:
  // The advice is reset because one test installs its own callback, which would otherwise change
  // the failure text that later tests compare.
  void SetUp() override {
    shell::loadPaths(dir.path());
    shell::setUserKeyPath(dir.file("user.key"));
    oa::setSignInAdvice({});
  }
  void TearDown() override { oa::forgetAccessTokens(); }
  // Opens the file anew on each call, so it sees what the last save left there. The default
  // "<absent>" tells a missing key from one with an empty value.
  std::string key(const std::string& k) const {
    return TIniFile(shell::paths().AccountsFile).readString("Work", k, "<absent>");
  }
  parlivo::testing::TempDir dir;
};

TEST_F(OAuth2AccountTest, KeysRoundTripWithTheSecretSealed) {
  oa::OAuth2Config c;
  c.enabled = true;
  c.authUrl = "https://login.example.com/authorize";
  c.tokenUrl = "https://login.example.com/token";
  c.scope = "mail offline";
  c.clientId = "client-1";
  c.clientSecret = "client secret 42";
  ASSERT_TRUE(oa::saveConfig("Work", c));
  EXPECT_EQ(key("AuthMethod"), "OAuth2");
  // c.provider was never set, so a default config counts as a custom provider.
  EXPECT_EQ(key("OAuth2Provider"), "Custom");
  EXPECT_EQ(key("OAuth2TokenURL"), "https://login.example.com/token");
  // Searches the whole file, not just the secret's own key, so a clear copy under another key
  // would fail too.
  EXPECT_EQ(readFile(shell::paths().AccountsFile).find("client secret 42"), std::string::npos);
  EXPECT_EQ(shell::UnscrambleText(key("OAuth2ClientSecret")), "client secret 42");
  const oa::OAuth2Config back = oa::loadConfig("work");  // section names in any case
  EXPECT_TRUE(back.enabled);
  EXPECT_EQ(back.scope, "mail offline");
  EXPECT_EQ(back.clientSecret, "client secret 42");
  // The properties window's OK keeps the sign-in keys it does not know.
  mailops::AccountSettings s = mailops::loadAccount("Work");
  // Only the name changes here. saveAccount has to leave the other keys of the section alone, or
  // AuthMethod would be lost and the account would fall back to its password.
  s.name = "Joe";
  ASSERT_TRUE(mailops::saveAccount("Work", s));
  EXPECT_TRUE(oa::usesOAuth2("Work"));
  // Back to the password: an empty secret leaves no key behind.
  c.enabled = false;
  c.clientSecret.clear();
  ASSERT_TRUE(oa::saveConfig("Work", c));
  EXPECT_EQ(key("AuthMethod"), "Password");
  EXPECT_EQ(key("OAuth2ClientSecret"), "<absent>");
  EXPECT_FALSE(oa::usesOAuth2("Work"));
  // An account with no section at all counts as a password account.
  EXPECT_FALSE(oa::usesOAuth2("An account without the key"));
}

TEST_F(OAuth2AccountTest, EndpointsOfPresetsAndCustomProviders) {
  oa::OAuth2Config c;
  c.enabled = true;
  std::string why;
  c.provider = "No such provider";
  EXPECT_FALSE(oa::endpointsFor(c, &why));
  EXPECT_EQ(why, "no provider named \"No such provider\" offers OAuth2 sign-in.");

  const mailops::ProviderPreset* gmail = mailops::findPresetByName("Gmail");
  ASSERT_TRUE(gmail && gmail->oauth2);
  // Preset names match in any case, while the message below uses the preset's own spelling.
  c.provider = "gmail";
  // The test holds with or without a client ID in the preset: the branch checks the refusal and
  // then fills in an ID, so the endpoints below can resolve either way.
  if (gmail->oauth2->clientId.empty()) {
    // Parlivo ships no client ID: the user is told where to get one.
    EXPECT_FALSE(oa::endpointsFor(c, &why));
    EXPECT_EQ(why, "Parlivo has no client ID for Gmail. " + gmail->clientIdHelp);
    c.clientId = "users-own-id";
  }
  auto e = oa::endpointsFor(c, &why);
  ASSERT_TRUE(e) << why;
  // c holds no addresses or scope of its own at this point, so these values can only come from the
  // preset.
  EXPECT_EQ(e->tokenUrl, gmail->oauth2->tokenUrl);
  EXPECT_EQ(e->scope, gmail->oauth2->scope);

  c.provider = "Custom";
  c.clientId = "id";
  c.authUrl = "https://login.example.com/authorize";
  // Only the token address is plain http. The authorize address is good, so the message has to
  // name the right one of the two.
  c.tokenUrl = "http://login.example.com/token";
  EXPECT_FALSE(oa::endpointsFor(c, &why));
  EXPECT_EQ(why, "The token address cannot be used: the address does not start with https://.");
}

TEST_F(OAuth2AccountTest, WithoutASignInASessionGetsNoTokenAndTheAdvice) {
  oa::OAuth2Config c;
  c.enabled = true;
  c.authUrl = "https://login.example.com/authorize";
  c.tokenUrl = "https://login.example.com/token";
  c.clientId = "id";
  ASSERT_TRUE(oa::saveConfig("Work", c));
  std::string failure;
  // An empty token is the failure result, and the reason goes to the last argument.
  EXPECT_EQ(oa::accessToken("Work", oa::profileTransportOptions(), {}, &failure), "");
  EXPECT_EQ(
      failure,
      "The account Work is not signed in with its provider. Use \"Sign in with the provider...\" on the "
      "Sign-in page of the account's properties.");
  // The callback gets the account name and replaces only the second sentence of the message; the
  // first stays the same.
  oa::setSignInAdvice([](const std::string& a) { return "Run: parlivo-cli authorize '" + a + "'"; });
  EXPECT_EQ(oa::refreshedAccessToken("Work", oa::profileTransportOptions(), {}, &failure), "");
  EXPECT_EQ(failure,
            "The account Work is not signed in with its provider. Run: parlivo-cli authorize 'Work'");
  EXPECT_FALSE(oa::signInState("Work").signedIn);
  // A sign-in as the window shows it, then Sign out forgets it.
  TIniFile ini(shell::paths().AccountsFile);
  // The keys are put straight into the file, since a real sign-in would need a provider to answer.
  // The token is scrambled first, in the form the file keeps secrets.
  ini.writeString("Work", "OAuth2RefreshToken", shell::ScrambleText("rt-1"));
  ini.writeString("Work", "OAuth2SignedInAs", "joe@example.com");
  ASSERT_TRUE(ini.updateFile());
  const oa::SignInState st = oa::signInState("Work");
  EXPECT_TRUE(st.signedIn);
  EXPECT_EQ(st.signedInAs, "joe@example.com");
  // No access token was ever fetched, only the refresh token was stored, so there is no expiry to
  // report.
  EXPECT_EQ(st.accessExpires, 0);
  ASSERT_TRUE(oa::signOut("Work"));
  EXPECT_EQ(key("OAuth2RefreshToken"), "<absent>");
  EXPECT_FALSE(oa::signInState("Work").signedIn);
}

}  // namespace
