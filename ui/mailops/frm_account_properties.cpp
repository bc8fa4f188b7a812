/*
 * Edits one account's settings in a tabbed dialog. The constructor loads them into m_settings,
 * builds the pages and then copies the values into the fields, which hold the user's edits until
 * btnOKClick() copies them back and saves. The trusted certificates have no edit field, so the
 * Forget buttons change m_settings at once and showCertificates() redraws from it. The sign-in
 * page is saved through its own save(), after the account. Cancel runs neither save, so the edits
 * held in the fields and in m_settings are dropped with the dialog.
 */
#include "ui/mailops/frm_account_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "ui/base/modal.h"
#include "ui/base/qt_text.h"
#include "ui/mailops/frm_add_account.h"
#include "ui/mailops/oauth2_signin_box.h"

using namespace parlivo;

namespace {
std::string s(const QLineEdit* e) { return e->text().toStdString(); }
QLineEdit* edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}
}  // namespace

TfrmAccountProperties::TfrmAccountProperties(const std::string& accountName, QWidget* parent)
    : QDialog(parent), m_account(accountName), m_settings(mailops::loadAccount(accountName)) {
  setObjectName("frmAccountProperties");
  setWindowTitle("Account properties");
  setModal(true);
  m_pages = new QTabWidget(this);

  auto* personal = new QWidget(m_pages);
  m_name = edit(personal, "edtName");
  m_email = edit(personal, "edtEmail");
  m_reply = edit(personal, "edtReplyAddress");
  m_org = edit(personal, "edtOrganization");
  auto* pf = new QFormLayout(personal);
  pf->addRow("Your name:", m_name);
  pf->addRow("Your e-mail:", m_email);
  pf->addRow("Reply address:", m_reply);
  pf->addRow("Organization:", m_org);
  m_pages->addTab(personal, "Personal info");

  // Made before the server page because the security combos there take the port fields as
  // arguments; it is added as a tab only after the server page, which sets the tab order.
  auto* advanced = new QWidget(m_pages);
  m_pop3Port = edit(advanced, "edtPOP3Port");
  m_smtpPort = edit(advanced, "edtSMTPPort");

  auto* server = new QWidget(m_pages);
  m_pop3Server = edit(server, "edtPOP3Server");
  m_pop3Security = makeSecurityCombo(server, "cboPOP3Security", m_pop3Port, false);
  m_smtpServer = edit(server, "edtSMTPServer");
  m_smtpSecurity = makeSecurityCombo(server, "cboSMTPSecurity", m_smtpPort, true);
  auto* connectAs = new QGroupBox("&Connect as:", server);
  m_userId = edit(connectAs, "edtUserID");
  m_password = edit(connectAs, "edtPassword");
  m_password->setEchoMode(QLineEdit::Password);
  auto* cf = new QFormLayout(connectAs);
  cf->addRow("User name:", m_userId);
  cf->addRow("Password:", m_password);
  m_smtpAuth = new QCheckBox("My SMTP server requires authentication", server);
  m_smtpAuth->setObjectName("chkSMTPAuth");
  m_smtpUserId = edit(server, "edtSMTPUserID");
  // A placeholder is not part of the field's text: it shows while the field is empty, and an empty
  // field is saved as empty.
  m_smtpUserId->setPlaceholderText("same as POP3");
  m_smtpPassword = edit(server, "edtSMTPPassword");
  m_smtpPassword->setEchoMode(QLineEdit::Password);
  m_smtpPassword->setPlaceholderText("same as POP3");
  auto* sf = new QFormLayout(server);
  sf->addRow("POP3 server:", m_pop3Server);
  sf->addRow("POP3 security:", m_pop3Security);
  sf->addRow("SMTP server:", m_smtpServer);
  sf->addRow("SMTP security:", m_smtpSecurity);
  sf->addRow(connectAs);
  sf->addRow(m_smtpAuth);
  sf->addRow("SMTP user name:", m_smtpUserId);
  sf->addRow("SMTP password:", m_smtpPassword);
  m_pages->addTab(server, "Server");
  // Kept in a variable because it serves twice: as the slot of the check box and as a direct call
  // once the loaded values are in place.
  auto authToggled = [this](bool on) {
    m_smtpUserId->setEnabled(on);
    m_smtpPassword->setEnabled(on);
  };
  connect(m_smtpAuth, &QCheckBox::toggled, this, authToggled);

  auto* ports = new QGroupBox(" Server ports ", advanced);
  auto* portsForm = new QFormLayout(ports);
  portsForm->addRow("POP3:", m_pop3Port);
  portsForm->addRow("SMTP:", m_smtpPort);
  m_leaveMail = new QCheckBox("&Leave mail on server", advanced);
  m_leaveMail->setObjectName("chkLeaveMail");
  m_doNotCheck = new QCheckBox("&Do not check mail on this server", advanced);
  m_doNotCheck->setObjectName("chkDoNotCheck");
  auto* certs = new QGroupBox(" Trusted certificates ", advanced);
  m_pop3CertLabel = new QLabel(certs);
  m_pop3CertLabel->setObjectName("lblPOP3Cert");
  m_pop3CertLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_smtpCertLabel = new QLabel(certs);
  m_smtpCertLabel->setObjectName("lblSMTPCert");
  m_smtpCertLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_forgetPop3 = new QPushButton("Forget", certs);
  m_forgetPop3->setObjectName("btnForgetPOP3Cert");
  m_forgetSmtp = new QPushButton("Forget", certs);
  m_forgetSmtp->setObjectName("btnForgetSMTPCert");
  auto* certGrid = new QFormLayout(certs);
  auto* pop3CertRow = new QHBoxLayout;
  pop3CertRow->addWidget(m_pop3CertLabel, 1);
  pop3CertRow->addWidget(m_forgetPop3);
  auto* smtpCertRow = new QHBoxLayout;
  smtpCertRow->addWidget(m_smtpCertLabel, 1);
  smtpCertRow->addWidget(m_forgetSmtp);
  certGrid->addRow("POP3:", pop3CertRow);
  certGrid->addRow("SMTP:", smtpCertRow);
  // Clears the certificate only in m_settings; the stored account keeps it until OK saves, and
  // Cancel leaves it in place.
  connect(m_forgetPop3, &QPushButton::clicked, this, [this] {
    m_settings.pop3TrustedCert.clear();
    showCertificates();
  });
  connect(m_forgetSmtp, &QPushButton::clicked, this, [this] {
    m_settings.smtpTrustedCert.clear();
    showCertificates();
  });
  auto* af = new QVBoxLayout(advanced);
  af->addWidget(ports);
  af->addWidget(m_leaveMail);
  af->addWidget(m_doNotCheck);
  af->addWidget(certs);
  af->addStretch(1);
  m_pages->addTab(advanced, "Advanced");

  auto* signature = new QWidget(m_pages);
  m_signature = new QComboBox(signature);
  m_signature->setObjectName("cboSignature");
  // The blank first row stands for no signature chosen, and an account with an empty
  // signatureToUse selects it below.
  m_signature->addItem(QString());
  for (const auto& name : settings::TIniFile(shell::paths().SignaturesFile).readSections())
    m_signature->addItem(q(name));
  auto* note = new QLabel(
      "If you do not choose a signature here, the default signature or the signature chosen for the "
      "recipient contact is used.",
      signature);
  note->setWordWrap(true);
  auto* sigLay = new QVBoxLayout(signature);
  sigLay->addWidget(new QLabel("Signature to use with this account:", signature));
  sigLay->addWidget(m_signature);
  sigLay->addWidget(note);
  sigLay->addStretch(1);
  m_pages->addTab(signature, "Signature");
  // Works from the account name rather than from m_settings, so btnOKClick() has to call its
  // save() as well.
  m_signInBox = new TOAuth2SignInBox(m_account, m_pages);
  m_pages->addTab(m_signInBox, "Sign-in");

  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_ok, &QPushButton::clicked, this, &TfrmAccountProperties::btnOKClick);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(m_pages);
  lay->addLayout(buttons);

  const auto& a = m_settings;
  m_name->setText(q(a.name));
  m_email->setText(q(a.email));
  m_reply->setText(q(a.replyAddress));
  m_org->setText(q(a.organization));
  m_pop3Server->setText(q(a.pop3Server));
  m_smtpServer->setText(q(a.smtpServer));
  m_userId->setText(q(a.userId));
  m_password->setText(q(a.password));
  m_pop3Port->setText(q(a.pop3Port));
  m_smtpPort->setText(q(a.smtpPort));
  m_leaveMail->setChecked(a.leaveMailOnServer);
  m_doNotCheck->setChecked(a.doNotCheckMail);
  setSecurity(m_pop3Security, a.pop3Security);
  setSecurity(m_smtpSecurity, a.smtpSecurity);
  m_smtpAuth->setChecked(a.smtpAuth);
  // setChecked() emits toggled only when the state changes, so with authentication off the box
  // would stay silent and leave both SMTP fields enabled.
  authToggled(a.smtpAuth);
  m_smtpUserId->setText(q(a.smtpUserId));
  m_smtpPassword->setText(q(a.smtpPassword));
  // A signature that is no longer in the signatures file is still shown, so OK keeps it.
  int sig = m_signature->findText(q(a.signatureToUse), Qt::MatchFixedString);
  // The search ignores case. With the rows blank, Work and Home, a stored "home" finds row 2, and
  // OK then saves it as "Home"; a stored "Old" gives -1, is added as a fourth row, and count() - 1
  // makes sig 3.
  if (sig < 0) {
    m_signature->addItem(q(a.signatureToUse));
    sig = m_signature->count() - 1;
  }
  m_signature->setCurrentIndex(sig);
  showCertificates();
  m_pages->setCurrentIndex(0);
  setMinimumWidth(440);  // every page tab visible
}

