#pragma once
// Every modal dialog and message box of the rules and account windows runs
// through runModal, so UI tests can drive it: with a hook installed, the
// hook sees the dialog (already shown) instead of a modal loop, and its
// return value is the dialog's result.
#include <QDialog>
#include <QMessageBox>
#include <functional>

using ModalHook = std::function<int(QDialog&)>;
// Replaces the hook (an empty function restores exec()).
void setModalHook(ModalHook hook);
int runModal(QDialog& dialog);

// A message box with the given icon, caption, text and buttons; returns the
// button pressed (QMessageBox::StandardButton).
int showMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                   QMessageBox::StandardButtons buttons, QWidget* parent = nullptr);
