/*
 * Sends the queued messages on the calling thread without showing anything. sendUnsentHeadless
 * installs a context whose makeWindow builds a HeadlessSendWindow for each request, starts the
 * sending, and lets HeadlessTimerLoop fire the sessions' timers until every session has finished.
 * The windows pass log lines, operations and progress on to the observer and keep just enough
 * state to answer what a session asks of its view. Loop, store and observer are used by reference,
 * so they must outlive the windows.
 */
#include "core/mailops/send_mail_session_headless.h"

#include <algorithm>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/store/data_main.h"

namespace parlivo::mailops {

// --- store ----------------------------------------------------------------

bool DataMainMailStore::MoveSingleMessage(const std::string& sourcePath, const std::string& targetPath,
                                          bool move, const std::string& key) {
  return data().MoveSingleMessage(sourcePath, targetPath, move, key);
}

// --- timer loop -----------------------------------------------------------

class HeadlessTimerLoop::Timers : public SessionTimers {
 public:
  explicit Timers(HeadlessTimerLoop& loop) : m_loop(loop) {}
  void startTimer(int ms, std::function<void()> fn) override { m_loop.add(ms, m_alive, std::move(fn)); }
  void pause(int) override {}

 private:
  HeadlessTimerLoop& m_loop;
  // The loop holds only weak references to this token. Destroying the Timers object expires them,
  // so run() discards its remaining timers instead of calling into a session that is gone.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

std::unique_ptr<SessionTimers> HeadlessTimerLoop::makeTimers() { return std::make_unique<Timers>(*this); }

void HeadlessTimerLoop::add(int ms, std::weak_ptr<bool> owner, std::function<void()> fn) {
  // Due times count on the loop's own clock: with m_now at 50, a 1200 ms timer is due at 1250. A
  // negative delay counts as 0.
  m_pending.push_back(Pending{m_now + std::max(ms, 0), m_order++, std::move(owner), std::move(fn)});
}

// done is asked before each timer, so timers still queued when it turns true stay unfired. An
// empty done runs the queue dry.
void HeadlessTimerLoop::run(const std::function<bool()>& done) {
  while (!m_pending.empty() && !(done && done())) {
    auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    // Taken out of the vector before the call: fn may start new timers, and that push_back can
    // move the elements of m_pending.
    Pending p = std::move(*next);
    m_pending.erase(next);
    m_now = std::max(m_now, p.due);
    if (!p.owner.expired() && p.fn) p.fn();
  }
}

// --- headless windows -----------------------------------------------------

namespace {

constexpr int kHeadlessFilingBatch = 100;

class HeadlessSendWindow : public SendMailView {
 public:
  // The store is passed twice because it serves both as the session's mail store and as its
  // message filer.
  HeadlessSendWindow(const std::string& account, HeadlessTimerLoop& loop, DataMainMailStore& store,
                     const HeadlessSendObserver& observer, const SessionContext& context)
      : m_account(account),
        m_observer(observer),
        m_timers(loop.makeTimers()),
        m_session(*this, *m_timers, store, store, context) {
    // Nothing else commits the mailboxes of a command-line run, so filed
    // messages can share commits; the record of accepted transactions
    // keeps a crash from sending them again.
    m_session.setFilingBatch(kHeadlessFilingBatch);
  }

  TSendMailSession& session() { return m_session; }
  bool closed() const { return m_closed; }

  void setAccountName(const std::string&) override {}
  void setConnectionState(const std::string&) override {}
  void setMessageLine(const std::string&) override {}
  void setOperation(const std::string& text) override {
    if (m_observer.operation) m_observer.operation(m_account, text);
  }
  void setProgress(int percent) override {
    if (m_observer.progress) m_observer.progress(m_account, percent);
  }
  void setOverallProgress(const OverallProgress& progress) override {
    if (m_observer.overall) m_observer.overall(m_account, progress);
  }
  void addQueueRow(const std::string&) override {}
  void setQueuePicture(int, int) override {}
  // Lines are kept even without an observer, because logLines() has to return them to the session.
  bool appendLog(const std::string& text, LogColour colour) override {
    m_log.push_back(text);
    if (m_observer.log) m_observer.log(m_account, text, colour);
    return true;
  }
  void clearLog() override { m_log.clear(); }
  std::vector<std::string> logLines() const override { return m_log; }
  void addErrorRow(const std::string&) override { ++m_errorRows; }
  int errorRowCount() const override { return m_errorRows; }
  void showWindow() override {}
  void showErrorsPage() override {}
  void closeWindow() override { m_closed = true; }
  void playSound(const std::string&) override {}
  void pumpEvents() override {}

 private:
  std::string m_account;
  const HeadlessSendObserver& m_observer;
  // Declared before m_session, which is constructed with *m_timers and must be destroyed before
  // it.
  std::unique_ptr<SessionTimers> m_timers;
  std::vector<std::string> m_log;
  int m_errorRows = 0;
  bool m_closed = false;
  TSendMailSession m_session;
};

}  // namespace

HeadlessSendResult sendUnsentHeadless(DataMainMailStore& store, const HeadlessSendObserver& observer,
                                      const SessionContext& session) {
  HeadlessTimerLoop loop;
  // The windows are held by pointer, so the session pointers handed out by makeWindow stay valid
  // as more windows are added.
  std::list<std::unique_ptr<HeadlessSendWindow>> windows;
  const SendMailContext previous = sendMailContext();
  SendMailContext context;
  context.store = &store;
  context.filer = &store;
  context.session = session;
  context.makeWindow = [&](const std::string& account) -> TSendMailSession* {
    windows.push_back(std::make_unique<HeadlessSendWindow>(account, loop, store, observer, session));
    return &windows.back()->session();
  };
  setSendMailContext(context);

  // The run keeps Unsent and Sent Items open from start to end, so filing
  // each sent message does not read their whole indexes again.
  std::vector<store::TQDB*> held;
  // A mailbox that does not open is not held, and the run goes on without it.
  for (const std::string& path : {store.unsentMailboxPath(), store.sentItemsMailboxPath()})
    if (store::TQDB* engine = store.OpenMailbox(path, kPurposeSendMailWindow)) held.push_back(engine);

  HeadlessSendResult result;
  result.anyMessage = SendUnsentMessages();
  // With no window created, all_of over the empty list is true and the loop returns at once.
  loop.run([&] {
    return std::all_of(windows.begin(), windows.end(), [](const auto& w) { return w->session().finished(); });
  });
  for (auto& w : windows) {
    TSendMailSession& s = w->session();
    result.queued += static_cast<int>(s.queue().size());
    result.sent += s.sentCount();
    for (const auto& e : s.errors()) result.errors.push_back(s.accountName() + ": " + e);
    // A window left open with errors is closed now: the run is over.
    s.closeRequested();
  }
  windows.clear();
  for (store::TQDB* engine : held) store.ReleaseMailbox(engine);
  // The installed context captures this function's locals by reference, so it has to be replaced
  // before they go out of scope.
  setSendMailContext(previous);
  return result;
}

}  // namespace parlivo::mailops
