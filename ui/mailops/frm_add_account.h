#pragma once
// "Create new account": two pages ("General", "Server settings") and "Send
// new mail with this account by default". "&Done" is enabled only while the
// account name is not empty; a name already in use is refused with
// "An account with the same name already exists!" and the dialog stays.
// The connection security of POP3 and SMTP is chosen next to each server;
// choosing one sets its usual port. A new account proposes STARTTLS for both.
#include <QDialog>

#include "core/mailops/accounts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The security drop-down shared by the account dialogs: "None",
// "STARTTLS", "SSL/TLS" (the stored numbers 0, 1, 2). Picking an entry
// writes the usual port of that mode into portEdit.
QComboBox* makeSecurityCombo(QWidget* parent, const char* name, QLineEdit* portEdit, bool smtp);
parlivo::transport::TSecurity securityOf(const QComboBox* combo);
void setSecurity(QComboBox* combo, parlivo::transport::TSecurity s);

class TfrmAddAccount : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAddAccount(QWidget* parent = nullptr);
  QTabWidget* pages() const { return m_pages; }
  QLineEdit* edtAccountName() const { return m_accountName; }
  QLineEdit* edtName() const { return m_name; }
  QLineEdit* edtEmail() const { return m_email; }
  QLineEdit* edtUserID() const { return m_userId; }
  QLineEdit* edtPassword() const { return m_password; }
  // Checked: no password; the account signs in with its provider (OAuth2),
  // and the properties open on their Sign-in page after Done.
  QCheckBox* chkOAuth2() const { return m_oauth2; }
  QLineEdit* edtPOP3Server() const { return m_pop3Server; }
  QLineEdit* edtPOP3Port() const { return m_pop3Port; }
  QComboBox* cboPOP3Security() const { return m_pop3Security; }
  QLineEdit* edtSMTPServer() const { return m_smtpServer; }
  QLineEdit* edtSMTPPort() const { return m_smtpPort; }
  QComboBox* cboSMTPSecurity() const { return m_smtpSecurity; }
  QCheckBox* chkSMTPAuth() const { return m_smtpAuth; }
  QLineEdit* edtSMTPUserID() const { return m_smtpUserId; }
  QLineEdit* edtSMTPPassword() const { return m_smtpPassword; }
  QCheckBox* chkLeaveMail() const { return m_leaveMail; }
  QCheckBox* chkDefault() const { return m_default; }
  QPushButton* btnDone() const { return m_done; }
  QPushButton* btnCancel() const { return m_cancel; }

 public slots:
  void btnDoneClick();

 private:
  QTabWidget* m_pages;
  QLineEdit *m_accountName, *m_name, *m_email, *m_userId, *m_password;
  QLineEdit *m_pop3Server, *m_pop3Port, *m_smtpServer, *m_smtpPort, *m_smtpUserId, *m_smtpPassword;
  QComboBox *m_pop3Security, *m_smtpSecurity;
  QCheckBox *m_smtpAuth, *m_leaveMail, *m_default;
  QPushButton *m_done, *m_cancel;
  QCheckBox* m_oauth2;
  std::string m_created;
  friend bool ShowNewAccountDialog(QWidget* parent);
};

// Runs the dialog modally; true when an account was created.
bool ShowNewAccountDialog(QWidget* parent = nullptr);
