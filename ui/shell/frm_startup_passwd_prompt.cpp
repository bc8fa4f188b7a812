/*
 * Shows the start-up prompt and compares the entry with the value in the options file. Only a
 * match gives true; Cancel gives false without a message, and a mismatch gives false after the
 * error dialog. There is one attempt per call.
 */
#include "ui/shell/frm_startup_passwd_prompt.h"

#include <QLineEdit>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/shell/startup.h"

namespace keys = parlivo::settings::keys;

namespace {

parlivo::ui::PasswordDialog::Look startupPasswordLook() {
  parlivo::ui::PasswordDialog::Look look;
  look.objectName = "frmStartupPasswdPrompt";
  look.caption = "Startup password";
  look.title = "Startup password";
  look.text = "A password is required in order to start Parlivo. Please enter it in the textbox here-below.";
  return look;
}

}  // namespace

TfrmStartupPasswdPrompt::TfrmStartupPasswdPrompt(QWidget* parent)
    : PasswordDialog(startupPasswordLook(), parent) {}

bool checkStartupPassword(const std::function<void(TfrmStartupPasswdPrompt&)>& hook) {
  TfrmStartupPasswdPrompt dlg;
  if (parlivo::ui::runPrompt(dlg, hook) != QDialog::Accepted) return false;
  // The options file is opened only after OK, so paths() must name the right file by then.
  parlivo::settings::TIniFile ini(parlivo::shell::paths().OptionsFile);
  std::string stored = ini.readString(keys::kOptions, keys::kStartupPwd, "");
  if (parlivo::shell::startupPasswordMatches(dlg.edtPassword()->text().toStdString(), stored)) return true;
  parlivo::shell::errorReporter().ShowError("The password is incorrect. Parlivo will now quit.");
  return false;
}
