// TfrmMain: the tray icon, offline mode, the panels that can be hidden, the
// status bar and the window state.
#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTimer>

#include "core/addressbook/contact_groups.h"
#include "core/mailops/dialup.h"
#include "core/mailops/send_mail_session.h"
#include "core/mailops/session_host.h"
#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "core/view/mailbox_commands.h"
#include "core/view/message_rows.h"
#include "ui/addressbook/contact_dialogs.h"
#include "ui/addressbook/frm_address_book.h"
#include "ui/base/elided_label.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/small_images.h"
#include "ui/compose/compose_message.h"
#include "ui/compose/frm_templates.h"
#include "ui/exchange/frm_exchange.h"
#include "ui/mailops/frm_get_mail.h"
#include "ui/mailops/frm_preview_mail.h"
#include "ui/mailops/hang_up_panel.h"
#include "ui/main/contact_pane_controller.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_main_dialogs.h"
#include "ui/main/frm_main_parts.h"
#include "ui/main/frm_message_properties.h"
#include "ui/main/main_views.h"
#include "ui/main/viewer_pane.h"
#include "ui/settings/frm_options.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/desktop_notify.h"
#include "ui/shell/frm_about.h"
#include "ui/shell/frm_password_prompt.h"

using namespace parlivo;
using parlivo::store::SpecialMailbox;
using parlivo::store::TFolderNode;
using parlivo::ui::smallImage;
using namespace parlivo::ui::mainwnd;
namespace keys = parlivo::settings::keys;

// --------------------------------------------------------------------------
// tray, offline, panels

void TfrmMain::SetTrayState(int icon, const QString& tooltip) {
  m_trayIcon = icon;
  m_tray->setIcon(smallImage(icon));
  m_tray->setToolTip(tooltip);
  // A session ends in the error state once: the user hears of it even
  // with the window hidden or no tray at all.
  if (icon == parlivo::mailops::kTrayError) notifyMailErrors(tooltip);
}

void TfrmMain::SetOfflineMode(bool value, bool save, bool updateMenu) {
  // With save false the state is applied without touching the options file, which suits a value
  // that was just read from it.
  if (save) {
    settings::TIniFile ini = options();
    ini.writeBool(keys::kOffline, keys::kWorkOfflineValue, value);
    ini.updateFile();
  }
  m_offline = value;
  m_panels[2]->setPixmap(smallImage(value ? ui::kImgOffline : ui::kImgOnline).pixmap(16, 16));
  m_panels[2]->setToolTip(value ? "Working offline" : "Online");
  // A checkable action flips its own mark when clicked, so its handler can pass false for
  // updateMenu; a change made elsewhere, such as a double-click on the panel, passes true to bring
  // the menu in line.
  if (updateMenu) action("&Work offline")->setChecked(value);
}

bool TfrmMain::ConfirmGoOnline() {
  const bool yes =
      ask("Working offline",
          "You are now working offline. To send or receive mail, you will need to return to online "
          "mode. Would you like to do so now?",
          false);
  // When true is returned the window is already online, with the mode saved and the menu updated,
  // so a caller can go straight on to its mail work. On a "no" nothing changes and the caller
  // should stop.
  if (yes) SetOfflineMode(false, true, true);
  return yes;
}

// This setter and the next two follow one pattern: the widget is shown or hidden first, save
// stores the value under the main window's visibility section, and updateMenu sets the check mark.
// The action is found by its text, so renaming a menu item means changing the string here too.
void TfrmMain::SetContactPaneVisible(bool value, bool save, bool updateMenu) {
  m_contactPanel->setVisible(value);
  if (save) {
    settings::TIniFile ini = options();
    ini.writeBool(keys::kMainWndVisibility, keys::kContactPane, value);
    ini.updateFile();
  }
  if (updateMenu) action("&Contact Pane")->setChecked(value);
}

void TfrmMain::SetHeaderPanelVisible(bool value, bool save, bool updateMenu) {
  m_viewerPane->headersPanel()->setVisible(value);
  if (save) {
    settings::TIniFile ini = options();
    ini.writeBool(keys::kMainWndVisibility, keys::kMessageHeaders, value);
    ini.updateFile();
  }
  if (updateMenu) action("Message headers")->setChecked(value);
}

void TfrmMain::SetStatusBarVisible(bool value, bool save, bool updateMenu) {
  statusBar()->setVisible(value);
  if (save) {
    settings::TIniFile ini = options();
    ini.writeBool(keys::kMainWndVisibility, keys::kStatusBar, value);
    ini.updateFile();
  }
  if (updateMenu) action("&Status bar")->setChecked(value);
}

void TfrmMain::setRetrievalText(const QString& text) {
  m_panels[0]->setText(text);
  m_panels[0]->setToolTip(text);
  // An empty text also hides the activity icon, so clearing the text is how a caller ends the sign
  // of a running retrieval.
  m_activityIcon->setVisible(!text.isEmpty());
}

