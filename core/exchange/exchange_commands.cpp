/*
 * Runs an mbox import or export from the terminal: each command checks that the mailbox file
 * exists, passes the work on with a progress printer and lets finish turn the ExchangeResult into
 * stderr text and an exit code.
 */
#include "core/exchange/exchange_commands.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/exchange/mail_exchange.h"

namespace parlivo::exchange {

namespace {

// The lambda keeps the pointer verb, not a copy of the text, so the text must outlive the run, as
// a string literal does.
ExchangeControl terminalProgress(const char* verb) {
  ExchangeControl c;
  if (isatty(STDERR_FILENO)) {
    c.progress = [verb](uint64_t done, uint64_t total, int messages) {
      // 512 of 2048 bytes gives 51200 / 2048 = 25; a total of 0 would divide by zero and counts as
      // 100.
      int percent = total ? static_cast<int>(done * 100 / total) : 100;
      std::fprintf(stderr, "\r\033[K  %s: %d message(s), %d%%", verb, messages, percent);
    };
  }
  return c;
}

int finish(const ExchangeResult& r, const char* what) {
  if (isatty(STDERR_FILENO)) std::fprintf(stderr, "\r\033[K");
  std::fprintf(stderr, "%d message(s) %s\n", r.messages, what);
  if (!r.problem.empty()) std::fprintf(stderr, "error: %s\n", r.problem.c_str());
  return r.ok ? 0 : 1;
}

bool mailboxExists(const std::string& path) {
  if (std::filesystem::is_regular_file(path)) return true;
  std::fprintf(stderr, "parlivo-cli: no mailbox %s\n", path.c_str());
  return false;
}

}  // namespace

int runImportMboxCommand(store::TDataMain& data, const std::string& mboxPath,
                         const std::string& mailboxPath) {
  if (!mailboxExists(mailboxPath)) return 1;
  return finish(importMboxFile(data, mboxPath, mailboxPath, terminalProgress("Importing")), "imported");
}

int runExportMboxCommand(store::TDataMain& data, const std::string& mailboxPath,
                         const std::string& mboxPath) {
  if (!mailboxExists(mailboxPath)) return 1;
  return finish(exportMbox(data, mailboxPath, {}, mboxPath, terminalProgress("Exporting")), "exported");
}

}  // namespace parlivo::exchange
