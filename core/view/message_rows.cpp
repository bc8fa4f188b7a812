#include "core/view/message_rows.h"

#include <algorithm>
#include <exception>

#include "core/settings/text_utils.h"
#include "core/store/qdb_engine.h"

namespace parlivo::view {

namespace {

inline unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int compareFolded(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = foldAscii(static_cast<unsigned char>(a[i]));
    const unsigned char y = foldAscii(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

const std::string& cellText(const cMessageRow& r, MsgColumn column) {
  static const std::string kEmpty;
  switch (column) {
    case MsgColumn::Subject: return r.Subject;
    case MsgColumn::From: return r.FromText;
    case MsgColumn::Account: return r.Account;
    default: return kEmpty;
  }
}

}  // namespace

std::string FromColumnText(const store::cPV3Message& msg, bool recipientsColumn, bool fullFrom) {
  if (recipientsColumn) return msg.To;
  return fullFrom ? msg.From : settings::SenderName(msg.From);
}

int ReadStateIcon(bool isRead, bool isHTML) {
  if (!isRead) return kIconUnread;
  return isHTML ? kIconReadHtml : kIconReadPlain;
}

const char* AttachMark(bool hasAttachments) { return hasAttachments ? "\u2022" : ""; }

cMessageRow MakeMessageRow(const store::cPV3Message& msg, const std::string& key, bool recipientsColumn,
                           bool fullFrom) {
  cMessageRow row;
  row.Subject = msg.Subject;
  row.FromText = FromColumnText(msg, recipientsColumn, fullFrom);
  row.Account = msg.AccountName;
  row.Key = key;
  row.DateTime = msg.DateTime;
  row.HasAttachments = msg.HasAttachments;
  row.IsHTML = msg.IsHTML;
  row.Icon = ReadStateIcon(msg.IsRead, msg.IsHTML);
  return row;
}

int lstMsgsCompare(const cMessageRow& a, const cMessageRow& b, MsgColumn column) {
  switch (column) {
    case MsgColumn::DateTime:
      // NaN (a damaged record) compares equal to everything, like a date
      // text that does not convert.
      if (a.DateTime > b.DateTime) return 1;
      if (a.DateTime < b.DateTime) return -1;
      return 0;
    case MsgColumn::Attach: {
      const int x = a.HasAttachments ? 1 : 0, y = b.HasAttachments ? 1 : 0;
      return x == y ? 0 : (x < y ? -1 : 1);
    }
    default: return compareFolded(cellText(a, column), cellText(b, column));
  }
}

void SortMessageRows(std::vector<cMessageRow>& rows, MsgColumn column, bool descending) {
  // Sorting indexes and permuting once keeps the strings from being moved
  // around on every swap.
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const int c = lstMsgsCompare(rows[x], rows[y], column);
    return descending ? c > 0 : c < 0;
  });
  std::vector<cMessageRow> sorted;
  sorted.reserve(rows.size());
  for (uint32_t i : order) sorted.push_back(std::move(rows[i]));
  rows.swap(sorted);
}

cListResult ListMailboxRows(store::TQDB& db, bool recipientsColumn, bool fullFrom, std::vector<cMessageRow>& rows,
                            const Pump& pump) {
  cListResult result;
  std::vector<std::string> keys;
  db.GetKeys(keys);
  const int count = static_cast<int>(keys.size());
  rows.reserve(rows.size() + keys.size());
  store::cPV3Message msg;
  for (int i = 0; i < count; ++i) {
    bool ok = false;
    try {
      db.SetItemIndex(i);
      ok = store::ReadMessageItem(db, false, msg);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) {
      result.failedPosition = i;
      return result;
    }
    if (!msg.IsRead) ++result.unread;
    rows.push_back(MakeMessageRow(msg, keys[i], recipientsColumn, fullFrom));
    if ((i & 255) == 255) runPump(pump);
  }
  return result;
}

}  // namespace parlivo::view
