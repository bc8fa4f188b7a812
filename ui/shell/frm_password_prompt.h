#pragma once
// The password prompt of a protected mailbox: title "Password-protected
// folder", the explanation, one edit that shows "*" for each character (at
// most 255), OK (enabled while the edit is not empty) and Cancel. The
// window caption names the mailbox: "<mailbox> - password".
#include <QDialog>
#include <functional>

#include "core/store/data_observer.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmPasswordPrompt : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmPasswordPrompt(const QString& caption, QWidget* parent = nullptr);
  QLabel* lblTitle() const { return m_title; }
  QLabel* lblText() const { return m_text; }
  QLineEdit* edtPassword() const { return m_edit; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }

 private:
  QLabel* m_title;
  QLabel* m_text;
  QLineEdit* m_edit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};

// The data module's prompt: shows TfrmPasswordPrompt modally and gives the
// typed text, or an empty one on Cancel. When a test installs a hook, the
// hook drives the window instead of the modal loop.
class UiMailboxPasswordPrompt : public parlivo::store::MailboxPasswordPrompt {
 public:
  using DialogHook = std::function<void(TfrmPasswordPrompt&)>;
  static void setDialogHook(DialogHook hook);
  std::string AskPassword(const std::string& caption) override;
};
