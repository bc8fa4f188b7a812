/*
 * Runs dialogs, message boxes included, in Qt's modal loop, or hands them to one program-wide hook
 * and hides them once it returns.
 */
#include "ui/base/modal.h"

namespace {
ModalHook g_hook;
}

void setModalHook(ModalHook hook) { g_hook = std::move(hook); }

int runModal(QDialog& dialog) {
  if (!g_hook) return dialog.exec();
  dialog.show();
  const int r = g_hook(dialog);
  dialog.hide();
  return r;
}

int showMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                   QMessageBox::StandardButtons buttons, QWidget* parent) {
  QMessageBox box(icon, title, text, buttons, parent);
  return runModal(box);
}
