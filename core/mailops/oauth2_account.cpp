/*
 * Turns an account's stored OAuth2 keys into usable endpoints, runs the interactive sign-in, and
 * hands out access tokens for logins. SignIn::complete stores the refresh token in the accounts
 * file and puts the access token into a process-wide map. accessToken answers from that map while
 * the entry is fresh and otherwise goes through refreshNow, which reads the refresh token back
 * from the file and asks the provider. Preset and custom providers meet in endpointsFor, so
 * signing in and refreshing use the same checks. The map's mutex is held for lookups and changes,
 * not during a network request.
 */
#include "core/mailops/oauth2_account.h"

#include <map>
#include <mutex>

#include "core/mailops/provider_presets.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::mailops::oauth2 {

namespace {

using settings::TIniFile;
namespace flow = transport::oauth2;

// Refresh this long before the named expiry, so a token does not run out
// between the check and the login.
constexpr std::time_t kExpiryMargin = 60;

struct MemoryToken {
  std::string token;
  // Zero means the expiry is unknown; accessToken then keeps using the token until
  // refreshedAccessToken drops it.
  std::time_t expiresAt = 0;
};

std::mutex& tokenMutex() {
  static std::mutex m;
  return m;
}
// Does no locking itself: hold tokenMutex() for as long as the map or an iterator into it is in
// use.
std::map<std::string, MemoryToken>& tokens() {
  static std::map<std::string, MemoryToken> t;
  return t;
}
// Tokens of one account name in two profiles are two tokens.
std::string tokenKey(const std::string& accountsFile, const std::string& account) {
  // Folds ASCII letters only, independent of the locale, so "Work" and "WORK" share one entry. The
  // file path is kept as given.
  std::string k = account;
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return accountsFile + "\n" + k;
}

std::function<std::string(const std::string&)>& adviceSlot() {
  static std::function<std::string(const std::string&)> a;
  return a;
}

bool commit(TIniFile& ini, ErrorReporter& errors) {
  if (ini.updateFile()) return true;
  errors.ShowError(shell::errorWhile(ini.lastError(), "saving " + ini.FileName() + "."));
  return false;
}
bool commit(TIniFile& ini) { return commit(ini, shell::errorReporter()); }

// Replaces an earlier token of the account. The refresh token in t is not kept here; callers write
// it to the file themselves.
void remember(const std::string& accountsFile, const std::string& account, const flow::TokenSet& t) {
  std::lock_guard<std::mutex> lock(tokenMutex());
  tokens()[tokenKey(accountsFile, account)] = MemoryToken{t.accessToken, t.expiresAt};
}

void forget(const std::string& accountsFile, const std::string& account) {
  std::lock_guard<std::mutex> lock(tokenMutex());
  tokens().erase(tokenKey(accountsFile, account));
}

std::string withAdvice(const std::string& account, const std::string& text) {
  const std::string advice = signInAdvice(account);
  return advice.empty() ? text : text + " " + advice;
}

// Asks the provider without looking at the map; deciding whether a refresh is needed is the
// caller's part. On failure it returns an empty string and writes *failure, which must not be
// null.
std::string refreshNow(const SessionContext& context, const std::string& account,
                       const transport::TransportOptions& options, const Pump& pump, std::string* failure) {
  const std::string& accountsFile = context.paths->AccountsFile;
  TIniFile ini(accountsFile);
  const std::string refresh = shell::UnscrambleText(ini.readString(account, keys::kOAuth2RefreshToken, ""));
  if (refresh.empty()) {
    *failure = withAdvice(account, "The account " + account + " is not signed in with its provider.");
    return {};
  }
  std::string why;
  // A settings problem gets no sign-in advice: SignIn goes through endpointsFor too and would
  // throw for the same reason.
  auto endpoints = endpointsFor(loadConfig(accountsFile, account), &why);
  if (!endpoints) {
    *failure = "The sign-in settings of the account " + account + " cannot be used: " + why;
    return {};
  }
  try {
    // The token mutex must not be held here. It is not recursive, so anything the pump runs on
    // this thread that looks up a token would deadlock.
    flow::TokenSet t = flow::refreshAccess(*endpoints, refresh, options, pump);
    // Remembered before the file is touched, so a failed write of a renewed refresh token is
    // reported but the login at hand still gets its access token.
    remember(accountsFile, account, t);
    // RFC 6749 section 6: a server may hand out a new refresh token.
    if (!t.refreshToken.empty() && t.refreshToken != refresh) {
      ini.writeString(account, keys::kOAuth2RefreshToken, shell::ScrambleText(t.refreshToken));
      commit(ini, *context.errors);
    }
    return t.accessToken;
  } catch (const flow::EOAuth2Error& e) {
    // An entry close to its expiry may still be in the map; dropping it keeps signInState from
    // showing it after the refresh failed. The refresh token stays in the file, so a later call
    // can try again.
    forget(accountsFile, account);
    // Advice to sign in again is added just for this kind. Other failures, which a new sign-in
    // need not cure, carry the error text alone.
    if (e.kind() == flow::FailureKind::SignInNeeded)
      *failure = withAdvice(account, "The sign-in of the account " + account + " has ended: " + e.what() +
                                         " A new sign-in with the provider is needed.");
    else
      *failure = "The access token of the account " + account + " could not be renewed: " + e.what();
    return {};
  }
}

}  // namespace

