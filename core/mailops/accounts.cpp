/*
 * Reads and changes mail accounts in two settings files: the accounts file with one section per
 * account, and the options file with the name of the default one. Apart from the renaming of a
 * section, a change opens a TIniFile, sets values in it and ends in commit, which saves the file
 * and reports a failure. Passwords pass through ScrambleText on the way in and UnscrambleText on
 * the way out. The connection security keys are left to the transport module's own load and save
 * functions, so an account is always handled by both.
 */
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

// The failure is shown to the user here, so callers need only pass the false on.
bool commit(TIniFile& ini) {
  if (ini.updateFile()) return true;
  shell::errorReporter().ShowError(shell::errorWhile(ini.lastError(), "saving " + ini.FileName() + "."));
  return false;
}

void writeSecurity(TIniFile& ini, const std::string& section, const AccountSettings& s) {
  // sec is filled from s alone, so a field added to AccountSecurity must be copied here and in
  // loadAccount; otherwise saving an account would write the field's initial value.
  transport::AccountSecurity sec;
  sec.pop3Security = s.pop3Security;
  sec.smtpSecurity = s.smtpSecurity;
  sec.smtpAuth = s.smtpAuth;
  sec.smtpUserId = s.smtpUserId;
  // An empty SMTP password stays empty in the file instead of being scrambled, because empty means
  // that the POP3 password is used.
  sec.smtpPasswordStored = s.smtpPassword.empty() ? std::string() : shell::ScrambleText(s.smtpPassword);
  sec.pop3TrustedCert = s.pop3TrustedCert;
  sec.smtpTrustedCert = s.smtpTrustedCert;
  transport::saveAccountSecurity(ini, section, sec);
}

}  // namespace

std::string GetDefaultAccount() {
  return TIniFile(shell::paths().OptionsFile).readString(keys::kAccounts, keys::kDefaultAccount, "");
}

bool SetDefaultAccount(const std::string& accountName) {
  TIniFile ini(shell::paths().OptionsFile);
  ini.writeString(keys::kAccounts, keys::kDefaultAccount, accountName);
  return commit(ini);
}

std::string GetAccountSignature(const std::string& accountName) {
  return TIniFile(shell::paths().AccountsFile).readString(accountName, keys::kSignatureToUse, "");
}

std::vector<std::string> accountNames() { return accountNames(shell::paths().AccountsFile); }
std::vector<std::string> accountNames(const std::string& accountsFile) {
  return TIniFile(accountsFile).readSections();
}

int AccountSettings::pop3PortNumber() const {
  return static_cast<int>(settings::StrToIntOr(pop3Port, keys::kDefaultPOP3Port));
}
int AccountSettings::smtpPortNumber() const {
  return static_cast<int>(settings::StrToIntOr(smtpPort, keys::kDefaultSMTPPort));
}

AccountSettings loadAccount(const std::string& a) { return loadAccount(shell::paths().AccountsFile, a); }

