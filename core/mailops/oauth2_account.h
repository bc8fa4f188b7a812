#pragma once
// OAuth2 sign-in of an account: its keys in PV35_Accounts.ini, the sign-in
// itself (browser, loopback redirect, code exchange) and the access tokens
// the POP3 and SMTP sessions log in with.
//
// Keys of an account section:
//   AuthMethod          "Password" (also when missing) or "OAuth2"
//   OAuth2Provider      a provider preset's name, or "Custom"
//   OAuth2AuthURL, OAuth2TokenURL, OAuth2Scope, OAuth2ClientID
//                       a custom provider's endpoints (https only), and a
//                       client ID that a preset lacks
//   OAuth2ClientSecret  optional; a protected value like passwords
//   OAuth2RefreshToken  a protected value like passwords
//   OAuth2SignedInAs    who signed in (shown only)
// The access token is never written: it lives in this process's memory,
// per account, and is fetched again with the refresh token when it is
// missing, expires within a minute, or a server refuses it.
//
// Failures are texts (returned through *failure) that end with the
// sign-in advice the program installed (setSignInAdvice), so the command
// line can name "parlivo-cli authorize" and the windows their button.
// The token memory is guarded by a mutex; the rest is called by one thread.
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/mailops/session_context.h"
#include "core/shell/pump.h"
#include "core/transport/client_socket.h"
#include "core/transport/oauth2_flow.h"

namespace parlivo::mailops::oauth2 {

// Stored values of "AuthMethod" and "OAuth2Provider" (the keys are in
// core/settings/setting_keys.h).
inline constexpr const char* kAuthPassword = "Password";
inline constexpr const char* kAuthOAuth2 = "OAuth2";
inline constexpr const char* kCustomProvider = "Custom";

struct OAuth2Config {
  bool enabled = false;  // AuthMethod=OAuth2
  std::string provider = kCustomProvider;
  std::string authUrl;
  std::string tokenUrl;
  std::string scope;
  std::string clientId;
  std::string clientSecret;  // in clear here; protected in the file
};

// The process's accounts file, or the one given.
OAuth2Config loadConfig(const std::string& account);
OAuth2Config loadConfig(const std::string& accountsFile, const std::string& account);
// Writes AuthMethod and the provider keys (not the tokens). A failed write
// is reported through shell::errorReporter(); false then.
bool saveConfig(const std::string& account, const OAuth2Config& config);
bool usesOAuth2(const std::string& account);
bool usesOAuth2(const std::string& accountsFile, const std::string& account);

// The endpoints the configuration means: a preset's (with the account's
// client ID when the preset ships none), or the custom ones. std::nullopt
// with *why when they cannot be used (unknown preset, not https, no client ID).
std::optional<transport::oauth2::Endpoints> endpointsFor(const OAuth2Config& config, std::string* why);

struct SignInState {
  bool signedIn = false;          // a refresh token is stored
  std::string signedInAs;         // may be empty
  std::time_t accessExpires = 0;  // the access token in memory; 0 when none
};
SignInState signInState(const std::string& account);

// Forgets the account's tokens (memory and file). false when the write failed.
bool signOut(const std::string& account);

// The timeout and CA file of PV35_Options.ini, as the sessions use them.
transport::TransportOptions profileTransportOptions();

// One sign-in: the listener is open and the URL ready from construction.
class SignIn {
 public:
  // Throws transport::oauth2::EOAuth2Error (Refused) when the account's
  // endpoints cannot be used, ESocketError when no listener can be opened.
  SignIn(const std::string& account, const transport::TransportOptions& options);
  // With settings not saved yet (the properties window before its OK).
  SignIn(const std::string& account, const OAuth2Config& config, const transport::TransportOptions& options);
  ~SignIn();
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  // The authorization URL for the browser.
  const std::string& url() const { return m_url; }
  int listenerPort() const;
  // Waits for the redirect, exchanges the code and stores the refresh token
  // (sealed) and who signed in; the access token stays in memory. Throws
  // EOAuth2Error; nothing is stored then.
  void complete(int timeoutSeconds, const Pump& pump, const std::function<bool()>& cancelled = {});

 private:
  std::string m_account;
  transport::TransportOptions m_options;
  transport::oauth2::Endpoints m_endpoints;
  transport::oauth2::Pkce m_pkce;
  std::string m_state;
  std::string m_url;
  std::unique_ptr<transport::oauth2::RedirectListener> m_listener;
};

// The access token for a login: the one in memory while it has more than a
// minute left, else a refreshed one. Empty with *failure when there is no
// sign-in or the provider refuses the refresh.
// The account is one of the process's profile, or of the context's (whose
// reporter then gets a failed write of a renewed refresh token).
std::string accessToken(const std::string& account, const transport::TransportOptions& options,
                        const Pump& pump, std::string* failure);
std::string accessToken(const SessionContext& context, const std::string& account,
                        const transport::TransportOptions& options, const Pump& pump, std::string* failure);
// After a server refused the token in memory: a refreshed one (same failures).
std::string refreshedAccessToken(const std::string& account, const transport::TransportOptions& options,
                                 const Pump& pump, std::string* failure);
std::string refreshedAccessToken(const SessionContext& context, const std::string& account,
                                 const transport::TransportOptions& options, const Pump& pump,
                                 std::string* failure);

// What the user should do to sign in again, for failure texts. The default
// names the account window's "Sign in with the provider…".
void setSignInAdvice(std::function<std::string(const std::string& account)> advice);
std::string signInAdvice(const std::string& account);

// Forgets every access token in memory (the refresh tokens stay).
void forgetAccessTokens();

}  // namespace parlivo::mailops::oauth2
