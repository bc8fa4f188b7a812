#pragma once
// The retrieval session: walks the accounts to check, fetches each message
// not fetched before over POP3, turns it into a stored record, applies the
// incoming rules and files it. The window (TfrmGetMail), parlivo-cli and the
// tests drive it through GetMailView and the timers of SessionTimers; the
// session itself never blocks longer than one POP3 call, which runs the pump.
//
// No fetched message is lost and none is stored twice:
// - An identifier becomes known (popUIDL.dat) only once its message is
//   durably stored or deliberately disposed of (a rule, "Skip it"). The new
//   known list is the known identifiers the servers still list plus those
//   processed in this check; a refused RETR, a dropped connection, Stop or
//   an attachment that cannot be saved leave the message unknown.
// - Before QUIT (when the server deletes), every mailbox this account
//   stored into is checkpointed and popUIDL.dat is written; if either fails
//   the connection is closed without QUIT, so the server keeps its messages
//   and what this batch stored is discarded again.
// - The identifier (UIDL, asked for in every mode when the server has it)
//   goes into each stored record as an "X-Parlivo-UIDL:" header line. The
//   retrieval journal (popPending.dat beside popUIDL.dat) holds, durably:
//   the attachment files a batch is about to create (F), the records a
//   batch is about to commit (S: account, identifier, mailbox, key), and
//   the messages stored whose server copy may still be there (P, "stored,
//   deletion pending"). Every check starts by reconciling S entries against
//   the mailboxes (found: P; not found: dropped, their files removed), so a
//   kill at any moment costs neither a message nor a second copy. A listed
//   message that is P is not stored again: it is deleted on the server
//   (leave-on-server off) or becomes known.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/mailops/session_context.h"
#include "core/mailops/session_host.h"

