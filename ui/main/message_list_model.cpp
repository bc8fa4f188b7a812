#include "ui/main/message_list_model.h"

#include <QMimeData>
#include <unordered_map>

#include "ui/main/small_images.h"
#include "ui/main/view_format.h"

namespace parlivo::ui {

using view::MsgColumn;

TMessageListModel::TMessageListModel(QObject* parent) : QAbstractTableModel(parent) { m_bold.setBold(true); }

int TMessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TMessageListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : view::kMsgColumnCount;
}

QVariant TMessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
  const view::cMessageRow& r = m_rows[static_cast<size_t>(index.row())];
  const auto col = static_cast<MsgColumn>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      switch (col) {
        case MsgColumn::Subject: return QString::fromStdString(r.Subject);
        case MsgColumn::From: return QString::fromStdString(r.FromText);
        case MsgColumn::Attach: return QString::fromUtf8(view::AttachMark(r.HasAttachments));
        case MsgColumn::DateTime: return DateTimeText(r.DateTime);
        case MsgColumn::Account: return QString::fromStdString(r.Account);
      }
      return {};
    case Qt::DecorationRole:
      if (col == MsgColumn::Subject) return SmallImage(r.Icon);
      return {};
    case Qt::FontRole:
      if (r.unread()) return m_bold;
      return {};
    case Qt::TextAlignmentRole:
      if (col == MsgColumn::Attach) return int(Qt::AlignCenter);
      return {};
    case Qt::UserRole: return QString::fromStdString(r.Key);
    default: return {};
  }
}

QVariant TMessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  const auto col = static_cast<MsgColumn>(section);
  if (role == Qt::DisplayRole) {
    switch (col) {
      case MsgColumn::Subject: return QStringLiteral("Subject");
      case MsgColumn::From: return m_recipients ? QStringLiteral("To") : QStringLiteral("From");
      case MsgColumn::Attach: return QString();
      case MsgColumn::DateTime: return QStringLiteral("Date&Time");
      case MsgColumn::Account: return QStringLiteral("Account");
    }
  }
  if (role == Qt::DecorationRole && col == MsgColumn::Attach) return SmallImage(kImgPaperClip);
  if (role == Qt::ToolTipRole && col == MsgColumn::Attach) return QStringLiteral("Attachments");
  return {};
}

Qt::ItemFlags TMessageListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

void TMessageListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= view::kMsgColumnCount) return;
  m_sortColumn = column;
  m_sortOrder = order;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& i : before) keys.push_back(m_rows[static_cast<size_t>(i.row())].Key);
  view::SortMessageRows(m_rows, static_cast<MsgColumn>(column), order == Qt::DescendingOrder);
  if (!before.isEmpty()) {
    // Keys are unique within a mailbox, so the selection follows its rows.
    std::unordered_map<std::string, int> where;
    where.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) where.emplace(m_rows[i].Key, static_cast<int>(i));
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i) after.push_back(index(where[keys[static_cast<size_t>(i)]], before[i].column()));
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList TMessageListModel::mimeTypes() const { return {QString::fromLatin1(kMessageRowsMime)}; }

QMimeData* TMessageListModel::mimeData(const QModelIndexList& indexes) const {
  QStringList keys;
  for (const QModelIndex& i : indexes)
    if (i.column() == 0) keys << QString::fromStdString(m_rows[static_cast<size_t>(i.row())].Key);
  auto* md = new QMimeData;
  md->setData(QString::fromLatin1(kMessageRowsMime), keys.join('\n').toUtf8());
  return md;
}

void TMessageListModel::setRows(std::vector<view::cMessageRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  view::SortMessageRows(m_rows, static_cast<MsgColumn>(m_sortColumn), m_sortOrder == Qt::DescendingOrder);
  endResetModel();
}

void TMessageListModel::clear() {
  beginResetModel();
  m_rows.clear();
  endResetModel();
}

int TMessageListModel::appendRow(view::cMessageRow row) {
  const int at = static_cast<int>(m_rows.size());
  beginInsertRows({}, at, at);
  m_rows.push_back(std::move(row));
  endInsertRows();
  return at;
}

void TMessageListModel::removeRowAt(int row) {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  beginRemoveRows({}, row, row);
  m_rows.erase(m_rows.begin() + row);
  endRemoveRows();
}

int TMessageListModel::rowOfKey(const std::string& key) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].Key == key) return static_cast<int>(i);
  return -1;
}

void TMessageListModel::setRowIcon(int row, int icon) {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
  m_rows[static_cast<size_t>(row)].Icon = icon;
  emit dataChanged(index(row, 0), index(row, view::kMsgColumnCount - 1));
}

int TMessageListModel::unreadRows() const {
  int n = 0;
  for (const auto& r : m_rows)
    if (r.unread()) ++n;
  return n;
}

void TMessageListModel::setRecipientsColumn(bool on) {
  if (on == m_recipients) return;
  m_recipients = on;
  emit headerDataChanged(Qt::Horizontal, 1, 1);
}

}  // namespace parlivo::ui
