// parlivo-cli: the headless companion of the desktop program, on the same
// profile folder (PARLIVO_HOME). It runs the same session logic as the
// windows, prints progress and the transcript on the terminal, and exits 0
// only when everything succeeded. This file holds the sessions (check-mail,
// send-unsent) and the dispatch; set-up, accounts and the mailbox and
// message commands are in cli_profile/cli_accounts/cli_mail.cpp, their help
// and argument table in cli_help.cpp.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_common.h"
#include "core/addressbook/addressbook_keys.h"
#include "core/addressbook/contact_groups.h"
#include "core/addressbook/vcard.h"
#include "core/exchange/exchange_commands.h"
#include "core/mailops/accounts.h"
#include "core/mailops/data_main_store.h"
#include "core/mailops/dialup.h"
#include "core/mailops/get_mail_session.h"
#include "core/mailops/oauth2_account.h"
#include "core/mailops/send_mail_session_headless.h"
#include "core/mailops/session_context.h"
#include "core/settings/text_utils.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/shell/profile_lock.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/transport/client_socket.h"
#include "core/view/message_body.h"
#include "core/view/message_text.h"

using namespace parlivo;

namespace {

// The stream decides the exit code: help that was asked for goes to stdout and counts as success,
// while help shown because of a wrong call goes to stderr and returns kExitUsage.
int usage(FILE* out) {
  std::fputs(cli::usageText(), out);
  return out == stderr ? cli::kExitUsage : cli::kExitOk;
}

// Set only by a leading -v in main, before any session starts; the retrieval view and the send log
// read it whenever they print.
bool g_verbose = false;
// Counts what arrives through the shell reporter. A command may return 0 although such an error
// was reported on the way, so its final code is combined with this counter and becomes 1.
int g_errors = 0;

// Takes the place of the error dialog: the message is printed at once and counted, and nothing
// waits for a button.
class CliReporter : public shell::ErrorDialogReporter {
 protected:
  void displayDialog(const std::string& message) override {
    ++g_errors;
    std::fprintf(stderr, "error: %s\n", message.c_str());
  }
};

// Turns a session's timers into a first-in, first-out queue. startTimer only stores the step, so
// scheduling one never runs it inside the code that asked for it; nothing happens until run() is
// called.
class CliTimers : public mailops::SessionTimers {
 public:
  // Nobody watches a terminal session's window: its steps follow at once.
  void startTimer(int, std::function<void()> fn) override { m_queue.push_back(std::move(fn)); }
  void pause(int) override {}
  // Returns when no step is left. Steps added by a running step are handled in the same loop: if A
  // is queued and schedules B, one call runs A, then B, then returns.
  void run() {
    while (!m_queue.empty()) {
      // The step leaves the queue before it is called, so the queue holds only steps still to come
      // while fn adds new ones, and the local keeps fn alive until it returns.
      auto fn = std::move(m_queue.front());
      m_queue.pop_front();
      fn();
    }
  }

