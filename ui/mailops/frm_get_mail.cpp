#include "ui/mailops/frm_get_mail.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#ifdef PARLIVO_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "ui/base/qt_text.h"
#include "ui/mailops/frm_add_account.h"
#include "ui/shell/app_context.h"
#include "ui/shell/store_wait.h"

using namespace parlivo;

namespace {

TfrmGetMail* g_instance = nullptr;

QIcon taskIcon(QStyle* style, int picture) {
  switch (picture) {
    case mailops::kTaskRunning: return style->standardIcon(QStyle::SP_MediaPlay);
    case mailops::kTaskDone: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case mailops::kTaskFailed: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    default: return style->standardIcon(QStyle::SP_FileDialogListView);
  }
}

}  // namespace

TfrmGetMail* TfrmGetMail::instance() { return g_instance; }

TfrmGetMail::TfrmGetMail(store::TDataMain& data, mailops::AfterCheckActions* after)
    : QWidget(nullptr, Qt::Window), m_store(data) {
  setObjectName("frmGetMail");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Get Mail - Tobrin Parlivo");
  g_instance = this;

  auto* title = new QLabel("Checking for new mail", this);
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSize(tf.pointSize() + 3);
  title->setFont(tf);
  m_account = new QLabel("no account in use", this);
  auto* accountRow = new QHBoxLayout;
  accountRow->addWidget(new QLabel(QString::fromUtf8("\u2022 Current account:"), this));
  accountRow->addWidget(m_account, 1);

  auto* status = new QGroupBox(" Status ", this);
  m_connection = new QLabel("Not connected.", status);
  m_operation = new QLabel("No operation in progress", status);
  m_operation->setObjectName("lblOperation");
  m_progress = new QProgressBar(status);
  m_progress->setRange(0, 100);
  m_progress->setTextVisible(false);
  m_percent = new QLabel("0%", status);
  m_summaryFrom = new QLabel("No message summary to display", status);
  m_summarySubject = new QLabel(status);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(m_progress, 1);
  progressRow->addWidget(m_percent);
  // The whole run, beside the message in hand.
  m_overallText = new QLabel("Overall: nothing yet", status);
  m_overallText->setObjectName("lblOverall");
  m_overallBar = new QProgressBar(status);
  m_overallBar->setObjectName("barOverall");
  m_overallBar->setRange(0, 100);
  m_overallBar->setValue(0);
  auto* statusLayout = new QVBoxLayout(status);
  statusLayout->addWidget(m_connection);
  statusLayout->addWidget(m_operation);
  statusLayout->addLayout(progressRow);
  statusLayout->addWidget(m_overallText);
  statusLayout->addWidget(m_overallBar);
  statusLayout->addWidget(m_summaryFrom);
  statusLayout->addWidget(m_summarySubject);

  m_hide = new QPushButton("&Hide", this);
  m_stop = new QPushButton("&Stop", this);
  connect(m_hide, &QPushButton::clicked, this, &QWidget::hide);
  connect(m_stop, &QPushButton::clicked, this, [this] { m_session->Stop(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_hide);
  buttons->addWidget(m_stop);

  m_pages = new QTabWidget(this);
  m_tasks = new QTreeWidget(m_pages);
  m_tasks->setObjectName("lstTasks");
  m_tasks->setHeaderLabels({"Task"});
  m_tasks->setRootIsDecorated(false);
  m_log = new QTextEdit(m_pages);
  m_log->setObjectName("memLog");
  m_log->setReadOnly(true);
  m_errors = new QTreeWidget(m_pages);
  m_errors->setObjectName("lstErrors");
  m_errors->setHeaderLabels({"Error"});
  m_errors->setRootIsDecorated(false);
  m_pages->addTab(m_tasks, "Task queue");
  m_pages->addTab(m_log, "Communications log");
  m_pages->addTab(m_errors, "Errors");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addLayout(accountRow);
  layout->addWidget(status);
  layout->addLayout(buttons);
  layout->addWidget(m_pages, 1);
  resize(520, 520);

  m_session = std::make_unique<mailops::TGetMailSession>(*this, *this, m_store, after);
}

TfrmGetMail::~TfrmGetMail() {
  m_session.reset();
  if (g_instance == this) g_instance = nullptr;
}

void TfrmGetMail::setCurrentAccount(const std::string& name) { m_account->setText(q(name)); }
void TfrmGetMail::setConnectionState(const std::string& text) { m_connection->setText(q(text)); }
void TfrmGetMail::setOperation(const std::string& text) { m_operation->setText(q(text)); }
void TfrmGetMail::setOverallProgress(const parlivo::mailops::OverallProgress& p) {
  m_overallText->setText("Overall: " + q(parlivo::mailops::OverallProgressText(p)));
  m_overallBar->setValue(p.percent());
}
void TfrmGetMail::setProgress(int percent) {
  m_progress->setValue(percent);
  m_percent->setText(QString::number(percent) + "%");
  m_progress->repaint();
  m_percent->repaint();
}
void TfrmGetMail::setSummary(const std::string& from, const std::string& subject) {
  m_summaryFrom->setText(q(from));
  m_summarySubject->setText(q(subject));
}
void TfrmGetMail::addTaskRow(const std::string& text) {
  auto* item = new QTreeWidgetItem(m_tasks, {q(text)});
  item->setIcon(0, taskIcon(style(), mailops::kTaskWaiting));
  item->setData(0, Qt::UserRole, mailops::kTaskWaiting);
}
void TfrmGetMail::setTaskPicture(int row, int picture) {
  if (QTreeWidgetItem* item = m_tasks->topLevelItem(row)) {
    item->setIcon(0, taskIcon(style(), picture));
    item->setData(0, Qt::UserRole, picture);
  }
}
void TfrmGetMail::appendLog(const std::string& text, mailops::LogColour colour) {
  static const char* colours[] = {"black", "blue", "green", "red"};
  m_logLines.push_back(text);
  QString line = q(text).toHtmlEscaped();
  line.replace("\r\n", "<br>").replace("\n", "<br>");
  m_log->append(QString("<span style=\"color:%1\">%2</span>").arg(colours[static_cast<int>(colour)], line));
}
void TfrmGetMail::addErrorRow(const std::string& text) {
  auto* item = new QTreeWidgetItem(m_errors, {q(text)});
  item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
}
int TfrmGetMail::errorRowCount() const { return m_errors->topLevelItemCount(); }
std::vector<std::string> TfrmGetMail::logLines() const { return m_logLines; }
void TfrmGetMail::showErrors() {
  show();
  raise();
  m_pages->setCurrentWidget(m_errors);
}
void TfrmGetMail::closeWindow() {
  m_closing = true;
  close();
}

std::optional<std::string> TfrmGetMail::askPop3Password(const std::string& account) {
  if (passwordHook) return passwordHook(account);
  TfrmPOP3Prompt prompt(this);
  if (prompt.exec() != QDialog::Accepted) return std::nullopt;
  return prompt.edtPassword()->text().toStdString();
}

mailops::ExceedingSizeAnswer TfrmGetMail::askExceedingSize(const mailops::ExceedingSizeInfo& info) {
  if (sizeHook) return sizeHook(info);
  TfrmExceedingSizePrompt prompt(info, this);
  prompt.exec();
  return prompt.answer();
}

void TfrmGetMail::playSound(const std::string& path) {
  if (path.empty()) return;
#ifdef PARLIVO_HAVE_MULTIMEDIA
  auto* effect = new QSoundEffect(qApp);
  effect->setSource(QUrl::fromLocalFile(q(path)));
  QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
    if (!effect->isPlaying()) effect->deleteLater();
  });
  effect->play();
#endif
}

