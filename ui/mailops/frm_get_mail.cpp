/*
 * Runs a mail check in its own window and puts the questions that come up to the user.
 * StartMailCheck works through its preconditions, creates a TfrmGetMail and starts the session
 * that the window owns; the session then reports back through the view methods. g_instance tracks
 * the current window: the constructor sets it, and an accepted close or the destructor clears it.
 * Closing depends on the session, which can refuse it. The two prompt dialogs run modally, and
 * their results go back to the session as return values.
 */
#include "ui/mailops/frm_get_mail.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/mailops/accounts.h"
#include "core/shell/locations.h"
#include "ui/base/qt_text.h"
#include "ui/mailops/frm_add_account.h"
#include "ui/shell/app_context.h"

using namespace parlivo;

namespace {

// Does not own the window, which deletes itself after closing. Null means that a new check may
// open one.
TfrmGetMail* g_instance = nullptr;

// The base class is built from this result before any member of TfrmGetMail exists, so the
// function takes nothing from the window.
ui::SessionProgressWindow::Look getMailLook() {
  ui::SessionProgressWindow::Look look;
  look.objectName = "frmGetMail";
  look.windowTitle = "Get Mail - Tobrin Parlivo";
  look.title = "Checking for new mail";
  look.accountCaption = QString::fromUtf8("\u2022 Current account:");
  look.accountIdle = "no account in use";
  look.listName = "lstTasks";
  look.listHeader = "Task";
  look.listPage = "Task queue";
  look.waitingIcon = QStyle::SP_FileDialogListView;
  look.size = QSize(520, 520);
  look.repaintProgress = true;
  return look;
}

}  // namespace

TfrmGetMail* TfrmGetMail::instance() { return g_instance; }

TfrmGetMail::TfrmGetMail(store::TDataMain& data, const mailops::SessionContext& context,
                         mailops::AfterCheckActions* after)
    : SessionProgressView(getMailLook()), m_store(data) {
  setAttribute(Qt::WA_DeleteOnClose);
  g_instance = this;

  m_summaryFrom = new QLabel("No message summary to display", statusBox());
  m_summarySubject = new QLabel(statusBox());
  statusLayout()->addWidget(m_summaryFrom);
  statusLayout()->addWidget(m_summarySubject);

  connect(btnHide(), &QPushButton::clicked, this, &QWidget::hide);
  // m_session is still null here. The lambda reads it at the click, by which time the constructor
  // has filled it.
  connect(btnStop(), &QPushButton::clicked, this, [this] { m_session->Stop(); });

  // Created last because the session receives this window as its view and its timers, and the
  // labels that setSummary writes to must exist by then.
  m_session = std::make_unique<mailops::TGetMailSession>(*this, *this, m_store, after, context);
}

TfrmGetMail::~TfrmGetMail() {
  // The session goes first, while this object is still a complete TfrmGetMail. It holds references
  // to the window and to m_store, so it must not outlive either.
  m_session.reset();
  if (g_instance == this) g_instance = nullptr;
}

void TfrmGetMail::setSummary(const std::string& from, const std::string& subject) {
  m_summaryFrom->setText(q(from));
  m_summarySubject->setText(q(subject));
}
void TfrmGetMail::showErrors() {
  // The window may be hidden, through the Hide button or because the check was started hidden, so
  // it is shown before the errors page is selected.
  show();
  raise();
  showErrorsPageNow();
}
void TfrmGetMail::closeWindow() {
  m_closing = true;
  // close() still passes through closeEvent, so the window goes away only if the session's
  // closeRequested() returns true.
  close();
}

std::optional<std::string> TfrmGetMail::askPop3Password(const std::string& account) {
  if (passwordHook) return passwordHook(account);
  TfrmPOP3Prompt prompt(this);
  // Cancel gives nullopt, while OK on an empty field gives an empty string. The caller can tell
  // the two apart.
  if (prompt.exec() != QDialog::Accepted) return std::nullopt;
  return prompt.edtPassword()->text().toStdString();
}

mailops::ExceedingSizeAnswer TfrmGetMail::askExceedingSize(const mailops::ExceedingSizeInfo& info) {
  if (sizeHook) return sizeHook(info);
  TfrmExceedingSizePrompt prompt(info, this);
  // The result of exec() is not needed. Closing the prompt without pressing a button leaves its
  // answer at the initial SkipIt.
  prompt.exec();
  return prompt.answer();
}

Pump TfrmGetMail::eventPump() {
  // The lambda captures nothing, so a copy of it does not depend on this window's lifetime.
  return [] { pumpWindowEvents(); };
}