namespace parlivo::mime {
class TWybMsg;
}
namespace parlivo::transport {
class TWybPOP;
}
namespace parlivo::rules {
struct cIncomingRule;
}
namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::mailops {

// Task row pictures.
inline constexpr int kTaskWaiting = 0;
inline constexpr int kTaskRunning = 1;
inline constexpr int kTaskDone = 2;
inline constexpr int kTaskFailed = 3;

enum class ExceedingSizeAnswer { SkipIt, Fetch, EraseFromServer };

struct ExceedingSizeInfo {
  int limitKB = 0;
  std::string From, Subject, SendTo, Date;
  int32_t size = 0;
};

// What the retrieval window shows and asks.
class GetMailView {
 public:
  virtual ~GetMailView() = default;
  virtual void setCurrentAccount(const std::string& name) = 0;
  virtual void setConnectionState(const std::string& text) = 0;
  virtual void setOperation(const std::string& text) = 0;
  virtual void setProgress(int percent) = 0;
  // The account's run as a whole, at each message and as it arrives.
  virtual void setOverallProgress(const OverallProgress& progress) = 0;
  virtual void setSummary(const std::string& from, const std::string& subject) = 0;
  virtual void addTaskRow(const std::string& text) = 0;
  virtual void setTaskPicture(int row, int picture) = 0;
  virtual void appendLog(const std::string& text, LogColour colour) = 0;
  virtual void addErrorRow(const std::string& text) = 0;
  virtual int errorRowCount() const = 0;
  // The whole communications log, for POP3.log.
  virtual std::vector<std::string> logLines() const = 0;
  // Shows the window (it may be hidden) on its "Errors" page.
  virtual void showErrors() = 0;
  // Closes the window for good (the session is then finished with).
  virtual void closeWindow() = 0;
  // TfrmPOP3Prompt: the typed password, or nothing on Cancel.
  virtual std::optional<std::string> askPop3Password(const std::string& account) = 0;
  // TfrmExceedingSizePrompt.
  virtual ExceedingSizeAnswer askExceedingSize(const ExceedingSizeInfo& info) = 0;
  virtual void playSound(const std::string& path) = 0;
};

// Sends the unsent mail after a check ("SendMailAfterFetch"); returns
// whether there was any. Runs the hang-up check otherwise.
class AfterCheckActions {
 public:
  virtual ~AfterCheckActions() = default;
  virtual bool SendUnsentMessages() = 0;
  virtual void HangUpCheck() = 0;
};

class TGetMailSession {
 public:
  // context: the profile's paths, the error reporter and the state file
  // writer the session uses (by default the process's own).
  TGetMailSession(GetMailView& view, SessionTimers& timers, MailStore& store, AfterCheckActions* after,
                  SessionContext context = processSessionContext());
  ~TGetMailSession();
  TGetMailSession(const TGetMailSession&) = delete;
  TGetMailSession& operator=(const TGetMailSession&) = delete;

  // Starts the walk: one account (name given) or all checked accounts, and
  // optionally only the given message numbers.
  void BeginMailCheck(const std::string& account, const std::vector<std::string>& numbers);

  // "&Stop".
  void Stop();
  bool stopRequested() const { return m_stop; }
  // The window is asked to close: false (and the session stops) while a
  // POP3 client exists; otherwise writes popUIDL.dat, releases the
  // mailboxes and returns true.
  bool closeRequested();
  // True once the walk has ended (the closing timer ran).
  bool finished() const { return m_finished; }
  // New messages counted by this check, and whether every account of it
  // completed (reached QUIT).
  int newMessageCount() const { return m_newCount; }
  bool allAccountsCompleted() const;
  // The error texts listed ("Errors" page), for parlivo-cli.
  const std::vector<std::string>& errors() const { return m_errors; }

  // Identifiers, case folded; exposed for the tests.
  bool knowsIdentifier(const std::string& uidl) const;

  // The retrieval journal's file (of the process's paths, or of the given).
  static std::string journalPath();
  static std::string journalPath(const shell::Paths& paths);

  // What one message comes to.
  enum class Outcome { Next, EndAccount };

 private:
  struct StoredEntry {
    std::string account, uid, mailbox, key;
    std::vector<std::string> files;  // its attachment files (journalled as F)
  };
  struct Journal {
    std::vector<std::string> files;                            // F
    std::vector<StoredEntry> intents;                          // S
    std::vector<std::pair<std::string, std::string>> pending;  // P: account, identifier
  };
  void recoverJournal();
  bool saveJournal(std::string* err);
  // Adds F entries at the journal's end (no sync; see SaveAttachments).
  bool appendJournalFiles(const std::vector<std::string>& paths, std::string* err);
  bool isPending(const std::string& uid) const;
  void addPending(const std::string& account, const std::string& uid);
  // The batch's records in engine are committed: pending until QUIT.
  void committed(store::TQDB* engine);
  void dropPending(const std::function<bool(const std::string& account, const std::string& uid)>& drop);
  void discardBatch(store::TQDB* engine);
  void markKnown(const std::string& uid);
  void checkAccountFile();
  void NextAccount();
  bool LoadAccountSettings();
  void startMailFetching();
  void EndAccount();
  Outcome ProcessServerMessage(int32_t n);
  void BuildMessageRecord(mime::TWybMsg& msg, store::cPV3Message& rec);
  store::TQDB* GetQDBForFile(const std::string& path);
  // Creates the message's attachment files (recorded in the journal first)
  // and lists them in rec; false (nothing left behind) when one fails.
  bool SaveAttachments(mime::TWybMsg& msg, store::cPV3Message& rec);
  void ForwardToAddress(const store::cPV3Message& rec, const std::string& address);
  void ReportSessionError(const std::string& text);
  void CloseWindowTimer();
  void attachLog(bool on);
  // Checkpoints this account's mailboxes and writes the identifier file;
  // false when either failed (then no QUIT may be sent).
  bool makeDurable();
  bool writeIdentifierFile();
  std::string identifierFileContent() const;
  void loadIdentifierFile();
  const std::string& currentAccount() const;
  void quitOrAbandon();

  GetMailView& m_view;
  SessionTimers& m_timers;
  MailStore& m_store;
  AfterCheckActions* m_after;
  SessionContext m_ctx;

  std::vector<std::string> m_accounts;
  int m_index = -1;
  std::vector<std::string> m_numbers;
  bool m_single = false;
  bool m_stop = false;
  bool m_finished = false;
  std::unique_ptr<transport::TWybPOP> m_pop;
  bool m_leaveOnServer = false;
  bool m_uidlWorks = true;
  int32_t m_total = 0;
  // The account's overall progress; the size of the message in hand.
  OverallProgress m_overall;
  int64_t m_currentSize = 0;
  void reportOverall(int currentPercent);
  int m_newCount = 0;
  bool m_sizeLimitExists = false;
  int m_sizeLimit = 500;
  // Mailboxes opened during this check: path (folded) -> engine.
  std::map<std::string, store::TQDB*> m_cache;
  // Mailboxes stored into since the last checkpoint.
  std::set<store::TQDB*> m_dirty;
  // Identifier lists: known before this check (popUIDL.dat), listed by the
  // servers in this check, and processed in this check.
  bool m_identifiersReadable = true;
  std::vector<std::string> m_known;  // as the server gave them
  std::unordered_set<std::string> m_knownFolded;
  std::unordered_set<std::string> m_seenFolded;
  std::vector<std::string> m_processed;
  std::unordered_set<std::string> m_processedFolded;
  std::string m_writtenIdentifiers;  // the file's content as last read or written
  // Accounts whose whole listing was walked (pruning needs all of them).
  int m_listedAccounts = 0;
  Journal m_journal;
  std::vector<StoredEntry> m_batch;                // stored since the last checkpoint
  std::unordered_set<std::string> m_pendingIndex;  // folded "account\tidentifier" of m_journal.pending
  std::unordered_set<std::string> m_deletedHere;   // identifiers DELE'd on this connection
  // Next " (k)" to try per attachment name, so a run of equal names costs
  // linear time.
  std::unordered_map<std::string, int> m_nextSuffix;
  int m_completedAccounts = 0;
  std::vector<std::string> m_errors;
  bool m_logAttached = true;
  // LoadAccountSettings said why it skips the account (an ended sign-in).
  bool m_skipReported = false;
  bool m_closed = false;
};

// The stored record of a parsed message as retrieval makes it (unread,
// dated from its Date header, the given account); msg's Headers and Text
// are moved into it. Mail imported from files starts from the same record.
void recordFromParsedMessage(mime::TWybMsg& msg, const std::string& account, store::cPV3Message& rec);

// The attachments folder + name when free, else "base (k).ext" for the
// first free k = 1, 2, ... A name that exists in any form (a dangling link
// too) is taken. Names are cut to 255 bytes (the extension kept, the cut at
// a UTF-8 character boundary); "/" cannot occur. With next (name -> next k
// to try) a run of equal names costs linear time.
std::string UniqueAttachmentPath(const std::string& folder, const std::string& name,
                                 std::unordered_map<std::string, int>* next = nullptr);

// Stops the process dead at a named moment of the retrieval ("before-commit",
// "after-commit", "before-quit", "after-attachments"), for tests that kill
// the program exactly there. No hook: nothing happens.
void setRetrievalStopHook(std::function<void(const char* point)> hook);

// The after-check actions that retrievals started without their own (the
// preview window's "Download Selected") run; the program installs them.
AfterCheckActions* defaultAfterCheckActions();
void setDefaultAfterCheckActions(AfterCheckActions* after);

}  // namespace parlivo::mailops
