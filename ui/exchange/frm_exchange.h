#pragma once
// The windows of moving mail in and out, for the main window's "&File"
// menu and its message list: import of an mbox file with a progress window
// and a Stop button, export of a mailbox (or of given messages) to an mbox
// file, saving a message as an .eml file, and importing .eml files dropped
// on a mailbox.
//
// Every function works on the program's data module (appDataModule()),
// runs on the GUI thread and returns when the operation has ended; the
// progress window pumps events meanwhile, so its Stop button (or closing
// it) stops after the current message. Failures and where a damaged file
// stopped are shown through the error reporter; a success is told in a
// message box. Nothing here throws.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "core/exchange/mail_exchange.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The progress window: caption, a line saying what is done, a bar, "&Stop".
class TfrmExchangeProgress : public QDialog {
  Q_OBJECT
 public:
  TfrmExchangeProgress(const QString& caption, const QString& what, QWidget* parent = nullptr);
  // The stop flag the operation tests; set by Stop and by closing.
  const bool* stopFlag() const { return &m_stop; }
  void setProgress(uint64_t done, uint64_t total, int messages);

  QLabel* lblWhat() const { return m_what; }
  QLabel* lblCount() const { return m_count; }
  QProgressBar* barProgress() const { return m_bar; }
  QPushButton* btnStop() const { return m_stopButton; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QLabel* m_what;
  QLabel* m_count;
  QProgressBar* m_bar;
  QPushButton* m_stopButton;
  bool m_stop = false;
};

// What tests put in place of the file dialogs, the outcome message box and
// the wait for the user: each empty function means the real thing.
struct ExchangeUiHooks {
  std::function<QString(const QString& caption, const QString& filter)> openFile;
  std::function<QStringList(const QString& caption, const QString& filter)> openFiles;
  std::function<QString(const QString& caption, const QString& suggestedName, const QString& filter)>
      saveFile;
  // Called at every progress step with the window shown.
  std::function<void(TfrmExchangeProgress&)> progress;
  std::function<void(const QString& caption, const QString& text)> information;
};
void setExchangeUiHooks(ExchangeUiHooks hooks);

// "File > Import mbox file...": asks for the file and imports it into the
// mailbox. Returns the outcome (problem "" and messages 0 when cancelled).
parlivo::exchange::ExchangeResult importMboxInteractive(QWidget* parent, const std::string& mailboxPath);

// "File > Export to mbox file...": the whole mailbox when keys is empty,
// else those messages.
parlivo::exchange::ExchangeResult exportMboxInteractive(QWidget* parent, const std::string& mailboxPath,
                                                        const std::vector<std::string>& keys = {});

// "File > Save as .eml file...": suggests the subject as the file name.
parlivo::exchange::ExchangeResult saveMessageAsEmlInteractive(QWidget* parent, const std::string& mailboxPath,
                                                              const std::string& key);

// "File > Import .eml files...": asks for the files.
parlivo::exchange::ExchangeResult importEmlInteractive(QWidget* parent, const std::string& mailboxPath);

// Files dropped on a mailbox: the .eml files among them are imported, any
// other file is named in the error shown.
parlivo::exchange::ExchangeResult importDroppedFiles(QWidget* parent, const std::string& mailboxPath,
                                                     const QStringList& files);

// True when a drag carries at least one file the drop would import, so a
// drop target can accept it.
bool isDroppableMessageFile(const QString& path);
