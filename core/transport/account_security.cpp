/*
 * Moves an account's TLS modes, SMTP login and trusted fingerprints between its ini section and
 * AccountSecurity, and picks the login for SMTP. The password passes through load and save in its
 * stored form; the caller unseals it before handing it to smtpCredentials.
 */
#include "core/transport/account_security.h"

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"

namespace parlivo::transport {

// Mapping by case keeps a stray stored number from becoming a TSecurity value that has no
// enumerator.
TSecurity securityFromInt(long long value) {
  if (value == 1) return TSecurity::StartTls;
  if (value == 2) return TSecurity::ImplicitTls;
  return TSecurity::None;
}

AccountSecurity loadAccountSecurity(const settings::TIniFile& ini, const std::string& account) {
  using namespace settings::keys;
  AccountSecurity s;
  s.pop3Security = securityFromInt(ini.readInteger(account, kPOP3Security, 0));
  s.smtpSecurity = securityFromInt(ini.readInteger(account, kSMTPSecurity, 0));
  s.smtpAuth = ini.readBool(account, kSMTPAuth, false);
  s.smtpUserId = ini.readString(account, kSMTPUserID, "");
  s.smtpPasswordStored = ini.readString(account, kSMTPPassword, "");
  s.pop3TrustedCert = ini.readString(account, kPOP3TrustedCert, "");
  s.smtpTrustedCert = ini.readString(account, kSMTPTrustedCert, "");
  return s;
}

void saveAccountSecurity(settings::TIniFile& ini, const std::string& account, const AccountSecurity& s) {
  using namespace settings::keys;
  // The enum's own numbers go into the file, so renumbering TSecurity would change the meaning of
  // saved settings.
  ini.writeInteger(account, kPOP3Security, static_cast<int>(s.pop3Security));
  ini.writeInteger(account, kSMTPSecurity, static_cast<int>(s.smtpSecurity));
  ini.writeBool(account, kSMTPAuth, s.smtpAuth);
  ini.writeString(account, kSMTPUserID, s.smtpUserId);
  ini.writeString(account, kSMTPPassword, s.smtpPasswordStored);
  ini.writeString(account, kPOP3TrustedCert, s.pop3TrustedCert);
  ini.writeString(account, kSMTPTrustedCert, s.smtpTrustedCert);
}

SmtpCredentials smtpCredentials(const std::string& smtpUserId, const std::string& smtpPassword,
                                const std::string& pop3UserId, const std::string& pop3Password) {
  SmtpCredentials c;
  // Each field falls back by itself: an SMTP user with an empty SMTP password is paired with the
  // POP3 password.
  c.userId = smtpUserId.empty() ? pop3UserId : smtpUserId;
  c.password = smtpPassword.empty() ? pop3Password : smtpPassword;
  return c;
}

}  // namespace parlivo::transport
