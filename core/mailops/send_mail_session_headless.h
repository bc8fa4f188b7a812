#pragma once
// Sending without windows, for parlivo-cli and the benchmarks: a
// MailStore/MessageFiler over the data module, a timer loop, and
// sendUnsentHeadless(), which runs the same sending sessions as the GUI
// until every window has finished.
//
// Nobody watches a headless window, so its timers run in due order without
// sleeping: the 50 ms breathing pause between messages and the 1200 ms a
// user gets to read "All tasks completed." are skipped; the order of the
// steps is that of the GUI.
//
// Not thread-safe; one run at a time (the sending registry is process-wide).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mailops/data_main_store.h"
#include "core/mailops/send_mail_session.h"
#include "core/rules/rule_prompts.h"

namespace parlivo::store {
class TDataMain;
}

namespace parlivo::mailops {

// The sessions' store over the data module, which also files sent messages
// (TDataMain::MoveSingleMessage). The data module is not owned.
class DataMainMailStore : public DataMainStore, public rules::MessageFiler {
 public:
  explicit DataMainMailStore(store::TDataMain& data) : DataMainStore(data) {}
  bool MoveSingleMessage(const std::string& sourcePath, const std::string& targetPath, bool move,
                         const std::string& key) override;
};

// One-shot timers run by a loop on the calling thread, in order of due time
// (ties in order of starting). Delays are not waited for (see above).
class HeadlessTimerLoop {
 public:
  // A SessionTimers whose pending timers are dropped when it is destroyed.
  std::unique_ptr<SessionTimers> makeTimers();
  // Runs due timers until none is left or until done() is true.
  void run(const std::function<bool()>& done);
  bool empty() const { return m_pending.empty(); }

 private:
  struct Pending {
    long long due;
    long long order;
    std::weak_ptr<bool> owner;
    std::function<void()> fn;
  };
  class Timers;
  void add(int ms, std::weak_ptr<bool> owner, std::function<void()> fn);
  std::vector<Pending> m_pending;
  long long m_now = 0;
  long long m_order = 0;
};

// What a headless run reports as it goes (all optional).
struct HeadlessSendObserver {
  // A communications-log line of an account's window.
  std::function<void(const std::string& account, const std::string& line, LogColour colour)> log;
  // The window's operation and progress.
  std::function<void(const std::string& account, const std::string& text)> operation;
  std::function<void(const std::string& account, int percent)> progress;
  std::function<void(const std::string& account, const OverallProgress& progress)> overall;
};

struct HeadlessSendResult {
  bool anyMessage = false;  // Unsent held a message
  int queued = 0;
  int sent = 0;
  std::vector<std::string> errors;  // every window's "Errors" rows, "account: text"
  bool ok() const { return errors.empty() && sent == queued; }
};

// SendUnsentMessages() through headless windows, until every window has
// finished. Installs its own SendMailContext for the run (its sessions and
// requests on the paths and reporter of session) and restores the previous
// one afterwards.
HeadlessSendResult sendUnsentHeadless(DataMainMailStore& store, const HeadlessSendObserver& observer = {},
                                      const SessionContext& session = processSessionContext());

}  // namespace parlivo::mailops
