// parlivo-cli account add|list|show|remove|default: the account windows'
// work through the same routines (core/mailops/accounts.h); add-account
// finds the servers from the address (core/mailops/autoconfig.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/cli_common.h"
#include "core/mailops/accounts.h"
#include "core/mailops/autoconfig.h"
#include "core/mailops/provider_presets.h"
#include "core/settings/ini_file.h"
#include "core/settings/option_keys.h"
#include "core/shell/locations.h"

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

// A yes/no question on the terminal (with echo); nullopt without one.
std::optional<bool> confirmOnTerminal(const std::string& question) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ssize_t w = ::write(fd, question.data(), question.size());
  (void)w;
  std::string line;
  char ch;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  ::close(fd);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line == "y" || line == "Y" || line == "yes" || line == "Yes";
}

}  // namespace

int cmdAddAccount(const std::vector<std::string>& args, bool verbose) {
  const ParsedArgs a = parseCommandArgs("add-account", args);
  const std::string& address = a.positional[0];
  const std::string name = a.value("--name", address);
  if (std::string problem = mailops::accountNameProblem(name); !problem.empty())
    throw Failure("account '" + name + "': " + problem);
  if (accountExists(name)) throw Failure("an account named '" + name + "' exists already");

  mailops::AutoconfigOptions options;
  {
    settings::TIniFile ini(shell::paths().OptionsFile);
    options.caFile = ini.ReadString(settings::keys::kOptions, settings::keys::kCAFile, "");
  }
  mailops::readTestAutoconfigSettings(&options);
  const mailops::AutoconfigResult r =
      mailops::discoverServers(address, options, [](const std::string& step) { progress(step); });
  progressDone();
  // What each step found or why not: always when nothing was found.
  if (verbose || !r.found) {
    for (const auto& step : r.steps) std::fprintf(stderr, "  %s\n", step.c_str());
  }
  if (!r.found) throw Failure(r.error);
  mailops::FoundServers f = *r.found;
  // The user's own choices win over what was found.
  if (a.has("--pop3")) {
    const HostPort hp = parseHostPort("--pop3", a.value("--pop3"));
    f.pop3Host = hp.host;
    if (hp.port) f.pop3Port = hp.port;
  }
  if (a.has("--smtp")) {
    const HostPort hp = parseHostPort("--smtp", a.value("--smtp"));
    f.smtpHost = hp.host;
    if (hp.port) f.smtpPort = hp.port;
  }
  const bool serversGiven = a.has("--pop3") && a.has("--smtp");
  if (a.has("--pop3-security")) f.pop3Security = parseSecurity("--pop3-security", a.value("--pop3-security"));
  if (a.has("--smtp-security")) f.smtpSecurity = parseSecurity("--smtp-security", a.value("--smtp-security"));
  if (a.has("--user")) f.userName = f.smtpUserName = a.value("--user");

  std::printf("%s\n", mailops::describeFound(f).c_str());
  if (f.preset) {
    if (f.preset->oauth2) std::printf("This provider also offers OAuth2 sign-in; a password here is often an app password.\n");
    if (!f.preset->note.empty()) std::printf("%s\n", f.preset->note.c_str());
  }
  std::fflush(stdout);
  // Servers from an unprotected source are used only when the user has seen
  // them and said yes on the terminal; --yes speaks for protected ones alone.
  const bool mayTakeYes = f.sure() || serversGiven;
  if (!(a.has("--yes") && mayTakeYes)) {
    const std::optional<bool> yes = confirmOnTerminal("Use these settings for the account '" + name + "'? [y/N] ");
    if (!yes) {
      throw Failure(mayTakeYes ? "no terminal to confirm the settings on; give --yes to accept them"
                               : "these settings come from an unprotected source and need a yes on a terminal; "
                                 "or give the servers with --pop3 and --smtp");
    }
    if (!*yes) throw Failure("nothing added: the settings were not confirmed");
  }

  mailops::AccountSettings s;
  s.name = a.value("--full-name");
  s.email = address;
  s.pop3Server = f.pop3Host;
  s.pop3Port = std::to_string(f.pop3Port);
  s.pop3Security = f.pop3Security;
  s.smtpServer = f.smtpHost;
  s.smtpPort = std::to_string(f.smtpPort);
  s.smtpSecurity = f.smtpSecurity;
  s.userId = f.userName;
  // Submission servers want a log-in; the POP3 one is used unless the source named another.
  s.smtpAuth = true;
  if (f.smtpUserName != f.userName) s.smtpUserId = f.smtpUserName;
  s.leaveMailOnServer = a.has("--leave-on-server");
  s.password = readSecret("the account '" + name + "'", "", true);
  if (s.password.empty()) throw Failure("no password given for the account '" + name + "'");

  const std::string current = mailops::GetDefaultAccount();
  const bool makeDefault = a.has("--default") || current.empty() || !accountExists(current);
  switch (mailops::createAccount(name, s, makeDefault)) {
    case mailops::CreateResult::Created: break;
    case mailops::CreateResult::DuplicateName: throw Failure("an account named '" + name + "' exists already");
    case mailops::CreateResult::BadName: throw Failure("account '" + name + "': " + mailops::accountNameProblem(name));
    case mailops::CreateResult::WriteFailed: return kExitFailure;
  }
  std::fprintf(stderr, "Account %s added%s\n", name.c_str(), makeDefault ? " (the default account)" : "");
  return kExitOk;
}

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