// Derives both rows from m_settings, so it must run after each change to a certificate there. An
// empty string reads "(none)" and disables its Forget button, as nothing is left to clear.
void TfrmAccountProperties::showCertificates() {
  auto show = [](QLabel* label, QPushButton* button, const std::string& fp) {
    label->setText(fp.empty() ? QString("(none)") : q(fp));
    button->setEnabled(!fp.empty());
  };
  show(m_pop3CertLabel, m_forgetPop3, m_settings.pop3TrustedCert);
  show(m_smtpCertLabel, m_forgetSmtp, m_settings.smtpTrustedCert);
}

// Here a refers to m_settings, not to a fresh object, so values without a field on the pages, such
// as the trusted certificates, are saved as they stand there, including what Forget cleared.
void TfrmAccountProperties::btnOKClick() {
  auto& a = m_settings;
  a.name = s(m_name);
  a.email = s(m_email);
  a.replyAddress = s(m_reply);
  a.organization = s(m_org);
  a.pop3Server = s(m_pop3Server);
  a.smtpServer = s(m_smtpServer);
  a.userId = s(m_userId);
  a.password = s(m_password);
  a.pop3Port = s(m_pop3Port);
  a.smtpPort = s(m_smtpPort);
  a.leaveMailOnServer = m_leaveMail->isChecked();
  a.doNotCheckMail = m_doNotCheck->isChecked();
  a.signatureToUse = m_signature->currentText().toStdString();
  a.pop3Security = securityOf(m_pop3Security);
  a.smtpSecurity = securityOf(m_smtpSecurity);
  a.smtpAuth = m_smtpAuth->isChecked();
  // Saved even when authentication is off, since a disabled field keeps its text; ticking the box
  // again later brings the old entries back.
  a.smtpUserId = s(m_smtpUserId);
  a.smtpPassword = s(m_smtpPassword);
  // The order matters: && skips the sign-in save when the account could not be saved. accept()
  // needs both to succeed; otherwise the dialog stays open with the entries as typed.
  if (mailops::saveAccount(m_account, a) && m_signInBox->save()) accept();
}

// The dialog lives only for this call. True means that OK was pressed and both saves succeeded,
// since accept() is called nowhere else in the dialog's code; Cancel gives false.
bool ShowAccountProperties(const std::string& accountName, QWidget* parent) {
  TfrmAccountProperties dlg(accountName, parent);
  return runModal(dlg) == QDialog::Accepted;
}
