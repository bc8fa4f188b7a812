#pragma once
// Asks for the start-up password before anything else of the program opens.
#include <functional>

#include "ui/shell/password_dialog.h"

class TfrmStartupPasswdPrompt : public parlivo::ui::PasswordDialog {
  Q_OBJECT
 public:
  explicit TfrmStartupPasswdPrompt(QWidget* parent = nullptr);
};

// The start-up password check: prompt, compare with "StartupPwd", and on a
// mismatch "The password is incorrect. Parlivo will now quit.". A hook lets
// tests answer the prompt.
bool checkStartupPassword(const std::function<void(TfrmStartupPasswdPrompt&)>& hook = {});