void TfrmGetMail::startTimer(int ms, std::function<void()> fn) {
  // Bound to the window: a timer of a window that is gone never fires.
  // It waits while a mailbox is being written (ui/shell/store_wait.h).
  QTimer::singleShot(ms, this, [this, fn = std::move(fn)] { parlivo::ui::runWhenMailboxesIdle(this, fn); });
}

void TfrmGetMail::pause(int ms) {
  repaint();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

Pump TfrmGetMail::eventPump() {
  return [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
}

void TfrmGetMail::closeEvent(QCloseEvent* e) {
  // During a check, closing only asks the check to stop.
  if (!m_session->CloseRequested()) {
    e->ignore();
    return;
  }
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
  auto* text = new QLabel("You haven't specified a pop3 password for this account, you must enter one now.", this);
  text->setWordWrap(true);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName("edtPassword");
  m_edit->setEchoMode(QLineEdit::Password);
  auto* ok = new QPushButton("OK", this);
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
  form->addRow("Size:", field(QString("%1 (%2 KB)").arg(info.size).arg(info.size / 1024).toStdString()));
  auto* question = new QLabel("What should PV do with this message?", this);
  m_skip = new QPushButton("Skip it", this);
  m_skip->setDefault(true);
  m_fetch = new QPushButton("Fetch", this);
  m_erase = new QPushButton("Erase from server", this);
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

void StartMailCheck(const std::string& account, const std::vector<std::string>& numbers, bool offerNewAccount,
                    bool hidden, bool askOnline, mailops::AfterCheckActions* after) {
  if (TfrmGetMail* existing = TfrmGetMail::instance()) {
    existing->show();
    existing->raise();
    existing->activateWindow();
    return;
  }
  mailops::MainWindowLink& main = mailops::mainWindowLink();
  if (main.OfflineMode()) {
    if (!askOnline) return;
    if (!main.ConfirmGoOnline()) return;
  }
  if (settings::TIniFile(shell::paths().AccountsFile).ReadSections().empty()) {
    if (offerNewAccount) ShowNewAccountDialog();
    return;
  }
  store::TDataMain* data = appDataModule();
  if (!data) return;
  auto* window = new TfrmGetMail(*data, after);
  if (!hidden) window->show();
  QCoreApplication::processEvents();
  QPointer<TfrmGetMail> guard(window);
  window->session().BeginMailCheck(account, numbers);
  (void)guard;
}
