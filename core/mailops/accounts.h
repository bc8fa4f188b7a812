#pragma once
// Accounts: one section of PV35_Accounts.ini per account, the section name
// being the account's name, in list order. The default account's name is
// kept in PV35_Options.ini ("Accounts"/"DefaultAccount").
//
// Every function opens the settings file, does its work and closes it;
// nothing is cached. Writes are atomic (TIniFile). A write that fails is
// reported through shell::errorReporter() and the function returns false.
#include <string>
#include <vector>

#include "core/transport/account_security.h"

namespace parlivo::mailops {

std::string GetDefaultAccount();
bool SetDefaultAccount(const std::string& accountName);
// The "SignatureToUse" value (empty when none).
std::string GetAccountSignature(const std::string& accountName);

// Section names in file order (of the process's accounts file, or of the
// one given).
std::vector<std::string> accountNames();
std::vector<std::string> accountNames(const std::string& accountsFile);

// Everything the properties dialog shows and writes. Ports are kept as the
// user typed them; pop3PortNumber()/smtpPortNumber() give what is used.
struct AccountSettings {
  std::string name;  // the user's full name
  std::string email;
  std::string replyAddress;
  std::string organization;
  std::string pop3Server;
  std::string pop3Port = "110";
  std::string smtpServer;
  std::string smtpPort = "25";
  std::string userId;
  std::string password;  // in clear here; protected in the file
  bool leaveMailOnServer = false;
  bool doNotCheckMail = false;
  std::string signatureToUse;

  transport::TSecurity pop3Security = transport::TSecurity::None;
  transport::TSecurity smtpSecurity = transport::TSecurity::None;
  bool smtpAuth = false;
  std::string smtpUserId;    // empty: the POP3 user name
  std::string smtpPassword;  // in clear here; empty: the POP3 password
  std::string pop3TrustedCert;
  std::string smtpTrustedCert;

  int pop3PortNumber() const;  // 110 when empty or not a number
  int smtpPortNumber() const;  // 25 when empty or not a number
};

// Reads an account (from the process's accounts file, or from the one
// given); missing keys give the defaults above.
AccountSettings loadAccount(const std::string& accountName);
AccountSettings loadAccount(const std::string& accountsFile, const std::string& accountName);
// Writes all thirteen account keys and the transport keys (the properties
// dialog's OK).
bool saveAccount(const std::string& accountName, const AccountSettings& s);

// The usual port for a connection security mode.
int usualPOP3Port(transport::TSecurity security);
int usualSMTPPort(transport::TSecurity security);

// Why a name cannot be an account's name, or empty when it can. A name is
// a section header line in the file, so it cannot hold a line break; and
// an empty name identifies nothing. "[", "]", "=" and non-ASCII text are
// fine.
std::string accountNameProblem(const std::string& name);

enum class CreateResult { Created, DuplicateName, BadName, WriteFailed };
// The new-account dialog's "&Done": refuses a name whose section exists
// with at least one key (any case); otherwise writes Name, Email, UserID,
// Password, POP3Server, POP3Port, SMTPServer, SMTPPort, LeaveMailOnServer
// and the transport keys, and makes it the default when makeDefault is set.
CreateResult createAccount(const std::string& accountName, const AccountSettings& s, bool makeDefault);

// One row of the accounts window.
struct AccountRow {
  std::string name;
  std::string email;  // "Email", or "ReplyAddress" when that is empty
  bool checked;       // "DoNotCheckMail" false
  bool isDefault;
};
std::vector<AccountRow> accountRows();

// The check-box column: writes -1 when unchecked, 0 when checked.
bool setAccountChecked(const std::string& accountName, bool checked);

bool deleteAccount(const std::string& accountName);

// Renames the section at position index, whose name was oldName. When the
// default account is oldName, the default follows. A name refused by
// accountNameProblem, or one that another section already has (any case),
// is refused: *message says why and nothing changes.
bool renameAccount(int index, const std::string& oldName, const std::string& newName, std::string* message);

// The connections of accounts that go to host:port (host without regard to
// case; an empty port is the mode's usual one), in file order: who a
// certificate shown by that server concerns.
struct ServerUse {
  std::string account;
  bool smtp = false;        // false: the POP3 connection
  std::string trustedCert;  // the fingerprint it trusts now (may be empty)
};
std::vector<ServerUse> accountsUsingServer(const std::string& host, int port);

// Stores fingerprint as the trusted certificate of one connection of an
// account (empty forgets it).
bool setTrustedCertificate(const std::string& accountName, bool smtp, const std::string& fingerprint);

// parlivo-cli trust-certificate: stores fingerprint for each connection of
// the account that uses TLS. Refused (false, *message says why) when the
// account does not exist, uses no TLS, or fingerprint is not a SHA-256
// fingerprint.
bool trustCertificateForAccount(const std::string& accountName, const std::string& fingerprint,
                                std::string* message);

}  // namespace parlivo::mailops
