/*
 * Lays out the window that mail sessions report to and turns their reports into widget changes.
 * The constructor builds the widgets from a Look, and the show, add and set methods then write to
 * them; the log is also kept as raw lines beside its coloured display. Timers are bound to the
 * window, while pause() and pumpWindowEvents() keep events moving during a session's blocking
 * work.
 */
#include "ui/mailops/session_progress_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#ifdef PARLIVO_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

#include "core/mailops/get_mail_session.h"
#include "core/mailops/send_mail_session.h"
#include "ui/base/qt_text.h"
#include "ui/base/window_fit.h"
#include "ui/shell/store_wait.h"

namespace parlivo::ui {

namespace {

// One picture numbering serves the task queue and the send queue.
static_assert(mailops::kTaskWaiting == mailops::kQueueQueued &&
              mailops::kTaskRunning == mailops::kQueueSending && mailops::kTaskDone == mailops::kQueueSent &&
              mailops::kTaskFailed == mailops::kQueueFailed);

QTreeWidget* newList(QWidget* parent, const QString& name, const QString& header) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setHeaderLabels({header});
  // The rows have no children, so the space for expand arrows is dropped and the tree looks like a
  // plain list.
  list->setRootIsDecorated(false);
  return list;
}

}  // namespace

SessionProgressWindow::SessionProgressWindow(const Look& look)
    : QWidget(nullptr, Qt::Window),
      m_waitingIcon(look.waitingIcon),
      m_repaintConnection(look.repaintConnection),
      m_repaintProgress(look.repaintProgress) {
  setObjectName(look.objectName);
  setWindowTitle(look.windowTitle);

  auto* title = new QLabel(look.title, this);
  QFont tf = title->font();
  tf.setBold(true);
  // Relative to the default font: 9 points become 12.
  tf.setPointSize(tf.pointSize() + 3);
  title->setFont(tf);
  QLabel* intro = nullptr;
  if (!look.intro.isEmpty()) {
    intro = new QLabel(look.intro, this);
    intro->setWordWrap(true);
  }
  m_account = new QLabel(look.accountIdle, this);
  auto* accountRow = new QHBoxLayout;
  accountRow->addWidget(new QLabel(look.accountCaption, this));
  accountRow->addWidget(m_account, 1);

  auto* status = new QGroupBox(" Status ", this);
  m_status = status;
  m_connection = new QLabel("Not connected.", status);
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
  // Subclasses insert rows by index: connection is 0 and operation 1, and TfrmSendMail puts its
  // message line at 1. A new row at the top would shift theirs.
  m_statusLayout = new QVBoxLayout(status);
  m_statusLayout->addWidget(m_connection);
  m_statusLayout->addWidget(m_operation);
  m_statusLayout->addLayout(progressRow);
  m_statusLayout->addWidget(m_overallText);
  m_statusLayout->addWidget(m_overallBar);

  m_hide = new QPushButton("&Hide", this);
  m_stop = new QPushButton("&Stop", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_hide);
  buttons->addWidget(m_stop);

  m_pages = new QTabWidget(this);
  m_list = newList(m_pages, look.listName, look.listHeader);
  m_log = new QTextEdit(m_pages);
  m_log->setObjectName("memLog");
  m_log->setReadOnly(true);
  m_errors = newList(m_pages, "lstErrors", "Error");
  m_pages->addTab(m_list, look.listPage);
  m_pages->addTab(m_log, "Communications log");
  m_pages->addTab(m_errors, "Errors");

  m_layout = new QVBoxLayout(this);
  m_layout->addWidget(title);
  if (intro) m_layout->addWidget(intro);
  m_layout->addLayout(accountRow);
  m_layout->addWidget(status);
  m_layout->addLayout(buttons);
  // The pages alone have a stretch factor, so they take the spare height when the window grows.
  m_layout->addWidget(m_pages, 1);
  resize(look.size);
  // Comes after resize(), so that it works on the size the Look asks for.
  parlivo::ui::fitToScreen(*this);
}

void SessionProgressWindow::showAccount(const std::string& name) { m_account->setText(q(name)); }

void SessionProgressWindow::showConnectionState(const std::string& text) {
  m_connection->setText(q(text));
  // setText() only schedules a paint, which waits for the event loop; repaint() draws before
  // returning.
  if (m_repaintConnection) m_connection->repaint();
}

void SessionProgressWindow::showOperation(const std::string& text) { m_operation->setText(q(text)); }