AccountSettings loadAccount(const std::string& accountsFile, const std::string& a) {
  // An unknown account name is no error: the account's own keys then read as empty strings and
  // false. A missing port is read as "", for which pop3PortNumber and smtpPortNumber supply a
  // number.
  TIniFile ini(accountsFile);
  AccountSettings s;
  s.name = ini.readString(a, keys::kName, "");
  s.email = ini.readString(a, keys::kEmail, "");
  s.replyAddress = ini.readString(a, keys::kReplyAddress, "");
  s.organization = ini.readString(a, keys::kOrganization, "");
  s.pop3Server = ini.readString(a, keys::kPOP3Server, "");
  s.pop3Port = ini.readString(a, keys::kPOP3Port, "");
  s.smtpServer = ini.readString(a, keys::kSMTPServer, "");
  s.smtpPort = ini.readString(a, keys::kSMTPPort, "");
  s.userId = ini.readString(a, keys::kUserID, "");
  s.password = shell::UnscrambleText(ini.readString(a, keys::kPassword, ""));
  s.leaveMailOnServer = ini.readBool(a, keys::kLeaveMailOnServer, false);
  s.doNotCheckMail = ini.readBool(a, keys::kDoNotCheckMail, false);
  s.signatureToUse = ini.readString(a, keys::kSignatureToUse, "");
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

// Writes the keys whether or not the section exists and does not check the name; createAccount is
// the one that refuses bad and duplicate names. A key added here needs its counterpart in
// loadAccount.
bool saveAccount(const std::string& a, const AccountSettings& s) {
  TIniFile ini(shell::paths().AccountsFile);
  ini.writeString(a, keys::kName, s.name);
  ini.writeString(a, keys::kEmail, s.email);
  ini.writeString(a, keys::kReplyAddress, s.replyAddress);
  ini.writeString(a, keys::kOrganization, s.organization);
  ini.writeString(a, keys::kPOP3Server, s.pop3Server);
  ini.writeString(a, keys::kPOP3Port, s.pop3Port);
  ini.writeString(a, keys::kSMTPServer, s.smtpServer);
  ini.writeString(a, keys::kSMTPPort, s.smtpPort);
  ini.writeString(a, keys::kUserID, s.userId);
  ini.writeString(a, keys::kPassword, shell::ScrambleText(s.password));
  ini.writeBool(a, keys::kLeaveMailOnServer, s.leaveMailOnServer);
  ini.writeBool(a, keys::kDoNotCheckMail, s.doNotCheckMail);
  ini.writeString(a, keys::kSignatureToUse, s.signatureToUse);
  writeSecurity(ini, a, s);
  return commit(ini);
}

int usualPOP3Port(transport::TSecurity security) {
  return security == transport::TSecurity::ImplicitTls ? 995 : 110;
}

// A connection without TLS falls to 25. SMTP has a port of its own for STARTTLS, while in
// usualPOP3Port the plain and STARTTLS modes share 110.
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
  if (!ini.readSection(a).empty()) return CreateResult::DuplicateName;
  ini.writeString(a, keys::kName, s.name);
  ini.writeString(a, keys::kEmail, s.email);
  ini.writeString(a, keys::kUserID, s.userId);
  ini.writeString(a, keys::kPassword, shell::ScrambleText(s.password));
  ini.writeString(a, keys::kPOP3Server, s.pop3Server);
  ini.writeString(a, keys::kPOP3Port, s.pop3Port);
  ini.writeString(a, keys::kSMTPServer, s.smtpServer);
  ini.writeString(a, keys::kSMTPPort, s.smtpPort);
  ini.writeBool(a, keys::kLeaveMailOnServer, s.leaveMailOnServer);
  writeSecurity(ini, a, s);
  if (!commit(ini)) return CreateResult::WriteFailed;
  // The default is set only after the account is saved, so a failed save cannot leave it naming an
  // account that was not written. WriteFailed from this line means that the account itself is
  // already in the file.
  if (makeDefault && !SetDefaultAccount(a)) return CreateResult::WriteFailed;
  return CreateResult::Created;
}

std::vector<AccountRow> accountRows() {
  TIniFile ini(shell::paths().AccountsFile);
  const std::string def = GetDefaultAccount();
  std::vector<AccountRow> rows;
  for (const auto& a : ini.readSections()) {
    AccountRow r;
    r.name = a;
    r.email = ini.readString(a, keys::kEmail, "");
    if (r.email.empty()) r.email = ini.readString(a, keys::kReplyAddress, "");
    r.checked = !ini.readBool(a, keys::kDoNotCheckMail, false);
    // An empty def means that no default is set, and then no row is marked.
    r.isDefault = !def.empty() && settings::sameText(def, a);
    rows.push_back(std::move(r));
  }
  return rows;
}

bool setAccountChecked(const std::string& a, bool checked) {
  TIniFile ini(shell::paths().AccountsFile);
  // The key says the opposite of the check box; accountRows turns it round again when it reads.
  ini.writeInteger(a, keys::kDoNotCheckMail, checked ? 0 : -1);
  return commit(ini);
}

