#pragma once
// "Account properties": pages "Personal info", "Server", "Advanced",
// "Signature" and "Sign-in", opened on the first. Opening fills every field from the
// account's keys; "&OK" writes them all back and closes with success;
// "&Cancel" writes nothing. The "Server" page also holds the connection
// security and SMTP login, the "Advanced" page the trusted certificates,
// each of which can be forgotten.
#include <QDialog>

#include "core/mailops/accounts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TOAuth2SignInBox;

class TfrmAccountProperties : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAccountProperties(const std::string& accountName, QWidget* parent = nullptr);
  QTabWidget* pages() const { return m_pages; }
  QLineEdit* edtName() const { return m_name; }
  QLineEdit* edtEmail() const { return m_email; }
  QLineEdit* edtReplyAddress() const { return m_reply; }
  QLineEdit* edtOrganization() const { return m_org; }
  QLineEdit* edtPOP3Server() const { return m_pop3Server; }
  QComboBox* cboPOP3Security() const { return m_pop3Security; }
  QLineEdit* edtSMTPServer() const { return m_smtpServer; }
  QComboBox* cboSMTPSecurity() const { return m_smtpSecurity; }
  QLineEdit* edtUserID() const { return m_userId; }
  QLineEdit* edtPassword() const { return m_password; }
  QCheckBox* chkSMTPAuth() const { return m_smtpAuth; }
  QLineEdit* edtSMTPUserID() const { return m_smtpUserId; }
  QLineEdit* edtSMTPPassword() const { return m_smtpPassword; }
  QLineEdit* edtPOP3Port() const { return m_pop3Port; }
  QLineEdit* edtSMTPPort() const { return m_smtpPort; }
  QCheckBox* chkLeaveMail() const { return m_leaveMail; }
  QCheckBox* chkDoNotCheck() const { return m_doNotCheck; }
  QLabel* lblPOP3Cert() const { return m_pop3CertLabel; }
  QLabel* lblSMTPCert() const { return m_smtpCertLabel; }
  QPushButton* btnForgetPOP3Cert() const { return m_forgetPop3; }
  QPushButton* btnForgetSMTPCert() const { return m_forgetSmtp; }
  QComboBox* cboSignature() const { return m_signature; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }
  TOAuth2SignInBox* signInBox() const { return m_signInBox; }

 public slots:
  void btnOKClick();

 private:
  void showCertificates();
  std::string m_account;
  parlivo::mailops::AccountSettings m_settings;
  QTabWidget* m_pages;
  QLineEdit *m_name, *m_email, *m_reply, *m_org, *m_pop3Server, *m_smtpServer, *m_userId, *m_password;
  QLineEdit *m_smtpUserId, *m_smtpPassword, *m_pop3Port, *m_smtpPort;
  QComboBox *m_pop3Security, *m_smtpSecurity, *m_signature;
  QCheckBox *m_smtpAuth, *m_leaveMail, *m_doNotCheck;
  QLabel *m_pop3CertLabel, *m_smtpCertLabel;
  QPushButton *m_forgetPop3, *m_forgetSmtp, *m_ok, *m_cancel;
  TOAuth2SignInBox* m_signInBox;
};

// Runs the dialog modally; true when the user pressed OK and it was saved.
bool ShowAccountProperties(const std::string& accountName, QWidget* parent = nullptr);