OAuth2Config loadConfig(const std::string& a) { return loadConfig(shell::paths().AccountsFile, a); }

OAuth2Config loadConfig(const std::string& accountsFile, const std::string& a) {
  TIniFile ini(accountsFile);
  OAuth2Config c;
  // Any value other than "OAuth2", a missing key included, means password login.
  c.enabled = settings::sameText(ini.readString(a, keys::kAuthMethod, kAuthPassword), kAuthOAuth2);
  c.provider = ini.readString(a, keys::kOAuth2Provider, kCustomProvider);
  // The default above covers a missing key; this covers one that is present but empty.
  if (c.provider.empty()) c.provider = kCustomProvider;
  c.authUrl = ini.readString(a, keys::kOAuth2AuthURL, "");
  c.tokenUrl = ini.readString(a, keys::kOAuth2TokenURL, "");
  c.scope = ini.readString(a, keys::kOAuth2Scope, "");
  c.clientId = ini.readString(a, keys::kOAuth2ClientID, "");
  c.clientSecret = shell::UnscrambleText(ini.readString(a, keys::kOAuth2ClientSecret, ""));
  return c;
}

bool saveConfig(const std::string& a, const OAuth2Config& c) {
  TIniFile ini(shell::paths().AccountsFile);
  // The provider keys below are written even when OAuth2 is off, so an account switched to a
  // password and back keeps its endpoints.
  ini.writeString(a, keys::kAuthMethod, c.enabled ? kAuthOAuth2 : kAuthPassword);
  ini.writeString(a, keys::kOAuth2Provider, c.provider.empty() ? kCustomProvider : c.provider);
  ini.writeString(a, keys::kOAuth2AuthURL, c.authUrl);
  ini.writeString(a, keys::kOAuth2TokenURL, c.tokenUrl);
  ini.writeString(a, keys::kOAuth2Scope, c.scope);
  ini.writeString(a, keys::kOAuth2ClientID, c.clientId);
  // An empty secret removes the key, so an earlier one does not linger in the file.
  if (c.clientSecret.empty())
    ini.deleteKey(a, keys::kOAuth2ClientSecret);
  else
    ini.writeString(a, keys::kOAuth2ClientSecret, shell::ScrambleText(c.clientSecret));
  return commit(ini);
}

bool usesOAuth2(const std::string& account) { return loadConfig(account).enabled; }
bool usesOAuth2(const std::string& accountsFile, const std::string& account) {
  return loadConfig(accountsFile, account).enabled;
}

