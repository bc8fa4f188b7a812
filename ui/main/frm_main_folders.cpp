// TfrmMain: the folder pane: showing the focused node, the mailbox and
// folder commands, the folder popups, and drag and drop onto the tree.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTreeView>
#include <filesystem>

#include "core/mailops/dialup.h"
#include "core/mailops/session_host.h"
#include "core/settings/ini_file.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "core/view/mailbox_commands.h"
#include "core/view/message_rows.h"
#include "core/view/node_names.h"
#include "ui/base/elided_label.h"
#include "ui/base/focus_marks.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/small_images.h"
#include "ui/main/folder_pane.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_main_parts.h"
#include "ui/main/main_views.h"
#include "ui/main/message_list_model.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/frm_new_password.h"
#include "ui/shell/frm_password_prompt.h"

using namespace parlivo;
using parlivo::store::TFolderNode;
using namespace parlivo::ui::mainwnd;
using parlivo::ui::smallImage;
namespace keys = parlivo::settings::keys;

namespace {

// Pending window events run while the list loads, but no clicks or keys:
// a command arriving then could free the mailbox being read.
// Called often; runs the events only every 25 ms, which keeps painting
// going at a fraction of the cost of running them each time.
void paintOnlyPump() {
  static QElapsedTimer clock;
  // The first call finds the clock invalid and pumps at once. After that, calls at 10 and 30 ms
  // give one more run, at 30.
  if (clock.isValid() && clock.elapsed() < 25) return;
  // Restarted before the events run, so a nested call made from inside them returns at the test
  // above until 25 ms have passed.
  clock.start();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

constexpr int kFeedbackMs = 8000;  // how long a status-bar confirmation stays

}  // namespace

void TfrmMain::lstFoldersContextMenu(const QPoint& pos) {
  const QModelIndex idx = m_folders->indexAt(pos);
  // The clicked node becomes the current one first, because the menu and its commands work on the
  // focused node, not on the mouse position. A click on empty space keeps the node that was
  // focused.
  if (idx.isValid()) m_folders->setCurrentIndex(idx);
  TFolderNode* node = focusedFolderNode();
  QMenu menu(this);
  if (isMailbox(node)) {
    menu.addAction(m_mailboxCmds[0]);
    menu.addAction(m_mailboxCmds[1]);
    menu.addAction(m_mailboxCmds[2]);
    menu.addSeparator();
    menu.addAction(m_mailboxCmds[3]);
    menu.addAction(m_mailboxCmds[4]);
    menu.addAction(m_mailboxCmds[5]);
    menu.addSeparator();
    menu.addAction(action("&New mailbox"));
  } else {
    menu.addAction(m_folderCmds[0]);
    menu.addAction(m_folderCmds[1]);
    menu.addSeparator();
    menu.addAction(action("&New mailbox"));
    menu.addAction(action("&New folder"));
  }
  menu.exec(m_folders->viewport()->mapToGlobal(pos));
}

// Returns true when the name is refused, after the reason has been shown, so callers just return.
// Only the text is judged here; clashes with siblings are tested by newNode and lstFoldersEdited
// themselves.
bool TfrmMain::refuseName(TFolderNode*, const std::string& name, TFolderNode*) {
  const std::string bad = view::checkNodeName(name);
  if (bad.empty()) return false;
  m_ctx.errors->ShowError(bad);
  return true;
}

void TfrmMain::popMailbox_NewMailboxClick() { newNode(false); }
void TfrmMain::popFolder_NewClick() { newNode(true); }

void TfrmMain::newNode(bool folder) {
  // The new node goes into the container of the focused node, so the command also works while a
  // mailbox has the focus. Without a container, or one without info, nothing is asked.
  TFolderNode* parent = m_tree.ContainerOfNode(focusedFolderNode());
  if (!parent || !parent->info()) return;
  const QString typed = folder
                            ? askName("Add new folder", "Create new folder",
                                      "Please write the name of the folder in the textbox here below.")
                            : askName("Add new mailbox", "Add new mailbox",
                                      "Please enter the name of the new mailbox in the editbox here-below");
  if (typed.isEmpty()) return;
  const std::string name = view::trimTypedName(typed.toStdString());
  if (refuseName(parent, name, nullptr)) return;
  const int kind = folder ? store::kFolderKindFolder : store::kFolderKindMailbox;
  const std::string base = settings::IncludeTrailingBackslash(parent->info()->Path) + name;
  // A folder path ends in a slash and a mailbox path does not, which is why the slash is taken off
  // again before the folder path goes to the file system.
  const std::string path = folder ? base + store::kFolderExtension + "/" : base + store::kMailboxExtension;
  std::error_code ec;
  // The name must be free both among the siblings of the same kind and on disk, where an entry may
  // exist that the tree does not show. An error while looking at the disk does not throw; it
  // counts as not existing and the creation below then reports the trouble.
  if (view::nameTaken(name, view::siblingCaptions(parent, kind, nullptr)) ||
      std::filesystem::exists(settings::ExcludeTrailingBackslash(path), ec)) {
    m_ctx.errors->ShowError(view::duplicateNameMessage(name));
    return;
  }
  if (folder) {
    // create_directory also returns false, with no error code, when the directory is already
    // there. The fixed text in the message covers that case.
    if (!std::filesystem::create_directory(settings::ExcludeTrailingBackslash(path), ec)) {
      m_ctx.errors->ShowError(shell::errorWhile(
          ec ? ec.message() : std::string("The folder could not be created"), "creating the folder " + path));
      return;
    }
    TFolderNode* n = m_tree.addFolderNode(parent, path);
    m_tree.makeNodeVisible(n);
  } else {
    // The node is added only once the file exists, so a failed creation leaves the tree as it was.
    if (!store::CreateEmptyMailbox(path, m_ctx.errors)) return;
    TFolderNode* n = m_tree.addMailboxNode(parent, path);
    m_tree.makeNodeVisible(n);
  }
}

void TfrmMain::popFolder_RenameClick() {
  TFolderNode* node = focusedFolderNode();
  if (!ui::TFolderTreeModel::canRename(node)) return;
  // Only opens the editor in the tree. Checking the typed name and renaming are done by
  // lstFoldersEdited.
  m_folders->edit(m_folders->currentIndex());
}

void TfrmMain::lstFoldersEdited(TFolderNode* node, const QString& caption) {
  try {
    // The node may have gone while the edit was pending.
    TFolderNode* check = nullptr;
    // The path must lead back to this very node; a different node found under the same path counts
    // as gone. Nodes that are not mailboxes are not looked up and pass.
    const bool known =
        isMailbox(node) ? m_tree.FindMailboxNode(node->info()->Path, check) && check == node : true;
    if (!known) {
      m_ctx.errors->ShowError("'" + node->caption() + "' was not found in the node list!");
      return;
    }
    const std::string name = view::trimTypedName(caption.toStdString());
    if (refuseName(node->parent(), name, node)) return;
    // A name that sameText finds equal to the present caption is let through even if nameTaken
    // objects, so a node never clashes with itself.
    if (view::nameTaken(name, view::siblingCaptions(node->parent(), node->info()->Kind, node)) &&
        !settings::sameText(name, node->caption())) {
      m_ctx.errors->ShowError(view::duplicateNameMessage(name));
      return;
    }
    if (isMailbox(node))
      renameMailbox(node, name);
    else if (isFolder(node))
      renameFolder(node, name);
    // Releases the open mailbox and loads the focused one again by its node's path, so the list
    // and the window title follow the rename. This also runs when the rename failed, since
    // renameMailbox and renameFolder only report the error.
    lstFoldersChangeNode();
  } catch (const std::exception& e) {
    reportException(e.what(), "renaming a node.");
  }
}

void TfrmMain::renameMailbox(TFolderNode* node, const std::string& caption) {
  const std::string error = view::renameMailboxNode(m_data, m_tree, node, caption);
  if (!error.empty()) m_ctx.errors->ShowError(error);
}

void TfrmMain::renameFolder(TFolderNode* node, const std::string& caption) {
  const std::string error = view::renameFolderNode(m_data, m_tree, node, caption);
  if (!error.empty()) m_ctx.errors->ShowError(error);
}

void TfrmMain::popMailbox_DeleteClick() {
  TFolderNode* node = focusedFolderNode();
  if (!isMailbox(node)) return;
  try {
    if (!ask("Delete confirmation",
             QString("Are you certain you wish to permanently erase '%1'?")
                 .arg(QString::fromStdString(node->caption())),
             false))
      return;
    TFolderNode* found = nullptr;
    // Copied now, because the path is still needed for the file after the node has left the tree.
    const std::string path = node->info()->Path;
    // Checked after the question is answered and before anything is touched: the tree must still
    // hold this node under its path.
    if (!m_tree.FindMailboxNode(path, found) || found != node) {
      m_ctx.errors->ShowError("'" + node->caption() + "' was not found in the node list!");
      return;
    }
    // The order matters: node out of the tree, mailbox released by selecting the root, file
    // removed last. Removing the file while the mailbox is still open would risk its being written
    // back.
    m_tree.removeNode(node);
    selectFolderNode(rootNode());  // releases the current mailbox
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // remove sets no error for a file that is already missing, so that case ends quietly as a
    // successful deletion.
    if (ec) m_ctx.errors->ShowError(shell::errorWhile(ec.message(), "deleting the mailbox " + path));
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(e.what());
  }
}

void TfrmMain::popFolder_DeleteClick() {
  TFolderNode* node = focusedFolderNode();
  if (!isFolder(node)) return;
  if (!ask("DELETE confirmation",
           "Are you certain you wish to PERMANENTLY DELETE the folder and all its mailboxes?", true))
    return;
  // One subfolder is enough to refuse, and the test comes before the mailbox is released or a file
  // deleted, so a refusal changes nothing.
  for (size_t i = 0; i < node->childCount(); ++i) {
    if (isFolder(node->child(i))) {
      m_ctx.errors->ShowError(
          "The folder cannot be removed because it as subfolders in it. Move them out or delete them before "
          "proceeding.");
      return;
    }
  }
  // An open mailbox of the folder would be written back after deletion.
  if (view::pathBelow(m_data.CurrentMailboxPath(), node->info()->Path)) {
    m_data.ReleaseCurrentMailbox();
    ClearMessageView(true);
  }
  const std::string path = node->info()->Path;
  if (store::DeleteMailboxFolder(path)) {
    // The node leaves the tree only after the files are gone; on failure it has to stay for the
    // mailboxes that are left.
    m_tree.removeNode(node);
    selectFolderNode(rootNode());
    return;
  }
  // The folder stays. Mailboxes whose files are gone leave the tree; the
  // others keep their nodes and their place in the path index.
  std::vector<TFolderNode*> gone;
  // The nodes are collected first and removed in a second loop, since removing a child during this
  // one would shift the indexes and skip its neighbour.
  for (size_t i = 0; i < node->childCount(); ++i) {
    TFolderNode* c = node->child(i);
    if (isMailbox(c) && !std::filesystem::exists(c->info()->Path)) gone.push_back(c);
  }
  for (TFolderNode* c : gone) m_tree.removeNode(c);
  m_ctx.errors->ShowError(
      "Could not recursivly delete the folder! This could be caused by Read-Only files in the directory. It "
      "is "
      "now recommended to restart Parlivo.");
}

void TfrmMain::mnuFile_MailBoxes_EmptyClick() {
  // This and the following mailbox commands act on the mailbox that is open, which is not looked
  // up from the focused node. With none open they do nothing.
  store::TQDB* db = m_data.currentMailbox();
  if (!db) return;
  if (!ask("Empty Mailbox confirmation", "Are you certain you wish to empty this mailbox?", true)) return;
  m_data.EmptyMailbox(*db);
}

void TfrmMain::mnuFile_MailBox_CompressClick() {
  store::TQDB* db = m_data.currentMailbox();
  if (!db) return;
  compressMailbox(*db);
}

void TfrmMain::mnuFile_MailBox_PassWordProtectClick() {
  store::TQDB* db = m_data.currentMailbox();
  if (!db) return;
  const QString name = QString::fromStdString(
      settings::FileNameWithoutExt(std::filesystem::path(db->FileName()).filename().string()));
  const QString pw =
      m_prompts->newPassword(this, "Password-protect " + name,
                             "Type the password for the mailbox '" + name +
                                 "' twice. It is asked for whenever the mailbox is opened; without "
                                 "it the mail cannot be read.");
  // An empty answer leaves the mailbox as it is. Protection is taken off only by the separate
  // remove command.
  if (pw.isEmpty()) return;
  // The limit of 255 counts bytes of UTF-8, not characters.
  db->setPassword(pw.toStdString().substr(0, 255));
  // Written now, with the pack's progress shown, rather than at a later checkpoint.
  m_data.checkpointMailbox(*db);
  statusBar()->showMessage("The mailbox '" + name + "' is now protected by a password.", kFeedbackMs);
  // The password state has changed, so the "Remove password protection" command must now appear.
  enableFolderCommands(focusedFolderNode());
}

void TfrmMain::mnuFile_MailBox_RemoveProtectionClick() {
  store::TQDB* db = m_data.currentMailbox();
  if (!db || db->Password().empty()) return;
  // An empty password is the mark of an unprotected mailbox; enableFolderCommands tests for the
  // same thing.
  db->setPassword("");
  m_data.checkpointMailbox(*db);
  const QString name = QString::fromStdString(
      settings::FileNameWithoutExt(std::filesystem::path(db->FileName()).filename().string()));
  statusBar()->showMessage("The mailbox '" + name + "' is no longer password-protected.", kFeedbackMs);
  enableFolderCommands(focusedFolderNode());
}

void TfrmMain::mnuTools_FindMessageClick() {
  // At most one find window exists: a second call brings the first to the front, with its contents
  // kept.
  if (m_findWindow) {
    m_findWindow->show();
    m_findWindow->raise();
    m_findWindow->activateWindow();
    return;
  }
  m_findWindow = new TfrmFindMessage(*this);
  // The window deletes itself when closed. The test above relies on m_findWindow reading as null
  // from then on.
  m_findWindow->setAttribute(Qt::WA_DeleteOnClose);
  m_findWindow->show();
}

// --------------------------------------------------------------------------
// folder pane

TFolderNode* TfrmMain::focusedFolderNode() const { return m_folderPane->focusedNode(); }
QTreeView* TfrmMain::lstFolders() const { return m_folders; }
QTreeView* TfrmMain::lstMsgs() const { return m_msgs; }

bool TfrmMain::recipientsColumn() const { return m_msgModel->recipientsColumn(); }

void TfrmMain::selectFolderNode(TFolderNode* node) {
  if (!node) return;
  const QModelIndex idx = m_folderModel->indexOf(node);
  m_folders->scrollTo(idx);
  // Setting an index that is already current makes the view signal no change, so the handler is
  // called directly. Otherwise the change of index leads to it.
  if (m_folders->currentIndex() == idx) {
    lstFoldersChangeNode();
  } else {
    m_folders->setCurrentIndex(idx);
  }
}

TFolderNode* TfrmMain::currentNodeForPath() const {
  const std::string path = m_data.CurrentMailboxPath();
  if (path.empty()) return nullptr;
  TFolderNode* node = nullptr;
  // The node registered under the path wins. The focused mailbox is only a fallback for a path the
  // tree does not find, and a focused folder gives null.
  if (m_tree.FindMailboxNode(path, node)) return node;
  TFolderNode* focused = focusedFolderNode();
  return isMailbox(focused) ? focused : nullptr;
}

void TfrmMain::enableFolderCommands(const TFolderNode* node) {
  for (QAction* a : m_folderCmds) a->setEnabled(isFolder(node));
  for (QAction* a : m_mailboxCmds) a->setEnabled(isMailbox(node));
  // "Remove password protection" only where there is one to remove.
  const store::TQDB* db = m_data.currentMailbox();
  // Looks at the open mailbox, not at the node, so this must run after the mailbox has been
  // switched.
  m_mailboxCmds[5]->setVisible(isMailbox(node) && db && !db->Password().empty());
}

void TfrmMain::lstFoldersChangeNode() {
  try {
    TFolderNode* node = focusedFolderNode();
    if (isMailbox(node)) {
      const int icon = node->icon();
      // Set before loading, because LoadMailboxIntoList reads this flag when it builds the rows.
      // Unsent and sent mail show recipients.
      m_msgModel->setRecipientsColumn(icon == store::kIconUnsent || icon == store::kIconSentItems);
      ClearMessageView(false);
      LoadMailboxIntoList(node->info()->Path);
    } else {
      leaveFullScreen();
      m_data.ReleaseCurrentMailbox();
      ClearMessageView(true);
    }
    // The focus is asked for again instead of using node: a failed load moves the selection to the
    // root, and the commands must match that.
    enableFolderCommands(focusedFolderNode());
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError("'" + std::string(e.what()) +
                            "' has occured in the onChangeNode event of the folder list.");
  }
}

bool TfrmMain::LoadMailboxIntoList(const std::string& path) {
  leaveFullScreen();
  m_data.ReleaseCurrentMailbox();
  m_msgModel->clear();
  if (!m_data.SetCurrentMailbox(path)) {
    // Selecting the root comes back through lstFoldersChangeNode, which clears the message view,
    // so a mailbox that will not open leaves no half-filled window.
    selectFolderNode(rootNode());
    return false;
  }
  const std::string name = std::filesystem::path(path).filename().string();
  setWindowTitle(
      QString("%1 - [%2]").arg(kTitle, QString::fromStdString(settings::FileNameWithoutExt(name))));
  std::vector<view::cMessageRow> rows;
  // The rows are gathered apart from the model and handed over in one go below, so painting during
  // the load never meets a partly filled list.
  const view::cListResult r =
      view::listMailboxRows(*m_data.currentMailbox(), recipientsColumn(), m_fullFrom, rows, paintOnlyPump);
  // A negative position means that no message failed. A failure is reported, but the rows that
  // were gathered are still shown.
  if (r.failedPosition >= 0)
    m_ctx.errors->ShowError("[MsgListLoader] Cannot retrieve msg index " + std::to_string(r.failedPosition) +
                            " of file " + path);
  m_msgModel->setRows(std::move(rows));
  if (TFolderNode* node = currentNodeForPath()) m_tree.setUnreadCount(node, r.unread);
  UpdateMessageTotals();
  settings::FocusFirstRow(*m_msgs);  // the focus change shows the row
  // An empty list has no row to focus and so raises no focus change; the handler is called by hand
  // to bring the message view up to date.
  if (m_msgModel->rowCount() == 0) lstMsgsChangeNode();
  return true;
}

// --------------------------------------------------------------------------
// drag and drop

void TfrmMain::lstMsgsStartDrag() { m_folderPane->startMessageDrag(); }

void TfrmMain::lstMsgsEndDrag() { m_folderPane->endMessageDrag(); }

void TfrmMain::lstFoldersMouseMove(bool leftButton) { m_folderPane->mouseMove(leftButton); }

bool TfrmMain::lstFoldersDragOver(const QMimeData* data, TFolderNode* target) const {
  return m_folderPane->canDrop(data, target);
}

bool TfrmMain::lstFoldersDragDrop(const QMimeData* data, TFolderNode* target) {
  // The drop is tested again with the rule used while hovering. Each way through this method ends
  // the drag once, on refusal as well.
  if (!lstFoldersDragOver(data, target)) {
    lstMsgsEndDrag();
    return false;
  }
  if (data->hasFormat(ui::kMailboxNodeMime)) {
    TFolderNode* dragged = m_folderPane->draggedMailbox(data);
    lstMsgsEndDrag();
    return dropMailbox(dragged, target);
  }
  lstMsgsEndDrag();
  store::TQDB* db = nullptr;
  if (!m_data.OpenMailbox(target->info()->Path, "lstFoldersDrag&DropEvent", db)) return false;
  // Taken before the transfer, since the moved messages leave the list and the next focus is
  // worked out from the old row.
  const int former = focusedRow();
  TransferSelectedMessages(*db, true);
  settings::FocusRowAfterRemoval(former, *m_msgs);
  // Pairs with OpenMailbox above; there is no return between the two.
  m_data.ReleaseMailbox(db, false);
  if (m_msgModel->rowCount() == 0) ClearMessageView(false);
  return true;
}

bool TfrmMain::dropMailbox(TFolderNode* dragged, TFolderNode* target) {
  if (!dragged || !target || !target->info()) return false;
  // Must be read before the move, which can change the tree and its focus.
  const bool wasFocused = focusedFolderNode() == dragged;
  const view::cMailboxMove moved = view::moveMailboxNode(m_data, m_tree, dragged, target);
  if (!moved.Moved) {
    if (!moved.Error.empty()) m_ctx.errors->ShowError(moved.Error);
    // A failed move may already have released the open mailbox. Loading the focused node again
    // restores the view.
    if (moved.Released) lstFoldersChangeNode();
    return false;
  }
  // A mailbox that had the focus keeps it at its new place, and so does one whose move left
  // nothing focused. In other cases the focused node is just loaded again.
  if (wasFocused || !focusedFolderNode())
    selectFolderNode(moved.Moved);
  else
    lstFoldersChangeNode();
  return true;
}
