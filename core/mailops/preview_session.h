#pragma once
// The server mail preview: fetches only the headers (TOP n 0) of the mail
// waiting on one account's POP3 server, lists them, and erases or downloads
// the flagged ones. The window (TfrmPreviewMail) shows what PreviewView is
// told and forwards its buttons here; the tests drive the same calls.
//
// Stepping: the fetch runs as one step per POP3 call on SessionTimers, and
// the stop flag, a lost connection or a refused command end it between two
// steps. Each POP3 call blocks but runs the pump, so a button may be pressed
// while one is in progress: Stop only sets the flag; Disconnect, Close,
// Hang Up and the title-bar close are held and carried out as soon as the
// call has returned, never inside it.
//
// Failures: account problems, POP3 errors and other failures are reported
// through the reporter of the session's context; nothing is thrown to the
// caller. The accounts and options are read from the context's paths.
//
// Deletions: DELE only marks a message; the server removes it at QUIT. A
// connection that ends any other way removes nothing, so rows erased on it
// are listed again when the window stays open.
//
// Ownership: the session owns its POP3 client; the view and the timers are
// not owned and must outlive it. Destroying the session drops the
// connection without QUIT. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/mailops/session_context.h"
#include "core/mailops/session_host.h"

namespace parlivo::transport {
class TWybPOP;
}

namespace parlivo::mailops {

// One listed message. number is the message number it was fetched with;
// every action on the row uses it, whatever order the list shows.
struct PreviewRow {
  uint16_t number = 0;
  bool flagged = false;
  std::string Subject;
  std::string From;
  std::string SendTo;
  double date = 0;   // days since 30 Dec 1899, local; 0 when unreadable
  int32_t size = 0;  // bytes, from the LIST reply
};

// Which controls of the window are enabled.
struct PreviewControls {
  bool accountList = true;
  bool fetchHeaders = true;
  bool stop = false;
  bool download = false;
  bool erase = false;
  bool disconnect = false;
  bool operator==(const PreviewControls&) const = default;
};

// What the preview window shows and asks. Calls come from inside the
// session's methods, on the GUI thread.
class PreviewView {
 public:
  virtual ~PreviewView() = default;
  virtual void setStatus(const std::string& text) = 0;
  virtual void controlsChanged(const PreviewControls& controls) = 0;
  virtual void clearRows() = 0;
  virtual void addRow(const PreviewRow& row) = 0;
  // The row's flag changed.
  virtual void updateRow(const PreviewRow& row) = 0;
  virtual void removeRow(uint16_t number) = 0;
  // "Are you certain you wish to delete the selected messages from the
  // server?" (caption "Delete Confirmation"); true on Yes.
  virtual bool confirmErase() = 0;
  // Starts a retrieval session for these message numbers (StartMailCheck).
  virtual void startRetrieval(const std::string& account, const std::vector<std::string>& numbers) = 0;
  // Closes the window for good.
  virtual void closeWindow() = 0;
};

class TPreviewSession {
 public:
  // context: the profile's paths and the error reporter the session uses
  // (by default the process's own).
  TPreviewSession(PreviewView& view, SessionTimers& timers, SessionContext context = processSessionContext());
  ~TPreviewSession();
  TPreviewSession(const TPreviewSession&) = delete;
  TPreviewSession& operator=(const TPreviewSession&) = delete;

  // Showing the window: the account names for the list. When there are
  // none, reports "Cannot preview mail - no accounts present!" and closes
  // the window.
  std::vector<std::string> accountsForShowing();

  // Prepares a fresh POP3 client for the account. Reports "<account> has
  // missing vital info, cannot continue." and returns false when its
  // server, user name or password is empty.
  bool LoadPreviewAccount(const std::string& account);

  // "&Fetch headers". Does nothing while a connection is open.
  void fetchHeaders(const std::string& account);
  // "&Stop": the fetch ends after the current header.
  void Stop();
  // A click on a row / Ctrl+A.
  void toggleFlag(uint16_t number);
  void flagAll();
  // "&Erase Selected" (asks first).
  void eraseSelected();
  // "&Download Selected": listOrder is the message numbers in the order the
  // list shows them; the flagged ones are downloaded in that order.
  void downloadSelected(const std::vector<uint16_t>& listOrder);
  // "&Disconnect", "&Close", "&Hang Up DUN".
  void Disconnect();
  void Close();
  void hangUpDUN();
  // The title-bar close: no QUIT, so nothing erased is removed. Returns
  // false while a POP3 call runs (the window closes when it has returned).
  bool closeRequested();

  const std::vector<PreviewRow>& rows() const { return m_rows; }
  const PreviewControls& controls() const { return m_controls; }
  const std::string& status() const { return m_status; }
  bool connected() const;
  bool fetching() const { return m_fetching; }
  bool stopRequested() const { return m_stop; }

  // Message numbers above this cannot be named to the server (the client
  // takes 16-bit numbers); a larger mailbox lists its first ones only.
  static constexpr int32_t kMaxMessages = 65535;

 private:
  // Held actions, in rising priority.
  enum class Pending { None, Disconnect, HangUp, Close, Abandon };

  void setStatus(const std::string& text);
  void setControls(const PreviewControls& c);
  void notConnectedControls();
  // Runs one POP3 call; false when it threw (reported unless the client
  // already did).
  bool call(const std::function<void()>& fn);
  // Carries out a held action; true when one ran (the caller stops then).
  bool runPending();
  void hold(Pending p);
  void schedule(void (TPreviewSession::*step)(int), int arg);
  // Between two fetch steps: false (and the fetch ended) when it may not go on.
  bool fetchMayGoOn();
  void endFetch();
  void loginStep(int);
  void statStep(int);
  void headerStep(int n);
  void finishFetch();
  // Lists again the rows erased on a connection that ended without QUIT.
  void restoreErased();
  void abandon();
  PreviewRow* findRow(uint16_t number);

  PreviewView& m_view;
  SessionTimers& m_timers;
  SessionContext m_ctx;
  std::unique_ptr<transport::TWybPOP> m_pop;
  std::string m_account;
  std::vector<PreviewRow> m_rows;
  PreviewControls m_controls;
  std::string m_status = "Not connected.";
  bool m_stop = false;
  bool m_fetching = false;
  int m_fetchId = 0;
  int32_t m_total = 0;
  bool m_busy = false;
  bool m_callFailed = false;
  bool m_closed = false;
  Pending m_pending = Pending::None;
  // Rows erased on the open connection (removed by the server at QUIT).
  std::vector<PreviewRow> m_erased;
  // Numbers erased on the connection last ended by a successful QUIT: the
  // server numbers its remaining messages again from 1.
  std::vector<uint16_t> m_expunged;
};

// A message number after the server removed the expunged ones: lowered by
// the count of expunged numbers below it.
uint16_t numberAfterExpunge(uint16_t number, const std::vector<uint16_t>& expunged);

}  // namespace parlivo::mailops
