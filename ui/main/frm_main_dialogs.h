#pragma once
// The main window's own small dialogs: the Empty-trash question and the
// redirect dialog. Each is created, run and destroyed per use by the
// window's commands; neither writes anything itself except the Empty-trash
// window, which stores "Options"/"TrashPrompt" whenever it closes.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Empty trash": Yes/No with "Don't ask me this again".
class TfrmEmptyTrash : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmEmptyTrash(QWidget* parent = nullptr);
  QCheckBox* chkDontAsk() const { return m_dontAsk; }
  QPushButton* btnYes() const { return m_yes; }
  QPushButton* btnNo() const { return m_no; }
  // "TrashPrompt" is written as the negation of the check box on every
  // close, by either button.
  void done(int result) override;

 private:
  QCheckBox* m_dontAsk;
  QPushButton* m_yes;
  QPushButton* m_no;
};

// "Redirect email": the address to send the message on to. Results:
// QDialog::Accepted for "Put in Unsent", kSendNow for "&Send Now",
// QDialog::Rejected for "&Cancel".
class TfrmRedirect : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kSendNow = 2;
  explicit TfrmRedirect(QWidget* parent = nullptr);
  QLineEdit* edtAddress() const { return m_address; }
  QPushButton* btnBrowse() const { return m_browse; }
  QPushButton* btnSendNow() const { return m_sendNow; }
  QPushButton* btnPutInUnsent() const { return m_unsent; }
  QPushButton* btnCancel() const { return m_cancel; }

 private:
  void updateButtons();
  QLineEdit* m_address;
  QPushButton* m_browse;
  QPushButton* m_sendNow;
  QPushButton* m_unsent;
  QPushButton* m_cancel;
};
