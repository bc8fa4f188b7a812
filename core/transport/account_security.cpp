#include "core/transport/account_security.h"

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"

namespace parlivo::transport {

TSecurity securityFromInt(long long value) {
  if (value == 1) return TSecurity::StartTls;
  if (value == 2) return TSecurity::ImplicitTls;
  return TSecurity::None;
}

AccountSecurity loadAccountSecurity(const settings::TIniFile& ini, const std::string& account) {
  using namespace settings::keys;
  AccountSecurity s;
  s.pop3Security = securityFromInt(ini.ReadInteger(account, kPOP3Security, 0));
  s.smtpSecurity = securityFromInt(ini.ReadInteger(account, kSMTPSecurity, 0));
  s.smtpAuth = ini.ReadBool(account, kSMTPAuth, false);
  s.smtpUserId = ini.ReadString(account, kSMTPUserID, "");
  s.smtpPasswordStored = ini.ReadString(account, kSMTPPassword, "");
  s.pop3TrustedCert = ini.ReadString(account, kPOP3TrustedCert, "");
  s.smtpTrustedCert = ini.ReadString(account, kSMTPTrustedCert, "");
  return s;
}

void saveAccountSecurity(settings::TIniFile& ini, const std::string& account, const AccountSecurity& s) {
  using namespace settings::keys;
  ini.WriteInteger(account, kPOP3Security, static_cast<int>(s.pop3Security));
  ini.WriteInteger(account, kSMTPSecurity, static_cast<int>(s.smtpSecurity));
  ini.WriteBool(account, kSMTPAuth, s.smtpAuth);
  ini.WriteString(account, kSMTPUserID, s.smtpUserId);
  ini.WriteString(account, kSMTPPassword, s.smtpPasswordStored);
  ini.WriteString(account, kPOP3TrustedCert, s.pop3TrustedCert);
  ini.WriteString(account, kSMTPTrustedCert, s.smtpTrustedCert);
}

SmtpCredentials smtpCredentials(const std::string& smtpUserId, const std::string& smtpPassword,
                                const std::string& pop3UserId, const std::string& pop3Password) {
  SmtpCredentials c;
  c.userId = smtpUserId.empty() ? pop3UserId : smtpUserId;
  c.password = smtpPassword.empty() ? pop3Password : smtpPassword;
  return c;
}

}  // namespace parlivo::transport