void SessionProgressWindow::showProgress(int percent) {
  // Expects 0 to 100. QProgressBar ignores a value outside its range, while the label below would
  // still show it.
  m_progress->setValue(percent);
  m_percent->setText(QString::number(percent) + "%");
  if (m_repaintProgress) {
    m_progress->repaint();
    m_percent->repaint();
  }
}

void SessionProgressWindow::showOverallProgress(const mailops::OverallProgress& p) {
  m_overallText->setText("Overall: " + q(mailops::overallProgressText(p)));
  m_overallBar->setValue(p.percent());
}

// The cases name task pictures but serve the send queue too, as the assertion above keeps both
// numberings equal: kQueueSent gets the same icon as kTaskDone. Waiting and unknown numbers get
// the Look's icon.
QIcon SessionProgressWindow::listIcon(int picture) const {
  switch (picture) {
    case mailops::kTaskRunning:
      return style()->standardIcon(QStyle::SP_MediaPlay);
    case mailops::kTaskDone:
      return style()->standardIcon(QStyle::SP_DialogApplyButton);
    case mailops::kTaskFailed:
      return style()->standardIcon(QStyle::SP_MessageBoxCritical);
    default:
      return style()->standardIcon(m_waitingIcon);
  }
}

void SessionProgressWindow::addListRow(const std::string& text, int picture) {
  auto* item = new QTreeWidgetItem(m_list, {q(text)});
  item->setIcon(0, listIcon(picture));
  // The number is kept because a state cannot be read back from an icon; setListPicture() must
  // change both together.
  item->setData(0, Qt::UserRole, picture);
}

void SessionProgressWindow::setListPicture(int row, int picture) {
  // topLevelItem() gives null for a row out of range, so such a call does nothing.
  if (QTreeWidgetItem* item = m_list->topLevelItem(row)) {
    item->setIcon(0, listIcon(picture));
    item->setData(0, Qt::UserRole, picture);
  }
}

void SessionProgressWindow::writeLog(const std::string& text, mailops::LogColour colour, bool breakLines) {
  // Indexed by the value of LogColour, so the order here must match the enum, and a new colour
  // needs an entry.
  static const char* colours[] = {"black", "blue", "green", "red"};
  // Kept before escaping, so writtenLog() returns the text as the session gave it.
  m_logLines.push_back(text);
  // Escaped before the breaks are put in; the other way round the br tags would show as text.
  QString line = q(text).toHtmlEscaped();
  // The pair goes first so that it makes one break: "a\r\nb" becomes "a<br>b", where replacing
  // "\n" first would leave a stray "\r".
  if (breakLines) line.replace("\r\n", "<br>").replace("\n", "<br>");
  // Both values go into one arg() call, which fills the places in a single pass, so a "%1" inside
  // a log line stays as it is.
  m_log->append(QString("<span style=\"color:%1\">%2</span>").arg(colours[static_cast<int>(colour)], line));
}

void SessionProgressWindow::clearLogLines() {
  m_logLines.clear();
  m_log->clear();
}

void SessionProgressWindow::addError(const std::string& text) {
  auto* item = new QTreeWidgetItem(m_errors, {q(text)});
  item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

int SessionProgressWindow::errorCount() const { return m_errors->topLevelItemCount(); }

void SessionProgressWindow::showErrorsPageNow() { m_pages->setCurrentWidget(m_errors); }

void SessionProgressWindow::playSoundFile(const std::string& path) {
  if (path.empty()) return;
#ifdef PARLIVO_HAVE_MULTIMEDIA
  // Playing goes on after this call returns, so the effect lives on the heap. Its parent is qApp,
  // not a window, so closing the window does not cut the sound off.
  auto* effect = new QSoundEffect(qApp);
  effect->setSource(QUrl::fromLocalFile(q(path)));
  // The signal comes at the start and at the end, hence the check. deleteLater() is used because
  // the effect is still sending the signal.
  QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
    if (!effect->isPlaying()) effect->deleteLater();
  });
  effect->play();
#endif
}

// Handles pending events for at most about 20 ms, and returns sooner when none are left.
void SessionProgressWindow::pumpWindowEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

void SessionProgressWindow::startTimer(int ms, std::function<void()> fn) {
  // ms is the least delay, as the idle check may hold fn back further. Moving fn into the lambda
  // frees the caller from keeping it.
  QTimer::singleShot(ms, this, [this, fn = std::move(fn)] { runWhenMailboxesIdle(this, fn); });
}

void SessionProgressWindow::pause(int ms) {
  // Draws the latest texts before the wait begins.
  repaint();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  // A nested loop, not a sleep: clicks, closes and other timers are handled meanwhile, so a caller
  // must expect its window's state to have changed on return.
  loop.exec();
}

}  // namespace parlivo::ui
