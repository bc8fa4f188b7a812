/*
 * Feeds a message list to a view from two arrays: m_rows holds the records, and m_view holds their
 * indexes in the order shown. A model row is a position in m_view, so it has to be mapped through
 * m_view to reach its record. Sorting and removing touch only m_view, which spares moving the
 * records. The sort column and direction are remembered, so that newly set rows and sorted inserts
 * follow the order last chosen.
 */
#include "ui/main/message_list_model.h"

#include <QMimeData>

#include "ui/base/small_images.h"
#include "ui/main/view_format.h"

namespace parlivo::ui {

using view::MsgColumn;

// The bold font is prepared once, because data() hands it out for every cell of an unread message.
TMessageListModel::TMessageListModel(QObject* parent) : QAbstractTableModel(parent) { m_bold.setBold(true); }

QModelIndex TMessageListModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || static_cast<size_t>(row) >= m_view.size() ||
      column >= view::kMsgColumnCount)
    return {};
  return createIndex(row, column);
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TMessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_view.size());
}

int TMessageListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : view::kMsgColumnCount;
}

QVariant TMessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_view.size())) return {};
  const view::cMessageRow& r = rowAt(index.row());
  const auto col = static_cast<MsgColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      switch (col) {
        case MsgColumn::Subject:
          return QString::fromStdString(r.Subject);
        case MsgColumn::From:
          return QString::fromStdString(r.FromText);
        case MsgColumn::Attach:
          return QString::fromUtf8(view::attachMark(r.HasAttachments));
        case MsgColumn::DateTime:
          return dateTimeText(r.DateTime);
        case MsgColumn::Account:
          return QString::fromStdString(r.Account);
      }
      return {};
    case Qt::DecorationRole:
      if (col == MsgColumn::Subject) return smallImage(r.Icon);
      return {};
    case Qt::FontRole:
      if (r.unread()) return m_bold;
      return {};
    case Qt::TextAlignmentRole:
      if (col == MsgColumn::Attach) return int(Qt::AlignCenter);
      return {};
    // The key is given for any column, so a caller can identify the message from whichever cell it
    // has.
    case Qt::UserRole:
      return QString::fromStdString(r.Key);
    default:
      return {};
  }
}

QVariant TMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= view::kMsgColumnCount) return {};
  const auto col = static_cast<MsgColumn>(section);
  if (role == Qt::DisplayRole) {
    switch (col) {
      case MsgColumn::Subject:
        return QStringLiteral("Subject");
      case MsgColumn::From:
        return m_recipients ? QStringLiteral("To") : QStringLiteral("From");
      case MsgColumn::Attach:
        // The heading stays empty because the paper clip and tooltip below stand in for it.
        return QString();
      case MsgColumn::DateTime:
        return QStringLiteral("Date&Time");
      case MsgColumn::Account:
        return QStringLiteral("Account");
    }
  }
  if (role == Qt::UserRole) {
    // The component name under which the column layout stores the column.
    static const char* const kNames[] = {"SubjectColumn", "FromColumn", "AttachColumn", "DateTimeColumn",
                                         "AccountColumn"};
    // Indexed by column number, so the names have to keep the order of MsgColumn. A renamed entry
    // would no longer match layouts already saved.
    return QString::fromLatin1(kNames[section]);
  }
  if (role == Qt::DecorationRole && col == MsgColumn::Attach) return smallImage(kImgPaperClip);
  if (role == Qt::ToolTipRole && col == MsgColumn::Attach) return QStringLiteral("Attachments");
  return {};
}

