/*
 * Checks Base64 in both directions, the decoding of quoted-printable and uuencoded text, the
 * choice of a MIME type by file name and the conversion of charsets to UTF-8. The Base64 decoder
 * is compared with modelDecode, a plain character-by-character version, on generated text, whole
 * and in pieces, because it has to carry an unfinished group from one call to the next. The stream
 * tests write into a string through a TStringSink, so string, sink and stream are declared in that
 * order and destroyed in reverse. The remaining tests run tables of worked cases.
 */
#include "core/mime/encodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/mime/mime_errors.h"

namespace parlivo::mime {
namespace {

struct EncodeCase {
  std::string input;
  std::string expected;
};
class Base64EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

// A line holds 57 input bytes, which are 19 groups of 3 and so 76 characters. The line break
// belongs to the full line, not to what follows: 57 bytes end in CR LF, while 58 bytes end in
// "YQ==" without one.
TEST_P(Base64EncodeTest, LineLengthsAndPadding) {
  EXPECT_EQ(encodeBase64(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, Base64EncodeTest,
    ::testing::Values(
        EncodeCase{"abc", "YWJj"}, EncodeCase{std::string(1, '\0'), "AA=="}, EncodeCase{"ab", "YWI="},
        EncodeCase{"", ""},
        // 57 bytes fill one line exactly: CR LF follows.
        EncodeCase{std::string(57, 'a'),
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "YWFh"
                   "\r\n"},
        // 58 bytes: the final group stands on a line of its own.
        EncodeCase{std::string(58, 'a'),
                   "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh\r\nYQ=="}));

// The unbroken encoder: the RFC 4648 section 10 vectors, appended behind
// what out holds, and no line break however long the text.
TEST(appendBase64, TestVectorsAppendedWithoutLineBreaks) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, expected] : vectors) {
    // The prefix must survive, which shows that appendBase64 adds to the string and does not
    // replace it.
    std::string out = "kept:";
    appendBase64(in, out);
    EXPECT_EQ(out, std::string("kept:") + expected) << in;
  }
  std::string bytes;
  // Counts down from 255 and wraps below 0, so the 300 bytes contain each of the 256 byte values.
  // They form 100 full groups, hence 400 characters without padding.
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(255 - i));
  std::string out;
  appendBase64(bytes, out);
  EXPECT_EQ(out.size(), 400u);
  EXPECT_EQ(out.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(decodeBase64(out), bytes);
  // The line-breaking encoder puts 5 breaks into these 300 bytes, one after each full 57. With CR
  // and LF taken out, both encoders must agree.
  std::string broken = encodeBase64(bytes);
  broken.erase(std::remove(broken.begin(), broken.end(), '\r'), broken.end());
  broken.erase(std::remove(broken.begin(), broken.end(), '\n'), broken.end());
  EXPECT_EQ(out, broken);
}

TEST(Base64EncodingStream, PiecewiseWritesEqualOneWrite) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
  std::string out;
  {
    TStringSink sink(out);
    TBase64EncodingStream enc(sink);
    for (size_t i = 0; i < data.size();) {
      // The sizes run 1, 2, 4, 3 and repeat, as i goes 0, 1, 3, 7, 10. Most writes therefore start
      // or end inside a group of three, and the stream has to keep the odd bytes for the next
      // write.
      const size_t n = std::min<size_t>(1 + i % 5, data.size() - i);
      EXPECT_EQ(enc.Write(data.data() + i, n), n);
      i += n;
    }
    // Asking for the position and for the end gives the same answer, as the stream only ever
    // appends. 1000 bytes leave one over after 333 groups, so out is not complete until the block
    // ends.
    EXPECT_EQ(enc.seek(0, soCurrent), enc.seek(0, soEnd));
  }  // destructor writes the final group
  EXPECT_EQ(out, encodeBase64(data));
  EXPECT_EQ(decodeBase64(out), data);
}

