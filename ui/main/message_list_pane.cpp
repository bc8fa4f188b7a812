/*
 * Builds the message list's view and model and turns what the view knows (focus, selection, column
 * order) into row numbers and keys. A row number is a place in the shown order, so it holds only
 * until the next sort or removal. A key stays with its message, which is why rows are taken out by
 * key. The model must be set on the view before the header is configured, because the header has
 * no sections to size until then.
 */
#include "ui/main/message_list_pane.h"

#include <QHeaderView>
#include <algorithm>

#include "core/view/mailbox_commands.h"
#include "core/view/message_rows.h"
#include "ui/main/frm_main.h"
#include "ui/main/main_views.h"
#include "ui/main/message_list_model.h"

namespace parlivo::ui {

TMessageListPane::TMessageListPane(TfrmMain& owner, QWidget* parent) : QObject(&owner) {
  m_view = new TMessageListView(owner, parent);
  m_view->setObjectName("lstMsgs");
  m_model = new TMessageListModel(&owner);
  m_view->setModel(m_model);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);  // keeps 100,000 rows fast
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setDragEnabled(true);
  m_view->setDragDropMode(QAbstractItemView::DragOnly);
  m_view->setSortingEnabled(true);
  QHeaderView* header = m_view->header();
  header->setSectionsMovable(true);
  header->setFirstSectionMovable(true);
  // With sorting already enabled, this also sorts the model, newest first, in place of the
  // header's initial column.
  header->setSortIndicator(static_cast<int>(view::MsgColumn::DateTime), Qt::DescendingOrder);
  header->setStretchLastSection(true);
  header->setMinimumSectionSize(19);
  const int widths[] = {120, 90, 19, 165, 70};
  for (int i = 0; i < 5; ++i) header->resizeSection(i, widths[i]);
  // The third column stays at its 19 pixels, which the minimum section size above just allows.
  header->setSectionResizeMode(2, QHeaderView::Fixed);
  connect(header, &QHeaderView::sectionMoved, this, [this](int, int, int to) {
    if (to >= 0) refreshColumnIndexes();  // lstMsgsColumnMoved
  });
}

int TMessageListPane::focusedRow() const {
  const QModelIndex i = m_view->currentIndex();
  return i.isValid() ? i.row() : -1;
}

std::string TMessageListPane::focusedKey() const {
  const int row = focusedRow();
  return row < 0 ? std::string() : m_model->rowAt(row).Key;
}

std::vector<int> TMessageListPane::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : m_view->selectionModel()->selectedRows()) rows.push_back(i.row());
  // The selection model gives rows in no promised order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<view::cSelectedMessage> TMessageListPane::selectedMessages() const {
  std::vector<view::cSelectedMessage> out;
  for (int row : selectedRows()) out.push_back({m_model->rowAt(row).Key, m_model->rowAt(row).unread()});
  return out;
}

void TMessageListPane::removeRows(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    // Looked up afresh for each key, since every removal moves the rows below it up by one.
    const int row = m_model->rowOfKey(key);
    if (row >= 0) m_model->removeRowAt(row);
  }
}

void TMessageListPane::refreshColumnIndexes() {
  // Indexed by logical column: dragging column 3 to the front gives {1, 2, 3, 0, 4}.
  for (int i = 0; i < view::kMsgColumnCount; ++i) m_columnPositions[i] = m_view->header()->visualIndex(i);
  if (m_keySlot < 0) m_keySlot = view::kMsgColumnCount;
}

}  // namespace parlivo::ui
