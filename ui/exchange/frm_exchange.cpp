/*
 * Runs mail import and export from the GUI: asks for a file, carries out the operation and shows
 * what came of it. Mbox files and batches of .eml files go through withProgress(), which shows the
 * progress window and hands the operation an ExchangeControl with a stop flag, a progress callback
 * and an event pump. The operation is called directly on the GUI thread, so the window reacts to
 * clicks only when events are pumped. Outcomes travel as an ExchangeResult, whose problem text
 * goes to the error reporter. One shared set of hooks can replace the file dialogs and the outcome
 * box.
 */
#include "ui/exchange/frm_exchange.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "core/settings/text_utils.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "ui/shell/app_context.h"

using parlivo::exchange::ExchangeControl;
using parlivo::exchange::ExchangeResult;

namespace {

ExchangeUiHooks& hooks() {
  static ExchangeUiHooks h;
  return h;
}

const QString kMboxFilter = QStringLiteral("Mailbox files (*.mbox *.mbx *.mbs);;All files (*)");
const QString kEmlFilter = QStringLiteral("Message files (*.eml);;All files (*)");

// Uses the file name without its directory and last extension: "mail/Inbox.dat" gives "Inbox".
QString mailboxCaption(const std::string& path) {
  return QString::fromStdString(std::filesystem::path(path).stem().string());
}

QString askOpenFile(QWidget* parent, const QString& caption, const QString& filter) {
  if (hooks().openFile) return hooks().openFile(caption, filter);
  return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QStringList askOpenFiles(QWidget* parent, const QString& caption, const QString& filter) {
  if (hooks().openFiles) return hooks().openFiles(caption, filter);
  return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
}

QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggested,
                    const QString& filter) {
  if (hooks().saveFile) return hooks().saveFile(caption, suggested, filter);
  return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

void tell(QWidget* parent, const QString& caption, const QString& text) {
  if (hooks().information) return hooks().information(caption, text);
  QMessageBox::information(parent, caption, text);
}

void showProblem(const ExchangeResult& r) {
  if (!r.problem.empty()) parlivo::shell::errorReporter().ShowError(r.problem);
}

// Shows the problem itself, so callers return the result as it is without reporting it again.
ExchangeResult noDataModule() {
  ExchangeResult r;
  r.problem = "The mailboxes are not open yet.";
  showProblem(r);
  return r;
}

// Runs op with a progress window that pumps events and offers Stop.
ExchangeResult withProgress(QWidget* parent, const QString& caption, const QString& what,
                            const std::function<ExchangeResult(const ExchangeControl&)>& op) {
  TfrmExchangeProgress window(caption, what, parent);
  // Blocks input to the parent window while events are pumped, so the user cannot start another
  // command there in the middle of the operation.
  window.setWindowModality(Qt::WindowModal);
  window.show();
  ExchangeControl control;
  // The flag and the progress callback refer to this local window, so op must be done with the
  // control when it returns.
  control.stop = window.stopFlag();
  control.progress = [&window](uint64_t done, uint64_t total, int messages) {
    window.setProgress(done, total, messages);
    if (hooks().progress) hooks().progress(window);
  };
  // Without this a click on Stop would wait in the event queue until the operation was over.
  control.pump = [] { QCoreApplication::processEvents(); };
  ExchangeResult r = op(control);
  window.hide();
  return r;
}

QString countText(int n) { return QString::number(n) + (n == 1 ? " message" : " messages"); }

// Shows the problem, if there is one, and then the outcome separately: 3 messages with done
// "imported" read "3 messages imported." A result that is neither stopped nor ok gets no outcome
// box. With keepsPartial false, a stopped run is reported without a count.
void report(QWidget* parent, const QString& caption, const ExchangeResult& r, const QString& done,
            bool keepsPartial = true) {
  showProblem(r);
  if (r.stopped && !keepsPartial)
    tell(parent, caption, "Stopped; no file was written.");
  else if (r.stopped)
    tell(parent, caption, "Stopped after " + countText(r.messages) + ".");
  else if (r.ok)
    tell(parent, caption, countText(r.messages) + " " + done + ".");
}

}  // namespace

TfrmExchangeProgress::TfrmExchangeProgress(const QString& caption, const QString& what, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  m_what = new QLabel(what, this);
  m_what->setWordWrap(true);
  m_count = new QLabel(countText(0), this);
  m_bar = new QProgressBar(this);
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_stopButton = new QPushButton("&Stop", this);
  layout->addWidget(m_what);
  layout->addWidget(m_bar);
  auto* row = new QHBoxLayout;
  row->addWidget(m_count, 1);
  row->addWidget(m_stopButton);
  layout->addLayout(row);
  connect(m_stopButton, &QPushButton::clicked, this, [this] {
    m_stop = true;
    m_stopButton->setEnabled(false);
  });
  setMinimumWidth(420);
}

void TfrmExchangeProgress::setProgress(uint64_t done, uint64_t total, int messages) {
  // The bar counts in percent, rounded down: 512 of 2048 gives 25. A total of 0 shows a full bar
  // instead of dividing by zero.
  m_bar->setValue(total ? static_cast<int>(done * 100 / total) : 100);
  m_count->setText(countText(messages));
}

void TfrmExchangeProgress::closeEvent(QCloseEvent* event) {
  // Closing while running means stop; the operation ends the window.
  m_stop = true;
  // Ignoring the event keeps the window up until withProgress() hides it, after the operation has
  // returned.
  event->ignore();
}

// Escape in a QDialog ends up here; leaving out the base call keeps the window open while the
// operation winds up.
void TfrmExchangeProgress::reject() { m_stop = true; }

void setExchangeUiHooks(ExchangeUiHooks h) { hooks() = std::move(h); }

ExchangeResult importMboxInteractive(QWidget* parent, const std::string& mailboxPath) {
  parlivo::store::TDataMain* data = appDataModule();
  if (!data) return noDataModule();
  const QString caption = "Import into " + mailboxCaption(mailboxPath);
  QString file = askOpenFile(parent, caption, kMboxFilter);
  if (file.isEmpty()) return {};
  ExchangeResult r =
      withProgress(parent, "Importing messages",
                   "Importing " + QFileInfo(file).fileName() + " into " + mailboxCaption(mailboxPath),
                   [&](const ExchangeControl& c) {
                     return parlivo::exchange::importMboxFile(*data, file.toStdString(), mailboxPath, c);
                   });
  report(parent, caption, r, "imported");
  return r;
}

ExchangeResult exportMboxInteractive(QWidget* parent, const std::string& mailboxPath,
                                     const std::vector<std::string>& keys) {
  parlivo::store::TDataMain* data = appDataModule();
  if (!data) return noDataModule();
  const QString caption = "Export " + mailboxCaption(mailboxPath);
  QString file = askSaveFile(parent, caption, mailboxCaption(mailboxPath) + ".mbox", kMboxFilter);
  if (file.isEmpty()) return {};
  ExchangeResult r =
      withProgress(parent, "Exporting messages",
                   "Exporting " + mailboxCaption(mailboxPath) + " to " + QFileInfo(file).fileName(),
                   [&](const ExchangeControl& c) {
                     return parlivo::exchange::exportMbox(*data, mailboxPath, keys, file.toStdString(), c);
                   });
  report(parent, caption, r, "exported", false);
  return r;
}

ExchangeResult saveMessageAsEmlInteractive(QWidget* parent, const std::string& mailboxPath,
                                           const std::string& key) {
  parlivo::store::TDataMain* data = appDataModule();
  if (!data) return noDataModule();
  std::string subject;
  {
    // The mailbox is held only within this block and is released before the file dialog waits for
    // the user. If opening or fetching fails, subject stays empty and the fallback name below is
    // used.
    parlivo::store::TQDB* db = nullptr;
    if (data->OpenMailbox(mailboxPath, "SaveAsEml", db)) {
      parlivo::store::cPV3Message m;
      if (data->FetchMessage(*db, key, -1, false, m)) subject = m.Subject;
      data->ReleaseMailbox(db, false);
    }
  }
  std::string name = parlivo::settings::StripInvalidFileNameChars(subject);
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  if (name.empty()) name = "message";
  QString file = askSaveFile(parent, "Save message as", QString::fromStdString(name) + ".eml", kEmlFilter);
  if (file.isEmpty()) return {};
  ExchangeResult r = parlivo::exchange::saveMessageAsEml(*data, mailboxPath, key, file.toStdString());
  showProblem(r);
  return r;
}

ExchangeResult importEmlInteractive(QWidget* parent, const std::string& mailboxPath) {
  QStringList files = askOpenFiles(parent, "Import into " + mailboxCaption(mailboxPath), kEmlFilter);
  if (files.isEmpty()) return {};
  return importDroppedFiles(parent, mailboxPath, files);
}

// Judges by the name alone, in any letter case, so "Note.EML" passes; the content is not read.
bool isDroppableMessageFile(const QString& path) { return path.endsWith(".eml", Qt::CaseInsensitive); }

ExchangeResult importDroppedFiles(QWidget* parent, const std::string& mailboxPath, const QStringList& files) {
  parlivo::store::TDataMain* data = appDataModule();
  if (!data) return noDataModule();
  std::vector<std::string> paths;
  std::string skipped;
  for (const QString& f : files) {
    // With a.eml, b.txt and C.EML, the first and last go to paths and skipped becomes "b.txt is
    // not a message file."
    if (isDroppableMessageFile(f))
      paths.push_back(f.toStdString());
    else
      skipped +=
          (skipped.empty() ? "" : "\n") + QFileInfo(f).fileName().toStdString() + " is not a message file.";
  }
  ExchangeResult r;
  if (!paths.empty()) {
    r = withProgress(parent, "Importing messages", "Importing into " + mailboxCaption(mailboxPath),
                     [&](const ExchangeControl& c) {
                       return parlivo::exchange::importEmlFiles(*data, paths, mailboxPath, c);
                     });
  }
  if (!skipped.empty()) {
    // Skipped files are named first, then the import's own problem on a new line. ok turns false
    // even if every .eml file went in; messages still holds the import's count.
    r.problem = skipped + (r.problem.empty() ? "" : "\n" + r.problem);
    r.ok = false;
  }
  showProblem(r);
  return r;
}