TEST(Base64EncodingStream, OnlyPositionQueriesAreAllowed) {
  std::string out;
  TStringSink sink(out);
  TBase64EncodingStream enc(sink);
  enc.Write("abcdef", 6);
  // The position counts characters put out, not bytes taken in: 6 bytes make 8 characters. Seeking
  // to 8 from the beginning names the current position and is accepted, while 0 from the beginning
  // would move and throws.
  EXPECT_EQ(enc.seek(0, soCurrent), 8);
  EXPECT_EQ(enc.seek(8, soBeginning), 8);
  char buf[4];
  try {
    enc.seek(1, soCurrent);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "Invalid stream operation");
  }
  EXPECT_THROW(enc.Read(buf, 4), EStreamError);
  EXPECT_THROW(enc.seek(0, soBeginning), EStreamError);
}

TEST(Base64DecodingStream, PiecesNotMultipleOfFourGiveSameBytes) {
  const std::string text = "SGVsbG8sIHdvcmxkIQ==\r\nQUJD";
  std::string whole = decodeBase64(text);
  EXPECT_EQ(whole, "Hello, world!ABC");  // decoding goes on after a padded group
  // None of these sizes is a multiple of four, so groups are cut between writes and the rest has
  // to be kept.
  for (size_t piece : {1u, 3u, 5u, 7u}) {
    std::string out;
    TStringSink sink(out);
    TBase64DecodingStream dec(sink);
    size_t written = 0;
    for (size_t i = 0; i < text.size(); i += piece)
      written += dec.Write(text.data() + i, std::min(piece, text.size() - i));
    EXPECT_EQ(out, whole) << piece;
    // Write on the decoding stream returns the bytes it produced, not the characters it took: the
    // sum is 16 here, 13 for the first part and 3 for "ABC".
    EXPECT_EQ(written, whole.size());
  }
}

TEST(Base64DecodingStream, SkipsForeignCharactersAndDropsIncompleteGroup) {
  EXPECT_EQ(decodeBase64("YWJj   \t"), "abc");
  EXPECT_EQ(decodeBase64("Y W\x01J*j"), "abc");
  // "YQ" is half a group without padding, so it gives no byte at all and only "abc" remains.
  EXPECT_EQ(decodeBase64("YWJjYQ"), "abc");
  EXPECT_EQ(decodeBase64("=AAA"), "");
  std::string out;
  TStringSink sink(out);
  TBase64DecodingStream dec(sink);
  char c;
  EXPECT_THROW(dec.Read(&c, 1), EStreamError);
  // Unlike the encoding stream, this one refuses even a plain query of the position.
  EXPECT_THROW(dec.seek(0, soCurrent), EStreamError);
}

// The decoding rules one character at a time: skip what is not in the
// alphabet, "=" is padding worth 0, a group starting with "=" gives nothing.
std::string modelDecode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int group[4];
  int n = 0;
  for (char ch : text) {
    int v;
    // 64 lies outside the letter values 0 to 63, so padding can be told from "A". Masking with 63
    // later turns it into 0.
    if (ch == '=')
      v = 64;
    else if (alphabet.find(ch) != std::string::npos && ch != '\0')
      v = static_cast<int>(alphabet.find(ch));
    else
      continue;
    group[n++] = v;
    // A group still incomplete when the text ends never gets past this line and is dropped.
    if (n < 4) continue;
    n = 0;
    if (group[0] == 64) continue;
    // "YWJj" has the values 24, 22, 9 and 35, which join to 0x616263, the bytes of "abc".
    const int bits = (group[0] << 18) | ((group[1] & 63) << 12) | ((group[2] & 63) << 6) | (group[3] & 63);
    out.push_back(static_cast<char>(bits >> 16));
    // Padding in third place drops the last two bytes, whatever stands fourth. Padding in second
    // place counts as 0 and still yields a byte, so "A===" gives one zero byte.
    if (group[2] != 64) {
      out.push_back(static_cast<char>(bits >> 8));
      if (group[3] != 64) out.push_back(static_cast<char>(bits));
    }
  }
  return out;
}

