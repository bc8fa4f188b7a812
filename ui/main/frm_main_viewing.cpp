// TfrmMain: showing the focused message, its attachments, the properties
// window, the summary and printing.
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/view/message_body.h"
#include "core/view/message_text.h"
#include "core/view/plain_links.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_main_parts.h"
#include "ui/main/frm_message_properties.h"
#include "ui/main/main_views.h"
#include "ui/main/message_list_model.h"
#include "ui/main/message_viewer.h"
#include "ui/main/print_layout.h"
#include "ui/main/view_format.h"
#include "ui/main/viewer_pane.h"
#include "ui/settings/ui_utils.h"

using namespace parlivo;
using namespace parlivo::ui::mainwnd;
namespace keys = parlivo::settings::keys;

bool TfrmMain::readFocused(bool withLists, store::cPV3Message& msg) {
  store::TQDB* db = m_data.currentMailbox();
  const std::string key = focusedKey();
  // False covers no open mailbox and no focused row as well as a failed fetch, so callers may use
  // msg only after a true result.
  if (!db || key.empty()) return false;
  return m_data.FetchMessage(*db, key, -1, withLists, msg);
}

void TfrmMain::BringMessageToScreen(const std::string& key) {
  try {
    store::TQDB* db = m_data.currentMailbox();
    store::cPV3Message msg;
    // If the message cannot be fetched, the viewer keeps what it showed before.
    if (!db || !m_data.FetchMessage(*db, key, -1, true, msg)) return;
    m_viewerPane->showMessage(msg);
  } catch (const std::exception& e) {
    reportException(e.what(), "bringing a message to screen.");
  }
}

void TfrmMain::ScanForLinks() {
  store::cPV3Message msg;
  if (!readFocused(true, msg)) return;
  const view::ShownBody shown = view::shownBodyOf(msg, preferHtml());
  // Only a plain text body is rebuilt, as HTML with its links marked; a body already shown as HTML
  // is left alone. This changes the view, not the stored message.
  if (!shown.html) m_viewer->loadHtml(view::plainTextToLinkedHtml(shown.lines));
}

void TfrmMain::addWrapToFocusedMessage() {
  store::cPV3Message msg;
  if (!readFocused(true, msg)) return;
  view::wrapMessageBody(msg);
  // The shown body is worked out after the wrap, so the viewer gets the new line breaks and not
  // the text as it was read.
  const view::ShownBody shown = view::shownBodyOf(msg, preferHtml());
  if (shown.html)
    m_viewer->loadHtml(shown.lines);
  else
    m_viewer->loadPlainText(shown.lines);
  // The wrap is lasting: the changed message replaces the stored one under the same key. The
  // mailbox pointer can be dereferenced because readFocused returns true only with a mailbox open.
  m_data.ReplaceMessage(*m_data.currentMailbox(), focusedKey(), false, msg);
}

std::optional<std::vector<std::string>> TfrmMain::BuildMessageSummary() {
  try {
    store::cPV3Message msg;
    // An empty result means either that no message could be read or that an exception was reported
    // below. Saving and printing both just stop on it, without a second message.
    if (!readFocused(true, msg)) return std::nullopt;
    return view::BuildMessageSummary(msg, ui::dateTimeTextStd(msg.DateTime));
  } catch (const std::exception& e) {
    reportException(e.what(), "producing a message summary.");
    return std::nullopt;
  }
}

void TfrmMain::ShowMessageProperties() {
  try {
    store::cPV3Message msg;
    if (!readFocused(true, msg)) return;
    TfrmMessageProperties dlg(msg, m_viewerPane->lblFrom()->font(), this);
    // exec blocks until the window is closed, so msg, a local, outlives the dialog built on it.
    dlg.exec();
  } catch (const std::exception& e) {
    reportException(e.what(), "showing message properties.");
  }
}

void TfrmMain::PrintFocusedMessage() {
  store::cPV3Message msg;
  // This read only makes sure there is a message before the print dialog opens;
  // printFocusedMessageTo reads it again for the actual output.
  if (!readFocused(false, msg)) return;
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dlg(&printer, this);
  if (dlg.exec() != QDialog::Accepted) return;
  printFocusedMessageTo(printer);
}

void TfrmMain::printFocusedMessageTo(QPrinter& printer) {
  store::cPV3Message msg;
  if (!readFocused(true, msg)) return;
  // HTML shown (an HTML message, or the HTML alternative of one without
  // plain text) prints as the viewer shows it.
  if (view::shownBodyOf(msg, preferHtml()).html) {
    // QTextDocument::print stops at its last page, so a range of 1 to 9999 prints a 3-page message
    // as 3 pages.
    printer.setFromTo(1, 9999);
    m_viewer->document()->print(&printer);
    return;
  }
  const auto summary = BuildMessageSummary();
  if (!summary) return;
  settings::TIniFile ini(m_ctx.paths->OptionsFile);
  const bool custom = ini.readBool(keys::kPrinting, keys::kUseCustomFont, false);
  // Without the custom font option, which is off by default, the printout uses the font of the
  // message preview.
  const settings::FontRecord rec =
      settings::fontRecordInUse(ini, custom ? keys::kPrintingFont : keys::kMsgPreviewFont);
  // The defaults of 6 and 4 apply when no margin is stored.
  const int left = static_cast<int>(ini.readInteger(keys::kPrinting, keys::kLeftMargin, 6));
  const int top = static_cast<int>(ini.readInteger(keys::kPrinting, keys::kTopMargin, 4));
  auto doc = ui::printDocument(*summary, settings::fontFromRecord(rec), settings::colorOfRecord(rec));
  ui::printWithMargins(*doc, printer, left, top);
}