bool deleteAccount(const std::string& a) {
  TIniFile ini(shell::paths().AccountsFile);
  ini.eraseSection(a);
  return commit(ini);
}

bool renameAccount(int index, const std::string& oldName, const std::string& newName, std::string* message) {
  if (newName == oldName) return true;
  std::string problem = accountNameProblem(newName);
  if (problem.empty()) {
    // A section that matches oldName is the one being renamed and is no duplicate, so a change of
    // case alone is allowed: "Home" to "HOME" matches only itself.
    for (const auto& other : accountNames())
      if (settings::sameText(other, newName) && !settings::sameText(other, oldName))
        problem = "An account with the same name already exists!";
  }
  if (!problem.empty()) {
    if (message) *message = problem;
    return false;
  }
  // SetDefaultAccount reports its own failure, so this false comes without a text in *message.
  if (settings::sameText(GetDefaultAccount(), oldName) && !SetDefaultAccount(newName)) return false;
  // The section is chosen by index alone and oldName is not passed on, so index must be its
  // current position in the order of accountNames().
  if (!settings::RenameIniSection(shell::paths().AccountsFile, index, newName)) {
    if (message) *message = "The account could not be renamed.";
    return false;
  }
  return true;
}

std::vector<ServerUse> accountsUsingServer(const std::string& host, int port) {
  std::vector<ServerUse> uses;
  // One account can give two entries, POP3 before SMTP. An empty port counts as the usual one of
  // its mode: for SMTP, StartTls then matches 587 and ImplicitTls 465.
  for (const std::string& a : accountNames()) {
    const AccountSettings s = loadAccount(a);
    if (!s.pop3Server.empty() && settings::sameText(s.pop3Server, host) &&
        settings::StrToIntOr(s.pop3Port, usualPOP3Port(s.pop3Security)) == port)
      uses.push_back({a, false, s.pop3TrustedCert});
    if (!s.smtpServer.empty() && settings::sameText(s.smtpServer, host) &&
        settings::StrToIntOr(s.smtpPort, usualSMTPPort(s.smtpSecurity)) == port)
      uses.push_back({a, true, s.smtpTrustedCert});
  }
  return uses;
}

bool setTrustedCertificate(const std::string& accountName, bool smtp, const std::string& fingerprint) {
  TIniFile ini(shell::paths().AccountsFile);
  // The text is stored as passed, so a caller that wants the canonical form must bring it.
  ini.writeString(accountName, smtp ? keys::kSMTPTrustedCert : keys::kPOP3TrustedCert, fingerprint);
  return commit(ini);
}

bool trustCertificateForAccount(const std::string& accountName, const std::string& fingerprint,
                                std::string* message) {
  // message must point to a string: unlike renameAccount, this function writes to it without
  // testing for null.
  if (!transport::isFingerprint(fingerprint)) {
    *message = "\"" + fingerprint + "\" is not a SHA-256 fingerprint (32 hexadecimal pairs).";
    return false;
  }
  TIniFile ini(shell::paths().AccountsFile);
  if (!ini.sectionExists(accountName)) {
    *message = "There is no account named \"" + accountName + "\".";
    return false;
  }
  transport::AccountSecurity sec = transport::loadAccountSecurity(ini, accountName);
  const std::string canonical = transport::canonicalFingerprint(fingerprint);
  bool any = false;
  if (sec.pop3Security != transport::TSecurity::None) {
    ini.writeString(accountName, keys::kPOP3TrustedCert, canonical);
    any = true;
  }
  if (sec.smtpSecurity != transport::TSecurity::None) {
    ini.writeString(accountName, keys::kSMTPTrustedCert, canonical);
    any = true;
  }
  // With no TLS connection neither write above took place, and leaving without commit keeps the
  // file as it is.
  if (!any) {
    *message = "The account \"" + accountName + "\" uses no secure connection.";
    return false;
  }
  if (commit(ini)) return true;
  *message = "The account could not be saved.";
  return false;
}

}  // namespace parlivo::mailops
