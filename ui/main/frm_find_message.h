#pragma once
// "Find Message": searches the messages of one mailbox, or of every mailbox
// below a folder, for a text in the subject, the whole From text or the
// body, and lists one row per matching field. One window at a time (the
// main window keeps the reference; it is cleared when the window goes).
// The start tree is a copy of the main window's folder tree made at
// creation. While a search runs the caption says so, a line shows how far
// it got and "Stop" ends it after the current message; the main window is
// disabled meanwhile, so no command can change a mailbox being read.
// Double-clicking a result shows that message in the main window.
#include <QDialog>
#include <atomic>
#include <string>
#include <vector>

#include "core/view/message_search.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TfrmMain;

class TfrmFindMessage : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmFindMessage(TfrmMain& main);
  ~TfrmFindMessage() override;

  // folderPath ends with "/": every ".pvm" file and ".FLD" folder below it.
  void SearchFolder(const std::string& folderPath);
  void SearchMailbox(const std::string& path);

  QLineEdit* edtSearchFor() const { return m_text; }
  QCheckBox* chkCaseSensitive() const { return m_case; }
  QCheckBox* chkSubject() const { return m_subject; }
  QCheckBox* chkAuthor() const { return m_author; }
  QCheckBox* chkBody() const { return m_body; }
  QTreeWidget* lstFolders() const { return m_tree; }
  QTreeWidget* ResultsList() const { return m_results; }
  QPushButton* btnBeginSearch() const { return m_begin; }
  QPushButton* btnStop() const { return m_stopButton; }
  QPushButton* btnClose() const { return m_close; }
  QLabel* lblProgress() const { return m_progress; }
  bool searching() const { return m_running; }
  // Called between messages while a search runs (tests press Stop here).
  std::function<void()> progressHook;

  void btnBeginSearchClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  struct Hit {
    QString folder, subject, author, date;
    int icon;
    std::string path, key;
  };
  void edtCriteriaChange();
  void copyTree();
  void saveBounds();
  void pump();

  TfrmMain& m_main;
  QLineEdit* m_text;
  QCheckBox *m_case, *m_subject, *m_author, *m_body;
  QTreeWidget* m_tree;
  QTreeWidget* m_results;
  QPushButton *m_begin, *m_stopButton, *m_close;
  QLabel* m_progress;
  std::vector<Hit> m_hits;
  std::unique_ptr<parlivo::view::cMessageMatcher> m_matcher;
  std::atomic<bool> m_stop{false};
  bool m_running = false;
  bool m_closeAfter = false;
  int m_records = 0;
  qint64 m_lastPump = 0;
};
