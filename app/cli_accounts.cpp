// parlivo-cli account add|list|show|remove|default: the account windows'
// work through the same routines (core/mailops/accounts.h).
#include <algorithm>
#include <cstdio>

#include "app/cli_common.h"
#include "core/mailops/accounts.h"
#include "core/settings/ini_file.h"

namespace parlivo::cli {

namespace {

using transport::TSecurity;

struct HostPort {
  std::string host;
  int port = 0;  // 0: the usual one
};

HostPort parseHostPort(const std::string& option, const std::string& text) {
  HostPort hp;
  std::string rest;
  if (!text.empty() && text[0] == '[') {  // [IPv6]:port
    size_t close = text.find(']');
    if (close == std::string::npos) throw UsageError(option + ": no ']' in '" + text + "'");
    hp.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') throw UsageError(option + ": unexpected text after ']' in '" + text + "'");
  } else {
    size_t colon = text.find(':');
    hp.host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (hp.host.empty()) throw UsageError(option + ": no host name in '" + text + "'");
  if (!rest.empty()) {
    const std::string digits = rest.substr(1);
    const bool numeric = !digits.empty() && digits.size() <= 5 &&
                         std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    const int port = numeric ? std::stoi(digits) : 0;
    if (port < 1 || port > 65535) throw UsageError(option + ": '" + digits + "' is not a port number");
    hp.port = port;
  }
  return hp;
}

TSecurity parseSecurity(const std::string& option, const std::string& text) {
  if (text == "starttls") return TSecurity::StartTls;
  if (text == "tls") return TSecurity::ImplicitTls;
  if (text == "none") return TSecurity::None;
  throw UsageError(option + ": '" + text + "' is not one of starttls, tls, none");
}

const char* securityName(TSecurity s) {
  switch (s) {
    case TSecurity::StartTls: return "starttls";
    case TSecurity::ImplicitTls: return "tls";
    case TSecurity::None: break;
  }
  return "none";
}

bool accountExists(const std::string& name) {
  for (const auto& n : mailops::accountNames())
    if (settings::SameText(n, name)) return true;
  return false;
}

// The name as the file has it (sections compare without regard to case).
std::string existingAccount(const std::string& name) {
  for (const auto& n : mailops::accountNames())
    if (settings::SameText(n, name)) return n;
  throw Failure("no account '" + name + "'");
}

int add(const ParsedArgs& a) {
  const std::string& name = a.positional[0];
  for (const char* required : {"--address", "--pop3", "--smtp"})
    if (a.value(required).empty()) throw UsageError(std::string("missing ") + required);
  const TSecurity security = parseSecurity("--security", a.value("--security", "starttls"));
  // Providers that offer POP3S but STARTTLS for submission need the two apart.
  const TSecurity pop3Security =
      a.has("--pop3-security") ? parseSecurity("--pop3-security", a.value("--pop3-security")) : security;
  const TSecurity smtpSecurity =
      a.has("--smtp-security") ? parseSecurity("--smtp-security", a.value("--smtp-security")) : security;
  const HostPort pop3 = parseHostPort("--pop3", a.value("--pop3"));
  const HostPort smtp = parseHostPort("--smtp", a.value("--smtp"));
  if (std::string problem = mailops::accountNameProblem(name); !problem.empty())
    throw Failure("account '" + name + "': " + problem);
  if (accountExists(name)) throw Failure("an account named '" + name + "' exists already");

  mailops::AccountSettings s;
  s.name = a.value("--full-name");
  s.email = a.value("--address");
  s.pop3Server = pop3.host;
  s.pop3Port = std::to_string(pop3.port ? pop3.port : mailops::usualPOP3Port(pop3Security));
  s.smtpServer = smtp.host;
  s.smtpPort = std::to_string(smtp.port ? smtp.port : mailops::usualSMTPPort(smtpSecurity));
  s.userId = a.value("--user", s.email);
  s.leaveMailOnServer = a.has("--leave-on-server");
  s.pop3Security = pop3Security;
  s.smtpSecurity = smtpSecurity;
  s.smtpAuth = a.has("--smtp-auth");
  s.password = readSecret("the account '" + name + "'", "", true);
  if (s.password.empty()) throw Failure("no password given for the account '" + name + "'");

  const std::string current = mailops::GetDefaultAccount();
  const bool makeDefault = a.has("--default") || current.empty() || !accountExists(current);
  switch (mailops::createAccount(name, s, makeDefault)) {
    case mailops::CreateResult::Created: break;
    case mailops::CreateResult::DuplicateName: throw Failure("an account named '" + name + "' exists already");
    case mailops::CreateResult::BadName: throw Failure("account '" + name + "': " + mailops::accountNameProblem(name));
    case mailops::CreateResult::WriteFailed: return kExitFailure;  // reported by the routine
  }
  std::fprintf(stderr, "Account %s added%s\n", name.c_str(), makeDefault ? " (the default account)" : "");
  return kExitOk;
}

int list(const ParsedArgs& a) {
  for (const auto& row : mailops::accountRows()) {
    if (a.has("--json")) {
      JsonLine().add("name", row.name).add("email", row.email).add("default", row.isDefault)
          .add("checked", row.checked).print();
    } else {
      std::printf("%s\t%s\t%s\t%s\n", row.name.c_str(), row.email.c_str(), row.isDefault ? "default" : "-",
                  row.checked ? "checked" : "not-checked");
    }
  }
  return kExitOk;
}

int show(const ParsedArgs& a) {
  const std::string name = existingAccount(a.positional[0]);
  const mailops::AccountSettings s = mailops::loadAccount(name);
  const bool isDefault = settings::SameText(mailops::GetDefaultAccount(), name);
  const char* smtpUser = s.smtpUserId.empty() ? s.userId.c_str() : s.smtpUserId.c_str();
  if (a.has("--json")) {
    JsonLine()
        .add("name", name)
        .add("full_name", s.name)
        .add("email", s.email)
        .add("reply_address", s.replyAddress)
        .add("organization", s.organization)
        .add("pop3_server", s.pop3Server)
        .add("pop3_port", s.pop3PortNumber())
        .add("pop3_security", securityName(s.pop3Security))
        .add("user", s.userId)
        .add("password_stored", !s.password.empty())
        .add("smtp_server", s.smtpServer)
        .add("smtp_port", s.smtpPortNumber())
        .add("smtp_security", securityName(s.smtpSecurity))
        .add("smtp_auth", s.smtpAuth)
        .add("smtp_user", std::string(smtpUser))
        .add("leave_mail_on_server", s.leaveMailOnServer)
        .add("checked", !s.doNotCheckMail)
        .add("signature", s.signatureToUse)
        .add("default", isDefault)
        .print();
    return kExitOk;
  }
  std::printf("Account:        %s%s\n", name.c_str(), isDefault ? " (default)" : "");
  std::printf("Name:           %s\nE-mail:         %s\n", s.name.c_str(), s.email.c_str());
  if (!s.replyAddress.empty()) std::printf("Reply address:  %s\n", s.replyAddress.c_str());
  if (!s.organization.empty()) std::printf("Organization:   %s\n", s.organization.c_str());
  std::printf("POP3 server:    %s:%d (%s)\n", s.pop3Server.c_str(), s.pop3PortNumber(), securityName(s.pop3Security));
  std::printf("User:           %s\nPassword:       %s\n", s.userId.c_str(),
              s.password.empty() ? "(none; asked at each check)" : "(stored)");
  std::printf("SMTP server:    %s:%d (%s)\n", s.smtpServer.c_str(), s.smtpPortNumber(), securityName(s.smtpSecurity));
  std::printf("SMTP sign-in:   %s\n", s.smtpAuth ? smtpUser : "no");
  std::printf("Leave on server: %s\nChecked:        %s\n", s.leaveMailOnServer ? "yes" : "no",
              s.doNotCheckMail ? "no" : "yes");
  if (!s.signatureToUse.empty()) std::printf("Signature:      %s\n", s.signatureToUse.c_str());
  return kExitOk;
}

}  // namespace

int cmdAccount(const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("account", args);
  if (a.sub == "add") return add(a);
  if (a.sub == "list") return list(a);
  if (a.sub == "show") return show(a);
  const std::string name = existingAccount(a.positional[0]);
  if (a.sub == "password") {
    mailops::AccountSettings s = mailops::loadAccount(name);
    const std::string pw = readSecret("the account '" + name + "'", "", true);
    if (pw.empty()) throw Failure("no password given for the account '" + name + "'; nothing changed");
    s.password = pw;
    if (!mailops::saveAccount(name, s)) return kExitFailure;
    std::fprintf(stderr, "Password of the account %s stored\n", name.c_str());
    return kExitOk;
  }
  if (a.sub == "remove") {
    if (!mailops::deleteAccount(name)) return kExitFailure;
    std::fprintf(stderr, "Account %s removed\n", name.c_str());
    return kExitOk;
  }
  // "default"
  if (!mailops::SetDefaultAccount(name)) return kExitFailure;
  std::fprintf(stderr, "Account %s is the default account\n", name.c_str());
  return kExitOk;
}

}  // namespace parlivo::cli
