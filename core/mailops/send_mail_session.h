#pragma once
// Sending: the send requests (DoSendMessage, DoSendMessageExt,
// SendUnsentMessages), the process-wide registry of sending windows (one per
// account, names compared without regard to ASCII case) and the logic of one
// sending window, TSendMailSession: it connects once to its account's SMTP
// server, sends its queue one message after the other and files each
// accepted message by the outgoing rules (by default Unsent -> Sent Items).
//
// The session is driven by the one-shot timers of its window; every SMTP
// call runs the view's event pump, so other windows, and this window's own
// "&Stop" and close, run in the middle of a step and only set flags.
//
// Ownership and lifetime: a window (TfrmSendMail, the CLI's headless window,
// a test's fake) owns its TSendMailSession together with the view and the
// timers the session uses, and destroys it only while busy() is false (a
// close can arrive from the event pump in the middle of a step). The registry only points at sessions; a
// session registers itself when GetSendWindow creates it and unregisters when it closes its window or is
// destroyed. Windows are made by the factory that the program installs (setSendMailContext).
//
// Durability: each transaction the server accepted is recorded
// (send_mail_session_journal.h) before anything else happens, and the
// record is made durable while the next transaction goes on; a message
// leaves its mailbox only by the filing after every recipient was served
// and its record is durable, and no further transaction is ended before
// the earlier records are durable,
// and each filing is followed by a checkpoint of every mailbox the message
// was filed into and then of the source mailbox. So a crash can neither
// lose a sent message nor send it twice: the next run files a recorded
// message without sending it, and serves only the recipients not yet
// served. When the record cannot be written the session sends nothing more.
//
// A session reads its profile and reports through the SessionContext it is
// given; the requests through the one installed with setSendMailContext.
// Failures are reported with the texts of the functions below and listed on
// the window's "Errors" page; nothing throws out of this interface. GUI
// thread only.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/mailops/session_context.h"
#include "core/mailops/session_host.h"
#include "core/store/pv3_message.h"

namespace parlivo::mime {
class TWybMsg;
}
namespace parlivo::transport {
class TWybSMTP;
}
namespace parlivo::rules {
class MessageFiler;
}

