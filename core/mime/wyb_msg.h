#pragma once
// TWybMsg: one Internet message (RFC 822 header block plus a body that may
// be MIME multipart) in parsed form. The same object serves both ways: the
// POP3 client fills RawMail and calls Parse; the sending session fills the
// fields and hands it to the SMTP message writer.
//
// Text inside the program is UTF-8. Parse converts encoded words from their
// declared charset and text parts from their Content-Type charset to UTF-8
// (unknown charsets read as Windows-1252, invalid bytes replaced by U+FFFD).
// Attachment bytes (TAttachedFile::Data) are never converted.
//
// Ownership: the message owns all its lists and its attachment collection;
// the collection owns its items (references returned by Add and operator[]
// stay valid until Clear or the collection's destruction). Not thread-safe;
// one message is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::mime {

// A list of lines, one entry per line, without line ends.
using TStringList = std::vector<std::string>;
// Lines as views into text someone else owns (a received message buffer).
using TLineViews = std::vector<std::string_view>;

// Outgoing priority; the writer uses the ordinal (X-Priority = ordinal + 1).
enum TPriority : int { prHighest = 0, prHigh = 1, prNormal = 2, prLow = 3, prLowest = 4 };

// Body encoding when writing.
enum TTextEncoding : int { te8Bit = 0, teBase64 = 1 };

// One attachment.
class TAttachedFile {
 public:
  TAttachedFile() = default;
  TAttachedFile(const TAttachedFile&) = delete;
  TAttachedFile& operator=(const TAttachedFile&) = delete;

  std::string FileName;     // file name without any directory
  std::string FilePath;     // name or path it was added under; outgoing: the file to read
  TStringList Lines;        // work buffer of encoded lines (the writer fills it; empty after parsing)
  std::string Data;         // the decoded content (incoming), raw bytes
  std::string ContentType;  // MIME type from the extension of the added name

  // Writes Data to a new file at path (mode 0600; never through a link,
  // never over an existing name: EEXIST), fsynced unless the caller makes
  // it durable itself (sync false: many files, one sync before a commit).
  // Throws EAttachmentError "Cannot create file \"<path>\". <reason>" when
  // the file cannot be written; a partly written file is removed.
  void SaveToFile(const std::string& path, bool sync = true) const;
};

// The ordered attachment collection.
class TAttachedFiles {
 public:
  TAttachedFiles() = default;
  TAttachedFiles(const TAttachedFiles&) = delete;
  TAttachedFiles& operator=(const TAttachedFiles&) = delete;

  // Appends an item: FilePath = name, FileName = the last path component of
  // name, ContentType = GetMimeType(name). Returns the new item.
  TAttachedFile& Add(const std::string& name);

  int Count() const { return static_cast<int>(m_items.size()); }
  bool empty() const { return m_items.empty(); }
  TAttachedFile& operator[](int index) { return *m_items.at(static_cast<size_t>(index)); }
  const TAttachedFile& operator[](int index) const { return *m_items.at(static_cast<size_t>(index)); }
  void Clear() { m_items.clear(); }

 private:
  std::vector<std::unique_ptr<TAttachedFile>> m_items;
};

// A base64 attachment body decoded ahead of the parse (while the rest of the
// message was still arriving): bytes are lines [first, last) decoded by one
// fresh TBase64Decoder. The parser takes them when an attachment covers
// exactly that range of the lines it is given, instead of decoding again.
struct TPredecoded {
  size_t first = 0;
  size_t last = 0;
  std::string bytes;
  // Where the parser moved the bytes (null while not taken), so a caller
  // that must parse again can get them back.
  std::string* takenInto = nullptr;
};
using TPredecodedList = std::vector<TPredecoded>;

// Moves taken bytes back into their entries (from wherever the parser put
// them, which must still be alive) and marks every entry untaken.
void takeBackPredecoded(TPredecodedList& list);

