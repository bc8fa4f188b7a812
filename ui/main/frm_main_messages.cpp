// TfrmMain: the message list: rows, selection, read marks, delete, move and
// copy, and saving a message as text.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QSaveFile>
#include <QTimer>
#include <QTreeView>

#include "core/addressbook/contact_groups.h"
#include "core/mailops/dialup.h"
#include "core/mailops/session_host.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/view/mailbox_commands.h"
#include "core/view/message_rows.h"
#include "core/view/message_text.h"
#include "ui/addressbook/contact_dialogs.h"
#include "ui/addressbook/frm_address_book.h"
#include "ui/base/focus_marks.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/qt_text.h"
#include "ui/base/small_images.h"
#include "ui/compose/compose_message.h"
#include "ui/exchange/frm_exchange.h"
#include "ui/mailops/frm_accounts.h"
#include "ui/mailops/frm_preview_mail.h"
#include "ui/main/contact_pane_controller.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_main_dialogs.h"
#include "ui/main/frm_main_parts.h"
#include "ui/main/frm_message_properties.h"
#include "ui/main/main_views.h"
#include "ui/main/message_list_model.h"
#include "ui/main/message_list_pane.h"
#include "ui/main/message_viewer.h"
#include "ui/main/viewer_pane.h"
#include "ui/rules/frm_browse_for_folder.h"
#include "ui/rules/rule_commands.h"
#include "ui/settings/frm_options.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/frm_about.h"
#include "ui/shell/frm_password_prompt.h"

using namespace parlivo;
using parlivo::store::SpecialMailbox;
using parlivo::store::TFolderNode;
using parlivo::ui::smallImage;
using namespace parlivo::ui::mainwnd;
namespace keys = parlivo::settings::keys;

namespace {

// Characters a file name may not hold, removed from a proposed name.
std::string fileNameOfSubject(const std::string& subject) {
  std::string out;
  // Bytes are tested one at a time against an ASCII set, so the multi-byte characters of UTF-8
  // text pass through whole. "Re: a/b?" becomes "Re ab"; a subject made only of such characters
  // gives an empty name.
  for (char c : subject)
    if (std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos) out += c;
  return out;
}

}  // namespace

// --------------------------------------------------------------------------
// message list

int TfrmMain::focusedRow() const { return m_msgPane->focusedRow(); }

std::string TfrmMain::focusedKey() const { return m_msgPane->focusedKey(); }

std::vector<int> TfrmMain::selectedRows() const { return m_msgPane->selectedRows(); }

void TfrmMain::AddMessageRow(const store::cPV3Message& msg, const std::string& key) {
  // New mail takes its place in the sort order, not the end of the list.
  m_msgModel->insertSorted(view::makeMessageRow(msg, key, recipientsColumn(), m_fullFrom));
  // The count is 1 here only if the list was empty before the insert. That first arrival gets the
  // focus; with later ones nothing here moves it away from the user's row.
  if (m_msgModel->rowCount() == 1) settings::FocusFirstRow(*m_msgs);
}

void TfrmMain::UpdateMessageTotals() {
  const TFolderNode* node = currentNodeForPath();
  // The total comes from the rows of the model but the unread number from the folder node's
  // counter, so a change to either needs a fresh call. No node, or a node without info, counts as
  // 0 unread.
  const int unread = node && node->info() ? node->info()->UnreadCount : 0;
  m_panels[3]->setText(
      QString(" A total of %1 messages, %2 unread.").arg(m_msgModel->rowCount()).arg(unread));
}

void TfrmMain::ClearMessageView(bool resetTitle) {
  m_msgModel->clear();
  // The model is emptied first so that this call finds no focused row; it then disables the
  // message commands and stops the mark-read timer. In the other order it would bring a message to
  // screen that is about to go.
  lstMsgsChangeNode();
  // Callers whose list has merely run out of rows pass false, which leaves the title alone.
  if (resetTitle) setWindowTitle(kTitle);
  m_viewerPane->clear();
  UpdateMessageTotals();
}

void TfrmMain::enableMessageCommands(bool haveRow) {
  for (QAction* a : m_messageActions) a->setEnabled(haveRow);
}