namespace parlivo::mailops {

class AcceptanceFlusher;

// Row pictures of the "Send queue" page.
inline constexpr int kQueueQueued = 0;
inline constexpr int kQueueSending = 1;
inline constexpr int kQueueSent = 2;
inline constexpr int kQueueFailed = 3;

// Timer intervals of a sending window (milliseconds).
inline constexpr int kSendingTimerMs = 50;
inline constexpr int kSendCloseTimerMs = 1200;
inline constexpr int kSendCloseWaitMs = 1200;

// How many accepted transactions may wait for their records to reach the
// disk before the next one is ended: the network runs ahead of slow flushes
// by that much, and no further.
inline constexpr uint64_t kRecordsAhead = 8;

// Purpose tags of the mailbox openers.
inline constexpr const char* kPurposeSendMailWindow = "SendMailWindow";
inline constexpr const char* kPurposeSendUnsent = "SendUnsentToolbarBtn";

// What a sending window shows. Texts arrive ready to show.
class SendMailView {
 public:
  virtual ~SendMailView() = default;
  // "Account used to send:" (initially "No account in use").
  virtual void setAccountName(const std::string& name) = 0;
  // The connection state (initially "Not connected.").
  virtual void setConnectionState(const std::string& text) = 0;
  // "Sending message #n out of a total of m."
  virtual void setMessageLine(const std::string& text) = 0;
  // The current operation (initially "No operation in progress").
  virtual void setOperation(const std::string& text) = 0;
  // Progress bar and its label (percent + "%").
  virtual void setProgress(int percent) = 0;
  // The account's queue as a whole, at each message and as it goes out.
  virtual void setOverallProgress(const OverallProgress& progress) = 0;
  // "Send queue" page: a new row with picture kQueueQueued.
  virtual void addQueueRow(const std::string& text) = 0;
  virtual void setQueuePicture(int row, int picture) = 0;
  // "Communications log" page. Returns false when the line could not be
  // appended (the session then empties the log).
  virtual bool appendLog(const std::string& text, LogColour colour) = 0;
  virtual void clearLog() = 0;
  virtual std::vector<std::string> logLines() const = 0;
  // "Errors" page.
  virtual void addErrorRow(const std::string& text) = 0;
  virtual int errorRowCount() const = 0;
  // Shows the window (it may be hidden or minimised).
  virtual void showWindow() = 0;
  // Switches to the "Errors" page.
  virtual void showErrorsPage() = 0;
  // Closes the window for good. The window destroys the session (and
  // itself) later, never inside this call.
  virtual void closeWindow() = 0;
  virtual void playSound(const std::string& path) = 0;
  // Lets pending window events run (repaint, buttons).
  virtual void pumpEvents() = 0;
};

class TSendMailSession;

// What the requests need from the program: the mailboxes, the filing of
// sent messages, a way to make a sending window for an account, and the
// paths and reporter the requests use (those of the process while none is
// given). The factory returns the new window's session (owned by the
// window) or null when it cannot make one.
struct SendMailContext {
  MailStore* store = nullptr;
  rules::MessageFiler* filer = nullptr;
  std::function<TSendMailSession*(const std::string& account)> makeWindow;
  SessionContext session;
};
// Installs the context (copied); an empty one disables sending.
void setSendMailContext(SendMailContext context);
const SendMailContext& sendMailContext();

// Send one message now (the composition window's "send now").
void DoSendMessage(const std::string& path, const std::string& key);
// Queues one message of a batch; with last set, starts every window not yet
// started. In offline mode only a request marked last goes on, and only
// when ConfirmGoOnline answers Yes.
void DoSendMessageExt(const std::string& path, const std::string& key, store::TQDB& engine, bool last);
// Sends every message of Unsent; returns whether there was any.
bool SendUnsentMessages();

// The registered window of an account (any ASCII case), or null.
TSendMailSession* findSendWindow(const std::string& account);
// The registered windows, in account-name order.
std::vector<TSendMailSession*> sendWindows();
// The registered window of account, or a new one made by the factory and
// registered. Throws std::runtime_error when no window can be made.
TSendMailSession& GetSendWindow(const std::string& account);
// Starts every registered window whose started flag is clear.
void StartAllSendWindows();

// The message to send for a stored record (see BuildOutgoingMessage in the
// source for the mapping). The caller owns the result.
std::unique_ptr<mime::TWybMsg> BuildOutgoingMessage(const store::cPV3Message& record);

class TSendMailSession {
 public:
  // One queued message.
  struct QueuedItem {
    std::string path;
    std::string key;
    store::cPV3Message record;
  };

  // Window creation: loads the outgoing rules and shows the working tray
  // state. view, timers, store and filer must outlive the session. context:
  // the profile's paths, the error reporter and the state file writer the
  // session uses (by default the process's own).
  TSendMailSession(SendMailView& view, SessionTimers& timers, MailStore& store, rules::MessageFiler& filer,
                   SessionContext context = processSessionContext());
  // Unregisters the session when it is still registered.
  ~TSendMailSession();
  TSendMailSession(const TSendMailSession&) = delete;
  TSendMailSession& operator=(const TSendMailSession&) = delete;

  void setAccountName(const std::string& name) { m_account = name; }
  const std::string& accountName() const { return m_account; }

  // How many filed messages may wait for one commit of their mailboxes
  // (default 1: each is committed as it is filed). The record of accepted
  // transactions keeps a waiting message from being sent twice after a
  // crash: the next run files it without sending it. Only where nothing
  // else commits the same mailboxes meanwhile (the command line), since a
  // commit of the source alone could then outrun its filed copy.
  void setFilingBatch(int messages) { m_filingBatch = messages < 1 ? 1 : messages; }

  // Appends a message to the queue and adds its row.
  void QueueMessage(const std::string& path, const std::string& key, const store::cPV3Message& record);
  // Connects and starts sending the queue; does nothing once started.
  void StartSendingMail();

  // "&Stop": the message being transmitted finishes and is filed; the rest
  // stays in its mailbox.
  void Stop();
  // The window is being closed by the user: always allowed; unregisters.
  void closeRequested();