 private:
  std::deque<std::function<void()>> m_queue;
};

// Receives what the retrieval session would show in its window and writes it to stderr. Error rows
// and log lines are also kept, because the session interface reads them back and cmdCheckMail
// takes the number of error rows as a sign of failure.
class CliGetMailView : public mailops::GetMailView {
 public:
  void setCurrentAccount(const std::string& name) override {
    cli::progressDone();
    std::fprintf(stderr, "Account %s\n", name.c_str());
    // The stored figures belong to the previous account. Until the next setOverallProgress,
    // redraw() shows the operation alone.
    m_hasOverall = false;
  }
  void setConnectionState(const std::string& text) override {
    if (!g_verbose) return;
    cli::progressDone();
    std::fprintf(stderr, "  %s\n", text.c_str());
  }
  void setOperation(const std::string& text) override {
    // A repeated text changes nothing on the screen, so verbose output gets one line for each
    // change and not one for each call.
    if (m_lastOp == text) return;
    m_lastOp = text;
    if (!cli::progressShown() && g_verbose) std::fprintf(stderr, "  %s\n", text.c_str());
    redraw();
  }
  // The overall line carries the progress; the current message's alone
  // says little.
  void setProgress(int) override {}
  void setOverallProgress(const mailops::OverallProgress& p) override {
    // Kept as a copy because setOperation redraws the line too and needs the latest figures then.
    m_overall = p;
    m_hasOverall = true;
    redraw();
  }
  void setSummary(const std::string&, const std::string&) override {}
  void addTaskRow(const std::string&) override {}
  void setTaskPicture(int, int) override {}
  void appendLog(const std::string& text, mailops::LogColour) override {
    m_log.push_back(text);
    if (g_verbose) {
      // Only the printed copy loses its line ends: "+OK\r\n" is shown as "+OK", while m_log keeps
      // the text as it came.
      std::string t = text;
      while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
      std::fprintf(stderr, "    %s\n", t.c_str());
    }
  }
  void addErrorRow(const std::string& text) override {
    m_errors.push_back(text);
    // On a terminal the sequence returns to the first column and erases the progress line, which
    // would otherwise remain behind the message. When stderr goes to a file or a pipe it is left
    // out, so that no control characters end up there.
    std::fprintf(stderr, "%serror: %s\n", isatty(STDERR_FILENO) ? "\r\033[K" : "", text.c_str());
  }
  int errorRowCount() const override { return static_cast<int>(m_errors.size()); }
  std::vector<std::string> logLines() const override { return m_log; }
  void showErrors() override {}
  void closeWindow() override {}
  // Gives no password back instead of prompting, and names the account so that the user knows
  // where to store one.
  std::optional<std::string> askPop3Password(const std::string& account) override {
    std::fprintf(stderr, "error: account '%s' has no password stored; set it in Parlivo first\n",
                 account.c_str());
    return std::nullopt;
  }
  mailops::ExceedingSizeAnswer askExceedingSize(const mailops::ExceedingSizeInfo&) override {
    // Unattended: a message above the limit stays on the server, as "Skip it".
    return mailops::ExceedingSizeAnswer::SkipIt;
  }
  void playSound(const std::string&) override {}