void TfrmMain::lstMsgsChangeNode() {
  const int row = focusedRow();
  const bool haveRow = row >= 0;
  // Key and state can be read from the model only for a row of 0 or more, hence the haveRow test
  // on each use. Without a row the viewer is not cleared here; ClearMessageView does that.
  if (haveRow) BringMessageToScreen(m_msgModel->rowAt(row).Key);
  enableMessageCommands(haveRow);
  // Stopped on each change and started afresh only with m_markRead set, so the delay counts from
  // the latest row and messages merely passed through stay unread.
  m_markReadTimer->stop();
  if (haveRow && m_markRead) m_markReadTimer->start();
  // Focusing an unread row counts as having noticed the new mail: the tray goes back to idle and
  // the callback, if set, is told. A row already read changes neither.
  if (haveRow && m_msgModel->rowAt(row).unread()) {
    SetTrayState(ui::kImgTrayIdle, appTitle());
    if (onAcknowledgeNewMail) onAcknowledgeNewMail();
  }
}

void TfrmMain::MarkReadTimerTimer() {
  // The stop makes the timer fire once per focused row, whatever its own repeat setting.
  m_markReadTimer->stop();
  // While a mailbox is being written the whole method is queued again, so it later acts on the
  // selection of that moment, not on the one that started the timer.
  if (deferWhileMailboxWritten([this] { MarkReadTimerTimer(); })) return;
  // A selection of several rows is not marked by the timer; that takes an explicit command.
  if (m_msgs->selectionModel()->selectedRows().size() == 1) MarkSelectedMessages(true);
}

void TfrmMain::MarkSelectedMessages(bool read) {
  // A pending timer would otherwise undo an explicit "unread" by marking the same message read a
  // moment later.
  m_markReadTimer->stop();
  store::TQDB* db = m_data.currentMailbox();
  if (!db) return;
  std::vector<std::string> keys;
  for (int row : selectedRows()) {
    const view::cMessageRow& r = m_msgModel->rowAt(row);
    // With read true, an unread row gives true == true and is taken, while a read one gives false
    // == true and is skipped.
    if (r.unread() == read) keys.push_back(r.Key);  // the others are in the wanted state
  }
  for (const view::cMarkedMessage& m :
       view::markMessages(m_data, m_tree, currentNodeForPath(), *db, keys, read)) {
    // Rows are looked up again by key because events can run during a store write and new mail is
    // inserted in sort order, which shifts row numbers. A key that has no row is passed over.
    const int row = m_msgModel->rowOfKey(m.Key);
    if (row >= 0) m_msgModel->setRowIcon(row, view::readStateIcon(read, m.IsHTML));
  }
  UpdateMessageTotals();
}

void TfrmMain::TransferSelectedMessages(store::TQDB& target, bool move) {
  store::TQDB* db = m_data.currentMailbox();
  if (!db) return;
  const view::cMessagesDone done = view::transferMessages(m_data, m_tree, currentNodeForPath(), *db, target,
                                                          move, m_msgPane->selectedMessages());
  // After a copy the source still holds the messages, so its rows stay. After a move only the keys
  // reported as done lose their rows.
  if (move) {
    m_msgPane->removeRows(done.Keys);
    UpdateMessageTotals();
  }
}

void TfrmMain::RefreshColumnIndexes() { m_msgPane->refreshColumnIndexes(); }

bool TfrmMain::showMessage(const std::string& mailboxPath, const std::string& key) {
  TFolderNode* node = nullptr;
  if (!m_tree.FindMailboxNode(mailboxPath, node)) return false;
  m_tree.makeNodeVisible(node);
  // Selecting the folder again is skipped when it is already both current and focused. Otherwise
  // it must come before the row lookup, which searches the list of the mailbox shown.
  if (currentNodeForPath() != node || focusedFolderNode() != node) selectFolderNode(node);
  const int row = m_msgModel->rowOfKey(key);
  // A false result here, unlike the one for an unknown mailbox, comes after the folder selection
  // may already have changed.
  if (row < 0) return false;
  settings::FocusRowAfterRemoval(row, *m_msgs);
  raise();
  activateWindow();
  return true;
}

void TfrmMain::tbDeleteClick() {
  QWidget* f = QApplication::focusWidget();
  if (f == m_contacts) {
    m_contactPane->deleteSelected();
    return;
  }
  // The command acts on messages only if the focus is in the message list, the viewer, the folder
  // tree, the window itself or nowhere. Focus in some other widget ends it without deleting
  // anything.
  if (f && f != m_msgs && f != m_viewer && f != m_folders && f != this && !m_msgs->isAncestorOf(f)) return;
  try {
    store::TQDB* db = m_data.currentMailbox();
    if (!db || m_msgs->selectionModel()->selectedRows().isEmpty()) return;
    const int former = focusedRow();
    view::cMessagesDone done;
    // A false result leaves the rows as they are; otherwise the rows to remove are those listed in
    // done.
    if (!view::deleteMessages(m_data, m_tree, currentNodeForPath(), *db, m_msgPane->selectedMessages(), done))
      return;
    m_msgPane->removeRows(done.Keys);
    UpdateMessageTotals();
    // The old number is used because the rows below have moved up: if row 4 of 10 was deleted,
    // number 4 now names the message that was row 5.
    settings::FocusRowAfterRemoval(former, *m_msgs);
    if (m_msgModel->rowCount() == 0) ClearMessageView(false);
  } catch (const std::exception& e) {
    reportException(e.what(), "deleting a message.");
  }
}

