#pragma once
// The rows of lstMsgs as a Qt model: one row per stored message of the
// current mailbox, five columns (Subject, From or To, attachment mark,
// Date&Time, Account) and the item key kept with each row. The rows are
// cMessageRow values owned by the model; dates are formatted only when a
// cell is drawn, so listing and sorting 100,000 rows costs no text work.
// Unread rows (unread icon) are bold.
#include <QAbstractTableModel>
#include <QFont>
#include <vector>

#include "core/view/message_rows.h"

namespace parlivo::ui {

// Mime type of dragged message rows: the keys, one a line.
inline constexpr const char* kMessageRowsMime = "application/x-parlivo-message-keys";

class TMessageListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TMessageListModel(QObject* parent = nullptr);

  // Without the base class's virtual row and column counts: the view asks
  // for every row's index when it lays out 100,000 rows.
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order) override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

  // Replaces every row (one model reset) and sorts them by the sort column.
  void setRows(std::vector<view::cMessageRow> rows);
  void clear();
  // Appends one row at the end (unsorted, as a newly stored message is).
  int appendRow(view::cMessageRow row);
  // Inserts one row where the current sort order puts it (after the rows
  // it ties with, as a stable sort of the appended row would); returns it.
  int insertSorted(view::cMessageRow row);
  void removeRowAt(int row);
  const view::cMessageRow& rowAt(int row) const { return m_rows[m_view[static_cast<size_t>(row)]]; }
  // Row of a key, or -1.
  int rowOfKey(const std::string& key) const;
  void setRowIcon(int row, int icon);
  int unreadRows() const;

  // "To" instead of "From" as the second column's caption.
  void setRecipientsColumn(bool on);
  bool recipientsColumn() const { return m_recipients; }
  int sortColumn() const { return m_sortColumn; }
  Qt::SortOrder sortOrder() const { return m_sortOrder; }

 private:
  // The rows in the order they came; m_view is the shown order as indexes
  // into it. Sorting rearranges only m_view; a removed row leaves m_view
  // and stays unused in m_rows until the next setRows or clear.
  std::vector<view::cMessageRow> m_rows;
  std::vector<uint32_t> m_view;
  view::cMessageRow& mutableRow(int row) { return m_rows[m_view[static_cast<size_t>(row)]]; }
  bool m_recipients = false;
  int m_sortColumn = static_cast<int>(view::MsgColumn::DateTime);
  Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
  QFont m_bold;
};

}  // namespace parlivo::ui