std::optional<flow::Endpoints> endpointsFor(const OAuth2Config& c, std::string* why) {
  std::string ignored;
  // Lets the failure paths below write *why without testing for null.
  if (!why) why = &ignored;
  flow::Endpoints e;
  if (settings::sameText(c.provider, kCustomProvider)) {
    e.authUrl = c.authUrl;
    e.tokenUrl = c.tokenUrl;
    e.scope = c.scope;
    e.clientId = c.clientId;
    e.clientSecret = c.clientSecret;
  } else {
    const ProviderPreset* p = findPresetByName(c.provider);
    // A preset that exists but has no OAuth2 data is refused like an unknown name.
    if (!p || !p->oauth2) {
      *why = "no provider named \"" + c.provider + "\" offers OAuth2 sign-in.";
      return std::nullopt;
    }
    e.authUrl = p->oauth2->authUrl;
    e.tokenUrl = p->oauth2->tokenUrl;
    e.scope = p->oauth2->scope;
    // Client ID and secret are chosen as a pair, both by whether the preset has an ID. A preset
    // with an ID and no secret thus yields an empty secret even if the account has one stored;
    // mixing the two sources would pair an ID with a foreign secret.
    e.clientId = p->oauth2->clientId.empty() ? c.clientId : p->oauth2->clientId;
    e.clientSecret = p->oauth2->clientId.empty() ? c.clientSecret : p->oauth2->clientSecret;
    if (e.clientId.empty()) {
      *why = "Parlivo has no client ID for " + p->name + ". " + p->clientIdHelp;
      return std::nullopt;
    }
  }
  // Preset and custom endpoints both pass this check, so a custom provider's missing values are
  // caught here.
  const std::string problem = flow::endpointsProblem(e);
  if (!problem.empty()) {
    *why = problem;
    return std::nullopt;
  }
  return e;
}

SignInState signInState(const std::string& account) {
  TIniFile ini(shell::paths().AccountsFile);
  SignInState s;
  // Says that a refresh token is stored, not that the provider still accepts it; no request is
  // made.
  s.signedIn = !shell::UnscrambleText(ini.readString(account, keys::kOAuth2RefreshToken, "")).empty();
  s.signedInAs = ini.readString(account, keys::kOAuth2SignedInAs, "");
  std::lock_guard<std::mutex> lock(tokenMutex());
  auto it = tokens().find(tokenKey(shell::paths().AccountsFile, account));
  // Stays 0 also for a token in memory whose expiry the provider did not name.
  if (it != tokens().end() && !it->second.token.empty()) s.accessExpires = it->second.expiresAt;
  return s;
}

bool signOut(const std::string& account) {
  // Memory is cleared first, so the access token is gone even if the write fails. This is local:
  // no request goes to the provider.
  forget(shell::paths().AccountsFile, account);
  TIniFile ini(shell::paths().AccountsFile);
  ini.deleteKey(account, keys::kOAuth2RefreshToken);
  ini.deleteKey(account, keys::kOAuth2SignedInAs);
  return commit(ini);
}

transport::TransportOptions profileTransportOptions() {
  TIniFile opts(shell::paths().OptionsFile);
  transport::TransportOptions o;
  const long long t = opts.readInteger(keys::kOptions, keys::kNetTimeout, keys::kDefaultNetTimeout);
  // Zero and negative values fall back to the default instead of reaching the sockets.
  o.timeoutSeconds = t > 0 ? static_cast<int>(t) : keys::kDefaultNetTimeout;
  o.caFile = opts.readString(keys::kOptions, keys::kCAFile, "");
  return o;
}

SignIn::SignIn(const std::string& account, const transport::TransportOptions& options)
    : SignIn(account, loadConfig(account), options) {}

SignIn::SignIn(const std::string& account, const OAuth2Config& config,
               const transport::TransportOptions& options)
    : m_account(account), m_options(options) {
  std::string why;
  // Checked before the listener is created, so unusable settings throw without opening a port.
  auto e = endpointsFor(config, &why);
  if (!e)
    throw flow::EOAuth2Error(flow::FailureKind::Refused,
                             "The account " + account + " cannot sign in: " + why);
  m_endpoints = *e;
  m_pkce = flow::makePkce();
  // Goes into the URL and later to waitForCode, which ties the browser's answer to this sign-in.
  m_state = flow::randomUrlSafe(24);
  // Must exist before the URL is built, because the URL carries the listener's redirect URI.
  m_listener = std::make_unique<flow::RedirectListener>();
  TIniFile ini(shell::paths().AccountsFile);
  // Read from the saved account even when the configuration was passed in unsaved.
  const std::string hint = ini.readString(account, keys::kEmail, "");
  m_url = flow::authorizationUrl(m_endpoints, m_listener->redirectUri(), m_state, m_pkce.challenge, hint);
}

