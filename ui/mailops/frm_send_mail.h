#pragma once
// TfrmSendMail: one sending window per account. It shows the state of its
// TSendMailSession, owns the session and runs its timers with QTimer; it is
// a top-level window that frees itself when closed (closing is always
// allowed and unregisters it), as soon as no step of its session runs.
//
// installSendMailWindows() makes the sending requests (DoSendMessage,
// DoSendMessageExt, SendUnsentMessages) open these windows over the data
// module; call it once the data module exists.
#include <QWidget>
#include <functional>
#include <memory>

#include "core/mailops/send_mail_session.h"
#include "core/mailops/send_mail_session_headless.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTextEdit;

class TfrmSendMail : public QWidget, public parlivo::mailops::SendMailView, public parlivo::mailops::SessionTimers {
  Q_OBJECT
 public:
  // store must outlive the window.
  explicit TfrmSendMail(parlivo::mailops::DataMainMailStore& store);
  ~TfrmSendMail() override;

  parlivo::mailops::TSendMailSession& session() { return *m_session; }
  QLabel* lblAccount() const { return m_account; }
  QLabel* lblConnection() const { return m_connection; }
  QLabel* lblMessage() const { return m_message; }
  QLabel* lblOperation() const { return m_operation; }
  QLabel* lblOverall() const { return m_overallText; }
  QProgressBar* barOverall() const { return m_overallBar; }
  QProgressBar* progressBar() const { return m_progress; }
  QTreeWidget* lstQueue() const { return m_queue; }
  QTextEdit* memLog() const { return m_log; }
  QTreeWidget* lstErrors() const { return m_errors; }
  QTabWidget* pages() const { return m_pages; }
  QPushButton* btnStop() const { return m_stop; }
  QPushButton* btnHide() const { return m_hide; }

  // SendMailView
  void setAccountName(const std::string& name) override;
  void setConnectionState(const std::string& text) override;
  void setMessageLine(const std::string& text) override;
  void setOperation(const std::string& text) override;
  void setProgress(int percent) override;
  void setOverallProgress(const parlivo::mailops::OverallProgress& progress) override;
  void addQueueRow(const std::string& text) override;
  void setQueuePicture(int row, int picture) override;
  bool appendLog(const std::string& text, parlivo::mailops::LogColour colour) override;
  void clearLog() override;
  std::vector<std::string> logLines() const override;
  void addErrorRow(const std::string& text) override;
  int errorRowCount() const override;
  void showWindow() override;
  void showErrorsPage() override;
  void closeWindow() override;
  void playSound(const std::string& path) override;
  void pumpEvents() override;

  // SessionTimers
  void startTimer(int ms, std::function<void()> fn) override;
  void pause(int ms) override;

  // Tests look at every window as it is made.
  static void setCreatedHook(std::function<void(TfrmSendMail&)> hook);

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void freeWhenIdle();

  bool m_freeing = false;
  QLabel* m_account;
  QLabel* m_connection;
  QLabel* m_message;
  QLabel* m_operation;
  QProgressBar* m_progress;
  QProgressBar* m_overallBar;
  QLabel* m_overallText;
  QLabel* m_percent;
  QPushButton* m_hide;
  QPushButton* m_stop;
  QTabWidget* m_pages;
  QTreeWidget* m_queue;
  QTextEdit* m_log;
  QTreeWidget* m_errors;
  std::vector<std::string> m_logLines;
  std::unique_ptr<parlivo::mailops::TSendMailSession> m_session;
};

// Sending requests open TfrmSendMail windows over data (not owned; must
// outlive every window). Replaces any earlier installation.
void installSendMailWindows(parlivo::store::TDataMain& data);
