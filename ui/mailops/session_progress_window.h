#pragma once
// SessionProgressWindow: the window a mail session reports to while it
// runs, shared by retrieval (TfrmGetMail) and sending (TfrmSendMail). It
// lays out the title, the account row, the status box (connection,
// operation, progress of the message in hand and of the whole run), the
// Hide and Stop buttons and the three pages (the session's own list, the
// communications log and the errors), and runs the session's timers on
// this window, so that a timer of a window that is gone never fires.
//
// A subclass owns its session, connects btnStop() to it and adds what only
// it shows (statusLayout() and mainLayout() take further rows). Every child
// is owned by the window.
#include <QStyle>
#include <QWidget>
#include <string>
#include <vector>

#include "core/mailops/session_host.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTextEdit;
class QVBoxLayout;

namespace parlivo::ui {

class SessionProgressWindow : public QWidget, public mailops::SessionTimers {
  Q_OBJECT
 public:
  // The texts and names that tell the two windows apart.
  struct Look {
    QString objectName;
    QString windowTitle;
    QString title;
    QString intro;  // a wrapped line under the title; none when empty
    QString accountCaption;
    QString accountIdle;
    QString listName;                    // object name of the session's list
    QString listHeader;                  // its column
    QString listPage;                    // its page
    QStyle::StandardPixmap waitingIcon;  // a row not begun yet
    QSize size;
    // Paint at once, for the calls that come while the event loop is held
    // up by a blocking step.
    bool repaintConnection = false;
    bool repaintProgress = false;
  };

  explicit SessionProgressWindow(const Look& look);

  QLabel* accountLabel() const { return m_account; }
  QLabel* lblConnection() const { return m_connection; }
  QLabel* lblOperation() const { return m_operation; }
  QLabel* lblOverall() const { return m_overallText; }
  QProgressBar* barOverall() const { return m_overallBar; }
  QProgressBar* progressBar() const { return m_progress; }
  QTreeWidget* sessionList() const { return m_list; }
  QTextEdit* memLog() const { return m_log; }
  QTreeWidget* lstErrors() const { return m_errors; }
  QTabWidget* pages() const { return m_pages; }
  QPushButton* btnStop() const { return m_stop; }
  QPushButton* btnHide() const { return m_hide; }

  // SessionTimers. A timer waits while a mailbox is being written
  // (ui/shell/store_wait.h).
  void startTimer(int ms, std::function<void()> fn) override;
  void pause(int ms) override;

 protected:
  QVBoxLayout* mainLayout() const { return m_layout; }
  QVBoxLayout* statusLayout() const { return m_statusLayout; }
  QWidget* statusBox() const { return m_status; }

  void showAccount(const std::string& name);
  void showConnectionState(const std::string& text);
  void showOperation(const std::string& text);
  void showProgress(int percent);
  void showOverallProgress(const mailops::OverallProgress& progress);
  // Rows of the session's list carry their picture number (Qt::UserRole)
  // beside its icon: 1 running, 2 done, 3 failed, anything else waiting.
  void addListRow(const std::string& text, int picture);
  void setListPicture(int row, int picture);
  // breakLines shows the line breaks within text as such.
  void writeLog(const std::string& text, mailops::LogColour colour, bool breakLines);
  void clearLogLines();
  std::vector<std::string> writtenLog() const { return m_logLines; }
  void addError(const std::string& text);
  int errorCount() const;
  void showErrorsPageNow();
  // Plays the sound file at path (nothing when empty or without sound).
  static void playSoundFile(const std::string& path);
  static void pumpWindowEvents();

 private:
  QIcon listIcon(int picture) const;

  QStyle::StandardPixmap m_waitingIcon;
  bool m_repaintConnection;
  bool m_repaintProgress;
  QVBoxLayout* m_layout;
  QWidget* m_status;
  QVBoxLayout* m_statusLayout;
  QLabel* m_account;
  QLabel* m_connection;
  QLabel* m_operation;
  QProgressBar* m_progress;
  QProgressBar* m_overallBar;
  QLabel* m_overallText;
  QLabel* m_percent;
  QPushButton* m_hide;
  QPushButton* m_stop;
  QTabWidget* m_pages;
  QTreeWidget* m_list;
  QTextEdit* m_log;
  QTreeWidget* m_errors;
  std::vector<std::string> m_logLines;
};

// The calls both session views have in common, answered by the window.
// View is the session's view interface (GetMailView or SendMailView).
template <class View>
class SessionProgressView : public SessionProgressWindow, public View {
 public:
  using SessionProgressWindow::SessionProgressWindow;

  void setConnectionState(const std::string& text) override { showConnectionState(text); }
  void setOperation(const std::string& text) override { showOperation(text); }
  void setProgress(int percent) override { showProgress(percent); }
  void setOverallProgress(const mailops::OverallProgress& p) override { showOverallProgress(p); }
  std::vector<std::string> logLines() const override { return writtenLog(); }
  void addErrorRow(const std::string& text) override { addError(text); }
  int errorRowCount() const override { return errorCount(); }
  void playSound(const std::string& path) override { playSoundFile(path); }
};

}  // namespace parlivo::ui
