#include "core/mailops/accounts.h"

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/transport/client_socket.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::mailops {

namespace {

using settings::TIniFile;

bool commit(TIniFile& ini) {
  if (ini.UpdateFile()) return true;
  shell::errorReporter().ShowError(shell::errorWhile(ini.lastError(), "saving " + ini.FileName() + "."));
  return false;
}

void writeSecurity(TIniFile& ini, const std::string& section, const AccountSettings& s) {
  transport::AccountSecurity sec;
  sec.pop3Security = s.pop3Security;
  sec.smtpSecurity = s.smtpSecurity;
  sec.smtpAuth = s.smtpAuth;
  sec.smtpUserId = s.smtpUserId;
  sec.smtpPasswordStored = s.smtpPassword.empty() ? std::string() : shell::ScrambleText(s.smtpPassword);
  sec.pop3TrustedCert = s.pop3TrustedCert;
  sec.smtpTrustedCert = s.smtpTrustedCert;
  transport::saveAccountSecurity(ini, section, sec);
}

}  // namespace

std::string GetDefaultAccount() {
  return TIniFile(shell::paths().OptionsFile).ReadString(keys::kAccounts, keys::kDefaultAccount, "");
}

bool SetDefaultAccount(const std::string& accountName) {
  TIniFile ini(shell::paths().OptionsFile);
  ini.WriteString(keys::kAccounts, keys::kDefaultAccount, accountName);
  return commit(ini);
}

std::string GetAccountSignature(const std::string& accountName) {
  return TIniFile(shell::paths().AccountsFile).ReadString(accountName, keys::kSignatureToUse, "");
}

std::vector<std::string> accountNames() { return accountNames(shell::paths().AccountsFile); }
std::vector<std::string> accountNames(const std::string& accountsFile) {
  return TIniFile(accountsFile).ReadSections();
}

int AccountSettings::pop3PortNumber() const {
  return static_cast<int>(settings::StrToIntOr(pop3Port, keys::kDefaultPOP3Port));
}
int AccountSettings::smtpPortNumber() const {
  return static_cast<int>(settings::StrToIntOr(smtpPort, keys::kDefaultSMTPPort));
}

AccountSettings loadAccount(const std::string& a) { return loadAccount(shell::paths().AccountsFile, a); }

AccountSettings loadAccount(const std::string& accountsFile, const std::string& a) {
  TIniFile ini(accountsFile);
  AccountSettings s;
  s.name = ini.ReadString(a, keys::kName, "");
  s.email = ini.ReadString(a, keys::kEmail, "");
  s.replyAddress = ini.ReadString(a, keys::kReplyAddress, "");
  s.organization = ini.ReadString(a, keys::kOrganization, "");
  s.pop3Server = ini.ReadString(a, keys::kPOP3Server, "");
  s.pop3Port = ini.ReadString(a, keys::kPOP3Port, "");
  s.smtpServer = ini.ReadString(a, keys::kSMTPServer, "");
  s.smtpPort = ini.ReadString(a, keys::kSMTPPort, "");
  s.userId = ini.ReadString(a, keys::kUserID, "");
  s.password = shell::UnscrambleText(ini.ReadString(a, keys::kPassword, ""));
  s.leaveMailOnServer = ini.ReadBool(a, keys::kLeaveMailOnServer, false);
  s.doNotCheckMail = ini.ReadBool(a, keys::kDoNotCheckMail, false);
  s.signatureToUse = ini.ReadString(a, keys::kSignatureToUse, "");
  const transport::AccountSecurity sec = transport::loadAccountSecurity(ini, a);
  s.pop3Security = sec.pop3Security;
  s.smtpSecurity = sec.smtpSecurity;
  s.smtpAuth = sec.smtpAuth;
  s.smtpUserId = sec.smtpUserId;
  s.smtpPassword = shell::UnscrambleText(sec.smtpPasswordStored);
  s.pop3TrustedCert = sec.pop3TrustedCert;
  s.smtpTrustedCert = sec.smtpTrustedCert;
  return s;
}

bool saveAccount(const std::string& a, const AccountSettings& s) {
  TIniFile ini(shell::paths().AccountsFile);
  ini.WriteString(a, keys::kName, s.name);
  ini.WriteString(a, keys::kEmail, s.email);
  ini.WriteString(a, keys::kReplyAddress, s.replyAddress);
  ini.WriteString(a, keys::kOrganization, s.organization);
  ini.WriteString(a, keys::kPOP3Server, s.pop3Server);
  ini.WriteString(a, keys::kPOP3Port, s.pop3Port);
  ini.WriteString(a, keys::kSMTPServer, s.smtpServer);
  ini.WriteString(a, keys::kSMTPPort, s.smtpPort);
  ini.WriteString(a, keys::kUserID, s.userId);
  ini.WriteString(a, keys::kPassword, shell::ScrambleText(s.password));
  ini.WriteBool(a, keys::kLeaveMailOnServer, s.leaveMailOnServer);
  ini.WriteBool(a, keys::kDoNotCheckMail, s.doNotCheckMail);
  ini.WriteString(a, keys::kSignatureToUse, s.signatureToUse);
  writeSecurity(ini, a, s);
  return commit(ini);
}

int usualPOP3Port(transport::TSecurity security) {
  return security == transport::TSecurity::ImplicitTls ? 995 : 110;
}

int usualSMTPPort(transport::TSecurity security) {
  switch (security) {
    case transport::TSecurity::StartTls:
      return 587;
    case transport::TSecurity::ImplicitTls:
      return 465;
    default:
      return 25;
  }
}

std::string accountNameProblem(const std::string& name) {
  if (name.empty()) return "The account name cannot be empty!";
  if (name.find_first_of("\r\n") != std::string::npos) return "The account name cannot contain a line break!";
  return "";
}

CreateResult createAccount(const std::string& a, const AccountSettings& s, bool makeDefault) {
  if (!accountNameProblem(a).empty()) return CreateResult::BadName;
  TIniFile ini(shell::paths().AccountsFile);
  if (!ini.ReadSection(a).empty()) return CreateResult::DuplicateName;
  ini.WriteString(a, keys::kName, s.name);
  ini.WriteString(a, keys::kEmail, s.email);
  ini.WriteString(a, keys::kUserID, s.userId);
  ini.WriteString(a, keys::kPassword, shell::ScrambleText(s.password));
  ini.WriteString(a, keys::kPOP3Server, s.pop3Server);
  ini.WriteString(a, keys::kPOP3Port, s.pop3Port);
  ini.WriteString(a, keys::kSMTPServer, s.smtpServer);
  ini.WriteString(a, keys::kSMTPPort, s.smtpPort);
  ini.WriteBool(a, keys::kLeaveMailOnServer, s.leaveMailOnServer);
  writeSecurity(ini, a, s);
  if (!commit(ini)) return CreateResult::WriteFailed;
  if (makeDefault && !SetDefaultAccount(a)) return CreateResult::WriteFailed;
  return CreateResult::Created;
}

std::vector<AccountRow> accountRows() {
  TIniFile ini(shell::paths().AccountsFile);
  const std::string def = GetDefaultAccount();
  std::vector<AccountRow> rows;
  for (const auto& a : ini.ReadSections()) {
    AccountRow r;
    r.name = a;
    r.email = ini.ReadString(a, keys::kEmail, "");
    if (r.email.empty()) r.email = ini.ReadString(a, keys::kReplyAddress, "");
    r.checked = !ini.ReadBool(a, keys::kDoNotCheckMail, false);
    r.isDefault = !def.empty() && settings::SameText(def, a);
    rows.push_back(std::move(r));
  }
  return rows;
}

bool setAccountChecked(const std::string& a, bool checked) {
  TIniFile ini(shell::paths().AccountsFile);
  ini.WriteInteger(a, keys::kDoNotCheckMail, checked ? 0 : -1);
  return commit(ini);
}

bool deleteAccount(const std::string& a) {
  TIniFile ini(shell::paths().AccountsFile);
  ini.EraseSection(a);
  return commit(ini);
}

bool renameAccount(int index, const std::string& oldName, const std::string& newName, std::string* message) {
  if (newName == oldName) return true;
  std::string problem = accountNameProblem(newName);
  if (problem.empty()) {
    for (const auto& other : accountNames())
      if (settings::SameText(other, newName) && !settings::SameText(other, oldName))
        problem = "An account with the same name already exists!";
  }
  if (!problem.empty()) {
    if (message) *message = problem;
    return false;
  }
  if (settings::SameText(GetDefaultAccount(), oldName) && !SetDefaultAccount(newName)) return false;
  if (!settings::RenameIniSection(shell::paths().AccountsFile, index, newName)) {
    if (message) *message = "The account could not be renamed.";
    return false;
  }
  return true;
}

std::vector<ServerUse> accountsUsingServer(const std::string& host, int port) {
  std::vector<ServerUse> uses;
  for (const std::string& a : accountNames()) {
    const AccountSettings s = loadAccount(a);
    if (!s.pop3Server.empty() && settings::SameText(s.pop3Server, host) &&
        settings::StrToIntOr(s.pop3Port, usualPOP3Port(s.pop3Security)) == port)
      uses.push_back({a, false, s.pop3TrustedCert});
    if (!s.smtpServer.empty() && settings::SameText(s.smtpServer, host) &&
        settings::StrToIntOr(s.smtpPort, usualSMTPPort(s.smtpSecurity)) == port)
      uses.push_back({a, true, s.smtpTrustedCert});
  }
  return uses;
}

bool setTrustedCertificate(const std::string& accountName, bool smtp, const std::string& fingerprint) {
  TIniFile ini(shell::paths().AccountsFile);
  ini.WriteString(accountName, smtp ? keys::kSMTPTrustedCert : keys::kPOP3TrustedCert, fingerprint);
  return commit(ini);
}

bool trustCertificateForAccount(const std::string& accountName, const std::string& fingerprint,
                                std::string* message) {
  if (!transport::isFingerprint(fingerprint)) {
    *message = "\"" + fingerprint + "\" is not a SHA-256 fingerprint (32 hexadecimal pairs).";
    return false;
  }
  TIniFile ini(shell::paths().AccountsFile);
  if (!ini.SectionExists(accountName)) {
    *message = "There is no account named \"" + accountName + "\".";
    return false;
  }
  transport::AccountSecurity sec = transport::loadAccountSecurity(ini, accountName);
  const std::string canonical = transport::canonicalFingerprint(fingerprint);
  bool any = false;
  if (sec.pop3Security != transport::TSecurity::None) {
    ini.WriteString(accountName, keys::kPOP3TrustedCert, canonical);
    any = true;
  }
  if (sec.smtpSecurity != transport::TSecurity::None) {
    ini.WriteString(accountName, keys::kSMTPTrustedCert, canonical);
    any = true;
  }
  if (!any) {
    *message = "The account \"" + accountName + "\" uses no secure connection.";
    return false;
  }
  if (commit(ini)) return true;
  *message = "The account could not be saved.";
  return false;
}

}  // namespace parlivo::mailops
