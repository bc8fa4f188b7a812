#pragma once
// TfrmNewPassword: sets a new password, typed twice so that a typo cannot
// lock the user out. OK is enabled only while both fields hold the same
// text; a note says when they differ. At most 255 characters.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmNewPassword : public QDialog {
  Q_OBJECT
 public:
  TfrmNewPassword(const QString& caption, const QString& explanation, QWidget* parent = nullptr);
  QLineEdit* edtPassword() const { return m_first; }
  QLineEdit* edtConfirm() const { return m_second; }
  QLabel* lblMismatch() const { return m_mismatch; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }
  QString password() const;

  // Shows the dialog modally and gives the password, or empty on Cancel.
  // A test hook, when set, drives the window in place of the modal loop
  // (it presses OK or Cancel itself).
  using DialogHook = std::function<void(TfrmNewPassword&)>;
  static void setDialogHook(DialogHook hook);
  static QString ask(const QString& caption, const QString& explanation, QWidget* parent = nullptr);

 private:
  void refresh();
  QLineEdit* m_first;
  QLineEdit* m_second;
  QLabel* m_mismatch;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};
