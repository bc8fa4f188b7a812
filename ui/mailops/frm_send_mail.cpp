#include "ui/mailops/frm_send_mail.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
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

#include "ui/base/qt_text.h"
#include "ui/shell/store_wait.h"

using namespace parlivo;

namespace {

QIcon queueIcon(QStyle* style, int picture) {
  switch (picture) {
    case mailops::kQueueSending: return style->standardIcon(QStyle::SP_MediaPlay);
    case mailops::kQueueSent: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case mailops::kQueueFailed: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    default: return style->standardIcon(QStyle::SP_FileIcon);
  }
}

std::function<void(TfrmSendMail&)>& createdHook() {
  static std::function<void(TfrmSendMail&)> hook;
  return hook;
}

}  // namespace

void TfrmSendMail::setCreatedHook(std::function<void(TfrmSendMail&)> hook) { createdHook() = std::move(hook); }

TfrmSendMail::TfrmSendMail(mailops::DataMainMailStore& store) : QWidget(nullptr, Qt::Window) {
  setObjectName("frmSendMail");
  setWindowTitle("Tobrin Parlivo - Sending mail");

  auto* title = new QLabel("Sending mail...", this);
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSize(tf.pointSize() + 3);
  title->setFont(tf);
  auto* text = new QLabel("Please wait while Parlivo is sending your e-mail to its recipients.", this);
  text->setWordWrap(true);
  m_account = new QLabel("No account in use", this);
  m_account->setObjectName("lblAccount");
  auto* accountRow = new QHBoxLayout;
  accountRow->addWidget(new QLabel(QString::fromUtf8("\u2022 Account used to send:"), this));
  accountRow->addWidget(m_account, 1);

  auto* status = new QGroupBox(" Status ", this);
  m_connection = new QLabel("Not connected.", status);
  m_message = new QLabel("Sending message #0 out of a total of 0.", status);
  m_operation = new QLabel("No operation in progress", status);
  m_operation->setObjectName("lblOperation");
  m_progress = new QProgressBar(status);
  m_progress->setRange(0, 100);
  m_progress->setTextVisible(false);
  m_percent = new QLabel("0%", status);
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
  statusLayout->addWidget(m_message);
  statusLayout->addWidget(m_operation);
  statusLayout->addLayout(progressRow);
  statusLayout->addWidget(m_overallText);
  statusLayout->addWidget(m_overallBar);

  m_hide = new QPushButton("&Hide", this);
  m_stop = new QPushButton("&Stop", this);
  connect(m_hide, &QPushButton::clicked, this, &QWidget::showMinimized);
  connect(m_stop, &QPushButton::clicked, this, [this] { m_session->Stop(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_hide);
  buttons->addWidget(m_stop);

  m_pages = new QTabWidget(this);
  m_queue = new QTreeWidget(m_pages);
  m_queue->setObjectName("lstQueue");
  m_queue->setHeaderLabels({"Message"});
  m_queue->setRootIsDecorated(false);
  m_log = new QTextEdit(m_pages);
  m_log->setObjectName("memLog");
  m_log->setReadOnly(true);
  m_errors = new QTreeWidget(m_pages);
  m_errors->setObjectName("lstErrors");
  m_errors->setHeaderLabels({"Error"});
  m_errors->setRootIsDecorated(false);
  m_pages->addTab(m_queue, "Send queue");
  m_pages->addTab(m_log, "Communications log");
  m_pages->addTab(m_errors, "Errors");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addLayout(accountRow);
  layout->addWidget(status);
  layout->addLayout(buttons);
  layout->addWidget(m_pages, 1);
  resize(500, 480);

  m_session = std::make_unique<mailops::TSendMailSession>(*this, *this, store, store);
  if (createdHook()) createdHook()(*this);
}

TfrmSendMail::~TfrmSendMail() { m_session.reset(); }

void TfrmSendMail::setAccountName(const std::string& name) { m_account->setText(q(name)); }
void TfrmSendMail::setConnectionState(const std::string& text) {
  m_connection->setText(q(text));
  m_connection->repaint();
}
void TfrmSendMail::setMessageLine(const std::string& text) { m_message->setText(q(text)); }
void TfrmSendMail::setOperation(const std::string& text) { m_operation->setText(q(text)); }
void TfrmSendMail::setOverallProgress(const parlivo::mailops::OverallProgress& p) {
  m_overallText->setText("Overall: " + q(parlivo::mailops::OverallProgressText(p)));
  m_overallBar->setValue(p.percent());
}
void TfrmSendMail::setProgress(int percent) {
  m_progress->setValue(percent);
  m_percent->setText(QString::number(percent) + "%");
}
void TfrmSendMail::addQueueRow(const std::string& text) {
  auto* item = new QTreeWidgetItem(m_queue, {q(text)});
  item->setIcon(0, queueIcon(style(), mailops::kQueueQueued));
  item->setData(0, Qt::UserRole, mailops::kQueueQueued);
}
void TfrmSendMail::setQueuePicture(int row, int picture) {
  if (QTreeWidgetItem* item = m_queue->topLevelItem(row)) {
    item->setIcon(0, queueIcon(style(), picture));
    item->setData(0, Qt::UserRole, picture);
  }
}
bool TfrmSendMail::appendLog(const std::string& text, mailops::LogColour colour) {
  static const char* colours[] = {"black", "blue", "green", "red"};
  m_logLines.push_back(text);
  m_log->append(QString("<span style=\"color:%1\">%2</span>")
                    .arg(colours[static_cast<int>(colour)], q(text).toHtmlEscaped()));
  return true;
}
void TfrmSendMail::clearLog() {
  m_logLines.clear();
  m_log->clear();
}
std::vector<std::string> TfrmSendMail::logLines() const { return m_logLines; }
void TfrmSendMail::addErrorRow(const std::string& text) {
  auto* item = new QTreeWidgetItem(m_errors, {q(text)});
  item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
}
int TfrmSendMail::errorRowCount() const { return m_errors->topLevelItemCount(); }
void TfrmSendMail::showWindow() {
  if (isMinimized()) showNormal();
  show();
  raise();
}
void TfrmSendMail::showErrorsPage() { m_pages->setCurrentWidget(m_errors); }
void TfrmSendMail::closeWindow() { close(); }

void TfrmSendMail::freeWhenIdle() {
  // A close may arrive from the pump while the session is inside a step;
  // the window (and its session) goes only once no step is running.
  QPointer<TfrmSendMail> self(this);
  QTimer::singleShot(0, qApp, [self] {
    if (!self) return;
    if (self->m_session->busy())
      self->freeWhenIdle();
    else
      delete self.data();
  });
}

void TfrmSendMail::playSound(const std::string& path) {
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

void TfrmSendMail::pumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

void TfrmSendMail::startTimer(int ms, std::function<void()> fn) {
  // Bound to the window: a timer of a window that is gone never fires.
  // It waits while a mailbox is being written (ui/shell/store_wait.h).
  QTimer::singleShot(ms, this, [this, fn = std::move(fn)] { parlivo::ui::runWhenMailboxesIdle(this, fn); });
}

void TfrmSendMail::pause(int ms) {
  repaint();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void TfrmSendMail::closeEvent(QCloseEvent* e) {
  m_session->CloseRequested();
  e->accept();
  if (!m_freeing) {
    m_freeing = true;
    freeWhenIdle();
  }
}

void installSendMailWindows(store::TDataMain& data) {
  static std::unique_ptr<mailops::DataMainMailStore> store;
  store = std::make_unique<mailops::DataMainMailStore>(data);
  mailops::SendMailContext c;
  c.store = store.get();
  c.filer = store.get();
  c.makeWindow = [](const std::string&) -> mailops::TSendMailSession* {
    auto* window = new TfrmSendMail(*store);
    return &window->session();
  };
  mailops::setSendMailContext(c);
}
