#pragma once
// Content transfer encodings (RFC 2045): base64 encoding and decoding as
// write-only filter streams, quoted-printable and uuencode decoding, the
// MIME type of a file extension, and the conversion of received text to
// UTF-8. No quoted-printable or uuencode encoder exists: outgoing mail is
// written as 8-bit text or base64.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/mime/wyb_msg.h"

namespace parlivo::mime {

// Where a filter stream sends its output. Not owned by the stream.
class TByteSink {
 public:
  virtual ~TByteSink() = default;
  // Appends bytes; throws on a write failure.
  virtual void Write(const char* data, size_t count) = 0;
};

// A sink appending to a string the caller owns (must outlive the sink).
class TStringSink final : public TByteSink {
 public:
  explicit TStringSink(std::string& target) : m_target(target) {}
  void Write(const char* data, size_t count) override { m_target.append(data, count); }

 private:
  std::string& m_target;
};

// A sink writing to an open stdio file the caller owns. Throws EMimeError
// "Cannot write file" when fwrite fails.
class TFileSink final : public TByteSink {
 public:
  explicit TFileSink(std::FILE* file) : m_file(file) {}
  void Write(const char* data, size_t count) override;

 private:
  std::FILE* m_file;
};

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Write-only base64 encoder: 76 characters then CR LF per full line; the
// final padded group is written by Finish() (or the destructor, which
// swallows a failing target). No line break follows the final group.
class TBase64EncodingStream {
 public:
  explicit TBase64EncodingStream(TByteSink& target) : m_target(target) {}
  ~TBase64EncodingStream();
  TBase64EncodingStream(const TBase64EncodingStream&) = delete;
  TBase64EncodingStream& operator=(const TBase64EncodingStream&) = delete;

  // Encodes; returns count.
  size_t Write(const void* data, size_t count);
  // Always throws EStreamError.
  size_t Read(void* data, size_t count);
  // Position query only: offset 0 from soCurrent or soEnd, or from
  // soBeginning with the number of output characters. Returns the number of
  // output characters (line breaks not counted); anything else throws
  // EStreamError.
  int64_t seek(int64_t offset, TSeekOrigin origin);
  // Writes the final padded group; later calls do nothing.
  void Finish();

 private:
  TByteSink& m_target;
  unsigned char m_pending[3] = {0, 0, 0};
  int m_pendingCount = 0;
  uint32_t m_totalIn = 0;
  uint32_t m_outChars = 0;
  bool m_finished = false;
};

// The base64 decoding state machine under TBase64DecodingStream, for callers
// that decode many pieces straight into one buffer (the parser does, for
// attachments). Characters outside the alphabet are skipped; "=" marks
// padding; decoding goes on after a padded group; an incomplete final group
// is dropped.
class TBase64Decoder {
 public:
  // The most bytes decode() can write for count input characters.
  static constexpr size_t maxOutput(size_t count) { return count / 4 * 3 + 3; }
  // Decodes count characters into out (room for maxOutput(count) bytes);
  // returns the number of bytes written. A group may span calls.
  size_t decode(const char* in, size_t count, char* out);
  // Decodes count characters and appends the bytes to target.
  void decodeAppend(std::string& target, const char* in, size_t count);

 private:
  char m_group[4] = {0, 0, 0, 0};
  int m_groupCount = 0;
};

// Write-only base64 decoder. Characters outside the alphabet (CR, LF,
// blanks, anything else) are skipped; "=" marks padding; decoding goes on
// after a padded group. An incomplete final group is dropped.
class TBase64DecodingStream {
 public:
  explicit TBase64DecodingStream(TByteSink& target) : m_target(target) {}
  TBase64DecodingStream(const TBase64DecodingStream&) = delete;
  TBase64DecodingStream& operator=(const TBase64DecodingStream&) = delete;

  // Decodes; returns the number of bytes this call wrote to the target.
  size_t Write(const void* data, size_t count);
  // Always throw EStreamError.
  size_t Read(void* data, size_t count);
  int64_t seek(int64_t offset, TSeekOrigin origin);

 private:
  TByteSink& m_target;
  TBase64Decoder m_decoder;
};

// Whole-text helpers over the streams above.
std::string encodeBase64(std::string_view bytes);  // with the 76-character line breaks
// Base64 of bytes as one unbroken text (no line breaks), the last group
// padded with "=" (RFC 4648 section 4), appended to out. The one encoder
// under every base64 text of the program: AUTH exchanges, and lines
// written again from their decoded bytes.
void appendBase64(std::string_view bytes, std::string& out);
std::string decodeBase64(std::string_view text);

// Quoted-printable decoding; with encodedWord, "_" becomes a blank (the "Q"
// form of RFC 2047). Never fails: "=" with two non-hex characters gives "@",
// a trailing "=" or "=X" ends the text.
std::string DecodeQuotedPrintable(std::string_view text, bool encodedWord);

// The 6-bit value of a uuencode character ("`" and blank 0, "!".."_" 1..63);
// throws EUUDecodeError otherwise.
int UUCharValue(char c);

// Decodes a uuencoded block whose first line is the "begin" line (skipped),
// appending the bytes to target. Stops after the last line or before a line
// "end" or "`". Throws EUUDecodeError ("Oops...") on a bad character.
void UUDecodeLines(const TStringList& lines, TByteSink& target);
// The same over lines[first, last) (lines[first] is the begin line).
void UUDecodeLines(const TStringList& lines, size_t first, size_t last, TByteSink& target);
void UUDecodeLines(const TLineViews& lines, size_t first, size_t last, TByteSink& target);

// MIME type for the extension of fileName from /etc/mime.types (case
// folded); "application/octet-stream" without an extension or when unknown.
std::string GetMimeType(const std::string& fileName);

// Text in the named charset converted to UTF-8 (glibc iconv). An empty or
// ASCII/UTF-8 charset keeps valid UTF-8 and reads other bytes as
// Windows-1252; an unknown charset is read as Windows-1252. Bytes that do
// not convert become U+FFFD; nothing is dropped.
std::string convertToUtf8(std::string_view bytes, std::string_view charset);
// Valid UTF-8 sequences kept, every other byte read as Windows-1252.
std::string toValidUtf8(std::string_view bytes);

}  // namespace parlivo::mime
