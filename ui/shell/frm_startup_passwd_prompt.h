#pragma once
// Asks for the start-up password before anything else of the program opens.
#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

class TfrmStartupPasswdPrompt : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmStartupPasswdPrompt(QWidget* parent = nullptr);
  QLineEdit* edtPassword() const { return m_edit; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }

 private:
  QLineEdit* m_edit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};

// The start-up password check: prompt, compare with "StartupPwd", and on a
// mismatch "The password is incorrect. Parlivo will now quit.". A hook lets
// tests answer the prompt.
bool CheckStartupPassword(const std::function<void(TfrmStartupPasswdPrompt&)>& hook = {});