// Long runs of clean groups take a fast path; padding, line ends and
// foreign bytes in every position, and pieces of every size, must give
// what the character-by-character rules give.
TEST(Base64Decoder, AgreesWithTheRulesOnMixedInput) {
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 300);
    for (int i = 0; i < len; ++i) {
      // Of 100 draws about 85 give a letter, 5 an "=", 6 a line end and 4 an arbitrary byte. Clean
      // stretches are thus common but keep being interrupted.
      const unsigned r = rng() % 100;
      if (r < 85)
        text.push_back(pool[rng() % 64]);
      else if (r < 90)
        text.push_back('=');
      else if (r < 96)
        text += "\r\n";
      else
        text.push_back(static_cast<char>(rng() % 256));
    }
    const std::string expected = modelDecode(text);
    EXPECT_EQ(decodeBase64(text), expected) << text;
    TBase64Decoder decoder;
    std::string pieces;
    size_t i = 0;
    while (i < text.size()) {
      const size_t n = std::min<size_t>(1 + rng() % 17, text.size() - i);
      // maxOutput gives the room needed for n characters. decode returns how much of it was used,
      // and the string is cut to that.
      std::string out(TBase64Decoder::maxOutput(n), '\0');
      out.resize(decoder.decode(text.data() + i, n, out.data()));
      pieces += out;
      i += n;
    }
    EXPECT_EQ(pieces, expected) << text;
  }
}

// Decodes text with one decoder in pieces of the given size, into buffers
// of exactly maxOutput(piece) with a guard behind them: a decoder writing
// past its room fails here, not only under a sanitizer.
std::string decodeInPieces(std::string_view text, size_t piece) {
  // One decoder serves all pieces, since a group may begin in one and end in another. The piece
  // size must not be 0 for a text with characters in it, or the loop would not advance.
  TBase64Decoder decoder;
  std::string out;
  for (size_t i = 0; i < text.size(); i += piece) {
    const size_t n = std::min(piece, text.size() - i);
    const size_t room = TBase64Decoder::maxOutput(n);
    std::vector<char> buf(room + 32, '\x5a');
    const size_t got = decoder.decode(text.data() + i, n, buf.data());
    // EXPECT is used because ASSERT cannot return from a function with a result. The copy below is
    // limited to room, so a count that is too large does not reach past the buffer.
    EXPECT_LE(got, room);
    EXPECT_EQ(std::count(buf.begin() + static_cast<std::ptrdiff_t>(room), buf.end(), '\x5a'), 32)
        << "wrote past maxOutput for " << n << " characters";
    out.append(buf.data(), std::min(got, room));
  }
  return out;
}