Qt::ItemFlags TMessageListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void TMessageListModel::sort(int column, Qt::SortOrder order) {
  // A view can ask for column -1, meaning no sorting; the rows and the remembered order then stay
  // as they are.
  if (column < 0 || column >= view::kMsgColumnCount) return;
  m_sortColumn = column;
  m_sortOrder = order;
  // Sent before the persistent indexes are read, because a selection model answers this signal by
  // turning its selection into such indexes.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<uint32_t> sorted =
      view::sortedOrder(m_rows, m_view, static_cast<MsgColumn>(column), order == Qt::DescendingOrder);
  // The selection and the focused row follow their messages.
  const QModelIndexList before = persistentIndexList();
  if (!before.isEmpty()) {
    // Maps a record to its new position, and newOf maps an old position to its new one. With
    // m_view 2, 0, 3 and sorted 0, 3, 2, newOf becomes 2, 0, 1, so the first row moves to row 2.
    // The size is that of m_rows because removed records still take up numbers there.
    std::vector<int> shownAt(m_rows.size(), 0);
    for (size_t i = 0; i < sorted.size(); ++i) shownAt[sorted[i]] = static_cast<int>(i);
    std::vector<int> newOf(m_view.size());
    for (size_t i = 0; i < m_view.size(); ++i) newOf[i] = shownAt[m_view[i]];
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
      after.push_back(index(newOf[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(before, after);
  }
  m_view.swap(sorted);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList TMessageListModel::mimeTypes() const { return {QString::fromLatin1(kMessageRowsMime)}; }

// A selected row arrives as one index per column; counting column 0 alone lists each key once.
// Keys are joined by line breaks, and the caller owns the result.
QMimeData* TMessageListModel::mimeData(const QModelIndexList& indexes) const {
  QStringList keys;
  for (const QModelIndex& i : indexes)
    if (i.column() == 0) keys << QString::fromStdString(rowAt(i.row()).Key);
  auto* md = new QMimeData;
  md->setData(QString::fromLatin1(kMessageRowsMime), keys.join('\n').toUtf8());
  return md;
}

void TMessageListModel::setRows(std::vector<view::cMessageRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  // Sorting starts from the order in which the rows were given.
  std::vector<uint32_t> loaded(m_rows.size());
  for (uint32_t i = 0; i < loaded.size(); ++i) loaded[i] = i;
  m_view = view::sortedOrder(m_rows, loaded, static_cast<MsgColumn>(m_sortColumn),
                             m_sortOrder == Qt::DescendingOrder);
  endResetModel();
}

// The sort column and direction survive, so the next setRows() sorts the same way.
void TMessageListModel::clear() {
  beginResetModel();
  m_rows.clear();
  m_view.clear();
  endResetModel();
}

// Puts the row last whatever the sort order. insertSorted() counts on ordered rows, so sort() has
// to run between the two.
int TMessageListModel::appendRow(view::cMessageRow row) {
  const int at = static_cast<int>(m_view.size());
  beginInsertRows({}, at, at);
  m_rows.push_back(std::move(row));
  // The record number can differ from the row: with 5 records and one removed, the new row is 4
  // but its record is 5.
  m_view.push_back(static_cast<uint32_t>(m_rows.size() - 1));
  endInsertRows();
  return at;
}

// Binary search that puts the new row after its equals in both directions. Adding 20 to ascending
// 10, 20, 20, 30 tests position 2 (equal, go right), then 3 (greater, stop), and inserts at 3.
int TMessageListModel::insertSorted(view::cMessageRow row) {
  const auto column = static_cast<view::MsgColumn>(m_sortColumn);
  const bool descending = m_sortOrder == Qt::DescendingOrder;
  // The shown rows are in order: the first one the new row goes before.
  size_t lo = 0, hi = m_view.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = view::lstMsgsCompare(m_rows[m_view[mid]], row, column);
    const bool newGoesBefore = descending ? c < 0 : c > 0;
    if (newGoesBefore)
      hi = mid;
    else
      lo = mid + 1;
  }
  const int at = static_cast<int>(lo);
  beginInsertRows({}, at, at);
  // Moved only now, because the comparisons above still read the row.
  m_rows.push_back(std::move(row));
  m_view.insert(m_view.begin() + at, static_cast<uint32_t>(m_rows.size() - 1));
  endInsertRows();
  return at;
}

// Only the entry in m_view goes. The record stays in m_rows until setRows() or clear(), since
// erasing it would shift the numbers that the other entries hold.
void TMessageListModel::removeRowAt(int row) {
  if (row < 0 || row >= static_cast<int>(m_view.size())) return;
  beginRemoveRows({}, row, row);
  m_view.erase(m_view.begin() + row);
  endRemoveRows();
}

// Searches the shown rows, so the key of a removed message is not found although its record
// remains. Gives -1 without a match.
int TMessageListModel::rowOfKey(const std::string& key) const {
  for (size_t i = 0; i < m_view.size(); ++i)
    if (m_rows[m_view[i]].Key == key) return static_cast<int>(i);
  return -1;
}

void TMessageListModel::setRowIcon(int row, int icon) {
  if (row < 0 || row >= static_cast<int>(m_view.size())) return;
  mutableRow(row).Icon = icon;
  emit dataChanged(index(row, 0), index(row, view::kMsgColumnCount - 1));
}

// Counts through m_view, as m_rows may still hold removed messages.
int TMessageListModel::unreadRows() const {
  int n = 0;
  for (uint32_t i : m_view)
    if (m_rows[i].unread()) ++n;
  return n;
}

// Changes the heading only; the cells go on showing the FromText of their rows. Section 1 is the
// column whose heading depends on the flag.
void TMessageListModel::setRecipientsColumn(bool on) {
  if (on == m_recipients) return;
  m_recipients = on;
  emit headerDataChanged(Qt::Horizontal, 1, 1);
}

}  // namespace parlivo::ui