void TfrmMain::popMessage_SelectAllClick() {
  // Focus on a child widget counts as focus on the viewer or the list that holds it. With the
  // focus anywhere else nothing is selected.
  QWidget* f = QApplication::focusWidget();
  if (f == m_viewer || m_viewer->isAncestorOf(f))
    m_viewer->selectAll();
  else if (f == m_msgs || m_msgs->isAncestorOf(f))
    m_msgs->selectAll();
}

// --------------------------------------------------------------------------
// Trash, copy and move, save as text

bool TfrmMain::EmptyTrash() {
  bool shown = false;
  if (!view::EmptyTrash(m_data, m_tree, &shown)) return false;
  // The list is cleared only when the call has set shown, so the rows of another mailbox on screen
  // survive.
  if (shown) ClearMessageView(false);
  return true;
}

bool TfrmMain::ConfirmEmptyTrash() {
  // Without a stored setting the default of true applies and the user is asked.
  if (!options().readBool(keys::kOptions, keys::kTrashPrompt, true)) return true;
  TfrmEmptyTrash dlg(this);
  return runDialog(dlg) == QDialog::Accepted;
}

void TfrmMain::tbEmptyTrashClick() {
  if (ConfirmEmptyTrash()) EmptyTrash();
}

void TfrmMain::CopyOrMoveSelected(bool move) {
  if (m_msgs->selectionModel()->selectedRows().isEmpty()) return;
  const int former = focusedRow();
  TfrmBrowseForFolder dlg(this);
  // The chooser shows this window's tree model: start at the focused node.
  if (TFolderNode* n = focusedFolderNode(); n && dlg.lstFolders()->model() == m_folderModel)
    dlg.lstFolders()->setCurrentIndex(m_folderModel->indexOf(n));
  else if (n && n->info())
    dlg.selectPath(q(n->info()->Path));
  if (runDialog(dlg) != QDialog::Accepted) return;
  const std::string target = dlg.selectedPath().toStdString();
  if (target.empty()) return;
  store::TQDB* db = nullptr;
  // Opened here and handed back by ReleaseMailbox below, so no early return may be put between the
  // two.
  if (!m_data.OpenMailbox(target, "ShowCopyMsgDlg", db)) return;
  // A copy into the mailbox shown would put a second row for the key.
  if (db != m_data.currentMailbox()) TransferSelectedMessages(*db, move);
  m_data.ReleaseMailbox(db, false);
  settings::FocusRowAfterRemoval(former, *m_msgs);
  if (m_msgModel->rowCount() == 0) ClearMessageView(false);
}

void TfrmMain::mnuFile_SaveAsClick() {
  const int row = focusedRow();
  if (row < 0) return;
  const QString proposed = q(fileNameOfSubject(m_msgModel->rowAt(row).Subject));
  const QString file = m_prompts->saveFileName(this, "Save message as", proposed,
                                               "Text files (*.txt);;All files (*.*)", "txt");
  if (file.isEmpty()) return;
  try {
    const std::optional<std::vector<std::string>> lines = BuildMessageSummary();
    // BuildMessageSummary has already reported any exception of its own, so an empty result just
    // ends the save before a file is touched.
    if (!lines) return;
    std::string text;
    // Each line ends in CR LF, the last one too. The file is opened without the Text flag, so
    // these bytes are written unchanged on any platform.
    for (const std::string& l : *lines) text += l + "\r\n";
    // Written to a temporary beside the target and renamed over it, so a
    // failed save leaves an existing file as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error(out.errorString().toStdString());
    out.write(text.data(), static_cast<qint64>(text.size()));
    // QSaveFile remembers a failed write and makes commit return false, so this one test covers
    // the write above as well.
    if (!out.commit()) throw std::runtime_error(out.errorString().toStdString());
  } catch (const std::exception& e) {
    reportException(e.what(), "saving message to disk.");
  }
}