 private:
  // One line on a terminal: what is being done, and how far the account is.
  void redraw() {
    // With the operation "Receiving" and 40 percent done, the line is "Receiving", then the
    // progress text and "40%" in brackets; without figures it is just "Receiving".
    std::string line = m_lastOp;
    if (m_hasOverall)
      line +=
          " (" + mailops::overallProgressText(m_overall) + ", " + std::to_string(m_overall.percent()) + "%)";
    cli::progress(line);
  }
  std::string m_lastOp;
  mailops::OverallProgress m_overall;
  bool m_hasOverall = false;
  std::vector<std::string> m_log;
  std::vector<std::string> m_errors;
};

// Declared ahead because CliAfterCheck calls it. The default for anyMessage stands here alone,
// since C++ does not let the definition repeat it.
int cmdSendUnsent(store::TDataMain& data, const mailops::SessionContext& context, bool* anyMessage = nullptr);

// An argument as the shell takes it back: quoted only when it has to be.
std::string shellWord(const std::string& s) {
  // An empty argument counts as not plain and comes out as two single quotes; unquoted, it would
  // vanish from the command line.
  bool plain = !s.empty();
  // The bytes are read as unsigned because std::isalnum is undefined for negative values, which a
  // plain char can give for non-ASCII text.
  for (unsigned char c : s)
    if (!(std::isalnum(c) || std::strchr("@%+=:,./-_", c))) plain = false;
  if (plain) return s;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and opens it again: O'Neil becomes 'O'\''Neil'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Nobody can be asked at a terminal run from cron: the certificate is
// refused, and the user is told how to trust it.
bool refuseCertificate(const transport::CertificateDetails& d) {
  std::fprintf(stderr, "%sThe certificate of %s:%d is not trusted: %s\n",
               isatty(STDERR_FILENO) ? "\r\033[K" : "", d.host.c_str(), d.port, d.reason.c_str());
  std::fprintf(stderr, "  Subject: %s\n  Issuer: %s\n  Valid: %s to %s\n  Host name: %s\n", d.subject.c_str(),
               d.issuer.c_str(), d.notBefore.c_str(), d.notAfter.c_str(),
               d.hostMatches ? "matches" : "does NOT match");
  std::fprintf(stderr, "  SHA-256 fingerprint: %s\n", d.fingerprint.c_str());
  if (d.changed())
    std::fprintf(stderr, "  WARNING: the server's certificate has changed; the trusted one was %s\n",
                 d.previousFingerprint.c_str());
  // One account can use the same server more than once, so names are collected without duplicates,
  // in the order found, and each account gets one command to copy.
  std::vector<std::string> accounts;
  for (const auto& use : mailops::accountsUsingServer(d.host, d.port))
    if (std::find(accounts.begin(), accounts.end(), use.account) == accounts.end())
      accounts.push_back(use.account);
  for (const auto& a : accounts)
    std::fprintf(
        stderr,
        "  To trust it for this account, check it and run:\n    parlivo-cli trust-certificate %s %s\n",
        shellWord(a).c_str(), d.fingerprint.c_str());
  // There is no path that accepts the certificate here. Trust is given by a separate
  // trust-certificate run, after which the mail command has to be started again.
  return false;
}

// The decision and the reason for a refusal come from trustCertificateForAccount. On success the
// canonical form of the fingerprint is printed, which may look different from what was typed.
int cmdTrustCertificate(const std::string& account, const std::string& fingerprint) {
  std::string message;
  if (!mailops::trustCertificateForAccount(account, fingerprint, &message)) {
    std::fprintf(stderr, "parlivo-cli: %s\n", message.c_str());
    return 1;
  }
  std::fprintf(stderr, "The certificate %s is trusted for the account %s.\n",
               transport::canonicalFingerprint(fingerprint).c_str(), account.c_str());
  return 0;
}

// "SendMailAfterFetch" and the hang-up check after a clean check.
class CliAfterCheck : public mailops::AfterCheckActions {
 public:
  // Keeps references only, so the data module and the context must outlive this object;
  // cmdCheckMail creates it inside their lifetime.
  CliAfterCheck(store::TDataMain& data, const mailops::SessionContext& context)
      : m_data(data), m_ctx(context) {}
  // The session only wants to know whether there was anything to send. The exit code of the
  // sending has no place in that bool and is kept in m_sendResult for cmdCheckMail.
  bool SendUnsentMessages() override {
    bool any = false;
    m_sendResult = cmdSendUnsent(m_data, m_ctx, &any);
    return any;
  }
  void HangUpCheck() override { mailops::HangUpCheck(m_ctx); }
  int sendResult() const { return m_sendResult; }

 private:
  store::TDataMain& m_data;
  const mailops::SessionContext& m_ctx;
  // Stays 0 when the session never asks for sending, so a check without sending is not taken for a
  // failed one.
  int m_sendResult = 0;
};

// BeginMailCheck starts the session and timers.run() carries it on until no step is left; only
// then are the count and the outcome read. Sending after the check happens inside that run,
// through CliAfterCheck.
int cmdCheckMail(store::TDataMain& data, const mailops::SessionContext& context, const std::string& account) {
  CliGetMailView view;
  CliTimers timers;
  mailops::DataMainStore store(data);
  CliAfterCheck after(data, context);
  // For tests that kill the retrieval at one exact moment.
  if (const char* at = std::getenv("PARLIVO_STOP_AT")) {
    const std::string point = at;
    mailops::setRetrievalStopHook([point](const char* here) {
      // SIGKILL cannot be caught, so no destructor runs and no buffer is flushed: the files stay
      // exactly as they were at that point.
      if (point == here) ::raise(SIGKILL);
    });
  }
  int newCount = 0;
  bool failed = false;
  {
    // The session has a block of its own, so it is destroyed before the result is reported and
    // before the view, timers, store and after-check object it refers to. What is needed from it
    // is copied out first.
    mailops::TGetMailSession session(view, timers, store, &after, context);
    session.BeginMailCheck(account, {});
    timers.run();
    newCount = session.newMessageCount();
    // Success takes both: no error row, and a session that got as far as asking for its window to
    // be closed. A run that simply stops without that request counts as failed.
    failed = view.errorRowCount() > 0 || !session.closeRequested();
  }
  cli::progressDone();
  std::fprintf(stderr, "%d new message(s)\n", newCount);
  // Three more sources can make a check fail besides its session: errors sent to the shell
  // reporter, and a failed sending afterwards, even if every message was received.
  return (failed || g_errors || after.sendResult()) ? 1 : 0;
}

// Used by send-unsent and, after a check, by CliAfterCheck. The callbacks only display; the
// outcome comes from the result that sendUnsentHeadless returns.
int cmdSendUnsent(store::TDataMain& data, const mailops::SessionContext& context, bool* anyMessage) {
  mailops::DataMainMailStore store(data);
  mailops::HeadlessSendObserver observer;
  observer.log = [](const std::string& account, const std::string& line, mailops::LogColour) {
    if (!g_verbose) return;
    std::string t = line;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    std::fprintf(stderr, "    [%s] %s\n", account.c_str(), t.c_str());
  };
  // One line on a terminal: the account, what it does, how far its queue is.
  struct Line {
    std::string account, operation, overall;
    void show() const {
      cli::progress(account + ": " + operation + (overall.empty() ? "" : " (" + overall + ")"));
    }
  };
  // Both callbacks update the same line, each knowing only part of it. Sharing ownership keeps the
  // state alive for as long as the observer holds either of them.
  auto line = std::make_shared<Line>();
  observer.operation = [line](const std::string& account, const std::string& text) {
    // The figures of one queue would be wrong beside another account's name, so they are dropped
    // on a change; within one account they stay while the operation changes.
    if (line->account != account) line->overall.clear();
    line->account = account;
    line->operation = text;
    line->show();
  };
  observer.overall = [line](const std::string& account, const mailops::OverallProgress& p) {
    line->account = account;
    line->overall = mailops::overallProgressText(p) + ", " + std::to_string(p.percent()) + "%";
    line->show();
  };
  mailops::HeadlessSendResult result = mailops::sendUnsentHeadless(store, observer, context);
  // Filled in whether or not the sending succeeded, so the caller learns that there was mail even
  // when it failed to go out.
  if (anyMessage) *anyMessage = result.anyMessage;
  cli::progressDone();
  for (const auto& e : result.errors) std::fprintf(stderr, "error: %s\n", e.c_str());
  std::fprintf(stderr, "%d of %d message(s) sent\n", result.sent, result.queued);
  // g_errors counts for the whole process, so after a check that already reported an error this
  // returns 1 even if all messages were sent.
  return (result.ok() && g_errors == 0) ? 0 : 1;
}

}  // namespace

namespace {

// Prints a command's error and its help: exit 2.
int usageError(const std::string& cmd, const std::string& message) {
  std::fprintf(stderr, "parlivo-cli%s%s: %s\n", cmd.empty() ? "" : " ", cmd.c_str(), message.c_str());
  // A command without a help text of its own, or an error found before any command is known, falls
  // back to the general usage.
  const char* help = cli::commandHelp(cmd);
  std::fputs(help ? help : cli::usageText(), stderr);
  return cli::kExitUsage;
}

// Runs one command, turning its usage errors and failures into exit codes.
int guarded(const std::string& cmd, const std::function<int()>& fn) {
  // Only the two command exceptions are translated: UsageError also prints the help, Failure only
  // its message. Other exceptions pass through.
  try {
    return fn();
  } catch (const cli::UsageError& e) {
    return usageError(cmd, e.what());
  } catch (const cli::Failure& e) {
    std::fprintf(stderr, "parlivo-cli %s: %s\n", cmd.c_str(), e.what());
    return cli::kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Recognised only as the very first argument; anywhere else -v is left to the command.
  if (!args.empty() && args[0] == "-v") {
    g_verbose = true;
    args.erase(args.begin());
  }
  // Global: the password of protected mailboxes, never given as an argument itself.
  std::string passwordFile;
  // The option may stand before or after the command name, so it is taken out before the command
  // is read. A "--" ends the search, and if the option is given twice the last file counts.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] != "--password-file") continue;
    // At index 0 no command has been seen yet, so the message names none; otherwise args[0] is the
    // command.
    if (i + 1 >= args.size()) return usageError(i > 0 ? args[0] : "", "--password-file needs a file");
    passwordFile = args[i + 1];
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    // The erase moves the next argument to index i, and stepping back lets the loop look at it. At
    // 0 the unsigned index wraps round and the following ++i brings it back to 0.
    --i;
  }
  if (args.empty()) return usage(stderr);
  const std::string cmd = args[0];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") return usage(stdout);
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // A command without an entry in the help table reads its own --help.
  for (const auto& a : rest) {
    if (a == "--") break;
    if ((a == "--help" || a == "-h") && cli::commandHelp(cmd)) {
      std::fputs(cli::commandHelp(cmd), stdout);
      return cli::kExitOk;
    }
  }
  // Wrong usage is told before anything is read or locked.
  if (cli::knownCommand(cmd)) {
    // Parsed only for the exceptions it may throw; the result is dropped, and handlers that need
    // it parse again. The branches below that use args[1] and args[2] directly have no count check
    // of their own.
    int rc = guarded(cmd, [&] {
      cli::parseCommandArgs(cmd, rest);
      return cli::kExitOk;
    });
    if (rc != cli::kExitOk) return rc;
  }

  char exe[4096];
  // readlink does not end the text with a zero byte, so the string is built from the returned
  // length. If the call fails, n is negative and an empty name is passed on.
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string folder = shell::resolveProfileFolder(n > 0 ? std::string(exe, static_cast<size_t>(n)) : "");
  shell::loadPaths(folder);
  CliReporter reporter;
  // Has to come after loadPaths and before processSessionContext, which collects the paths and
  // this reporter for the sessions. The reporter is a local of main and so outlives every command.
  shell::setErrorReporter(&reporter);
  // The process's paths and reporter, made once; the mail sessions take them from here.
  const mailops::SessionContext session = mailops::processSessionContext();
  const auto& p = *session.paths;
  if (std::string damage = shell::settingsFileDamage(p.OptionsFile); !damage.empty()) {
    std::fprintf(stderr, "parlivo-cli: the options file %s is damaged (%s); repair it or move it away\n",
                 p.OptionsFile.c_str(), damage.c_str());
    return cli::kExitFailure;
  }
  // Only prints what is loaded, so it is answered before the lock and also works while the desktop
  // program is running.
  if (cmd == "paths") {
    std::printf("Profile:     %s\nMail:        %s\nContacts:    %s\nAttachments: %s\nSignatures:  %s\n",
                p.ProgramFolder.c_str(), p.MailFolder.empty() ? "(not chosen yet)" : p.MailFolder.c_str(),
                p.ContactsFolder.c_str(), p.AttachmentsFolder.c_str(), p.SignaturesFolder.c_str());
    return 0;
  }
  // A local of main, so the profile stays locked until the command is over.
  shell::ProfileLock lock;
  if (!lock.tryLock(folder)) {
    std::fprintf(stderr, "parlivo-cli: Parlivo is running on this profile (%s); not touching it\n",
                 folder.c_str());
    return cli::kExitBusy;
  }
  // Must come before the test for a mail folder, because this is the command that sets one.
  if (cmd == "init") {
    int rc = guarded(cmd, [&] { return cli::cmdInit(rest, folder); });
    // A command's own code wins: 2 stays 2 whatever was reported. Only a 0 is turned into 1 when
    // g_errors is not zero.
    return (rc == 0 && g_errors == 0) ? 0 : (rc ? rc : 1);
  }
  if (p.MailFolder.empty()) {
    std::fprintf(stderr, "parlivo-cli: the profile %s is not set up yet; run 'parlivo-cli init' first\n",
                 folder.c_str());
    return cli::kExitFailure;
  }
  // As the desktop program has them: the special mailboxes always exist.
  if (!cli::ensureSpecialMailboxes()) return cli::kExitFailure;
  if (cmd == "account") {
    int rc = guarded(cmd, [&] { return cli::cmdAccount(rest); });
    return (rc == 0 && g_errors == 0) ? 0 : (rc ? rc : 1);
  }
  if (cmd == "authorize") {
    int rc = guarded(cmd, [&] { return cli::cmdAuthorize(rest); });
    return (rc == 0 && g_errors == 0) ? 0 : (rc ? rc : 1);
  }
  if (cmd == "add-account") {
    int rc = guarded(cmd, [&] { return cli::cmdAddAccount(rest, g_verbose); });
    return (rc == 0 && g_errors == 0) ? 0 : (rc ? rc : 1);
  }
  if (cmd == "import-vcard") {
    addressbook::LoadContactGroups();
    // Three words are the command, the file and a group; with fewer, the contacts go into the
    // standard group.
    const std::string group = args.size() == 3 ? args[2] : addressbook::kContactsGroup;
    int imported = 0;
    if (!addressbook::importVCardFile(args[1], group, &imported)) return 1;
    std::fprintf(stderr, "%d contact(s) imported into %s\n", imported, group.c_str());
    return g_errors ? 1 : 0;
  }
  if (cmd == "export-vcard") {
    addressbook::LoadContactGroups();
    if (!addressbook::exportGroupToVCard(args[1], args[2], 4)) return 1;
    return g_errors ? 1 : 0;
  }
  if (cmd == "trust-certificate") {
    return cmdTrustCertificate(args[1], args[2]);
  }
  // Both hooks are set before the mail commands can open a connection, so a refused certificate or
  // a missing sign-in is explained with a command to run.
  transport::setCertificateQuestion(refuseCertificate);
  mailops::oauth2::setSignInAdvice(
      [](const std::string& account) { return "To sign in, run: parlivo-cli authorize '" + account + "'"; });
  store::TDataMain data(session.errors);
  cli::MailboxPassword mailboxPassword(passwordFile);
  data.setPasswordPrompt(&mailboxPassword);
  cli::Context ctx{data, mailboxPassword};
  mailops::LoadDialUpLibrary();
  int rc;
  if (cmd == "check-mail") {
    // With exactly two arguments the second one is the account; otherwise an empty name is passed.
    rc = cmdCheckMail(data, session, rest.size() == 2 ? rest[1] : "");
  } else if (cmd == "send-unsent") {
    rc = cmdSendUnsent(data, session);
  } else if (cmd == "export-mbox") {
    rc = exchange::runExportMboxCommand(data, cli::resolveMailbox(args[1]), args[2]);
  } else if (cmd == "list") {
    rc = guarded(cmd, [&] { return cli::cmdList(ctx, rest); });
  } else if (cmd == "show") {
    rc = guarded(cmd, [&] { return cli::cmdShow(ctx, rest); });
  } else if (cmd == "mailboxes") {
    rc = guarded(cmd, [&] { return cli::cmdMailboxes(ctx, rest); });
  } else if (cmd == "mark") {
    rc = guarded(cmd, [&] { return cli::cmdMark(ctx, rest); });
  } else if (cmd == "move") {
    rc = guarded(cmd, [&] { return cli::cmdMove(ctx, rest); });
  } else if (cmd == "delete") {
    rc = guarded(cmd, [&] { return cli::cmdDelete(ctx, rest); });
  } else if (cmd == "search") {
    rc = guarded(cmd, [&] { return cli::cmdSearch(ctx, rest); });
  } else if (cmd == "compose") {
    rc = guarded(cmd, [&] { return cli::cmdCompose(ctx, rest); });
  } else if (cmd == "import-mbox") {
    rc = guarded(cmd, [&] { return cli::cmdImportMbox(ctx, rest); });
  } else if (cmd == "protect" || cmd == "unprotect") {
    rc = guarded(cmd, [&] { return cli::cmdProtect(ctx, rest, cmd == "protect"); });
  } else {
    std::fprintf(stderr, "parlivo-cli: unknown command '%s'\n", cmd.c_str());
    return usage(stderr);
  }
  // Closed before the exit code is worked out, so that an error reported while closing still
  // counts.
  data.CloseAllMailboxes();
  return (rc == 0 && g_errors == 0) ? 0 : (rc ? rc : 1);
}
