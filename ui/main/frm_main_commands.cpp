// TfrmMain: the mailbox and folder commands and the folder popups.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTreeView>
#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/settings/text_utils.h"
#include "ui/main/main_views.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "core/view/node_names.h"
#include "ui/main/folder_tree_model.h"
#include "ui/main/frm_find_message.h"
#include "ui/shell/frm_new_password.h"
#include "ui/main/frm_main.h"
#include "ui/main/message_list_model.h"
#include "ui/shell/frm_password_prompt.h"

using namespace parlivo;
using parlivo::store::TFolderNode;

namespace {

// In milliseconds, so a confirmation stays for 8 seconds and the status bar then clears it by
// itself.
constexpr int kFeedbackMs = 8000;  // how long a status-bar confirmation stays

// Both tests accept a null node or one without info and answer false, so callers can pass
// focusedFolderNode() straight in. Any other kind of node answers false to both.
bool isMailbox(const TFolderNode* n) { return n && n->info() && n->info()->Kind == store::kFolderKindMailbox; }
bool isFolder(const TFolderNode* n) { return n && n->info() && n->info()->Kind == store::kFolderKindFolder; }

// Collects the captions a new or changed name must not clash with. Only children of the given kind
// count, so a mailbox and a folder under one parent may share a caption. The node being renamed is
// passed as self so that it does not clash with itself; a new node passes nullptr, which leaves
// nothing out.
std::vector<std::string> captionsOfKind(const TFolderNode* parent, int kind, const TFolderNode* self) {
  std::vector<std::string> out;
  for (size_t i = 0; i < parent->childCount(); ++i) {
    const TFolderNode* c = parent->child(i);
    if (c != self && c->info() && c->info()->Kind == kind) out.push_back(c->caption());
  }
  return out;
}

void report(const std::string& message) { shell::errorReporter().ShowError(message); }

// Whether path lies at or below folder (a folder path ends with "/").
bool below(const std::string& path, const std::string& folder) {
  // The closing "/" of folder keeps siblings apart: for "/m/a/", the path "/m/a/x" matches but
  // "/m/ab/x" does not. An empty path, as when no mailbox is open, does not match a real folder.
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

}  // namespace

void TfrmMain::lstFoldersContextMenu(const QPoint& pos) {
  const QModelIndex idx = m_folders->indexAt(pos);
  // The menu's commands act on the focused node, so the clicked row has to become current before
  // the menu is built. A click on empty space leaves the earlier selection in force.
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
    // This branch also serves no node at all and nodes that are neither mailbox nor folder, so
    // creating something is still offered there.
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

// Returns true when the name is refused, after telling the user why; callers must then stop. The
// rule depends on the name alone, so both node arguments are ignored.
bool TfrmMain::refuseName(TFolderNode*, const std::string& name, TFolderNode*) {
  const std::string bad = view::CheckNodeName(name);
  if (bad.empty()) return false;
  report(bad);
  return true;
}

void TfrmMain::popMailbox_NewMailboxClick() { newNode(false); }
void TfrmMain::popFolder_NewClick() { newNode(true); }

// Creates on disk first and adds the tree node only once that has worked, so a failure leaves the
// tree as it was. Both New commands share it; the flag picks the prompt, the kind and the shape of
// the path.
void TfrmMain::newNode(bool folder) {
  // A new node goes into the container of the focused node, so the command also works while a
  // mailbox is selected.
  TFolderNode* parent = m_tree.ContainerOfNode(focusedFolderNode());
  if (!parent || !parent->info()) return;
  const QString typed = folder ? askName("Add new folder", "Create new folder",
                                         "Please write the name of the folder in the textbox here below.")
                               : askName("Add new mailbox", "Add new mailbox",
                                         "Please enter the name of the new mailbox in the editbox here-below");
  if (typed.isEmpty()) return;
  const std::string name = view::TrimTypedName(typed.toStdString());
  if (refuseName(parent, name, nullptr)) return;
  const int kind = folder ? store::kFolderKindFolder : store::kFolderKindMailbox;
  const std::string base = settings::IncludeTrailingBackslash(parent->info()->Path) + name;
  // With parent "/m/" and name "Bills", a mailbox becomes "/m/Bills" plus the mailbox extension, a
  // folder "/m/Bills" plus the folder extension and a closing "/". Folder nodes keep that slash,
  // which below() relies on.
  const std::string path = folder ? base + store::kFolderExtension + "/" : base + store::kMailboxExtension;
  std::error_code ec;
  // The tree and the disk are both asked, because a file or directory can exist without having a
  // node.
  if (view::NameTaken(name, captionsOfKind(parent, kind, nullptr)) ||
      std::filesystem::exists(settings::ExcludeTrailingBackslash(path), ec)) {
    report(view::DuplicateNameMessage(name));
    return;
  }
  if (folder) {
    if (!std::filesystem::create_directory(settings::ExcludeTrailingBackslash(path), ec)) {
      // create_directory also returns false, with no error code set, when the directory already
      // exists; the fixed text covers that case.
      report("'" + (ec ? ec.message() : std::string("The folder could not be created")) +
             "' has occured while creating the folder " + path);
      return;
    }
    TFolderNode* n = m_tree.AddFolderNode(parent, path);
    m_tree.MakeNodeVisible(n);
  } else {
    if (!store::CreateEmptyMailbox(path, &shell::errorReporter())) return;
    TFolderNode* n = m_tree.AddMailboxNode(parent, path);
    m_tree.MakeNodeVisible(n);
  }
}

void TfrmMain::popFolder_RenameClick() {
  TFolderNode* node = focusedFolderNode();
  if (!ui::TFolderTreeModel::canRename(node)) return;
  // Only opens the inline editor. The checks and the rename itself happen in lstFoldersEdited once
  // a caption is handed over.
  m_folders->edit(m_folders->currentIndex());
}

void TfrmMain::lstFoldersEdited(TFolderNode* node, const QString& caption) {
  try {
    // The node may have gone while the edit was pending.
    TFolderNode* check = nullptr;
    // A mailbox must be found under its path as this very node; a different node at the same path
    // does not count. Other kinds are not looked up.
    const bool known = isMailbox(node) ? m_tree.FindMailboxNode(node->info()->Path, check) && check == node : true;
    if (!known) {
      report("'" + node->caption() + "' was not found in the node list!");
      return;
    }
    const std::string name = view::TrimTypedName(caption.toStdString());
    if (refuseName(node->parent(), name, node)) return;
    // The node's own caption is not in the list, and a name that SameText holds equal to the
    // current caption passes in any case.
    if (view::NameTaken(name, captionsOfKind(node->parent(), node->info()->Kind, node)) &&
        !settings::SameText(name, node->caption())) {
      report(view::DuplicateNameMessage(name));
      return;
    }
    if (isMailbox(node)) renameMailbox(node, name);
    else if (isFolder(node)) renameFolder(node, name);
    // Runs after a failed rename too, since the rename methods report their own errors and return
    // nothing.
    lstFoldersChangeNode();
  } catch (const std::exception& e) {
    // Among others, this catches errors thrown by the exists() call in renameMailbox, which is the
    // overload without an error code.
    reportException(e.what(), " has occured while renaming a node.");
  }
}

void TfrmMain::renameMailbox(TFolderNode* node, const std::string& caption) {
  const std::string oldPath = node->info()->Path;
  const std::string newPath =
      settings::IncludeTrailingBackslash(node->parent()->info()->Path) + caption + store::kMailboxExtension;
  // An unchanged name ends here, before the current mailbox is released for nothing.
  if (newPath == oldPath) return;
  // The current mailbox is let go before its file can move, whichever mailbox it is.
  m_data.ReleaseCurrentMailbox();
  std::string reason;
  // A mailbox that was never opened has no file yet; it only changes name.
  if (std::filesystem::exists(oldPath) && !view::RenameNoReplace(oldPath, newPath, &reason)) {
    reportException(reason, " has occured while renaming a node.");
    return;
  }
  // The tree takes the new path only after the disk step, so a failed rename leaves node and file
  // in agreement.
  m_tree.SetNodePath(node, newPath);
}

void TfrmMain::renameFolder(TFolderNode* node, const std::string& caption) {
  // The slash has to go before parent_path() is used: "/m/a" gives "/m", while "/m/a/" would give
  // "/m/a" and put the new name inside the old folder.
  const std::string oldDir = settings::ExcludeTrailingBackslash(node->info()->Path);
  const std::string newDir = std::filesystem::path(oldDir).parent_path().string() + "/" + caption + store::kFolderExtension;
  if (newDir == oldDir) return;
  // A mailbox of the folder that stays open would be written back to the
  // old directory when it closes.
  if (below(m_data.CurrentMailboxPath(), node->info()->Path)) m_data.ReleaseCurrentMailbox();
  std::string reason;
  if (!view::RenameNoReplace(oldDir, newDir, &reason)) {
    reportException(reason, " has occured while renaming a node.");
    return;
  }
  // Puts back the closing "/" that was stripped for the rename.
  m_tree.SetNodePath(node, newDir + "/");
}

void TfrmMain::popMailbox_DeleteClick() {
  TFolderNode* node = focusedFolderNode();
  if (!isMailbox(node)) return;
  try {
    if (!ask("Delete confirmation",
             QString("Are you certain you wish to permanently erase '%1'?").arg(QString::fromStdString(node->caption())),
             false))
      return;
    TFolderNode* found = nullptr;
    // A copy, because the path is still needed after the node has left the tree.
    const std::string path = node->info()->Path;
    if (!m_tree.FindMailboxNode(path, found) || found != node) {
      report("'" + node->caption() + "' was not found in the node list!");
      return;
    }
    m_tree.RemoveNode(node);
    SelectFolderNode(RootNode());  // releases the current mailbox
    std::error_code ec;
    // A file that does not exist sets no error here, so deleting a mailbox that never got one
    // passes silently.
    std::filesystem::remove(path, ec);
    if (ec) report("'" + ec.message() + "' has occured while deleting the mailbox " + path);
  } catch (const std::exception& e) {
    report(e.what());
  }
}

void TfrmMain::popFolder_DeleteClick() {
  TFolderNode* node = focusedFolderNode();
  if (!isFolder(node)) return;
  if (!ask("DELETE confirmation", "Are you certain you wish to PERMANENTLY DELETE the folder and all its mailboxes?",
           true))
    return;
  // Only a folder without subfolders can be deleted. The check comes before anything is released
  // or erased, so a refusal changes nothing.
  for (size_t i = 0; i < node->childCount(); ++i) {
    if (isFolder(node->child(i))) {
      report("The folder cannot be removed because it as subfolders in it. Move them out or delete them before "
             "proceeding.");
      return;
    }
  }
  // An open mailbox of the folder would be written back after deletion.
  if (below(m_data.CurrentMailboxPath(), node->info()->Path)) {
    m_data.ReleaseCurrentMailbox();
    ClearMessageView(true);
  }
  const std::string path = node->info()->Path;
  if (store::DeleteMailboxFolder(path)) {
    m_tree.RemoveNode(node);
    SelectFolderNode(RootNode());
    return;
  }
  // The folder stays. Mailboxes whose files are gone leave the tree; the
  // others keep their nodes and their place in the path index.
  std::vector<TFolderNode*> gone;
  // Collected first and removed afterwards, because removing a child inside this loop would shift
  // the later ones: with A, B, C, taking out A moves B to index 0 while i goes on to 1.
  for (size_t i = 0; i < node->childCount(); ++i) {
    TFolderNode* c = node->child(i);
    if (isMailbox(c) && !std::filesystem::exists(c->info()->Path)) gone.push_back(c);
  }
  for (TFolderNode* c : gone) m_tree.RemoveNode(c);
  report("Could not recursivly delete the folder! This could be caused by Read-Only files in the directory. It is "
         "now recommended to restart Parlivo.");
}

void TfrmMain::mnuFile_MailBoxes_EmptyClick() {
  // Works on the open mailbox, not on the focused tree node, as do the compress and password
  // commands; without an open mailbox they do nothing.
  store::TQDB* db = m_data.CurrentMailbox();
  if (!db) return;
  if (!ask("Empty Mailbox confirmation", "Are you certain you wish to empty this mailbox?", true)) return;
  m_data.EmptyMailbox(*db);
}

void TfrmMain::mnuFile_MailBox_CompressClick() {
  store::TQDB* db = m_data.CurrentMailbox();
  if (!db) return;
  compressMailbox(*db);
}

void TfrmMain::mnuFile_MailBox_PassWordProtectClick() {
  store::TQDB* db = m_data.CurrentMailbox();
  if (!db) return;
  const QString name = QString::fromStdString(settings::FileNameWithoutExt(
      std::filesystem::path(db->FileName()).filename().string()));
  QString pw;
  // When set, the hook supplies the password and no dialog appears.
  if (passwordHook) {
    pw = passwordHook();
  } else {
    pw = TfrmNewPassword::ask("Password-protect " + name,
                              "Type the password for the mailbox '" + name +
                                  "' twice. It is asked for whenever the mailbox is opened; without it the mail "
                                  "cannot be read.",
                              this);
  }
  // An empty result leaves the mailbox as it is; taking protection off has its own command.
  if (pw.isEmpty()) return;
  // The limit counts UTF-8 bytes, not characters: 200 two-byte letters make 400 bytes, of which
  // the first 255 are kept.
  db->SetPassword(pw.toStdString().substr(0, 255));
  // Written now, with the pack's progress shown, rather than at a later checkpoint.
  m_data.CheckpointMailbox(*db);
  statusBar()->showMessage("The mailbox '" + name + "' is now protected by a password.", kFeedbackMs);
  enableFolderCommands(focusedFolderNode());
}

void TfrmMain::mnuFile_MailBox_RemoveProtectionClick() {
  store::TQDB* db = m_data.CurrentMailbox();
  // Without a password there is nothing to take off, so no checkpoint is forced.
  if (!db || db->Password().empty()) return;
  db->SetPassword("");
  // Written at once, as when a password is set, so the confirmation below follows the checkpoint.
  m_data.CheckpointMailbox(*db);
  const QString name = QString::fromStdString(settings::FileNameWithoutExt(
      std::filesystem::path(db->FileName()).filename().string()));
  statusBar()->showMessage("The mailbox '" + name + "' is no longer password-protected.", kFeedbackMs);
  enableFolderCommands(focusedFolderNode());
}

void TfrmMain::mnuTools_FindMessageClick() {
  // One search window at a time: an open one is brought to the front with its contents kept.
  if (m_findWindow) {
    m_findWindow->show();
    m_findWindow->raise();
    m_findWindow->activateWindow();
    return;
  }
  m_findWindow = new TfrmFindMessage(*this);
  // The window deletes itself when closed, so m_findWindow must read null from then on for the
  // test above to hold.
  m_findWindow->setAttribute(Qt::WA_DeleteOnClose);
  m_findWindow->show();
}
