/*
 * Asks for a mailbox password with the shared password dialog, set up here with a star mask and a
 * length limit, and hands the typed text back as a std::string.
 */
#include "ui/shell/frm_password_prompt.h"

#include <QApplication>
#include <QLineEdit>

namespace {

UiMailboxPasswordPrompt::DialogHook g_hook;

parlivo::ui::PasswordDialog::Look mailboxPasswordLook(const QString& caption) {
  parlivo::ui::PasswordDialog::Look look;
  look.objectName = "frmPasswordPrompt";
  look.caption = caption;
  look.title = "Password-protected folder";
  look.text = "This folder is protected by a password which you need to enter now to access it";
  look.starMask = true;
  look.maxLength = 255;
  return look;
}

}  // namespace

TfrmPasswordPrompt::TfrmPasswordPrompt(const QString& caption, QWidget* parent)
    : PasswordDialog(mailboxPasswordLook(caption), parent) {}

void UiMailboxPasswordPrompt::setDialogHook(DialogHook hook) { g_hook = std::move(hook); }

std::string UiMailboxPasswordPrompt::askPassword(const std::string& caption) {
  // The active window becomes the parent, which keeps the prompt in front of it.
  TfrmPasswordPrompt dlg(QString::fromStdString(caption), QApplication::activeWindow());
  // OK is off while the edit is empty, so an empty return stands for Cancel.
  if (parlivo::ui::runPrompt(dlg, g_hook) != QDialog::Accepted) return std::string();
  return dlg.edtPassword()->text().toStdString();
}
