/*
 * Carries out the main window's requests with real dialogs, desktop services and mail routines.
 * The dialog calls block until the user answers and hand the answer back as their result, with a
 * null string for a cancelled text prompt. Starting a composition, a mail check or a sending is
 * passed on with some arguments fixed here; only the mail check uses the stored session context.
 */
#include "ui/main/main_prompts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDrag>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include "core/mailops/send_mail_session.h"
#include "ui/compose/compose_message.h"
#include "ui/mailops/frm_get_mail.h"
#include "ui/mailops/frm_select_accounts.h"
#include "ui/main/frm_name_dialog.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/desktop_notify.h"
#include "ui/shell/frm_new_password.h"

namespace parlivo::ui {

// Closing the box or pressing Escape counts as No, since only an explicit Yes gives true.
bool DialogMainPrompts::question(QWidget* parent, const QString& title, const QString& text, bool warning) {
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  return box.exec() == QMessageBox::Yes;
}

// A null result can only mean cancel, because the dialog's OK button stays disabled while the edit
// is empty.
QString DialogMainPrompts::name(QWidget* parent, const QString& caption, const QString& title,
                                const QString& text) {
  TfrmNameDialog dlg(caption, title, text, parent);
  if (dlg.exec() != QDialog::Accepted) return {};
  return dlg.edtName()->text();
}

QString DialogMainPrompts::newPassword(QWidget* parent, const QString& caption, const QString& explanation) {
  return TfrmNewPassword::ask(caption, explanation, parent);
}

QString DialogMainPrompts::saveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                                        const QString& filters, const QString& defaultSuffix) {
  // The static chooser has no parameter for a default suffix, so a dialog object is built only
  // when one is wanted.
  if (defaultSuffix.isEmpty()) return QFileDialog::getSaveFileName(parent, caption, proposed, filters);
  QFileDialog dlg(parent, caption, proposed);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(defaultSuffix);
  // The static call takes the filters as one string, the object as a list: "Text (*.txt);;All (*)"
  // becomes two entries.
  dlg.setNameFilters(filters.split(";;"));
  dlg.setFileMode(QFileDialog::AnyFile);
  if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) return dlg.selectedFiles().first();
  return {};
}

int DialogMainPrompts::runDialog(QDialog& dialog) { return dialog.exec(); }

// The test is for the file scheme, so a path has to arrive as a file URL; a bare path would be
// taken for a link.
void DialogMainPrompts::openUrl(const QUrl& url) {
  // Files (attachments, their folder) go to the desktop's handler; links go
  // through the link routine, which opens web and mail addresses only.
  if (url.isLocalFile())
    QDesktopServices::openUrl(url);
  else
    settings::OpenLink(url.toString());
}

void DialogMainPrompts::execDrag(QWidget* source, QMimeData* data, const QPixmap& pixmap) {
  // Not deleted here: Qt disposes of the drag object after the drag, and the drag owns the data
  // handed to it.
  auto* drag = new QDrag(source);
  drag->setMimeData(data);
  drag->setPixmap(pixmap);
  drag->exec(Qt::MoveAction);
}

// Asks the window system for the present state; keyboardModifiers() would give the state as of the
// last event received.
bool DialogMainPrompts::shiftHeld() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

std::optional<std::string> DialogMainPrompts::selectAccount(QWidget* parent) { return selectAccount(parent); }

bool DialogMainPrompts::notify(const QString& appTitle, const QString& summary, const QString& text,
                               const QString& icon) {
  return notifyDesktop(appTitle, summary, text, icon);
}

void DialogMainPrompts::compose(int kind, bool forceQuote, const std::string& to) {
  // The namespace is still found inside a method of the same name, because lookup before "::"
  // ignores functions.
  compose::ui::ComposeMessage(kind, forceQuote, to, "", "", "", "", "", "", "", nullptr);
}

void DialogMainPrompts::checkMail(const std::string& account, mailops::AfterCheckActions* after) {
  StartMailCheck(m_ctx, account, {}, true, false, true, after);
}

void DialogMainPrompts::sendOne(const std::string& path, const std::string& key, store::TQDB& db, bool last) {
  mailops::DoSendMessageExt(path, key, db, last);
}

}  // namespace parlivo::ui