void TfrmGetMail::closeEvent(QCloseEvent* e) {
  // During a check, closing only asks the check to stop.
  if (!m_session->closeRequested()) {
    e->ignore();
    return;
  }
  // Deletion after an accepted close is deferred. Clearing the pointer now lets a new check open
  // its own window in between, and the comparison in the destructor then leaves that newer pointer
  // alone.
  if (g_instance == this) g_instance = nullptr;
  e->accept();
}

TfrmPOP3Prompt::TfrmPOP3Prompt(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPOP3Prompt");
  setWindowTitle("POP3 Prompt");
  auto* title = new QLabel("Enter POP3 Password", this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  auto* text =
      new QLabel("You haven't specified a pop3 password for this account, you must enter one now.", this);
  text->setWordWrap(true);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName("edtPassword");
  m_edit->setEchoMode(QLineEdit::Password);
  auto* ok = new QPushButton("OK", this);
  // Enter in the password field presses OK.
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addWidget(m_edit);
  layout->addLayout(buttons);
  setFixedWidth(380);
}

TfrmExceedingSizePrompt::TfrmExceedingSizePrompt(const mailops::ExceedingSizeInfo& info, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmExceedingSizePrompt");
  setWindowTitle("Message exceeds allowable size");
  auto* title =
      new QLabel(QString("The following message exceeds the threshold size (%1 KB)").arg(info.limitKB), this);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  // Read-only line edits rather than labels, so long values can be scrolled and copied.
  auto field = [this](const std::string& text) {
    auto* e = new QLineEdit(q(text), this);
    e->setReadOnly(true);
    return e;
  };
  auto* form = new QFormLayout;
  form->addRow("From:", field(info.From));
  form->addRow("Subject:", field(info.Subject));
  form->addRow("To:", field(info.SendTo));
  form->addRow("Date:", field(info.Date));
  // Shows bytes and kilobytes together: a size of 153600 reads "153600 (150 KB)".
  form->addRow("Size:", field(QString("%1 (%2 KB)").arg(info.size).arg(info.size / 1024).toStdString()));
  auto* question = new QLabel("What should PV do with this message?", this);
  m_skip = new QPushButton("Skip it", this);
  m_skip->setDefault(true);
  m_fetch = new QPushButton("Fetch", this);
  m_erase = new QPushButton("Erase from server", this);
  // Each of the three buttons records its answer before accept(), because accept() ends the exec()
  // after which askExceedingSize reads answer().
  connect(m_skip, &QPushButton::clicked, this, [this] {
    m_answer = mailops::ExceedingSizeAnswer::SkipIt;
    accept();
  });
  connect(m_fetch, &QPushButton::clicked, this, [this] {
    m_answer = mailops::ExceedingSizeAnswer::Fetch;
    accept();
  });
  connect(m_erase, &QPushButton::clicked, this, [this] {
    m_answer = mailops::ExceedingSizeAnswer::EraseFromServer;
    accept();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_skip);
  buttons->addWidget(m_fetch);
  buttons->addWidget(m_erase);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(form);
  layout->addWidget(question);
  layout->addLayout(buttons);
  resize(440, 260);
}

void StartMailCheck(const mailops::SessionContext& context, const std::string& account,
                    const std::vector<std::string>& numbers, bool offerNewAccount, bool hidden,
                    bool askOnline, mailops::AfterCheckActions* after) {
  // One window at a time: while one exists, this call just brings it forward, and its own account
  // and numbers are not used.
  if (TfrmGetMail* existing = TfrmGetMail::instance()) {
    existing->show();
    existing->raise();
    existing->activateWindow();
    return;
  }
  mailops::MainWindowLink& main = mailops::mainWindowLink();
  if (main.offlineMode()) {
    // Without askOnline an offline check ends silently, which suits a caller that must not
    // interrupt the user.
    if (!askOnline) return;
    if (!main.ConfirmGoOnline()) return;
  }
  if (mailops::accountNames(context.paths->AccountsFile).empty()) {
    // The function returns whether or not the dialog led to a new account, so this call does not
    // go on to check mail.
    if (offerNewAccount) ShowNewAccountDialog();
    return;
  }
  store::TDataMain* data = appDataModule();
  if (!data) return;
  // Nothing here deletes the window: it has no parent and frees itself through WA_DeleteOnClose.
  auto* window = new TfrmGetMail(*data, context, after);
  if (!hidden) window->show();
  QCoreApplication::processEvents();
  QPointer<TfrmGetMail> guard(window);
  window->session().BeginMailCheck(account, numbers);
  (void)guard;
}
