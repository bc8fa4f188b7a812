#pragma once
// The transport settings of an account section in PV35_Accounts.ini that
// sit next to the server, port, user and password: TLS mode, SMTP
// authentication and the fingerprints the user chose to trust (their keys
// are in core/settings/setting_keys.h).
#include <string>

namespace parlivo::settings {
class TIniFile;
}

namespace parlivo::transport {

// How a connection is secured. The numbers are the stored values.
enum class TSecurity : int { None = 0, StartTls = 1, ImplicitTls = 2 };

// A stored number as a mode: anything but 1 and 2 (missing, text, other
// numbers) is None.
TSecurity securityFromInt(long long value);

struct AccountSecurity {
  TSecurity pop3Security = TSecurity::None;
  TSecurity smtpSecurity = TSecurity::None;
  bool smtpAuth = false;
  std::string smtpUserId;          // as stored (may be empty)
  std::string smtpPasswordStored;  // the protected value as stored; the caller unseals it
  std::string pop3TrustedCert;
  std::string smtpTrustedCert;
};

// Reads the keys of one account section; missing keys give the defaults.
AccountSecurity loadAccountSecurity(const settings::TIniFile& ini, const std::string& account);
// Writes them back (the password field is written as given: already protected).
void saveAccountSecurity(settings::TIniFile& ini, const std::string& account, const AccountSecurity& s);

// The SMTP credentials: each SMTP value, or the POP3 one when it is empty.
// smtpPassword is the unsealed value (shell::UnscrambleText of the stored one).
struct SmtpCredentials {
  std::string userId;
  std::string password;
};
SmtpCredentials smtpCredentials(const std::string& smtpUserId, const std::string& smtpPassword,
                                const std::string& pop3UserId, const std::string& pop3Password);

}  // namespace parlivo::transport
