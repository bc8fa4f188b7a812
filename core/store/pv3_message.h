#pragma once
// cPV3Message: one e-mail message as a mailbox keeps it, and its byte form
// as a stored item (see docs/message_record.md). Text fields are UTF-8.
// The record owns its three lists; it is a plain value (copyable, movable).
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::store {

class TQDB;

// Every message item key starts with this prefix, then decimal digits.
inline constexpr std::string_view kMessageKeyPrefix = "PV35Msg_";

class cPV3Message {
 public:
  // A record with the initial values (see Initialise).
  cPV3Message();

  // Every text field empty, ContentType "Text/Plain", DateTime now (local
  // time), the marks false, the lists empty.
  void Initialise();
  // The same, leaving DateTime alone when withDate is false.
  void Initialise(bool withDate);
  // Empties the three lists.
  void Release();

  // Single-line fields 0 to 11, in their stored order.
  std::string Subject;
  std::string From;
  std::string FromName;
  std::string FromAddress;
  std::string ReplyTo;
  std::string To;
  std::string CC;
  std::string BCC;
  std::string MessageID;
  std::string AccountName;
  std::string ContentType;
  std::string Sender;
  // Marks 12 to 14.
  bool IsHTML = false;
  bool IsRead = false;
  bool HasAttachments = false;
  // Days since 30 December 1899, time of day as the fraction, local time.
  double DateTime = 0.0;
  // Lists 16 to 18.
  std::vector<std::string> Attachments;
  std::vector<std::string> HeaderLines;
  std::vector<std::string> BodyLines;
};

// The current local time as days since 30 December 1899.
double nowAsDateTime();

// The serialised form of `msg`. A CR or LF inside a single-line field is
// written as a blank (it would shift every later field on reading), and the
// boundary line is chosen so that it occurs nowhere in the list text.
std::string WriteMessageItem(const cPV3Message& msg);

// Initialises `msg`, then fills it from `bytes`. Without lists only fields
// 0 to 15 are read and the lists stay empty. False when the bytes cannot be
// read (shorter than the header and date, fewer than fifteen header lines);
// `msg` then holds whatever was read (at least the initial values).
bool ReadMessageItem(std::string_view bytes, bool withLists, cPV3Message& msg);

// The three lists of a record as views into the bytes it was read from:
// reading them copies no line. Reused from one record to the next, it
// allocates nothing once its vectors have grown.
struct cPV3MessageLines {
  std::vector<std::string_view> Attachments;
  std::vector<std::string_view> HeaderLines;
  std::vector<std::string_view> BodyLines;
  // Holds an item that had to be expanded or decrypted to be read; the
  // lines then point into it.
  std::string Scratch;

  void clear();
};

// Reads fields 0 to 15 into `msg` (whose lists are emptied) and the lists
// into `lines`, as ReadMessageItem with lists does, but as views into
// `bytes`, which must outlive their use. False as ReadMessageItem; `lines`
// then holds no line.
bool ReadMessageItem(std::string_view bytes, cPV3Message& msg, cPV3MessageLines& lines);

// The same for the current item of `db`. The lines stay valid until the
// next read into `lines` and while the mailbox is neither changed nor
// closed (they may point into its mapped file). The engine's own
// exceptions propagate.
bool ReadMessageItem(TQDB& db, cPV3Message& msg, cPV3MessageLines& lines);

// Bytes a reader without lists needs from the start of an item whose first
// bytes are `head` (at least 4 of them): 4 + L + 8. 0 when `head` is too
// short to tell or L is negative.
size_t messageItemHeadSize(std::string_view head);

// Reads the current item of `db` into `msg`; without lists only the head of
// the item is read and expanded. False as ReadMessageItem; the engine's own
// exceptions (no file, no items, damaged file) propagate.
bool ReadMessageItem(TQDB& db, bool withLists, cPV3Message& msg);

}  // namespace parlivo::store
