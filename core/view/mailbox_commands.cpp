/*
 * Applies commands to mailboxes and the folder tree together: records or files change first, and
 * node paths and unread counts follow from what succeeded. The message commands loop over the
 * selection, skip a message whose data call fails and sum up the others for one count update. A
 * mailbox opened here is released again before returning. Moving and renaming let go of a current
 * mailbox they may affect before they touch the disk, and change the tree last.
 */
#include "core/view/mailbox_commands.h"

#include <exception>
#include <filesystem>

#include "core/settings/text_utils.h"
#include "core/store/data_main.h"
#include "core/store/folder_tree.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/view/node_names.h"

namespace parlivo::view {

using store::TFolderNode;

namespace {

constexpr const char* kPurposeDelete = "MainWnd_DeleteButton";
constexpr const char* kPurposeEmptyTrash = "EmptyTrashFunction";

std::string inQuotes(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// done.Unread is filled for a copy too, but the source count falls only for a move. If three
// messages are moved, two of them unread, and one unread one fails, Keys holds two, Unread is 1
// and the source count drops by 1.
cMessagesDone transferMessages(store::TDataMain& data, store::TFolderTree& tree, TFolderNode* sourceNode,
                               store::TQDB& source, store::TQDB& target, bool move,
                               const std::vector<cSelectedMessage>& messages) {
  cMessagesDone done;
  for (const cSelectedMessage& m : messages) {
    if (!data.TransferMessage(source, target, false, move, m.Key)) continue;
    done.Keys.push_back(m.Key);
    if (m.Unread) ++done.Unread;
  }
  if (move && sourceNode) tree.AddToUnreadCount(sourceNode, -done.Unread);
  return done;
}

bool deleteMessages(store::TDataMain& data, store::TFolderTree& tree, TFolderNode* node, store::TQDB& db,
                    const std::vector<cSelectedMessage>& messages, cMessagesDone& done) {
  // Cleared first, so a Trash that cannot be opened leaves no results of an earlier call in done.
  done = {};
  TFolderNode* trashNode = tree.specialNode(store::SpecialMailbox::Trash);
  // In Trash, db is the mailbox to erase from, so nothing needs opening. Without the null test, a
  // null node would match a tree that has no Trash node.
  if (node && node == trashNode) {
    for (const cSelectedMessage& m : messages) {
      if (!data.DeleteMessage(db, m.Key)) continue;
      done.Keys.push_back(m.Key);
      if (m.Unread) ++done.Unread;
    }
    tree.AddToUnreadCount(node, -done.Unread);
    return true;
  }
  store::TQDB* trash = nullptr;
  if (!trashNode || !trashNode->info() || !data.OpenMailbox(trashNode->info()->Path, kPurposeDelete, trash))
    return false;
  done = transferMessages(data, tree, node, db, *trash, true, messages);
  data.ReleaseMailbox(trash, false);
  return true;
}

// A message that already has the wanted mark is returned without being rewritten or counted.
// Marking three messages read, one of them read before, returns three and lowers the count by 2; a
// message whose rewrite fails is neither returned nor counted.
std::vector<cMarkedMessage> markMessages(store::TDataMain& data, store::TFolderTree& tree, TFolderNode* node,
                                         store::TQDB& db, const std::vector<std::string>& keys, bool read) {
  std::vector<cMarkedMessage> marked;
  int changed = 0;
  for (const std::string& key : keys) {
    store::cPV3Message msg;
    if (!data.FetchMessage(db, key, -1, true, msg)) continue;
    if (msg.IsRead != read) {
      msg.IsRead = read;
      if (!data.ReplaceMessage(db, key, false, msg)) continue;
      ++changed;
    }
    marked.push_back({key, msg.IsHTML});
  }
  if (node) tree.AddToUnreadCount(node, read ? -changed : changed);
  return marked;
}

bool EmptyTrash(store::TDataMain& data, store::TFolderTree& tree, bool* wasCurrent) {
  const TFolderNode* node = tree.specialNode(store::SpecialMailbox::Trash);
  store::TQDB* trash = nullptr;
  if (!node || !node->info() || !data.OpenMailbox(node->info()->Path, kPurposeEmptyTrash, trash))
    return false;
  // Compared while the mailbox is still open; when opening fails, *wasCurrent keeps its old value.
  if (wasCurrent) *wasCurrent = trash == data.currentMailbox();
  data.EmptyMailbox(*trash);
  data.ReleaseMailbox(trash, false);
  return true;
}

std::string compressMailbox(store::TQDB& db) {
  try {
    db.Compress();
  } catch (const store::EQDBAborted&) {
    throw;  // stopped by closing the program: the caller keeps the old file
  } catch (const std::exception& e) {
    return inQuotes(e.what()) + " happened when compressing the mailbox " + db.FileName();
  }
  return {};
}

cMailboxMove moveMailboxNode(store::TDataMain& data, store::TFolderTree& tree, TFolderNode* dragged,
                             TFolderNode* target) {
  cMailboxMove out;
  if (!dragged || !dragged->info() || !target || !target->info()) return out;
  const std::string oldPath = dragged->info()->Path;
  const std::string fileName = std::filesystem::path(oldPath).filename().string();
  const std::string caption = dragged->caption();
  // Tested before the current mailbox is released, so a refused name leaves Released false and the
  // shown list valid. The null self leaves no child of target out.
  if (nameTaken(caption, siblingCaptions(target, store::kFolderKindMailbox, nullptr))) {
    out.Error = duplicateNameMessage(caption);
    return out;
  }
  const std::string newPath = settings::IncludeTrailingBackslash(target->info()->Path) + fileName;
  data.ReleaseCurrentMailbox();
  // Set ahead of the rename, so a failed move also tells the caller to load the list again.
  out.Released = true;
  std::string reason;
  if (!renameNoReplace(oldPath, newPath, &reason) && std::filesystem::exists(oldPath)) {
    // The file stays where it was, so the node and the index do too.
    out.Error = inQuotes(reason) + " has occured while moving a mailbox.";
    return out;
  }
  // Read before removeNode(), after which dragged is not used again; the new node is made from the
  // path alone, so the count is set on it afterwards.
  const int unread = dragged->info()->UnreadCount;
  tree.removeNode(dragged);
  out.Moved = tree.addMailboxNode(target, newPath);
  tree.setUnreadCount(out.Moved, unread);
  tree.makeNodeVisible(out.Moved);
  return out;
}

std::string renameMailboxNode(store::TDataMain& data, store::TFolderTree& tree, TFolderNode* node,
                              const std::string& caption) {
  const std::string oldPath = node->info()->Path;
  const std::string newPath =
      settings::IncludeTrailingBackslash(node->parent()->info()->Path) + caption + store::kMailboxExtension;
  if (newPath == oldPath) return {};
  data.ReleaseCurrentMailbox();
  std::string reason;
  // A mailbox that was never opened has no file yet; it only changes name.
  if (std::filesystem::exists(oldPath) && !renameNoReplace(oldPath, newPath, &reason))
    return inQuotes(reason) + " has occured while renaming a node.";
  tree.setNodePath(node, newPath);
  return {};
}

std::string renameFolderNode(store::TDataMain& data, store::TFolderTree& tree, TFolderNode* node,
                             const std::string& caption) {
  // parent_path() of "/m/a/" is "/m/a", but of "/m/a" it is "/m": the ending slash must go first,
  // and is put back for setNodePath().
  const std::string oldDir = settings::ExcludeTrailingBackslash(node->info()->Path);
  const std::string newDir =
      std::filesystem::path(oldDir).parent_path().string() + "/" + caption + store::kFolderExtension;
  if (newDir == oldDir) return {};
  // A mailbox of the folder that stays open would be written back to the
  // old directory when it closes.
  if (pathBelow(data.CurrentMailboxPath(), node->info()->Path)) data.ReleaseCurrentMailbox();
  std::string reason;
  if (!renameNoReplace(oldDir, newDir, &reason))
    return inQuotes(reason) + " has occured while renaming a node.";
  tree.setNodePath(node, newDir + "/");
  return {};
}

// Children of another kind are left out, so they do not block a caption.
std::vector<std::string> siblingCaptions(const TFolderNode* parent, int kind, const TFolderNode* self) {
  std::vector<std::string> out;
  for (size_t i = 0; i < parent->childCount(); ++i) {
    const TFolderNode* c = parent->child(i);
    if (c != self && c->info() && c->info()->Kind == kind) out.push_back(c->caption());
  }
  return out;
}

// The "/" that ends folder matters: "/m/a/" matches "/m/a/x" but not "/m/ab/x". An equal path
// matches too.
bool pathBelow(const std::string& path, const std::string& folder) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

}  // namespace parlivo::view
