#pragma once
// "Create new account": two pages ("General", "Server settings") and "Send
// new mail with this account by default". "&Done" is enabled only while the
// account name is not empty; a name already in use is refused with
// "An account with the same name already exists!" and the dialog stays.
// The connection security of POP3 and SMTP is chosen next to each server;
// choosing one sets its usual port. A new account proposes STARTTLS for both.
//
// "Find settings" next to the address looks the servers up from the address
// alone (core/mailops/autoconfig.h) on a worker thread, and shows what it
// found and how sure that is. Settings from a protected source (the provider
// table, a document over verified HTTPS) fill in the server page at once;
// any other source is shown in a question first and is used only on "Yes".
// Nothing is sent to a server: the password goes nowhere until the account
// is used. The button stops a search that runs.
#include <QDialog>
#include <memory>

#include "core/mailops/accounts.h"
#include "core/mailops/autoconfig.h"

class QCheckBox;
class QComboBox;
class QLabel;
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
  QPushButton* btnFindSettings() const { return m_findSettings; }
  QLabel* lblFoundSettings() const { return m_foundSettings; }
  // Whether a search runs.
  bool findingSettings() const { return m_search != nullptr; }
  ~TfrmAddAccount() override;

 public slots:
  void btnDoneClick();
  void btnFindSettingsClick();

 private:
  struct Search;
  void searchProgress(const std::string& text);
  void searchDone(const parlivo::mailops::AutoconfigResult& result);
  void useFound(const parlivo::mailops::FoundServers& f);
  void fitText();

  std::shared_ptr<Search> m_search;
  QPushButton* m_findSettings;
  QLabel* m_foundSettings;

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
