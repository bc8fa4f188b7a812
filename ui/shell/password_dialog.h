#pragma once
// The parts the prompt dialogs of the shell share: one password dialog
// (PasswordDialog: the mailbox password and the start-up password), the
// layout of a picture beside a column of text above a row of buttons, and
// the way a test hook drives a prompt in place of its modal loop.
#include <QDialog>
#include <QList>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace parlivo::ui {

// A row of buttons to the right of the dialog.
QHBoxLayout* buttonRow(const QList<QPushButton*>& buttons);

// Lays dialog out as picture beside column (top to bottom) above buttons,
// at a fixed width. The widgets must be children of dialog.
void layOutPrompt(QDialog& dialog, QLabel* picture, const QList<QWidget*>& column,
                  const QList<QPushButton*>& buttons, int width);

// Runs dialog modally, or, with a hook, lets the hook drive it (it presses
// a button itself); returns the dialog's result either way.
template <class Dialog>
int runPrompt(Dialog& dialog, const std::function<void(Dialog&)>& hook) {
  if (!hook) return dialog.exec();
  hook(dialog);
  return dialog.result();
}

// A warning picture, a bold title, a wrapped explanation, one password edit
// and OK (enabled while the edit is not empty) and Cancel.
class PasswordDialog : public QDialog {
  Q_OBJECT
 public:
  struct Look {
    QString objectName;
    QString caption;
    QString title;
    QString text;
    bool starMask = false;  // "*" for each character, whatever the platform's mask
    int maxLength = 32767;  // QLineEdit's own limit
  };

  explicit PasswordDialog(const Look& look, QWidget* parent = nullptr);
  QLabel* lblTitle() const { return m_title; }
  QLabel* lblText() const { return m_text; }
  QLineEdit* edtPassword() const { return m_edit; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }

 private:
  QLabel* m_title;
  QLabel* m_text;
  QLineEdit* m_edit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};

}  // namespace parlivo::ui
