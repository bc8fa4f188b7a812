/*
 * Builds the folder tree view and its model and passes their events on to the main window, which
 * decides what a rename, a drop or a new focused folder leads to. During a message drag the pane
 * remembers the source node and holds back focus changes, so startMessageDrag and endMessageDrag
 * must come as a pair. Mailbox drags begin from mouseMove, whose counter is zeroed by the event
 * filter on each press in the viewport.
 */
#include "ui/main/folder_pane.h"

#include <QEvent>
#include <QMimeData>
#include <QTimer>

#include "core/store/folder_tree.h"
#include "ui/base/folder_tree_model.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_main_parts.h"
#include "ui/main/main_views.h"
#include "ui/main/message_list_model.h"

namespace parlivo::ui {

using store::TFolderNode;

TFolderPane::TFolderPane(TfrmMain& owner, store::TFolderTree& tree, QWidget* parent)
    : QObject(&owner), m_owner(owner), m_tree(tree) {
  m_view = new TFolderTreeView(owner, parent);
  m_view->setObjectName("lstFolders");
  m_view->setHeaderHidden(true);
  m_view->setEditTriggers(QAbstractItemView::EditKeyPressed);
  m_view->setAcceptDrops(true);
  m_view->setDropIndicatorShown(true);
  m_view->setDragDropMode(QAbstractItemView::DropOnly);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_model = new TFolderTreeModel(tree, &owner);
  m_view->setModel(m_model);
  // The zero timer runs the rename once control is back in the event loop. The window is the
  // timer's context object, so the call is dropped if the window is destroyed first.
  m_model->onRename = [this](TFolderNode* n, const QString& c) {
    // The edit ends inside the view's own handling; rename afterwards.
    QTimer::singleShot(0, &m_owner, [this, n, c] { m_owner.lstFoldersEdited(n, c); });
  };
  m_model->canDrop = [this](const QMimeData* d, TFolderNode* t) { return m_owner.lstFoldersDragOver(d, t); };
  m_model->onDrop = [this](const QMimeData* d, TFolderNode* t) { return m_owner.lstFoldersDragDrop(d, t); };
  connect(m_model, &TFolderTreeModel::expandRequested, m_view, &QTreeView::expand);
  // Moving the focus normally makes the window refresh its focused folder. While a message drag is
  // on, that step is skipped.
  connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!m_changeNodeDetached) m_owner.refreshFocusedFolder();
  });
  m_viewport = m_view->viewport();
  // Mouse events of a Qt item view arrive at its viewport, so the filter has to sit there and not
  // on the view.
  m_viewport->installEventFilter(this);
}

TFolderNode* TFolderPane::focusedNode() const { return TFolderTreeModel::nodeOf(m_view->currentIndex()); }

// The focused node is recorded at the start, because the focus may move while the drag passes over
// the tree.
void TFolderPane::startMessageDrag() {
  m_dragSource = focusedNode();
  m_changeNodeDetached = true;
  m_dragging = true;
}

void TFolderPane::endMessageDrag() {
  if (!m_dragging) return;
  m_dragging = false;
  // The focus goes back while changes are still held back; clearing the flag first would make this
  // very step refresh the folder. A call without a drag under way returns above and leaves the
  // focus alone.
  if (m_dragSource) m_view->setCurrentIndex(m_model->indexOf(m_dragSource));
  m_changeNodeDetached = false;
}

void TFolderPane::mouseMove(bool leftButton) {
  const TFolderNode* n = focusedNode();
  if (!leftButton || m_dragging || !n || n->icon() != store::kIconMailbox) return;
  // Five qualifying moves bring the count to 5 and start nothing; the next makes it 6, which
  // resets it and starts the drag. Moves that do not qualify leave the count unchanged.
  if (++m_mailboxDragMoves > 5) {
    m_mailboxDragMoves = 0;
    m_view->startMailboxDrag();
  }
}

TFolderNode* TFolderPane::draggedMailbox(const QMimeData* data) const {
  if (!data || !data->hasFormat(kMailboxNodeMime)) return nullptr;
  TFolderNode* dragged = nullptr;
  // The data carries text that is looked up in the tree, not a node pointer, so a mailbox that is
  // no longer there gives null.
  if (!m_tree.FindMailboxNode(data->data(kMailboxNodeMime).toStdString(), dragged)) return nullptr;
  return dragged;
}

// Message rows are refused on the mailbox they came from. A mailbox is refused on another mailbox
// and on its present parent, where the move would change nothing. Data in neither format is
// refused.
bool TFolderPane::canDrop(const QMimeData* data, TFolderNode* target) const {
  if (!target || !data) return false;
  if (data->hasFormat(kMessageRowsMime)) return mainwnd::isMailbox(target) && target != m_dragSource;
  if (data->hasFormat(kMailboxNodeMime)) {
    const TFolderNode* dragged = draggedMailbox(data);
    return dragged && !mainwnd::isMailbox(target) && dragged->parent() != target;
  }
  return false;
}

bool TFolderPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_viewport && event->type() == QEvent::MouseButtonPress) m_mailboxDragMoves = 0;
  // The filter only observes the press; the base class returns false, so the view still handles
  // the click.
  return QObject::eventFilter(watched, event);
}

}  // namespace parlivo::ui
