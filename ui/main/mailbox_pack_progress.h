#pragma once
// Shows how far a pack of a mailbox has come (Compress, the automatic pack
// of a mailbox that is more than half unused space, a password set or
// removed) in a progress dialog over the main window. The store reports the
// progress from inside the pack; the dialog appears with the first report
// (a pack of a few milliseconds shows nothing) and goes at the end. It has
// no Cancel button: closing the program stops a pack, leaving the file as
// it was.
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <cstdint>
#include <string>

namespace parlivo::ui {

class MailboxPackProgress {
 public:
  explicit MailboxPackProgress(QWidget* parent) : m_parent(parent) {}
  ~MailboxPackProgress();
  MailboxPackProgress(const MailboxPackProgress&) = delete;
  MailboxPackProgress& operator=(const MailboxPackProgress&) = delete;

  // done == total ends the pack.
  void report(const std::string& path, int64_t done, int64_t total);
  // The dialog while a pack is shown, else null.
  QProgressDialog* dialog() const { return m_dialog; }
  // The highest value the dialog showed since the last pack began (tests).
  int shownValue() const { return m_shownValue; }

 private:
  QPointer<QWidget> m_parent;
  QPointer<QProgressDialog> m_dialog;
  int m_shownValue = 0;
};

}  // namespace parlivo::ui
