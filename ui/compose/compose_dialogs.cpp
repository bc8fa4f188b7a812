/*
 * Each question, file choice, modal window or warning first looks for a callback in one shared
 * ComposeHooks object and opens the real Qt dialog only when none is set, so callers run the same
 * code either way. The hooks are looked up at each call, so a change takes effect at once.
 */
#include "ui/compose/compose_dialogs.h"

#include <QDialog>
#include <QFileDialog>

namespace parlivo::compose::ui {

ComposeHooks& composeHooks() {
  static ComposeHooks hooks;
  return hooks;
}

QMessageBox::StandardButton askQuestion(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons) {
  if (composeHooks().question) return composeHooks().question(title, text);
  QMessageBox box(icon, title, text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

QStringList chooseFiles(QWidget* parent, const QString& filter, bool several) {
  if (composeHooks().openFiles) return composeHooks().openFiles(filter, several);
  if (several) return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
  const QString one = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
  // A cancelled choice gives an empty path; returning an empty list for it makes both modes report
  // cancelling alike.
  return one.isEmpty() ? QStringList() : QStringList{one};
}

int runDialog(QDialog& dialog) {
  if (composeHooks().dialog) {
    composeHooks().dialog(dialog);
    return dialog.result();
  }
  return dialog.exec();
}

void showWarning(QWidget* parent, const QString& text) {
  if (composeHooks().warning) {
    composeHooks().warning(text);
    return;
  }
  QMessageBox::warning(parent, "Parlivo", text);
}

}  // namespace parlivo::compose::ui
