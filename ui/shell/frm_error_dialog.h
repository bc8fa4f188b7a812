#pragma once
// The program's single way of showing an error: caption "Parlivo - Error",
// an error picture, the message in a read-only bold scrollable box, "&Close".
#include <QDialog>
#include <functional>

#include "core/shell/logs.h"

class QPlainTextEdit;
class QPushButton;

class TfrmErrorDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmErrorDialog(const QString& message, QWidget* parent = nullptr);
  QPlainTextEdit* memMessage() const { return m_text; }
  QPushButton* btnClose() const { return m_close; }

 private:
  QPlainTextEdit* m_text;
  QPushButton* m_close;
};

// The UI's reporter: shows TfrmErrorDialog modally (logging is done by the
// base class). When a test installs a hook, the hook sees the dialog
// instead of the modal loop running.
class UiErrorReporter : public parlivo::shell::ErrorDialogReporter {
 public:
  using DialogHook = std::function<void(TfrmErrorDialog&)>;
  static void setDialogHook(DialogHook hook);

 protected:
  void displayDialog(const std::string& message) override;
};