// Clean runs go sixteen characters at a time where the processor allows:
// every length, every letter in every position of a block, and every byte
// value in every position of a run must give what the rules give, whole
// and split at any point.
TEST(Base64Decoder, BlocksAgreeWithTheRulesOnEveryLengthAndByte) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t shift = 0; shift < 64; ++shift) {
    std::string text;
    for (size_t len = 0; len <= 300; ++len) {
      // The added 1 keeps the piece size above 0 for the empty text and still passes the text in
      // one piece.
      EXPECT_EQ(decodeInPieces(text, text.size() + 1), modelDecode(text))
          << "length " << len << " shift " << shift;
      // Appended after the check, so the text has exactly len characters when it is compared.
      // Steps of 7 visit all 64 letters before repeating, and the 64 shifts bring each letter to
      // each position.
      text.push_back(alphabet[(len * 7 + shift) % 64]);
    }
  }
  std::string run;
  for (size_t i = 0; i < 80; ++i) run.push_back(alphabet[(i * 11 + 3) % 64]);
  // The zero byte is added as a character, because within the literal it would end the string.
  const std::string tricky = std::string("=\r\n\t -.:@[`{*,") + '\0' + "\x7f\x80\xbf\xff";
  for (size_t pos = 0; pos < run.size(); ++pos) {
    for (int b = 0; b < 256; ++b) {
      std::string text = run;
      text[pos] = static_cast<char>(b);
      const std::string expected = modelDecode(text);
      ASSERT_EQ(decodeInPieces(text, text.size()), expected) << "byte " << b << " at " << pos;
      // Each byte value is tried with the text in one piece; the split sizes are run only for the
      // bytes listed in tricky.
      if (tricky.find(static_cast<char>(b)) == std::string::npos) continue;
      for (size_t piece : {1u, 3u, 16u, 23u, 24u, 25u, 31u, 40u, 57u}) {
        ASSERT_EQ(decodeInPieces(text, piece), expected)
            << "byte " << b << " at " << pos << " pieces " << piece;
      }
    }
  }
  // A 76-character line as attachments come, and padded ends.
  const std::string line = run.substr(0, 76);
  // "A===" in the middle gives a single zero byte and decoding goes on behind it: 57 + 1 + 57
  // bytes. Pieces of 78 take the first line with its line end, but cut "AA==" after "AA", so the
  // padding arrives in a second call.
  for (const std::string& text : {line + "\r\n" + line, line + "AA==", line + "AAA=", line + "A===" + line}) {
    EXPECT_EQ(decodeInPieces(text, text.size()), modelDecode(text));
    EXPECT_EQ(decodeInPieces(text, 78), modelDecode(text));
  }
}

// The encoder writes whole lines per block; writes of odd sizes that end
// and start mid-group and mid-line give the same text as one write.
TEST(Base64EncodingStream, OddWritesAcrossLineEnds) {
  std::string data;
  // The i / 13 term keeps the bytes from simply repeating every 256.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>(i * 7 + i / 13));
  const std::string whole = encodeBase64(data);
  // 56, 57 and 58 lie around the 57 bytes of a full line, and 4999 leaves a single byte for the
  // second write.
  for (size_t piece : {1u, 2u, 56u, 57u, 58u, 1000u, 4999u}) {
    std::string out;
    {
      TStringSink sink(out);
      TBase64EncodingStream enc(sink);
      for (size_t i = 0; i < data.size(); i += piece)
        enc.Write(data.data() + i, std::min(piece, data.size() - i));
      // Finish writes the final group, and the destructor still runs at the end of the block. The
      // comparison fails if the group comes out twice.
      enc.Finish();
    }
    EXPECT_EQ(out, whole) << piece;
  }
  EXPECT_EQ(whole.substr(76, 2), "\r\n");
  EXPECT_EQ(decodeBase64(whole), data);
}

struct QPCase {
  std::string in;
  bool word;
  std::string out;
};
class QuotedPrintableTest : public ::testing::TestWithParam<QPCase> {};
TEST_P(QuotedPrintableTest, Decodes) {
  EXPECT_EQ(DecodeQuotedPrintable(GetParam().in, GetParam().word), GetParam().out);
}
// An underscore becomes a space only when word is true. A soft line break vanishes, a cut-off
// escape at the end is dropped with its digit, and blanks before a line end stay. An escape
// without hex digits still gives one character: "=ZZ" becomes "@".
INSTANTIATE_TEST_SUITE_P(Rules, QuotedPrintableTest,
                         ::testing::Values(QPCase{"soft=\r\nbreak", false, "softbreak"},
                                           QPCase{"a=3Db", false, "a=b"}, QPCase{"a=3db", false, "a=b"},
                                           QPCase{"a=ZZb", false, "a@b"}, QPCase{"a_b", true, "a b"},
                                           QPCase{"a_b", false, "a_b"}, QPCase{"end=", false, "end"},
                                           QPCase{"end=4", false, "end"}, QPCase{"", false, ""},
                                           QPCase{"trail  \r\n", false, "trail  \r\n"}));

