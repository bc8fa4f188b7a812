#pragma once
// The questions, file dialogs and modal windows of composition go through
// here, so tests can answer them without a modal loop. Without a hook the
// real QMessageBox / QFileDialog / QDialog::exec runs.
#include <QMessageBox>
#include <QStringList>
#include <functional>

#include "ui/base/qt_text.h"

class QDialog;
class QWidget;

namespace parlivo::compose::ui {

struct ComposeHooks {
  // title, text -> the button chosen.
  std::function<QMessageBox::StandardButton(const QString& title, const QString& text)> question;
  // caption, filter, several -> the chosen paths (empty: cancelled).
  std::function<QStringList(const QString& filter, bool several)> openFiles;
  // Sees a modal dialog instead of exec(); its result() is then returned.
  std::function<void(QDialog& dialog)> dialog;
  // Sees a file handed to the desktop's "open".
  std::function<void(const QString& path)> openFile;
  // Sees a warning shown instead of a box (duplicate names).
  std::function<void(const QString& text)> warning;
};
ComposeHooks& composeHooks();

QMessageBox::StandardButton askQuestion(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons);
QStringList chooseFiles(QWidget* parent, const QString& filter, bool several);
int runDialog(QDialog& dialog);
void showWarning(QWidget* parent, const QString& text);

// The file dialog filters.
inline constexpr const char* kTextFileFilter = "Text files (*.txt);;All files (*.*)";
inline constexpr const char* kAllFilesFilter = "All files (*.*)";

}  // namespace parlivo::compose::ui
