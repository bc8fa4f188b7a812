#include "ui/mailops/frm_add_account.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/mailops/oauth2_account.h"
#include "core/mailops/provider_presets.h"
#include "core/shell/logs.h"
#include "ui/mailops/frm_account_properties.h"
#include "ui/mailops/oauth2_signin_box.h"
#include "ui/rules/modal.h"

using namespace parlivo;
using parlivo::transport::TSecurity;

namespace {
// The mode a security box shows, and the one it showed before.
constexpr const char* kShownSecurity = "shownSecurity";
constexpr const char* kPreviousSecurity = "previousSecurity";
}  // namespace

QComboBox* makeSecurityCombo(QWidget* parent, const char* name, QLineEdit* portEdit, bool smtp) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems({"None", smtp ? "STARTTLS" : "STARTTLS (STLS)", "SSL/TLS"});
  // Which mode was shown before the current one, whoever changed it.
  c->setProperty(kShownSecurity, 0);
  c->setProperty(kPreviousSecurity, 0);
  QObject::connect(c, &QComboBox::currentIndexChanged, c, [c](int index) {
    c->setProperty(kPreviousSecurity, c->property(kShownSecurity));
    c->setProperty(kShownSecurity, index);
  });
  // Only a choice by the user moves the port; filling the dialog does not.
  // And only a port that was the previous mode's usual one (or none): a
  // port the user typed stays.
  QObject::connect(c, &QComboBox::activated, parent, [c, portEdit, smtp] {
    auto usual = [smtp](TSecurity m) { return smtp ? mailops::usualSMTPPort(m) : mailops::usualPOP3Port(m); };
    const TSecurity before = transport::securityFromInt(c->property(kPreviousSecurity).toInt());
    const TSecurity now = securityOf(c);
    if (before == now) return;
    const QString port = portEdit->text().trimmed();
    if (port.isEmpty() || port == QString::number(usual(before))) portEdit->setText(QString::number(usual(now)));
  });
  return c;
}

TSecurity securityOf(const QComboBox* combo) { return transport::securityFromInt(combo->currentIndex()); }
void setSecurity(QComboBox* combo, TSecurity s) { combo->setCurrentIndex(static_cast<int>(s)); }

namespace {
QLineEdit* edit(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  return e;
}
}  // namespace

TfrmAddAccount::TfrmAddAccount(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAddAccount");
  setWindowTitle("Create new account");
  setModal(true);
  m_pages = new QTabWidget(this);

  auto* general = new QWidget(m_pages);
  m_accountName = edit(general, "edtAccountName", "My mail account");
  m_name = edit(general, "edtName", "John Smith");
  m_email = edit(general, "edtEmail", "john.smith@example.com");
  m_userId = edit(general, "edtUserID");
  m_password = edit(general, "edtPassword");
  m_password->setEchoMode(QLineEdit::Password);
  auto* gf = new QFormLayout(general);
  gf->addRow("Account name:", m_accountName);
  gf->addRow("Your name:", m_name);
  gf->addRow("Your e-mail:", m_email);
  gf->addRow("User ID:", m_userId);
  gf->addRow("Password:", m_password);
  m_oauth2 = new QCheckBox("Sign in with the provider (OAuth2) instead of a password", general);
  m_oauth2->setObjectName("chkOAuth2");
  gf->addRow(m_oauth2);
  connect(m_oauth2, &QCheckBox::toggled, this, [this](bool on) { m_password->setEnabled(!on); });
  m_pages->addTab(general, "General");

  auto* server = new QWidget(m_pages);
  m_pop3Server = edit(server, "edtPOP3Server", "pop.example.com");
  m_pop3Port = edit(server, "edtPOP3Port", "110");
  m_pop3Security = makeSecurityCombo(server, "cboPOP3Security", m_pop3Port, false);
  m_smtpServer = edit(server, "edtSMTPServer", "smtp.example.com");
  m_smtpPort = edit(server, "edtSMTPPort", "587");
  m_smtpSecurity = makeSecurityCombo(server, "cboSMTPSecurity", m_smtpPort, true);
  setSecurity(m_pop3Security, TSecurity::StartTls);
  setSecurity(m_smtpSecurity, TSecurity::StartTls);
  m_smtpAuth = new QCheckBox("My SMTP server requires authentication", server);
  m_smtpAuth->setObjectName("chkSMTPAuth");
  m_smtpUserId = edit(server, "edtSMTPUserID");
  m_smtpUserId->setPlaceholderText("same as POP3");
  m_smtpPassword = edit(server, "edtSMTPPassword");
  m_smtpPassword->setEchoMode(QLineEdit::Password);
  m_smtpPassword->setPlaceholderText("same as POP3");
  m_leaveMail = new QCheckBox("Do not delete messages when fetching mail from this account", server);
  m_leaveMail->setObjectName("chkLeaveMail");
  auto* pop3Row = new QHBoxLayout;
  pop3Row->addWidget(m_pop3Server, 1);
  pop3Row->addWidget(new QLabel("Port:", server));
  pop3Row->addWidget(m_pop3Port);
  m_pop3Port->setMaximumWidth(60);
  auto* smtpRow = new QHBoxLayout;
  smtpRow->addWidget(m_smtpServer, 1);
  smtpRow->addWidget(new QLabel("Port:", server));
  smtpRow->addWidget(m_smtpPort);
  m_smtpPort->setMaximumWidth(60);
  auto* sf = new QFormLayout(server);
  sf->addRow("POP3 mail server:", pop3Row);
  sf->addRow("POP3 security:", m_pop3Security);
  sf->addRow("SMTP mail server:", smtpRow);
  sf->addRow("SMTP security:", m_smtpSecurity);
  sf->addRow(m_smtpAuth);
  sf->addRow("SMTP user name:", m_smtpUserId);
  sf->addRow("SMTP password:", m_smtpPassword);
  sf->addRow(m_leaveMail);
  m_pages->addTab(server, "Server settings");

  auto authToggled = [this](bool on) {
    m_smtpUserId->setEnabled(on);
    m_smtpPassword->setEnabled(on);
  };
  connect(m_smtpAuth, &QCheckBox::toggled, this, authToggled);
  authToggled(false);

  m_default = new QCheckBox("Send new mail with this account by default", this);
  m_default->setObjectName("chkDefault");
  m_default->setChecked(true);
  m_done = new QPushButton("&Done", this);
  m_done->setObjectName("btnDone");
  m_done->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_accountName, &QLineEdit::textChanged, this,
          [this](const QString& t) { m_done->setEnabled(!t.isEmpty()); });
  connect(m_done, &QPushButton::clicked, this, &TfrmAddAccount::btnDoneClick);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_default);
  buttons->addStretch(1);
  buttons->addWidget(m_done);
  buttons->addWidget(m_cancel);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(m_pages);
  lay->addLayout(buttons);
  m_pages->setCurrentIndex(0);
  m_accountName->setFocus();
  m_accountName->selectAll();
}

