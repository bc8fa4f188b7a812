#pragma once
// The rows of the main window's message list, built from stored message
// records read without their lists, and the list's sort rule. Kept apart
// from the screen so that a 100,000-message mailbox is listed and sorted
// without any widget work; the window's model shows these rows as they are.
#include <cstdint>
#include <string>
#include <vector>

#include "core/shell/pump.h"
#include "core/store/pv3_message.h"

namespace parlivo::store {
class TQDB;
}

namespace parlivo::view {

// Columns of the message list, in design order.
enum class MsgColumn { Subject = 0, From = 1, Attach = 2, DateTime = 3, Account = 4 };
inline constexpr int kMsgColumnCount = 5;

// Icon indexes of the window's image list that a row can show.
inline constexpr int kIconUnread = 14;
inline constexpr int kIconReadPlain = 15;
inline constexpr int kIconReadHtml = 34;

struct cMessageRow {
  std::string Subject;
  std::string FromText;  // what the From/To column shows
  std::string Account;
  std::string Key;  // item key in the mailbox; never shown
  double DateTime = 0.0;
  bool HasAttachments = false;
  bool IsHTML = false;
  int Icon = kIconReadPlain;  // the read state: unread exactly when kIconUnread

  bool unread() const { return Icon == kIconUnread; }
};

// The text of the From column: the To text in Unsent and Sent Items
// (recipientsColumn); elsewhere the whole From text with fullFrom, else its
// sender-name part.
std::string fromColumnText(const store::cPV3Message& msg, bool recipientsColumn, bool fullFrom);

// The row for one record: texts, key and icon (unread, else HTML or plain).
cMessageRow makeMessageRow(const store::cPV3Message& msg, const std::string& key, bool recipientsColumn,
                           bool fullFrom);

// The icon a read/unread record shows.
int readStateIcon(bool isRead, bool isHTML);

// The attachment column's mark: a bullet when the message has attachments.
const char* attachMark(bool hasAttachments);

// Compares two rows by a column: by the date-time value for DateTime (+1
// when a is later), by the cell texts folding ASCII letters for the others.
// Rows that cannot be told apart are equal (0).
int lstMsgsCompare(const cMessageRow& a, const cMessageRow& b, MsgColumn column);

// The order of rows[current[0..]] sorted by a column, as indexes into
// rows; rows equal by the column keep their order in current (exactly a
// stable sort by lstMsgsCompare; dates that are no number go together
// before every real date). descending puts the greater first (Date&Time
// descending is newest first). The rows are not changed. Throws
// std::length_error when the column's texts of all rows together exceed
// 4 GB.
std::vector<uint32_t> sortedOrder(const std::vector<cMessageRow>& rows, const std::vector<uint32_t>& current,
                                  MsgColumn column, bool descending);

// Sorts rows by a column in place, as SortedOrder orders them. Returns the
// old position of each row in its new order.
std::vector<uint32_t> sortMessageRows(std::vector<cMessageRow>& rows, MsgColumn column, bool descending);

// Result of listing a mailbox.
struct cListResult {
  int unread = 0;           // records whose read flag is off
  int failedPosition = -1;  // position whose record could not be read, or -1
};

// Appends one row per item of the open mailbox, in item order, reading only
// each record's head (the fields a row shows, taken straight from the item's
// bytes; a record reads here exactly when store::ReadMessageItem reads it). Stops at the first record that
// cannot be read (the rows before it stay) and reports its position. Calls pump between records every 20 ms
// or so (the clock is read every 256 records), so a listing shorter than that does not call it. The engine's
// own exceptions on the first access (no file) propagate.
cListResult listMailboxRows(store::TQDB& db, bool recipientsColumn, bool fullFrom,
                            std::vector<cMessageRow>& rows, const Pump& pump = {});

}  // namespace parlivo::view
