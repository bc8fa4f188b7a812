#pragma once
// The password prompt of a protected mailbox: title "Password-protected
// folder", the explanation, one edit that shows "*" for each character (at
// most 255), OK (enabled while the edit is not empty) and Cancel. The
// window caption names the mailbox: "<mailbox> - password".
#include <functional>

#include "core/store/data_observer.h"
#include "ui/shell/password_dialog.h"

class TfrmPasswordPrompt : public parlivo::ui::PasswordDialog {
  Q_OBJECT
 public:
  explicit TfrmPasswordPrompt(const QString& caption, QWidget* parent = nullptr);
};

// The data module's prompt: shows TfrmPasswordPrompt modally and gives the
// typed text, or an empty one on Cancel. When a test installs a hook, the
// hook drives the window instead of the modal loop.
class UiMailboxPasswordPrompt : public parlivo::store::MailboxPasswordPrompt {
 public:
  using DialogHook = std::function<void(TfrmPasswordPrompt&)>;
  static void setDialogHook(DialogHook hook);
  std::string askPassword(const std::string& caption) override;
};