void TfrmAddAccount::btnDoneClick() {
  mailops::AccountSettings s;
  s.name = m_name->text().toStdString();
  s.email = m_email->text().toStdString();
  s.userId = m_userId->text().toStdString();
  s.password = m_oauth2->isChecked() ? std::string() : m_password->text().toStdString();
  s.pop3Server = m_pop3Server->text().toStdString();
  s.pop3Port = m_pop3Port->text().toStdString();
  s.smtpServer = m_smtpServer->text().toStdString();
  s.smtpPort = m_smtpPort->text().toStdString();
  s.leaveMailOnServer = m_leaveMail->isChecked();
  s.pop3Security = securityOf(m_pop3Security);
  s.smtpSecurity = securityOf(m_smtpSecurity);
  s.smtpAuth = m_smtpAuth->isChecked();
  s.smtpUserId = m_smtpUserId->text().toStdString();
  s.smtpPassword = m_smtpPassword->text().toStdString();
  const std::string name = m_accountName->text().toStdString();
  switch (mailops::createAccount(name, s, m_default->isChecked())) {
    case mailops::CreateResult::Created:
      if (m_oauth2->isChecked()) {
        mailops::oauth2::OAuth2Config c;
        c.enabled = true;
        const mailops::ProviderPreset* preset = mailops::findPresetForAddress(s.email);
        if (preset && preset->oauth2) c.provider = preset->name;
        mailops::oauth2::saveConfig(name, c);
        m_created = name;
      }
      accept();
      return;
    case mailops::CreateResult::DuplicateName:
      shell::errorReporter().ShowError("An account with the same name already exists!");
      break;
    case mailops::CreateResult::BadName:
      shell::errorReporter().ShowError(mailops::accountNameProblem(name));
      break;
    case mailops::CreateResult::WriteFailed: break;  // already reported
  }
  m_pages->setCurrentIndex(0);
  m_accountName->setFocus();
}

bool ShowNewAccountDialog(QWidget* parent) {
  TfrmAddAccount dlg(parent);
  if (runModal(dlg) != QDialog::Accepted) return false;
  if (!dlg.m_created.empty()) {
    TfrmAccountProperties props(dlg.m_created, parent);
    props.pages()->setCurrentWidget(props.signInBox());
    runModal(props);
  }
  return true;
}
