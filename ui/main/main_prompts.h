#pragma once
// What the main window asks of the user and the desktop, behind one
// interface: yes/no questions, name and password boxes, file choosers, the
// modal dialogs of its commands, links and files opened elsewhere, mailbox
// drags, notifications, and the windows it starts (composition, retrieval,
// sending). The window holds one and never opens these itself, so a test
// gives it a script instead of dialogs (tests/support/recording_main_prompts.h).
#include <QString>
#include <optional>
#include <string>
#include <utility>

#include "core/mailops/session_context.h"

class QDialog;
class QMimeData;
class QPixmap;
class QUrl;
class QWidget;

namespace parlivo::mailops {
class AfterCheckActions;
}
namespace parlivo::store {
class TQDB;
}

namespace parlivo::ui {

class MainWindowPrompts {
 public:
  virtual ~MainWindowPrompts() = default;

  // Yes/No question (a warning box when warning); true for Yes.
  virtual bool question(QWidget* parent, const QString& title, const QString& text, bool warning) = 0;
  // The name box: window caption, title, description; a null text cancels.
  virtual QString name(QWidget* parent, const QString& caption, const QString& title,
                       const QString& text) = 0;
  // A new password typed twice; a null text cancels.
  virtual QString newPassword(QWidget* parent, const QString& caption, const QString& explanation) = 0;
  // A file to save to; the proposed name, filters as for QFileDialog
  // (";;" between), and the suffix added when the user types none ("" for
  // none). A null text cancels.
  virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                               const QString& filters, const QString& defaultSuffix) = 0;
  // Runs one of the commands' modal dialogs; its result.
  virtual int runDialog(QDialog& dialog) = 0;
  // Opens a path or a link with the desktop's handler.
  virtual void openUrl(const QUrl& url) = 0;
  // Drags a mailbox node out of source; takes ownership of data.
  virtual void execDrag(QWidget* source, QMimeData* data, const QPixmap& pixmap) = 0;
  // Whether Shift is held now.
  virtual bool shiftHeld() = 0;
  // The account for "Check mail using..."; nullopt or "" for none.
  virtual std::optional<std::string> selectAccount(QWidget* parent) = 0;
  // A desktop notification; false when the desktop has no service for it
  // (the window then uses its tray balloon).
  virtual bool notify(const QString& appTitle, const QString& summary, const QString& text,
                      const QString& icon) = 0;
  // Starts a composition: kind 0 new, 1 reply, 2 forward; forced quote;
  // recipient text.
  virtual void compose(int kind, bool forceQuote, const std::string& to) = 0;
  // Starts a shown retrieval session ("" for all accounts), offering a new
  // account and asking to go online.
  virtual void checkMail(const std::string& account, mailops::AfterCheckActions* after) = 0;
  // Sends one queued message (path, key, its mailbox, whether it is the last).
  virtual void sendOne(const std::string& path, const std::string& key, store::TQDB& db, bool last) = 0;
};

// The real thing: modal dialogs, the desktop and the mail sessions.
class DialogMainPrompts : public MainWindowPrompts {
 public:
  // context: what the sessions it starts read and report through.
  explicit DialogMainPrompts(mailops::SessionContext context) : m_ctx(std::move(context)) {}
  bool question(QWidget* parent, const QString& title, const QString& text, bool warning) override;
  QString name(QWidget* parent, const QString& caption, const QString& title, const QString& text) override;
  QString newPassword(QWidget* parent, const QString& caption, const QString& explanation) override;
  QString saveFileName(QWidget* parent, const QString& caption, const QString& proposed,
                       const QString& filters, const QString& defaultSuffix) override;
  int runDialog(QDialog& dialog) override;
  void openUrl(const QUrl& url) override;
  void execDrag(QWidget* source, QMimeData* data, const QPixmap& pixmap) override;
  bool shiftHeld() override;
  std::optional<std::string> selectAccount(QWidget* parent) override;
  bool notify(const QString& appTitle, const QString& summary, const QString& text,
              const QString& icon) override;
  void compose(int kind, bool forceQuote, const std::string& to) override;
  void checkMail(const std::string& account, mailops::AfterCheckActions* after) override;
  void sendOne(const std::string& path, const std::string& key, store::TQDB& db, bool last) override;

 private:
  mailops::SessionContext m_ctx;
};

}  // namespace parlivo::ui
