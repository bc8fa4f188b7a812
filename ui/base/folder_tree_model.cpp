/*
 * Presents the folder tree to Qt views without keeping a copy: index(), parent() and data() read
 * the live nodes through the pointer stored in each index. Renames and drops leave through the
 * callbacks, and their effect comes back only as tree notifications. Those arrive in pairs around
 * each structural change, and the model's begin and end calls must enclose the change in the same
 * way, or the views' row bookkeeping no longer matches the tree.
 */
#include "ui/base/folder_tree_model.h"

#include <QMimeData>

#include "ui/base/small_images.h"

namespace parlivo::ui {

using store::TFolderNode;

TFolderTreeModel::TFolderTreeModel(store::TFolderTree& tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree) {
  m_bold.setBold(true);
  m_tree.addObserver(this);
}

TFolderTreeModel::~TFolderTreeModel() { m_tree.removeObserver(this); }

TFolderNode* TFolderTreeModel::nodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<TFolderNode*>(index.internalPointer()) : nullptr;
}

bool TFolderTreeModel::canRename(const TFolderNode* node) {
  if (!node || !node->info()) return false;
  if (node->info()->Kind == store::kFolderKindFolder) return true;
  // The kind alone does not single out an ordinary mailbox, so the icon decides; a mailbox with
  // any other icon keeps its name.
  return node->info()->Kind == store::kFolderKindMailbox && node->icon() == store::kIconMailbox;
}

QModelIndex TFolderTreeModel::indexOf(const TFolderNode* node) const {
  if (!node) return {};
  // A node without a parent is the root, which sits at row 0 of the top level.
  return createIndex(node->parent() ? static_cast<int>(node->row()) : 0, 0, const_cast<TFolderNode*>(node));
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) {
    if (row != 0 || !m_tree.root()) return {};
    return createIndex(0, 0, m_tree.root());
  }
  TFolderNode* p = nodeOf(parent);
  // Negative rows were turned away above, so the cast to an unsigned type cannot wrap around here.
  if (static_cast<size_t>(row) >= p->childCount()) return {};
  return createIndex(row, 0, p->child(static_cast<size_t>(row)));
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  TFolderNode* n = nodeOf(child);
  if (!n || !n->parent()) return {};
  return indexOf(n->parent());
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return m_tree.root() ? 1 : 0;
  // Children hang off column 0 only, as Qt expects of tree models.
  if (parent.column() != 0) return 0;
  return static_cast<int>(nodeOf(parent)->childCount());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  const TFolderNode* n = nodeOf(index);
  if (!n) return {};
  switch (role) {
    case Qt::DisplayRole:
      // "Inbox (12)": a mailbox with unread mail shows how many.
      if (n->info() && n->info()->Kind == store::kFolderKindMailbox && n->info()->UnreadCount > 0)
        return QString("%1 (%2)").arg(QString::fromStdString(n->caption())).arg(n->info()->UnreadCount);
      return QString::fromStdString(n->caption());
    case Qt::EditRole:
      // The bare caption: with the display text, an editor would open on "Inbox (12)" and the
      // count would end up in the new name.
      return QString::fromStdString(n->caption());
    case Qt::DecorationRole:
      return smallImage(n->icon());
    case Qt::FontRole:
      if (n->bold()) return m_bold;
      return {};
    case Qt::ToolTipRole:
      // There is no check of the kind here, unlike in the display text, so a folder with a count
      // above 0 shows it only in its tooltip.
      if (n->info() && n->info()->UnreadCount > 0) return QString("%1 unread").arg(n->info()->UnreadCount);
      return {};
    default:
      return {};
  }
}

bool TFolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TFolderNode* n = nodeOf(index);
  if (role != Qt::EditRole || !canRename(n)) return false;
  const QString caption = value.toString();
  if (caption == QString::fromStdString(n->caption())) return false;
  // The caption is not written here and no dataChanged is sent; the view shows the new name once
  // the tree reports it through nodeChanged. An unchanged caption never gets this far.
  if (onRename) onRename(n, caption);
  return true;
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  const TFolderNode* n = nodeOf(index);
  if (!n) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  if (canRename(n)) f |= Qt::ItemIsEditable;
  if (n->icon() == store::kIconMailbox) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList TFolderTreeModel::mimeTypes() const {
  return {QString::fromLatin1(kMailboxNodeMime), QStringLiteral("application/x-parlivo-message-keys")};
}

QMimeData* TFolderTreeModel::mimeData(const QModelIndexList& indexes) const {
  if (indexes.isEmpty()) return nullptr;
  const TFolderNode* n = nodeOf(indexes.first());
  // Only the first index is looked at, and it must pass the same icon test as in flags(). Without
  // mime data the view starts no drag.
  if (!n || n->icon() != store::kIconMailbox || !n->info()) return nullptr;
  auto* md = new QMimeData;
  md->setData(QString::fromLatin1(kMailboxNodeMime), QByteArray::fromStdString(n->info()->Path));
  return md;
}

bool TFolderTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                       const QModelIndex& parent) const {
  TFolderNode* target = nodeOf(parent);
  // The empty area has no node and is refused, although flags() marks it as accepting drops; so is
  // everything while canDrop is unset.
  return target && canDrop && canDrop(data, target);
}

bool TFolderTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                    const QModelIndex& parent) {
  TFolderNode* target = nodeOf(parent);
  if (!target || !onDrop) return false;
  // The drop handlers change the tree themselves; reporting "not done"
  // keeps the view from deleting the dragged rows a second time.
  onDrop(data, target);
  return false;
}

void TFolderTreeModel::treeAboutToReset() { beginResetModel(); }
void TFolderTreeModel::treeReset() { endResetModel(); }

void TFolderTreeModel::nodeAboutToBeAdded(TFolderNode& parent, size_t row) {
  // Must run before the tree inserts the node: Qt shifts its persistent indexes from the announced
  // row, here a single one, as first and last are equal.
  beginInsertRows(indexOf(&parent), static_cast<int>(row), static_cast<int>(row));
}
void TFolderTreeModel::nodeAdded(TFolderNode&) { endInsertRows(); }

void TFolderTreeModel::nodeAboutToBeRemoved(TFolderNode& node) {
  if (!node.parent()) return;  // the root goes only with a rebuild, which resets
  // The row can be asked for only while the node still hangs in its parent, hence in this
  // notification and not in nodeRemoved.
  const int row = static_cast<int>(node.row());
  beginRemoveRows(indexOf(node.parent()), row, row);
}
void TFolderTreeModel::nodeRemoved(TFolderNode&, size_t) { endRemoveRows(); }

void TFolderTreeModel::nodeChanged(TFolderNode& node) {
  const QModelIndex i = indexOf(&node);
  // No roles are listed, which tells views that all of them may have changed: text, icon, font and
  // tooltip.
  emit dataChanged(i, i);
}

// Expansion is the view's state, not the model's, so the request is passed on as a signal.
void TFolderTreeModel::nodeExpanded(TFolderNode& node) { emit expandRequested(indexOf(&node)); }

}  // namespace parlivo::ui
