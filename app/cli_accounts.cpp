// parlivo-cli account add|list|show|oauth2|remove|default, authorize and
// add-account: the account windows' work through the same routines
// (core/mailops/accounts.h, core/mailops/oauth2_account.h); add-account
// finds the servers from the address (core/mailops/autoconfig.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/cli_common.h"
#include "core/mailops/accounts.h"
#include "core/mailops/autoconfig.h"
#include "core/mailops/oauth2_account.h"
#include "core/mailops/provider_presets.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/transport/transport_errors.h"
#include "core/util/process.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::cli {

namespace {

using transport::TSecurity;

// Both command paths read port 0 as "none given": add fills in the usual port for the chosen
// security, cmdAddAccount keeps the port that discovery found.
struct HostPort {
  std::string host;
  int port = 0;  // 0: the usual one
};

// Splits HOST, HOST:PORT or [IPv6]:PORT. "[::1]:995" has its bracket at index 4, so the host is
// "::1", rest is ":995" and the port 995; "mail.example.org" leaves rest empty and the port 0. The
// option name is there for the error texts.
HostPort parseHostPort(const std::string& option, const std::string& text) {
  HostPort hp;
  std::string rest;
  if (!text.empty() && text[0] == '[') {  // [IPv6]:port
    size_t close = text.find(']');
    if (close == std::string::npos) throw UsageError(option + ": no ']' in '" + text + "'");
    hp.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':')
      throw UsageError(option + ": unexpected text after ']' in '" + text + "'");
  } else {
    // Without brackets the first colon ends the host, so an IPv6 address has to come in brackets:
    // a bare "::1" yields an empty host and is refused below.
    size_t colon = text.find(':');
    hp.host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (hp.host.empty()) throw UsageError(option + ": no host name in '" + text + "'");
  if (!rest.empty()) {
    // Both branches leave rest either empty or starting with a colon, so dropping one character
    // leaves the digits. "host:" gives empty digits and is an error, not a request for the usual
    // port.
    const std::string digits = rest.substr(1);
    const bool numeric =
        !digits.empty() && digits.size() <= 5 &&
        std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    // The limit of five digits keeps std::stoi within int. Text that is not numeric becomes 0 and
    // meets the same range check as 0 and 65536, so one message serves them all. An explicit ":0"
    // is refused too, which keeps 0 free to mean "no port given".
    const int port = numeric ? std::stoi(digits) : 0;
    if (port < 1 || port > 65535) throw UsageError(option + ": '" + digits + "' is not a port number");
    hp.port = port;
  }
  return hp;
}

// Matches the exact lower-case words; securityName gives the same words back, so what "account
// show" prints can be passed to the security options again. Keep the two in step.
TSecurity parseSecurity(const std::string& option, const std::string& text) {
  if (text == "starttls") return TSecurity::StartTls;
  if (text == "tls") return TSecurity::ImplicitTls;
  if (text == "none") return TSecurity::None;
  throw UsageError(option + ": '" + text + "' is not one of starttls, tls, none");
}

const char* securityName(TSecurity s) {
  switch (s) {
    case TSecurity::StartTls:
      return "starttls";
    case TSecurity::ImplicitTls:
      return "tls";
    // None leaves the switch for the common return, which also gives the function a result for a
    // value outside the enumeration.
    case TSecurity::None:
      break;
  }
  return "none";
}

// Compares with sameText, as existingAccount does, so a name differing just in letter case counts
// as taken.
bool accountExists(const std::string& name) {
  for (const auto& n : mailops::accountNames())
    if (settings::sameText(n, name)) return true;
  return false;
}

// The name as the file has it (sections compare without regard to case).
std::string existingAccount(const std::string& name) {
  for (const auto& n : mailops::accountNames())
    if (settings::sameText(n, name)) return n;
  throw Failure("no account '" + name + "'");
}

// Creates the account; it becomes the default when asked, or when there is
// no usable default yet. With oauth it signs in with its provider.
int createNew(const std::string& name, const mailops::AccountSettings& s, bool askedDefault, bool oauth) {
  // A default that names an account no longer in the list counts as no default, so the new account
  // takes its place.
  const std::string current = mailops::GetDefaultAccount();
  const bool makeDefault = askedDefault || current.empty() || !accountExists(current);
  switch (mailops::createAccount(name, s, makeDefault)) {
    case mailops::CreateResult::Created:
      break;
    // Both callers test the name beforehand, but time passes between that test and this call while
    // a password is typed, so the refusal is handled here as well.
    case mailops::CreateResult::DuplicateName:
      throw Failure("an account named '" + name + "' exists already");
    case mailops::CreateResult::BadName:
      throw Failure("account '" + name + "': " + mailops::accountNameProblem(name));
    case mailops::CreateResult::WriteFailed:
      return kExitFailure;  // reported by the routine
  }
  // The sign-in settings are stored under the account's name, after the account itself. Just the
  // enabled flag is set; the other fields keep the values a new OAuth2Config starts with. The
  // tokens come later, through cmdAuthorize.
  if (oauth) {
    mailops::oauth2::OAuth2Config c;
    c.enabled = true;
    if (!mailops::oauth2::saveConfig(name, c)) return kExitFailure;
  }
  std::fprintf(stderr, "Account %s added%s\n", name.c_str(), makeDefault ? " (the default account)" : "");
  return kExitOk;
}

// Checks everything the command line can get wrong, and the account name, before asking for the
// password, so nobody types a secret for a command that is then refused.
int add(const ParsedArgs& a) {
  const std::string& name = a.positional[0];
  for (const char* required : {"--address", "--pop3", "--smtp"})
    if (a.value(required).empty()) throw UsageError(std::string("missing ") + required);
  // --security sets both protocols and the two specific options override it one by one:
  // "--security tls --smtp-security starttls" gives ImplicitTls for POP3 and StartTls for SMTP.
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
  // A port from the command line wins; otherwise the usual one follows from this protocol's own
  // security, so pop3Security must be settled first. "mail.example.org:1100" is stored as the text
  // "1100".
  s.pop3Port = std::to_string(pop3.port ? pop3.port : mailops::usualPOP3Port(pop3Security));
  s.smtpServer = smtp.host;
  s.smtpPort = std::to_string(smtp.port ? smtp.port : mailops::usualSMTPPort(smtpSecurity));
  // The log-in name falls back to the mail address, so s.email has to be filled before this line.
  s.userId = a.value("--user", s.email);
  s.leaveMailOnServer = a.has("--leave-on-server");
  s.pop3Security = pop3Security;
  s.smtpSecurity = smtpSecurity;
  s.smtpAuth = a.has("--smtp-auth");
  const bool oauth = a.has("--oauth2");
  // An OAuth2 account is created with an empty password. For the others an empty line is refused,
  // because readSecret returns it without complaint.
  if (!oauth) {
    s.password = readSecret("the account '" + name + "'", "", true);
    if (s.password.empty()) throw Failure("no password given for the account '" + name + "'");
  }

  return createNew(name, s, a.has("--default"), oauth);
}

// Gives local time to the minute; the result has 16 characters for a four-digit year, well within
// the buffer.
std::string expiryText(std::time_t t) {
  char buf[64];
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// What "account show" says about the sign-in.
std::string signInText(const std::string& name) {
  const auto c = mailops::oauth2::loadConfig(name);
  if (!c.enabled) return "password";
  const auto st = mailops::oauth2::signInState(name);
  std::string text = "OAuth2 (" + c.provider + "), ";
  if (!st.signedIn) return text + "not signed in (run: parlivo-cli authorize '" + name + "')";
  text += "signed in" + (st.signedInAs.empty() ? std::string() : " as " + st.signedInAs);
  return text;
}

// Starts from the stored settings and replaces just the fields whose options were given, so a
// single value can be changed without repeating the rest.
int oauth2Settings(const std::string& name, const ParsedArgs& a) {
  mailops::oauth2::OAuth2Config c = mailops::oauth2::loadConfig(name);
  if (a.has("--off")) {
    c.enabled = false;
    // The disabled state is saved first; if that fails, || stops there and the sign-out is not
    // attempted. The other options have no effect together with --off.
    if (!mailops::oauth2::saveConfig(name, c) || !mailops::oauth2::signOut(name)) return kExitFailure;
    std::fprintf(stderr, "The account %s signs in with its password again\n", name.c_str());
    return kExitOk;
  }
  c.enabled = true;
  if (a.has("--provider")) c.provider = a.value("--provider");
  if (a.has("--auth-url")) c.authUrl = a.value("--auth-url");
  if (a.has("--token-url")) c.tokenUrl = a.value("--token-url");
  if (a.has("--client-id")) c.clientId = a.value("--client-id");
  if (a.has("--scope")) c.scope = a.value("--scope");
  // The option merely asks for the secret, which readSecret takes from standard input or the
  // terminal; no value is read from the option itself.
  if (a.has("--client-secret")) c.clientSecret = readSecret("the OAuth2 client of '" + name + "'", "", true);
  std::string why;
  // Tested before saving, so a provider or address combination that endpointsFor rejects does not
  // replace the stored settings; it puts the reason in why.
  if (!mailops::oauth2::endpointsFor(c, &why)) throw Failure("account '" + name + "': " + why);
  if (!mailops::oauth2::saveConfig(name, c)) return kExitFailure;
  std::fprintf(stderr, "The account %s signs in with OAuth2; now run: parlivo-cli authorize '%s'\n",
               name.c_str(), name.c_str());
  return kExitOk;
}

// Prints one line per account, either a JSON object or four fields separated by tabs. With no
// accounts it prints nothing and still returns success.
int list(const ParsedArgs& a) {
  for (const auto& row : mailops::accountRows()) {
    if (a.has("--json")) {
      JsonLine()
          .add("name", row.name)
          .add("email", row.email)
          .add("default", row.isDefault)
          .add("checked", row.checked)
          .print();
    } else {
      // The "-" and "not-checked" fill their columns, so a script can rely on the number and
      // position of the fields.
      std::printf("%s\t%s\t%s\t%s\n", row.name.c_str(), row.email.c_str(), row.isDefault ? "default" : "-",
                  row.checked ? "checked" : "not-checked");
    }
  }
  return kExitOk;
}

int show(const ParsedArgs& a) {
  // From here on the name has the spelling of the file, whatever letter case was typed; it is used
  // for the lookups and the output.
  const std::string name = existingAccount(a.positional[0]);
  const mailops::AccountSettings s = mailops::loadAccount(name);
  const bool isDefault = settings::sameText(mailops::GetDefaultAccount(), name);
  // An empty smtpUserId means that SMTP uses the POP3 log-in name. The pointer refers into s, so
  // it is valid just as long as s lives.
  const char* smtpUser = s.smtpUserId.empty() ? s.userId.c_str() : s.smtpUserId.c_str();
  // The JSON form keeps its set of fields even when they are empty, unlike the text form, which
  // leaves some out. The password appears in neither; they tell just whether one is stored.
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
        .add("sign_in", signInText(name))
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
  std::printf("POP3 server:    %s:%d (%s)\n", s.pop3Server.c_str(), s.pop3PortNumber(),
              securityName(s.pop3Security));
  // OAuth2 is tested before the password, because a stored password plays no part while the
  // account signs in with its provider.
  std::printf("User:           %s\nPassword:       %s\n", s.userId.c_str(),
              mailops::oauth2::usesOAuth2(name) ? "(not used: signs in with the provider)"
              : s.password.empty()              ? "(none; asked at each check)"
                                                : "(stored)");
  std::printf("Sign-in:        %s\n", signInText(name).c_str());
  std::printf("SMTP server:    %s:%d (%s)\n", s.smtpServer.c_str(), s.smtpPortNumber(),
              securityName(s.smtpSecurity));
  std::printf("SMTP sign-in:   %s\n", s.smtpAuth ? smtpUser : "no");
  std::printf("Leave on server: %s\nChecked:        %s\n", s.leaveMailOnServer ? "yes" : "no",
              s.doNotCheckMail ? "no" : "yes");
  if (!s.signatureToUse.empty()) std::printf("Signature:      %s\n", s.signatureToUse.c_str());
  return kExitOk;
}

// A yes/no question on the terminal (with echo); nullopt without one.
std::optional<bool> confirmOnTerminal(const std::string& question) {
  // Opening /dev/tty reaches the user even when standard input and output are redirected. O_NOCTTY
  // keeps the terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out
  // of programs started later.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ssize_t w = ::write(fd, question.data(), question.size());
  (void)w;
  // Reading byte by byte stops right at the newline and leaves later input unread. End of input or
  // a read error ends the line too, and what was collected so far is the answer.
  std::string line;
  char ch;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  ::close(fd);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // Anything but these four spellings is a no, including an empty line, which matches the [y/N] of
  // the question.
  return line == "y" || line == "Y" || line == "yes" || line == "Yes";
}

}  // namespace

// Runs in the order name check, server discovery, the user's overrides, confirmation, password,
// creation. Nothing is written to the account settings before createNew, so a failure or a "no" on
// the way adds no account.
int cmdAddAccount(const std::vector<std::string>& args, bool verbose) {
  const ParsedArgs a = parseCommandArgs("add-account", args);
  const std::string& address = a.positional[0];
  const std::string name = a.value("--name", address);
  // Tested before discovery, so a name that cannot be used does not cost the user a search for
  // servers.
  if (std::string problem = mailops::accountNameProblem(name); !problem.empty())
    throw Failure("account '" + name + "': " + problem);
  if (accountExists(name)) throw Failure("an account named '" + name + "' exists already");

  mailops::AutoconfigOptions options;
  {
    settings::TIniFile ini(shell::paths().OptionsFile);
    options.caFile = ini.readString(keys::kOptions, keys::kCAFile, "");
  }
  mailops::readTestAutoconfigSettings(&options);
  const mailops::AutoconfigResult r =
      mailops::discoverServers(address, options, [](const std::string& step) { progress(step); });
  // Clears the progress line, so the steps or the error text below start on an empty line.
  progressDone();
  // What each step found or why not: always when nothing was found.
  if (verbose || !r.found) {
    for (const auto& step : r.steps) std::fprintf(stderr, "  %s\n", step.c_str());
  }
  if (!r.found) throw Failure(r.error);
  // A copy that the options below may change; the throw above guarantees that r.found holds a
  // value.
  mailops::FoundServers f = *r.found;
  // The user's own choices win over what was found.
  if (a.has("--pop3")) {
    const HostPort hp = parseHostPort("--pop3", a.value("--pop3"));
    f.pop3Host = hp.host;
    // A host without a port keeps the discovered one: with 995 found, "--pop3 mail.example.org"
    // replaces the host and stays on 995. This differs from add, which takes the usual port for
    // the security.
    if (hp.port) f.pop3Port = hp.port;
  }
  if (a.has("--smtp")) {
    const HostPort hp = parseHostPort("--smtp", a.value("--smtp"));
    f.smtpHost = hp.host;
    if (hp.port) f.smtpPort = hp.port;
  }
  // Both servers must be named by the user to count as given; with one of them, the other would
  // still come from the source that was found.
  const bool serversGiven = a.has("--pop3") && a.has("--smtp");
  if (a.has("--pop3-security")) f.pop3Security = parseSecurity("--pop3-security", a.value("--pop3-security"));
  if (a.has("--smtp-security")) f.smtpSecurity = parseSecurity("--smtp-security", a.value("--smtp-security"));
  // Sets both names alike, so the comparison further down stores no separate SMTP user.
  if (a.has("--user")) f.userName = f.smtpUserName = a.value("--user");

  std::printf("%s\n", mailops::describeFound(f).c_str());
  if (f.preset) {
    if (f.preset->oauth2)
      std::printf("This provider also offers OAuth2 sign-in; a password here is often an app password.\n");
    if (!f.preset->note.empty()) std::printf("%s\n", f.preset->note.c_str());
  }
  // The question goes directly to the terminal while these lines pass through the stdout buffer;
  // without the flush the user could be asked before seeing the settings.
  std::fflush(stdout);
  // Servers from an unprotected source are used only when the user has seen
  // them and said yes on the terminal; --yes speaks for protected ones alone.
  const bool mayTakeYes = f.sure() || serversGiven;
  // When the source is unprotected and the servers were not both given, --yes does not skip the
  // question.
  if (!(a.has("--yes") && mayTakeYes)) {
    const std::optional<bool> yes =
        confirmOnTerminal("Use these settings for the account '" + name + "'? [y/N] ");
    // An empty optional means there was no terminal to ask on, which is different from the answer
    // no. The message depends on whether --yes would have been enough.
    if (!yes) {
      throw Failure(mayTakeYes
                        ? "no terminal to confirm the settings on; give --yes to accept them"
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

  // The last argument is false because this command sets accounts up with a password; OAuth2 is
  // turned on afterwards with "account oauth2".
  return createNew(name, s, a.has("--default"), false);
}

int cmdAccount(const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("account", args);
  if (a.sub == "add") return add(a);
  if (a.sub == "list") return list(a);
  if (a.sub == "show") return show(a);
  // The subcommands above deal with a new name, no name or their own lookup; those below need an
  // existing account, and this throws if there is none.
  const std::string name = existingAccount(a.positional[0]);
  if (a.sub == "password") {
    // Loads the whole account and saves it back with one field changed, so the other settings
    // survive. The empty check comes before the change.
    mailops::AccountSettings s = mailops::loadAccount(name);
    const std::string pw = readSecret("the account '" + name + "'", "", true);
    if (pw.empty()) throw Failure("no password given for the account '" + name + "'; nothing changed");
    s.password = pw;
    if (!mailops::saveAccount(name, s)) return kExitFailure;
    std::fprintf(stderr, "Password of the account %s stored\n", name.c_str());
    return kExitOk;
  }
  if (a.sub == "oauth2") return oauth2Settings(name, a);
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

int cmdAuthorize(const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("authorize", args);
  const std::string name = existingAccount(a.positional[0]);
  if (!mailops::oauth2::usesOAuth2(name))
    throw Failure("the account '" + name +
                  "' signs in with a password; set up OAuth2 first with "
                  "'parlivo-cli account oauth2 " +
                  name + " ...'");
  int timeout = 300;
  if (a.has("--timeout")) {
    const std::string t = a.value("--timeout");
    // Up to five digits are accepted, which keeps std::stoi within range; anything else becomes 0
    // and is refused together with a typed 0. "90" gives 90 seconds, "5m" gives 0 and the error.
    timeout = t.find_first_not_of("0123456789") == std::string::npos && !t.empty() && t.size() < 6
                  ? std::stoi(t)
                  : 0;
    if (timeout < 1) throw UsageError("--timeout: '" + t + "' is not a number of seconds");
  }
  try {
    // The sign-in object comes first, because the address to open and the local port to wait on
    // are both taken from it. It has to live until complete() returns.
    mailops::oauth2::SignIn signIn(name, mailops::oauth2::profileTransportOptions());
    std::printf("To sign the account %s in, open this address in a web browser:\n\n  %s\n\n", name.c_str(),
                signIn.url().c_str());
    // complete() below blocks, so the address must leave the buffer now; otherwise a reader behind
    // a pipe would not see it in time.
    std::fflush(stdout);
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display. Without one no browser is started,
    // and the printed address is the way to go on.
    const bool hasDisplay = (display && *display) || (wayland && *wayland);
    if (!a.has("--no-browser") && hasDisplay) {
      if (util::startDetached({"xdg-open", signIn.url()}))
        std::fprintf(stderr, "The browser was asked to open it.\n");
      else
        std::fprintf(stderr, "No browser could be started; open the address by hand.\n");
    }
    std::fprintf(stderr,
                 "Waiting up to %d seconds for the provider to send the browser back to 127.0.0.1:%d ...\n",
                 timeout, signIn.listenerPort());
    signIn.complete(timeout, {});
  } catch (const transport::oauth2::EOAuth2Error& e) {
    // Sign-in and transport errors become Failure, the type by which commands report a failure
    // with exit code 1.
    throw Failure(e.what());
  } catch (const transport::ETransportError& e) {
    throw Failure(e.what());
  }
  const auto st = mailops::oauth2::signInState(name);
  std::printf("Signed in%s%s", st.signedInAs.empty() ? "" : " as ", st.signedInAs.c_str());
  // An expiry of 0 means none is known, and the remark is left out.
  if (st.accessExpires)
    std::printf(" (access until %s, renewed by itself)", expiryText(st.accessExpires).c_str());
  std::printf("\n");
  return kExitOk;
}

}  // namespace parlivo::cli