// One alternative of a multipart/alternative part: the lines [first, end)
// of Text that it gave, and the media type (lower case) of its first text.
struct TBodyAlternative {
  size_t first = 0;
  size_t end = 0;
  std::string type;
  bool operator==(const TBodyAlternative&) const = default;
};
using TBodyAlternatives = std::vector<TBodyAlternative>;

// The extra header line that carries one group of alternatives in a stored
// record (docs/message_record.md):
//   X-Parlivo-Alternatives: 0-12 text/plain, 12-40 text/html
// The parser writes one per group after the received header lines, and
// drops such lines from what it received, so a sender cannot forge them.
inline constexpr const char* kAlternativesField = "X-Parlivo-Alternatives";
std::string formatAlternativesLine(const TBodyAlternatives& group);
// The groups of header lines, each checked against a body of bodyLines
// lines: ranges in order, not overlapping, inside the body. False (and no
// groups) when any line is damaged, so such a record reads as one whole
// body, as records without these lines do.
bool readAlternativesLines(const TStringList& headerLines, size_t bodyLines,
                           std::vector<TBodyAlternatives>& groups);

class TWybMsg {
 public:
  TWybMsg() = default;
  TWybMsg(const TWybMsg&) = delete;
  TWybMsg& operator=(const TWybMsg&) = delete;

  TPriority Priority = prNormal;
  std::string UserName;      // display name put in front of From when writing
  std::string From;          // author; parse: the decoded From field, empty without one
                             // (a leading mbox "From " line gives its sender address)
  std::string Sender;        // normalised Sender field
  std::string MessageId;     // Message-ID as received
  std::string InReplyTo;     // In-Reply-To; written when not empty
  std::string ReturnPath;    // Return-Path as received
  std::string ReplyTo;       // normalised Reply-To field
  std::string SendTo;        // To field exactly as received
  std::string CC;            // normalised CC field
  std::string BCC;           // blind copies; never filled by Parse
  std::string Date;          // Date text (parse: as received; send: set by the writer)
  std::string Subject;       // decoded Subject
  TStringList Text;          // body text, one entry per line
  TStringList ExtraHeaders;  // additional header lines appended when writing
  TAttachedFiles AttachedFiles;
  std::string ContentType;                      // top-level type, upper case, no parameters
  std::string ContentTransferEncoding;          // top-level encoding, upper case
  TStringList Headers;                          // raw lines of the top-level header block, then one
                                                // kAlternativesField line per entry of Alternatives
  std::vector<TBodyAlternatives> Alternatives;  // parse: multipart/alternative groups, in order
  std::string CharSet = "UTF-8";                // character set named when writing
  int32_t Size = 0;                             // size in bytes from the server's listing
  TStringList RawMail;                          // raw message lines to parse (without line ends)
  bool ClearRawMailAfterParse = true;
  TTextEncoding TextEncoding = te8Bit;

  // Parses RawMail into the fields, Text and AttachedFiles (appending to
  // what is there). Never rejects a message for its structure; the only
  // failure that leaves it is EUUDecodeError for a character outside the
  // uuencode alphabet in a uuencoded block ("Oops... The uuencoded
  // attachment \"<name>\" holds a character outside the uuencode
  // alphabet."); the message is then left partly filled. Multipart and
  // embedded-message nesting deeper than kMaxNesting is not split further:
  // such a part is treated as an opaque leaf (see wyb_msg.cpp).
  void Parse();
  // The same parse over lines given as views (RawMail is neither read nor
  // changed). The views need to stay valid only during the call; nothing
  // refers to them afterwards. The POP3 client hands over its receive
  // buffer this way, without a string per line.
  // predecoded (may be null) offers bodies decoded ahead; the bytes of
  // those used are moved out (the list may be put in order of `first`), and
  // moved back when the parse throws.
  void parseLines(const TLineViews& lines, TPredecodedList* predecoded = nullptr);
  // The same parse over a whole message held as bytes, split into lines at
  // CR LF, LF or a lone CR (see splitLineViews).
  void parseBytes(std::string_view bytes);

  static constexpr int kMaxNesting = 64;
};

}  // namespace parlivo::mime
