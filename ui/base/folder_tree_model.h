#pragma once
// lstFolders' model: a Qt item model over the store's TFolderTree (one
// column, the root as the only top-level row). It listens to the tree as a
// FolderTreeObserver and turns its notifications into the model's own, so
// the view follows every build, edit and unread-count change. Nodes are the
// tree's; an index's internal pointer is its TFolderNode and is valid until
// the tree says the node is removed.
//
// Editing a caption does not change the node: the edit is handed to
// onRename (the rename command decides and changes the tree). Drops are
// handed to canDrop/onDrop in the same way.
#include <QAbstractItemModel>
#include <QFont>
#include <functional>

#include "core/store/folder_tree.h"

namespace parlivo::ui {

// Mime type of a dragged mailbox node: its path.
inline constexpr const char* kMailboxNodeMime = "application/x-parlivo-mailbox-node";

class TFolderTreeModel : public QAbstractItemModel, public store::FolderTreeObserver {
  Q_OBJECT
 public:
  // tree must outlive the model; the model registers itself as an observer
  // and removes itself when destroyed.
  explicit TFolderTreeModel(store::TFolderTree& tree, QObject* parent = nullptr);
  ~TFolderTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  QModelIndex indexOf(const store::TFolderNode* node) const;
  static store::TFolderNode* nodeOf(const QModelIndex& index);
  // Folders and ordinary mailboxes; never the root or a special mailbox.
  static bool canRename(const store::TFolderNode* node);

  std::function<void(store::TFolderNode*, const QString&)> onRename;
  std::function<bool(const QMimeData*, store::TFolderNode* target)> canDrop;
  std::function<bool(const QMimeData*, store::TFolderNode* target)> onDrop;

 signals:
  void expandRequested(const QModelIndex& index);

 private:
  // FolderTreeObserver
  void treeAboutToReset() override;
  void treeReset() override;
  void nodeAboutToBeAdded(store::TFolderNode& parent, size_t row) override;
  void nodeAdded(store::TFolderNode& node) override;
  void nodeAboutToBeRemoved(store::TFolderNode& node) override;
  void nodeRemoved(store::TFolderNode& parent, size_t row) override;
  void nodeChanged(store::TFolderNode& node) override;
  void nodeExpanded(store::TFolderNode& node) override;

  store::TFolderTree& m_tree;
  QFont m_bold;
};

}  // namespace parlivo::ui
