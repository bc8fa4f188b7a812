#pragma once
// TfrmGetMail: the retrieval window (a SessionProgressWindow). It shows the
// session's state, owns the session and its timers, and frees itself when
// closed. At most one
// exists at a time (TfrmGetMail::instance()).
#include <QDialog>
#include <QWidget>
#include <memory>

#include "core/mailops/data_main_store.h"
#include "core/mailops/get_mail_session.h"
#include "ui/mailops/session_progress_window.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QLineEdit;

class TfrmGetMail : public parlivo::ui::SessionProgressView<parlivo::mailops::GetMailView> {
  Q_OBJECT
 public:
  // context: the paths and reporter of the session (see session_context.h).
  TfrmGetMail(parlivo::store::TDataMain& data, const parlivo::mailops::SessionContext& context,
              parlivo::mailops::AfterCheckActions* after = nullptr);
  ~TfrmGetMail() override;
  static TfrmGetMail* instance();

  parlivo::mailops::TGetMailSession& session() { return *m_session; }
  QTreeWidget* lstTasks() const { return sessionList(); }

  // Tests answer the prompts without modal loops.
  std::function<std::optional<std::string>(const std::string&)> passwordHook;
  std::function<parlivo::mailops::ExceedingSizeAnswer(const parlivo::mailops::ExceedingSizeInfo&)> sizeHook;

  // GetMailView (the calls the sending window shares come with the base)
  void setCurrentAccount(const std::string& name) override { showAccount(name); }
  void setSummary(const std::string& from, const std::string& subject) override;
  void addTaskRow(const std::string& text) override { addListRow(text, parlivo::mailops::kTaskWaiting); }
  void setTaskPicture(int row, int picture) override { setListPicture(row, picture); }
  void appendLog(const std::string& text, parlivo::mailops::LogColour colour) override {
    writeLog(text, colour, true);
  }
  void showErrors() override;
  void closeWindow() override;
  std::optional<std::string> askPop3Password(const std::string& account) override;
  parlivo::mailops::ExceedingSizeAnswer askExceedingSize(
      const parlivo::mailops::ExceedingSizeInfo& info) override;

  // SessionTimers
  parlivo::Pump eventPump() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  parlivo::mailops::DataMainStore m_store;
  std::unique_ptr<parlivo::mailops::TGetMailSession> m_session;
  QLabel* m_summaryFrom;
  QLabel* m_summarySubject;
  bool m_closing = false;
};

// TfrmPOP3Prompt: asks for the password of an account that has none stored.
class TfrmPOP3Prompt : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmPOP3Prompt(QWidget* parent = nullptr);
  QLineEdit* edtPassword() const { return m_edit; }

 private:
  QLineEdit* m_edit;
};

// TfrmExceedingSizePrompt: what to do with a message above the size limit.
class TfrmExceedingSizePrompt : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmExceedingSizePrompt(const parlivo::mailops::ExceedingSizeInfo& info,
                                   QWidget* parent = nullptr);
  parlivo::mailops::ExceedingSizeAnswer answer() const { return m_answer; }
  QPushButton* btnSkip() const { return m_skip; }
  QPushButton* btnFetch() const { return m_fetch; }
  QPushButton* btnErase() const { return m_erase; }

 private:
  parlivo::mailops::ExceedingSizeAnswer m_answer = parlivo::mailops::ExceedingSizeAnswer::SkipIt;
  QPushButton* m_skip;
  QPushButton* m_fetch;
  QPushButton* m_erase;
};

// Starts a mail check: brings an existing retrieval window forward, asks to
// go online when offline (if askOnline), offers a new account when none
// exists (if offerNewAccount), else opens the window (hidden if asked) and
// begins, the session on context. Needs the data module (appDataModule()).
void StartMailCheck(const parlivo::mailops::SessionContext& context, const std::string& account,
                    const std::vector<std::string>& numbers, bool offerNewAccount, bool hidden,
                    bool askOnline, parlivo::mailops::AfterCheckActions* after = nullptr);
