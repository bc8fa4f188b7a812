#include "ui/shell/frm_startup_passwd_prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/shell/startup.h"

namespace keys = parlivo::settings::keys;

TfrmStartupPasswdPrompt::TfrmStartupPasswdPrompt(QWidget* parent) : QDialog(parent) {
  setObjectName("frmStartupPasswdPrompt");
  setWindowTitle("Startup password");
  auto* title = new QLabel("Startup password", this);
  QFont f = title->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 3);
  title->setFont(f);
  auto* text =
      new QLabel("A password is required in order to start Parlivo. Please enter it in the textbox here-below.", this);
  text->setWordWrap(true);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
  picture->setAlignment(Qt::AlignTop);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName("edtPassword");
  m_edit->setEchoMode(QLineEdit::Password);
  m_ok = new QPushButton("OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setEnabled(false);
  m_ok->setDefault(true);
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) { m_ok->setEnabled(!t.isEmpty()); });
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* textCol = new QVBoxLayout;
  textCol->addWidget(title);
  textCol->addWidget(text);
  textCol->addWidget(m_edit);
  auto* body = new QHBoxLayout;
  body->addWidget(picture);
  body->addLayout(textCol, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(buttons);
  setFixedWidth(400);
}

bool CheckStartupPassword(const std::function<void(TfrmStartupPasswdPrompt&)>& hook) {
  TfrmStartupPasswdPrompt dlg;
  int result;
  if (hook) {
    hook(dlg);
    result = dlg.result();
  } else {
    result = dlg.exec();
  }
  if (result != QDialog::Accepted) return false;
  parlivo::settings::TIniFile ini(parlivo::shell::paths().OptionsFile);
  std::string stored = ini.ReadString(keys::kOptions, keys::kStartupPwd, "");
  if (parlivo::shell::StartupPasswordMatches(dlg.edtPassword()->text().toStdString(), stored)) return true;
  parlivo::shell::errorReporter().ShowError("The password is incorrect. Parlivo will now quit.");
  return false;
}
