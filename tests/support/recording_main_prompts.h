#pragma once
// The main window's prompts for the UI tests: every call is recorded (one
// line each, "question|title|text"), and a call is answered by its script
// when the test set one. A call without a script goes to the real dialog,
// as it would for the user, so a test that forgot a script waits on a
// dialog and fails by its time-out instead of passing on a made-up answer.
#include <QDialog>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/main/main_prompts.h"

namespace parlivo::testing {

class RecordingMainPrompts : public parlivo::ui::DialogMainPrompts {
 public:
  // context: what an unscripted call starts its sessions on (by default the
  // process's paths and reporter as they are when the prompts are made).
  explicit RecordingMainPrompts(mailops::SessionContext context = mailops::processSessionContext())
      : DialogMainPrompts(std::move(context)) {}
  // Title, text; true for Yes.
  std::function<bool(const QString& title, const QString& text)> onQuestion;
  // Caption, title, description; a null text cancels.
  std::function<QString(const QString& caption, const QString& title, const QString& text)> onName;
  std::function<QString()> onNewPassword;
  // Proposed file name; a null text cancels.
  std::function<QString(const QString& proposed)> onSaveFileName;
  // Runs on the shown dialog; returns its result (the dialog hides after).
  std::function<int(QDialog&)> onDialog;
  std::function<void(const QUrl&)> onOpenUrl;
  // Gets the drag data (deleted afterwards).
  std::function<void(QMimeData*)> onDrag;
  std::function<bool()> onShiftHeld;
  std::function<std::optional<std::string>()> onSelectAccount;
  // Title, text.
  std::function<void(const QString& title, const QString& text)> onNotify;
  std::function<void(int kind, bool forceQuote, const std::string& to)> onCompose;
  std::function<void(const std::string& account)> onCheckMail;
  std::function<void(const std::string& path, const std::string& key, parlivo::store::TQDB& db, bool last)>
      onSendOne;

  QStringList calls;

  bool question(QWidget* parent, const QString& title, const QString& text, bool warning) override {
    calls << "question|" + title + "|" + text;
    return onQuestion ? onQuestion(title, text) : DialogMainPrompts::question(parent, title, text, warning);
  }
  QString name(QWidget* parent, const QString& caption, const QString& title, const QString& text) override {
    calls << "name|" + caption + "|" + title;
    return onName ? onName(caption, title, text) : DialogMainPrompts::name(parent, caption, title, text);
  }
  QString newPassword(QWidget* parent, const QString& caption, const QString& explanation) override {
    calls << "newPassword|" + caption;
    return onNewPassword ? onNewPassword() : DialogMainPrompts::newPassword(parent, caption, explanation);
  }
  QString saveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                       const QString& filters, const QString& defaultSuffix) override {
    calls << "saveFileName|" + caption + "|" + proposed;
    return onSaveFileName
               ? onSaveFileName(proposed)
               : DialogMainPrompts::saveFileName(parent, caption, proposed, filters, defaultSuffix);
  }
  int runDialog(QDialog& dialog) override {
    calls << QString("dialog|") + dialog.metaObject()->className();
    if (!onDialog) return DialogMainPrompts::runDialog(dialog);
    dialog.show();
    const int r = onDialog(dialog);
    dialog.hide();
    return r;
  }
  void openUrl(const QUrl& url) override {
    calls << "openUrl|" + url.toString();
    if (onOpenUrl)
      onOpenUrl(url);
    else
      DialogMainPrompts::openUrl(url);
  }
  void execDrag(QWidget* source, QMimeData* data, const QPixmap& pixmap) override {
    calls << "drag";
    if (!onDrag) return DialogMainPrompts::execDrag(source, data, pixmap);
    onDrag(data);
    delete data;
  }
  bool shiftHeld() override { return onShiftHeld ? onShiftHeld() : DialogMainPrompts::shiftHeld(); }
  std::optional<std::string> selectAccount(QWidget* parent) override {
    calls << "selectAccount";
    return onSelectAccount ? onSelectAccount() : DialogMainPrompts::selectAccount(parent);
  }
  bool notify(const QString& appTitle, const QString& summary, const QString& text,
              const QString& icon) override {
    calls << "notify|" + summary + "|" + text;
    if (!onNotify) return DialogMainPrompts::notify(appTitle, summary, text, icon);
    onNotify(appTitle, text);
    return true;
  }
  void compose(int kind, bool forceQuote, const std::string& to) override {
    calls << "compose|" + QString::number(kind);
    if (onCompose)
      onCompose(kind, forceQuote, to);
    else
      DialogMainPrompts::compose(kind, forceQuote, to);
  }
  void checkMail(const std::string& account, parlivo::mailops::AfterCheckActions* after) override {
    calls << "checkMail|" + QString::fromStdString(account);
    if (onCheckMail)
      onCheckMail(account);
    else
      DialogMainPrompts::checkMail(account, after);
  }
  void sendOne(const std::string& path, const std::string& key, parlivo::store::TQDB& db,
               bool last) override {
    calls << "sendOne|" + QString::fromStdString(key);
    if (onSendOne)
      onSendOne(path, key, db, last);
    else
      DialogMainPrompts::sendOne(path, key, db, last);
  }
};

}  // namespace parlivo::testing