TEST(UUDecode, FullAndShortLines) {
  // "M" carries 45 bytes in 60 characters; the last line as many as it says.
  const std::string full45(45, 'x');
  std::string out;
  TStringSink sink(out);
  // The first character of a line minus 32 is its byte count: "M" is 77 and gives 45, "#" is 35
  // and gives 3. The line "`" carries nothing, and the one after "end" must not be read, as "abc"
  // is expected once.
  UUDecodeLines({"begin 644 f", "M>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX>'AX", "#86)C", "`",
                 "end", "#86)C"},
                sink);
  EXPECT_EQ(out, full45 + "abc");
}

TEST(UUDecode, ForeignCharacterFailsWithOops) {
  std::string out;
  TStringSink sink(out);
  try {
    // "c" is 99, and 99 - 32 = 67 is above the largest value of 63.
    UUDecodeLines({"begin 644 f", "#86)c"}, sink);
    FAIL();
  } catch (const EUUDecodeError& e) {
    EXPECT_STREQ(e.what(), "Oops...");
  }
  EXPECT_EQ(UUCharValue(' '), 0);
  EXPECT_EQ(UUCharValue('`'), 0);
  EXPECT_EQ(UUCharValue('_'), 63);
  EXPECT_THROW(UUCharValue('a'), EUUDecodeError);
}

struct MimeCase {
  std::string name, type;
};
class MimeTypeTest : public ::testing::TestWithParam<MimeCase> {};
TEST_P(MimeTypeTest, FromSystemTable) { EXPECT_EQ(GetMimeType(GetParam().name), GetParam().type); }
// The extension is matched without regard to case. A missing, unknown or empty one gives
// application/octet-stream, and a dot in a folder name does not count as the start of an
// extension.
INSTANTIATE_TEST_SUITE_P(Extensions, MimeTypeTest,
                         ::testing::Values(MimeCase{"a.pdf", "application/pdf"},
                                           MimeCase{"x/Y.PNG", "image/png"},
                                           MimeCase{"README", "application/octet-stream"},
                                           MimeCase{"a.nosuchext", "application/octet-stream"},
                                           MimeCase{"dir.d/file", "application/octet-stream"},
                                           MimeCase{"trailing.", "application/octet-stream"}));

struct CharsetCase {
  std::string bytes, charset, utf8;
};
class CharsetTest : public ::testing::TestWithParam<CharsetCase> {};
TEST_P(CharsetTest, ConvertsToUtf8) {
  EXPECT_EQ(convertToUtf8(GetParam().bytes, GetParam().charset), GetParam().utf8);
}
// Quotes around the charset name and its case are ignored. An unknown name is read as
// Windows-1252, so 0x80 becomes the euro sign, while 0x81 has no character there and becomes
// U+FFFD. The text with a zero byte is given its length of 3, since the literal alone would stop
// after "a".
INSTANTIATE_TEST_SUITE_P(
    Charsets, CharsetTest,
    ::testing::Values(
        CharsetCase{"caf\xe9", "ISO-8859-1", "café"}, CharsetCase{"caf\xe9", "\"iso-8859-1\"", "café"},
        CharsetCase{"\x80", "windows-1252", "€"}, CharsetCase{"\x80", "x-no-such", "€"},
        CharsetCase{"\xa4", "iso-8859-15", "€"}, CharsetCase{"caf\xc3\xa9", "utf-8", "café"},
        // invalid UTF-8 bytes are replaced through Windows-1252, never dropped
        CharsetCase{"a\xe9z", "utf-8", "aéz"}, CharsetCase{"a\xe9z", "", "aéz"},
        CharsetCase{"\x81", "x-no-such", "\xef\xbf\xbd"}, CharsetCase{"\xff\xfe", "utf-8", "ÿþ"},
        CharsetCase{"\x8e\xa1", "euc-jp", "\xef\xbd\xa1"}, CharsetCase{"\xa1", "shift_jis", "\xef\xbd\xa1"},
        CharsetCase{std::string("a\0b", 3), "utf-8", std::string("a\0b", 3)}));

}  // namespace
}  // namespace parlivo::mime
