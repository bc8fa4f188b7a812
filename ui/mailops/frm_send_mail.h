#pragma once
// TfrmSendMail: one sending window per account (a SessionProgressWindow).
// It shows the state of its
// TSendMailSession, owns the session and runs its timers with QTimer; it is
// a top-level window that frees itself when closed (closing is always
// allowed and unregisters it), as soon as no step of its session runs.
//
// installSendMailWindows() makes the sending requests (DoSendMessage,
// DoSendMessageExt, SendUnsentMessages) open these windows over the data
// module; call it once the data module exists.
#include <functional>
#include <memory>

#include "core/mailops/send_mail_session.h"
#include "core/mailops/send_mail_session_headless.h"
#include "ui/mailops/session_progress_window.h"

class QLabel;
class QTreeWidget;

class TfrmSendMail : public parlivo::ui::SessionProgressView<parlivo::mailops::SendMailView> {
  Q_OBJECT
 public:
  // store must outlive the window; context: the paths and reporter of its
  // session.
  TfrmSendMail(parlivo::mailops::DataMainMailStore& store, const parlivo::mailops::SessionContext& context);
  ~TfrmSendMail() override;

  parlivo::mailops::TSendMailSession& session() { return *m_session; }
  QLabel* lblAccount() const { return accountLabel(); }
  QLabel* lblMessage() const { return m_message; }
  QTreeWidget* lstQueue() const { return sessionList(); }

  // SendMailView (the calls the retrieval window shares come with the base)
  void setAccountName(const std::string& name) override { showAccount(name); }
  void setMessageLine(const std::string& text) override;
  void addQueueRow(const std::string& text) override { addListRow(text, parlivo::mailops::kQueueQueued); }
  void setQueuePicture(int row, int picture) override { setListPicture(row, picture); }
  bool appendLog(const std::string& text, parlivo::mailops::LogColour colour) override;
  void clearLog() override { clearLogLines(); }
  void showWindow() override;
  void showErrorsPage() override { showErrorsPageNow(); }
  void closeWindow() override { close(); }
  void pumpEvents() override { pumpWindowEvents(); }

  // Tests look at every window as it is made.
  static void setCreatedHook(std::function<void(TfrmSendMail&)> hook);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void freeWhenIdle();

  bool m_freeing = false;
  QLabel* m_message;
  std::unique_ptr<parlivo::mailops::TSendMailSession> m_session;
};

// Sending requests open TfrmSendMail windows over data (not owned; must
// outlive every window), the requests and the windows on context. Replaces
// any earlier installation.
void installSendMailWindows(parlivo::store::TDataMain& data, const parlivo::mailops::SessionContext& context);
