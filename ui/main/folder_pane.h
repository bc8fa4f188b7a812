#pragma once
// The main window's folder pane: the folder tree view over the store's tree,
// its model, and the drag state of the window's two lists: which node a
// message drag left from (it is focused again afterwards, and the focus
// change does not load another mailbox meanwhile), the move count that
// starts a mailbox drag, and which drops the tree accepts. The window owns
// the pane and answers the drops and the node changes.
#include <QObject>

class QMimeData;
class TfrmMain;

namespace parlivo::store {
class TFolderNode;
class TFolderTree;
}  // namespace parlivo::store

namespace parlivo::ui {

class TFolderTreeModel;
class TFolderTreeView;

class TFolderPane : public QObject {
  Q_OBJECT
 public:
  // Builds the view (a child of parent) and the model over tree.
  TFolderPane(TfrmMain& owner, store::TFolderTree& tree, QWidget* parent);

  TFolderTreeView* view() const { return m_view; }
  TFolderTreeModel* model() const { return m_model; }
  store::TFolderNode* focusedNode() const;

  // A message drag starts or ends (the message list's).
  void startMessageDrag();
  void endMessageDrag();
  // A qualifying mouse move over the tree: the sixth starts a mailbox drag.
  void mouseMove(bool leftButton);
  // Whether data may drop on target: message rows on another mailbox, a
  // mailbox into a folder that is not already its own.
  bool canDrop(const QMimeData* data, store::TFolderNode* target) const;
  // The mailbox node a mailbox drag carries; null when none (or unknown).
  store::TFolderNode* draggedMailbox(const QMimeData* data) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TfrmMain& m_owner;
  store::TFolderTree& m_tree;
  TFolderTreeView* m_view = nullptr;
  TFolderTreeModel* m_model = nullptr;
  // Compared only, never called: events reach the filter while the view
  // is being destroyed.
  QObject* m_viewport = nullptr;
  store::TFolderNode* m_dragSource = nullptr;
  bool m_dragging = false;
  bool m_changeNodeDetached = false;  // a message drag is on: focus changes load nothing
  int m_mailboxDragMoves = 0;
};

}  // namespace parlivo::ui