  bool started() const { return m_started; }
  bool stopRequested() const { return m_stop; }
  // True once the closing timer has run (closed, or left open with errors).
  bool finished() const { return m_finished; }
  bool closed() const { return m_closed; }
  // True while one of the session's steps is running (it may be waiting in
  // the pump). A window must not destroy its session then; it retries later.
  bool busy() const { return m_busy > 0; }
  const std::vector<QueuedItem>& queue() const { return m_queue; }
  int currentIndex() const { return m_index; }
  // Messages the server accepted.
  int sentCount() const { return m_sent; }
  // The texts listed on the "Errors" page, for parlivo-cli.
  const std::vector<std::string>& errors() const { return m_errors; }

  transport::TWybSMTP& smtp() { return *m_smtp; }

 private:
  bool LoadSMTPSettings();
  void NextQueuedMessage();
  void StartSendingTimer();
  void sendingTimer();
  void startCloseTimer();
  void CloseWindowTimer();
  void ReportSessionError(const std::string& text);
  void log(const std::string& text, LogColour colour);
  void attachLog(bool on);
  void showMessageLine();
  void setRowPicture(int row, int picture);
  // Files the accepted message and checkpoints every mailbox involved.
  void fileSentMessage(QueuedItem& item, const std::string& fingerprint);
  // Waits until at most maxUnflushed records are not yet durable (false
  // when one could not be made durable: reported, and nothing more is
  // sent).
  bool waitForRecords(uint64_t maxUnflushed);
  // Files the accepted messages whose records are durable, in order; with
  // all, waits for every record first and files every waiting message.
  void fileRecorded(bool all);
  void reportRecordFailure(int number, const std::string& error);
  // Commits the mailboxes of the filed messages that wait for it: every
  // target before every source, so a crash in between leaves a message in
  // both, never in neither.
  void commitFiling();
  // Drops the acceptance lines of the messages this session filed.
  void trimAcceptanceRecord();
  void unregister();

  SendMailView& m_view;
  SessionTimers& m_timers;
  MailStore& m_store;
  rules::MessageFiler& m_filer;
  SessionContext m_ctx;
  std::unique_ptr<transport::TWybSMTP> m_smtp;

  std::string m_account;
  std::vector<QueuedItem> m_queue;
  std::vector<int> m_pictures;
  // The queue's overall progress: each item's estimated octets (text, and
  // attachments as base64), and those of the items already handled.
  std::vector<int64_t> m_sizes;
  int64_t m_bytesBefore = 0;
  int m_currentPercent = 0;
  void reportOverall(int currentPercent);
  int m_index = -1;
  int m_shownNumber = 0;
  int m_sent = 0;
  bool m_started = false;
  bool m_stop = false;
  bool m_finished = false;
  bool m_closed = false;
  bool m_closeTimerStarted = false;
  // An acceptance could not be recorded: nothing more is sent.
  bool m_recordFailed = false;
  std::unique_ptr<AcceptanceFlusher> m_flusher;
  // The message number of each record line still to be flushed (by
  // ticket), and the accepted messages that wait for their records to be
  // filed: index, fingerprint, the ticket of their last line.
  std::map<uint64_t, int> m_ticketNumbers;
  struct AwaitingRecord {
    int index;
    std::string fingerprint;
    uint64_t ticket;
  };
  std::vector<AwaitingRecord> m_awaitingRecord;
  uint64_t m_lastTicket = 0;
  bool m_destroying = false;
  // Filed messages whose acceptance lines are still to be trimmed.
  std::set<std::string> m_filedFingerprints;
  std::set<std::string> m_filedItems;
  // Filed messages whose mailboxes are not committed yet, and those
  // mailboxes (targets and sources never overlap within one batch).
  int m_filingBatch = 1;
  std::vector<std::pair<std::string, std::string>> m_uncommittedFiled;  // fingerprint, "path\nkey"
  std::vector<std::string> m_uncommittedTargets;
  std::vector<std::string> m_uncommittedSources;
  int m_busy = 0;
  std::vector<std::string> m_errors;
  // The session's lifetime token for its timers: a timer that fires after
  // the session is gone does nothing.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace parlivo::mailops