void TfrmMain::setSendingText(const QString& text) { m_panels[1]->setText(text); }

void TfrmMain::StatusBarDblClick(int x) {
  // x is in status bar coordinates. Qt's right() is the last pixel inside a rectangle, so adding 1
  // gives the first one past it. With edges at 200, 300 and 320, x = 199 opens the retrieval
  // window, 310 toggles offline mode, and 250 or 350 does nothing.
  const int p0 = m_panels[0]->geometry().right() + 1;
  const int p1 = m_panels[1]->geometry().right() + 1;
  const int p2 = m_panels[2]->geometry().right() + 1;
  if (x >= p1 && x < p2) {
    SetOfflineMode(!m_offline, true, true);
  } else if (x < p0) {
    // The callback may be unset, in which case the double-click has no effect.
    if (onShowRetrievalWindow) onShowRetrievalWindow();
  }
}

void TfrmMain::CheckMailTimerTimer() {
  // Tested before the deferral, and again on each retry because the retry runs the whole method:
  // going offline while a mailbox is being written drops the waiting check.
  if (m_offline) return;
  if (deferWhileMailboxWritten([this] { CheckMailTimerTimer(); })) return;
  if (onCheckMail) onCheckMail();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (QLabel* p : m_panels) {
      if (watched == p) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The event's position is relative to the label that was hit, while StatusBarDblClick
        // compares with panel edges in the status bar, so the point is mapped first.
        StatusBarDblClick(p->mapTo(statusBar(), me->position().toPoint()).x());
        return true;
      }
    }
  }
  // Del in the contact list while "&Delete" is disabled (no message row).
  if (watched == m_contacts && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      !m_contacts->isPersistentEditorOpen(m_contacts->currentItem())) {
    // Qt does not support exceptions thrown out of an event handler, so a failure is caught and
    // reported here instead of passing into the event loop.
    try {
      m_contactPane->deleteSelected();
    } catch (const std::exception& e) {
      ApplicationEventsException(e.what());
    }
    // The key counts as handled even after a failure, so the list does not process it as well.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // tbViewFullScreenClick is a toggle, so without the viewerFullScreen test Esc would enter full
  // screen instead of only leaving it.
  if (event->key() == Qt::Key_Escape && viewerFullScreen()) {
    tbViewFullScreenClick();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && m_msgs->hasFocus()) {
    tbViewFullScreenClick();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// --------------------------------------------------------------------------
// tray and window state

void TfrmMain::trayShowClick() {
  // showNormal brings back a window that is hidden or minimized; raise and activateWindow then ask
  // for it to come to the front with the focus.
  showNormal();
  raise();
  activateWindow();
}

void TfrmMain::mnuTools_MinimizeToTrayClick() {
  // Hidden without a tray icon, the window would leave the user no icon to bring it back with, so
  // this case gets an error message instead.
  if (m_tray->isVisible())
    hide();
  else
    m_ctx.errors->ShowError("The tray icon is disabled, enable it first!");
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // A palette change can arrive while m_viewerPane is still null, and then there are no headers to
  // recolour.
  if (event->type() == QEvent::PaletteChange && m_viewerPane) applyHeaderColours();
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // ApplicationEventsMinimize.
  if (m_tray->isVisible() && options().readBool(keys::kOptions, keys::kMinToTray, false))
    QTimer::singleShot(0, this, [this] {
      // The hide waits for the event loop so that the change of state is finished first. The user
      // may have restored the window by then, hence the second test.
      if (isMinimized()) hide();
    });
}

void TfrmMain::notifyNewMail(int count) {
  // A check that found nothing gives no notice, and the texts below need only handle 1 and more.
  if (count <= 0) return;
  if (!settings::readOptionBool(options(), keys::kOptions, keys::kNotifyNewMail)) return;
  const QString text =
      count == 1 ? QString("You have 1 new message.") : QString("You have %1 new messages.").arg(count);
  // The desktop's notification service reaches the user with or without a
  // tray; the tray's balloon is the fallback.
  if (m_prompts->notify(appTitle(), "New mail", text, QStringLiteral("mail-unread"))) return;
  // The last argument is in milliseconds, so the balloon is asked to stay for 10 seconds.
  if (m_tray->isVisible()) m_tray->showMessage(appTitle(), text, smallImage(ui::kImgTrayNewMail), 10000);
}

void TfrmMain::notifyMailErrors(const QString& text) {
  // No option is consulted here, unlike in notifyNewMail, so errors are announced even when new
  // mail notices are turned off. A true result means the desktop took the notice and the tray
  // balloon is not needed.
  if (m_prompts->notify(appTitle(), "Mail errors", text, QStringLiteral("dialog-error"))) return;
  if (m_tray->isVisible()) m_tray->showMessage(appTitle(), text, QSystemTrayIcon::Warning, 10000);
}