SignIn::~SignIn() = default;

int SignIn::listenerPort() const { return m_listener->port(); }

void SignIn::complete(int timeoutSeconds, const Pump& pump, const std::function<bool()>& cancelled) {
  const std::string code = m_listener->waitForCode(m_state, timeoutSeconds, pump, cancelled);
  // The verifier belongs to the challenge sent in the URL, and the redirect URI must equal the one
  // sent there; the provider compares both.
  flow::TokenSet t =
      flow::exchangeCode(m_endpoints, code, m_pkce.verifier, m_listener->redirectUri(), m_options, pump);
  // Tested before anything is written, so a sign-in that could not be renewed leaves the stored
  // one untouched.
  if (t.refreshToken.empty())
    throw flow::EOAuth2Error(flow::FailureKind::Refused,
                             "The provider issued no refresh token, so Parlivo could not stay signed in.");
  TIniFile ini(shell::paths().AccountsFile);
  // The address from the ID token is preferred; the configured user ID stands in, and the result
  // may be empty.
  std::string who = t.idTokenEmail;
  if (who.empty()) who = ini.readString(m_account, keys::kUserID, "");
  ini.writeString(m_account, keys::kOAuth2RefreshToken, shell::ScrambleText(t.refreshToken));
  ini.writeString(m_account, keys::kOAuth2SignedInAs, who);
  // Throws before remember, so no access token is kept in memory for a sign-in that did not reach
  // the file.
  if (!commit(ini)) throw flow::EOAuth2Error(flow::FailureKind::Refused, "The sign-in could not be saved.");
  remember(shell::paths().AccountsFile, m_account, t);
}

std::string accessToken(const std::string& account, const transport::TransportOptions& options,
                        const Pump& pump, std::string* failure) {
  return accessToken(processSessionContext(), account, options, pump, failure);
}

std::string accessToken(const SessionContext& context, const std::string& account,
                        const transport::TransportOptions& options, const Pump& pump, std::string* failure) {
  {
    // The lock ends with this block. refreshNow takes it again through remember or forget and
    // would deadlock otherwise.
    std::lock_guard<std::mutex> lock(tokenMutex());
    auto it = tokens().find(tokenKey(context.paths->AccountsFile, account));
    // With an expiry of 1000 and the margin of 60, the token is returned up to time 939; from 940
    // on it is refreshed.
    if (it != tokens().end() && !it->second.token.empty() &&
        (it->second.expiresAt == 0 || it->second.expiresAt - kExpiryMargin > std::time(nullptr)))
      return it->second.token;
  }
  return refreshNow(context, account, options, pump, failure);
}

std::string refreshedAccessToken(const std::string& account, const transport::TransportOptions& options,
                                 const Pump& pump, std::string* failure) {
  return refreshedAccessToken(processSessionContext(), account, options, pump, failure);
}

std::string refreshedAccessToken(const SessionContext& context, const std::string& account,
                                 const transport::TransportOptions& options, const Pump& pump,
                                 std::string* failure) {
  // Forgotten before the refresh, so that even an early failure, such as no stored refresh token,
  // cannot leave the refused token for the next accessToken call.
  forget(context.paths->AccountsFile, account);
  return refreshNow(context, account, options, pump, failure);
}

void setSignInAdvice(std::function<std::string(const std::string& account)> advice) {
  adviceSlot() = std::move(advice);
}

std::string signInAdvice(const std::string& account) {
  // Passing an empty function to setSignInAdvice brings this default text back.
  if (adviceSlot()) return adviceSlot()(account);
  return "Use \"Sign in with the provider...\" on the Sign-in page of the account's properties.";
}

void forgetAccessTokens() {
  std::lock_guard<std::mutex> lock(tokenMutex());
  tokens().clear();
}

}  // namespace parlivo::mailops::oauth2
