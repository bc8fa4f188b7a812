/*
 * Asks at start-up whether to register the program as the mail client, and acts on the answer.
 * runMailClientCheck first rules out the cases that need no question, then runs the dialog and
 * reads back both its result and its check box. The box and the answer are handled independently
 * of each other.
 */
#include "ui/shell/frm_def_client_prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/error_text.h"
#include "core/shell/handover.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "ui/shell/password_dialog.h"

namespace keys = parlivo::settings::keys;

TfrmDefClientPrompt::TfrmDefClientPrompt(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDefClientPrompt");
  setWindowTitle("Parlivo");
  setWindowIcon(QApplication::windowIcon());
  auto* icon = new QLabel(this);
  QIcon appIcon = QApplication::windowIcon();
  // Without an application icon the label would stay blank, so the style's question mark is used.
  if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
  icon->setPixmap(appIcon.pixmap(40, 40));
  auto* question = new QLabel(
      "Parlivo is currently not your default Mail Client. Would you like to register it as the default one?",
      this);
  question->setWordWrap(true);
  m_dontAsk = new QCheckBox("&Dont ask me this again", this);
  m_dontAsk->setObjectName("chkDontAsk");
  m_yes = new QPushButton("&Yes", this);
  m_yes->setObjectName("btnYes");
  m_yes->setDefault(true);
  m_no = new QPushButton("&No", this);
  m_no->setObjectName("btnNo");
  connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_no, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well

  parlivo::ui::layOutPrompt(*this, icon, {question, m_dontAsk}, {m_yes, m_no}, 420);
}

void runMailClientCheck(const QString& executable, const std::function<void(TfrmDefClientPrompt&)>& hook) {
  using namespace parlivo;
  const std::string options = shell::paths().OptionsFile;
  // The default is true, so a settings file without this key still leads to the check.
  if (!settings::TIniFile(options).readBool(keys::kOptions, keys::kVerifyDefClient, true)) return;
  const std::string exe = executable.toStdString();
  if (shell::isRegisteredMailClient(exe)) return;
  TfrmDefClientPrompt dlg;
  const int result = parlivo::ui::runPrompt(dlg, hook);
  // Saved before the answer is examined, so the tick counts with No or Escape too; after the
  // return below it would be lost in those cases.
  if (dlg.chkDontAsk()->isChecked()) {
    settings::TIniFile ini(options);
    ini.writeBool(keys::kOptions, keys::kVerifyDefClient, false);
    ini.updateFile();
  }
  if (result != QDialog::Accepted) return;
  std::string error;
  // A refused registration is reported with the text left in error; start-up goes on either way.
  if (!shell::registerMailClient(exe, &error))
    shell::errorReporter().ShowError(shell::errorWhile(error, "registering PV in the registry."));
}
