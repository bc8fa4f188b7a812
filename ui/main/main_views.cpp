#include "ui/main/main_views.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

#include "ui/base/folder_tree_model.h"
#include "ui/main/frm_main.h"

namespace parlivo::ui {

TMessageListView::TMessageListView(TfrmMain& owner, QWidget* parent) : QTreeView(parent), m_owner(owner) {}

void TMessageListView::startDrag(Qt::DropActions actions) {
  m_owner.lstMsgsStartDrag();
  QTreeView::startDrag(actions);
  m_owner.lstMsgsEndDrag();
}

TFolderTreeView::TFolderTreeView(TfrmMain& owner, QWidget* parent) : QTreeView(parent), m_owner(owner) {}

void TFolderTreeView::mouseMoveEvent(QMouseEvent* event) {
  m_owner.lstFoldersMouseMove(event->buttons() & Qt::LeftButton);
  // The view's own drag start is not used: a mailbox drag begins by the
  // window's move count, on the focused node only.
  if (!(event->buttons() & Qt::LeftButton)) QTreeView::mouseMoveEvent(event);
}

void TFolderTreeView::startDrag(Qt::DropActions) {}

void TFolderTreeView::startMailboxDrag() {
  auto* m = static_cast<TFolderTreeModel*>(model());
  QMimeData* data = m->mimeData({currentIndex()});
  if (!data) return;
  m_owner.lstMsgsStartDrag();
  m_owner.prompts().execDrag(this, data,
                             m->data(currentIndex(), Qt::DecorationRole).value<QIcon>().pixmap(16, 16));
  m_owner.lstMsgsEndDrag();
}

}  // namespace parlivo::ui
