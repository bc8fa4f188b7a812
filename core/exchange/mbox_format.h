#pragma once
// The mbox file format as other mail programs write it: messages one after
// another, each starting with an envelope line "From <sender> <asctime>",
// separated by an empty line. Body lines that look like an envelope line
// are quoted with ">" (mboxo quotes "From " only; mboxrd also quotes
// ">From ", ">>From ", ... so that reading can undo every quote). Lines may
// end in LF or CR LF.
//
// Reading undoes the mboxrd quoting (one ">" less on every ^>+"From "
// line), which is also the right reading of mboxo files except for the
// ambiguous ">From " that mboxo cannot tell apart. A "From " line in a body
// that nobody quoted splits the message only when an empty line precedes
// it and it carries an envelope date, or when it is a strict envelope line.
//
// MboxReader works on bytes in memory (MboxFile maps a file); it owns
// nothing of them, so the bytes must outlive it. Not thread-safe.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::exchange {

// One message read from an mbox file.
struct MboxMessage {
  std::string envelope;            // the envelope line without "From "
  std::vector<std::string> lines;  // the message, unquoted, without line ends
  uint64_t offset = 0;             // byte offset of the envelope line
  uint64_t line = 0;               // line number (from 1) of the envelope line
};

// Why reading ended.
enum class MboxEnd {
  Complete,   // the whole file was read
  NotMbox,    // the file does not start with an envelope line
  Damaged,    // a message whose header block cannot be a header (see damageText)
  Truncated,  // the file ends inside its last message
};

class MboxReader {
 public:
  explicit MboxReader(std::string_view bytes);
  MboxReader(const MboxReader&) = delete;
  MboxReader& operator=(const MboxReader&) = delete;

  // The next message; false at the end of the file or at the first damaged
  // or truncated message (which is not returned; see end()).
  bool next(MboxMessage& out);

  MboxEnd end() const { return m_end; }
  // Where reading ended, for the report: the start of the message that was
  // not read (or the file size when complete).
  uint64_t endOffset() const { return m_endOffset; }
  uint64_t endLine() const { return m_endLine; }
  // Bytes consumed so far and in all.
  uint64_t position() const { return m_pos; }
  uint64_t size() const { return m_bytes.size(); }

 private:
  bool readLine(std::string_view& line, bool& hadEnd);
  void fail(MboxEnd why, uint64_t offset, uint64_t line);

  std::string_view m_bytes;
  uint64_t m_pos = 0;
  uint64_t m_lineNo = 0;
  bool m_started = false;
  bool m_done = false;
  // The envelope line already read that starts the next message.
  std::string m_pendingEnvelope;
  uint64_t m_pendingOffset = 0;
  uint64_t m_pendingLine = 0;
  MboxEnd m_end = MboxEnd::Complete;
  uint64_t m_endOffset = 0;
  uint64_t m_endLine = 0;
};

// The text that says where reading ended, "" when complete. `name` is the
// file name shown.
std::string mboxEndText(const MboxReader& reader, const std::string& name);

// True when `line` (without its line end) can be an envelope line:
// "From " + sender + a date that has a time h:mm or hh:mm and a four-digit
// year. strict additionally asks for the asctime layout
// "Www Mmm dd hh:mm:ss yyyy" right after the sender.
bool isEnvelopeLine(std::string_view line, bool strict);

// The date of an envelope line (the text after "From ") as local days since
// 30 December 1899, or 0 when it has none that can be read.
double envelopeDate(std::string_view envelope);

// "From <sender> <asctime of the local date-time>" for a message.
std::string makeEnvelopeLine(const std::string& sender, double localDateTime);

// Appends one message in mboxrd form: the envelope line, every line (with
// ^>*"From " quoted by one more ">"), then the empty separator line; LF
// line ends.
void appendMboxMessage(std::string& out, const std::string& envelopeLine,
                       const std::vector<std::string>& lines);

// The header block of `lines` is damaged when its first line is neither a
// header field ("Name:" with printable name characters) nor empty.
bool headerLooksDamaged(const std::vector<std::string>& lines);

// A multipart message whose closing boundary is missing (for the last
// message of a file: it was cut off).
bool multipartUnclosed(const std::vector<std::string>& lines);

}  // namespace parlivo::exchange