// --------------------------------------------------------------------------
// full screen

bool TfrmMain::viewerFullScreen() const { return m_viewer->parentWidget() == m_fullScreenPage; }

void TfrmMain::tbViewFullScreenClick() {
  if (m_contacts->hasFocus() && m_contacts->currentItem()) return;  // "Send Mail" belongs to the contact pane
  if (!viewerFullScreen()) {
    // addWidget moves the viewer out of its pane by giving it a new parent. That parent is the
    // whole full screen state: viewerFullScreen compares it and no separate flag is kept, so
    // moving the viewer elsewhere would change the mode.
    m_fullScreenPage->layout()->addWidget(m_viewer);
    m_stack->setCurrentWidget(m_fullScreenPage);
    m_viewer->setFocus();
  } else {
    leaveFullScreen();
    // The focus returns to the list, which is where keyPressEvent looks for it before Enter opens
    // full screen again.
    m_msgs->setFocus();
  }
}

void TfrmMain::leaveFullScreen() {
  // Does nothing outside full screen, so it can be called without testing the mode first.
  if (!viewerFullScreen()) return;
  // The pane takes the viewer back before the stack turns to page 0, so that page is complete when
  // it appears.
  m_viewerPane->takeBackViewer();
  m_stack->setCurrentIndex(0);
}

// --------------------------------------------------------------------------
// links, popups, attachments

void TfrmMain::HTMLViewerHotSpotClick(const QUrl& url) { openUrl(url); }

void TfrmMain::HTMLViewerMouseDown(const QPoint& pos) {
  const bool sel = !m_viewer->textCursor().selectedText().isEmpty();
  action("&Copy selection")->setEnabled(sel);
  action("&Launch as hyperlink")->setEnabled(sel);
  // exec returns only after the menu has closed, so the actions keep the state set above for as
  // long as the menu is open. The position is relative to the viewport and has to be mapped to the
  // screen.
  m_bodyPopup->exec(m_viewer->viewport()->mapToGlobal(pos));
  action("&Copy selection")->setEnabled(true);  // Ctrl+C keeps working
}

void TfrmMain::lstAttachmentsMouseDown(const QPoint& pos) {
  // Both commands work on the current item, so without one they are shown disabled.
  const bool sel = m_viewerPane->attachments()->currentItem() != nullptr;
  action("Open")->setEnabled(sel);
  action("Save as...")->setEnabled(sel);
  m_attachPopup->exec(m_viewerPane->attachments()->viewport()->mapToGlobal(pos));
}

void TfrmMain::popAttachPane_LaunchClick() {
  QListWidgetItem* item = m_viewerPane->attachments()->currentItem();
  // The item carries the path of its file under Qt::UserRole; the text the user sees is not used
  // to find it.
  if (item) openUrl(QUrl::fromLocalFile(item->data(Qt::UserRole).toString()));
}

void TfrmMain::popAttachments_SaveAsClick() {
  QListWidgetItem* item = m_viewerPane->attachments()->currentItem();
  if (!item) return;
  const QString from = item->data(Qt::UserRole).toString();
  // Only the last part of the stored path is proposed, so the folder it lies in does not show up
  // in the name.
  const QString proposed = QFileInfo(from).fileName();
  const QString to = m_prompts->saveFileName(this, "Save as...", proposed, "All files (*.*)", "");
  if (to.isEmpty()) return;
  // With an error_code passed in, copy_file returns file system errors through it instead of
  // throwing. overwrite_existing is needed because copying onto an existing file is otherwise an
  // error.
  std::error_code ec;
  // A failed copy reports nothing; the original stays where it was.
  std::filesystem::copy_file(from.toStdString(), to.toStdString(),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

void TfrmMain::mnuTools_OpenAttachFolderClick() {
  openUrl(QUrl::fromLocalFile(QString::fromStdString(m_ctx.paths->AttachmentsFolder)));
}

// These accessors ask m_viewerPane on each call and hold no pointers of their own, so they may be
// used only while the pane exists.
QLabel* TfrmMain::lblSubject() const { return m_viewerPane->lblSubject(); }
QLabel* TfrmMain::lblFrom() const { return m_viewerPane->lblFrom(); }
QLabel* TfrmMain::lblTo() const { return m_viewerPane->lblTo(); }
QWidget* TfrmMain::AttachmentsPanel() const { return m_viewerPane->attachmentsPanel(); }
QListWidget* TfrmMain::lstAttachments() const { return m_viewerPane->attachments(); }
QWidget* TfrmMain::MessageHeadersPanel() const { return m_viewerPane->headersPanel(); }
