// Transfer encodings of RFC 2045 and the conversion of received text to
// UTF-8. The base64 streams buffer their output per write so the target is
// called once per write, not once per group.
#include "core/mime/encodings.h"

#include <iconv.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "core/mime/mime_errors.h"
#include "core/mime/wyb_util.h"
#include "core/util/utf8.h"

namespace parlivo::mime {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1: skipped, 64: "=" (padding), else the 6-bit value.
struct DecodeTable {
  signed char v[256];
  DecodeTable() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    v[static_cast<unsigned char>('=')] = 64;
  }
};

const DecodeTable& decodeTable() {
  static const DecodeTable table;
  return table;
}

// Tables for four characters at once: each holds the 6-bit value shifted to
// its place in the 24-bit group, or kFastStop for anything that is not an
// alphabet character ("=" included), which sends the group the slow way.
constexpr uint32_t kFastStop = 0x01000000;
struct FastTables {
  uint32_t d0[256], d1[256], d2[256], d3[256];
  FastTables() {
    for (int i = 0; i < 256; ++i) d0[i] = d1[i] = d2[i] = d3[i] = kFastStop;
    for (uint32_t i = 0; i < 64; ++i) {
      const auto c = static_cast<unsigned char>(kAlphabet[i]);
      d0[c] = i << 18;
      d1[c] = i << 12;
      d2[c] = i << 6;
      d3[c] = i;
    }
  }
};

const FastTables& fastTables() {
  static const FastTables tables;
  return tables;
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen characters at a time with SSSE3 (checked at run time): every
// character's high and low nibble pick bits from two tables whose AND is 0
// only for the 64 letters; a third table indexed by the high nibble gives
// what to add to turn the letter into its value; two multiply-adds pack four
// 6-bit values into 24 bits. Stops at the first block holding anything else
// ("=", line ends, foreign bytes), which then goes the table way. Writes 16
// bytes per 12 it decodes, so it runs only while count leaves that room
// within maxOutput. Returns the characters taken (a multiple of 16).
__attribute__((target("ssse3"))) size_t decodeBlocksSsse3(const unsigned char* in, size_t count, char* out) {
  const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                      0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                      0x10, 0x10, 0x10, 0x10);
  // '/' is the one letter whose high nibble (2) it shares with '+' but
  // needs another offset: it looks up one entry lower.
  const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i pairs = _mm_set1_epi32(0x01400140);
  const __m128i quads = _mm_set1_epi32(0x00011000);
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  size_t i = 0;
  while (i + 24 <= count) {
    const __m128i str = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(str, 4), nibble);
    const __m128i loNibbles = _mm_and_si128(str, nibble);
    const __m128i hi = _mm_shuffle_epi8(lutHi, hiNibbles);
    const __m128i lo = _mm_shuffle_epi8(lutLo, loNibbles);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128())) != 0xFFFF) break;
    const __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(_mm_cmpeq_epi8(str, slash), hiNibbles));
    const __m128i values = _mm_add_epi8(str, roll);
    const __m128i packed = _mm_madd_epi16(_mm_maddubs_epi16(values, pairs), quads);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(packed, order));
    out += 12;
    i += 16;
  }
  return i;
}

bool haveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

// Two output characters for every 12-bit value: two lookups per group.
struct PairTable {
  char pairs[4096][2];
  PairTable() {
    for (int v = 0; v < 4096; ++v) {
      pairs[v][0] = kAlphabet[v >> 6];
      pairs[v][1] = kAlphabet[v & 63];
    }
  }
};

const PairTable& pairTable() {
  static const PairTable table;
  return table;
}

inline void encodeGroupWith(const PairTable& t, const unsigned char* in, char* out) {
  const uint32_t v = (static_cast<uint32_t>(in[0]) << 16) | (static_cast<uint32_t>(in[1]) << 8) | in[2];
  std::memcpy(out, t.pairs[v >> 12], 2);
  std::memcpy(out + 2, t.pairs[v & 0xfff], 2);
}

void encodeGroup(const unsigned char* in, char* out) { encodeGroupWith(pairTable(), in, out); }

}  // namespace

void TFileSink::Write(const char* data, size_t count) {
  if (count != 0 && std::fwrite(data, 1, count, m_file) != count) throw EMimeError("Cannot write file");
}

// ---- base64 encoder ----

TBase64EncodingStream::~TBase64EncodingStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor must not throw; callers who need the outcome call Finish.
  }
}

size_t TBase64EncodingStream::Write(const void* data, size_t count) {
  const auto* in = static_cast<const unsigned char*>(data);
  m_totalIn += static_cast<uint32_t>(count);
  size_t i = 0;
  // Complete a pending group first.
  unsigned char first[3];
  int firstCount = 0;
  if (m_pendingCount > 0) {
    while (m_pendingCount < 3 && i < count) m_pending[m_pendingCount++] = in[i++];
    if (m_pendingCount < 3) return count;
    std::memcpy(first, m_pending, 3);
    firstCount = 3;
    m_pendingCount = 0;
  }
  const size_t groups = (count - i) / 3 + (firstCount ? 1 : 0);
  if (groups == 0) {
    while (i < count) m_pending[m_pendingCount++] = in[i++];
    return count;
  }
  // Output in blocks through a stack buffer: whole lines at a time, one
  // target call per block.
  const PairTable& pairs = pairTable();
  char buf[78 * 64];  // 64 lines with their CR LF
  size_t used = 0;
  size_t left = groups;
  auto flushIfFull = [&] {
    if (used + 78 > sizeof buf) {
      m_target.Write(buf, used);
      used = 0;
    }
  };
  if (firstCount) {
    encodeGroup(first, buf + used);
    used += 4;
    m_outChars += 4;
    if (m_outChars % 76 == 0) {
      buf[used++] = '\r';
      buf[used++] = '\n';
    }
    --left;
  }
  while (left > 0) {
    flushIfFull();
    // Groups up to the next line break.
    size_t run = (76 - m_outChars % 76) / 4;
    if (run > left) run = left;
    for (size_t g = 0; g < run; ++g, i += 3, used += 4) encodeGroupWith(pairs, in + i, buf + used);
    m_outChars += static_cast<uint32_t>(run * 4);
    left -= run;
    if (m_outChars % 76 == 0) {
      buf[used++] = '\r';
      buf[used++] = '\n';
    }
  }
  while (i < count) m_pending[m_pendingCount++] = in[i++];
  if (used != 0) m_target.Write(buf, used);
  return count;
}

size_t TBase64EncodingStream::Read(void*, size_t) { throw EStreamError(); }

int64_t TBase64EncodingStream::seek(int64_t offset, TSeekOrigin origin) {
  const bool query = (offset == 0 && (origin == soCurrent || origin == soEnd)) ||
                     (origin == soBeginning && offset == static_cast<int64_t>(m_outChars));
  if (!query) throw EStreamError();
  return m_outChars;
}

void TBase64EncodingStream::Finish() {
  if (m_finished) return;
  m_finished = true;
  if (m_pendingCount == 0) return;
  unsigned char group[3] = {m_pending[0], 0, 0};
  if (m_pendingCount == 2) group[1] = m_pending[1];
  char chars[4];
  encodeGroup(group, chars);
  if (m_pendingCount == 1) chars[2] = '=';
  chars[3] = '=';
  m_pendingCount = 0;
  m_outChars += 4;
  m_target.Write(chars, 4);
}

// ---- base64 decoder ----

size_t TBase64Decoder::decode(const char* data, size_t count, char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(data);
  const FastTables& fast = fastTables();
  const signed char* table = decodeTable().v;
  char* o = out;
  size_t i = 0;
  for (;;) {
    if (m_groupCount == 0) {
#if defined(__x86_64__) || defined(__i386__)
      if (count - i >= 24 && haveSsse3()) {
        const size_t taken = decodeBlocksSsse3(in + i, count - i, o);
        i += taken;
        o += taken / 4 * 3;
      }
#endif
      // Four alphabet characters in a row: one lookup each, no branches.
      while (i + 4 <= count) {
        const uint32_t x = fast.d0[in[i]] | fast.d1[in[i + 1]] | fast.d2[in[i + 2]] | fast.d3[in[i + 3]];
        if (x & kFastStop) break;
        o[0] = static_cast<char>(x >> 16);
        o[1] = static_cast<char>(x >> 8);
        o[2] = static_cast<char>(x);
        o += 3;
        i += 4;
      }
    }
    if (i >= count) break;
    // One character the slow way: skipped characters, "=", a group split
    // across writes or lines.
    const signed char v = table[in[i++]];
    if (v < 0) continue;
    m_group[m_groupCount++] = static_cast<char>(v);
    if (m_groupCount < 4) continue;
    m_groupCount = 0;
    const int a = m_group[0], b = m_group[1], c = m_group[2], d = m_group[3];
    if (a == 64) continue;
    // "=" counts as 0 where it stands; 64 & 63 == 0.
    const int bits = (a << 18) | ((b & 63) << 12) | ((c & 63) << 6) | (d & 63);
    *o++ = static_cast<char>((bits >> 16) & 0xff);
    if (c != 64) {
      *o++ = static_cast<char>((bits >> 8) & 0xff);
      if (d != 64) *o++ = static_cast<char>(bits & 0xff);
    }
  }
  return static_cast<size_t>(o - out);
}

void TBase64Decoder::decodeAppend(std::string& target, const char* data, size_t count) {
  const size_t old = target.size();
  target.resize(old + maxOutput(count));
  target.resize(old + decode(data, count, target.data() + old));
}

size_t TBase64DecodingStream::Write(const void* data, size_t count) {
  const char* in = static_cast<const char*>(data);
  // Output goes through a stack buffer: one target call per 3 KB, no heap.
  char buf[3072 + 8];
  constexpr size_t kPiece = 4000;  // maxOutput(kPiece) fits the buffer
  static_assert(kPiece / 4 * 3 + 3 <= sizeof buf);
  size_t total = 0;
  for (size_t i = 0; i < count; i += kPiece) {
    const size_t n = m_decoder.decode(in + i, std::min(kPiece, count - i), buf);
    if (n != 0) m_target.Write(buf, n);
    total += n;
  }
  return total;
}

size_t TBase64DecodingStream::Read(void*, size_t) { throw EStreamError(); }
int64_t TBase64DecodingStream::seek(int64_t, TSeekOrigin) { throw EStreamError(); }

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  TStringSink sink(out);
  TBase64EncodingStream enc(sink);
  enc.Write(bytes.data(), bytes.size());
  enc.Finish();
  return out;
}

void appendBase64(std::string_view bytes, std::string& out) {
  const size_t groups = bytes.size() / 3;
  const size_t rest = bytes.size() % 3;
  const size_t from = out.size();
  out.resize(from + (groups + (rest ? 1 : 0)) * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data() + from;
  const PairTable& pairs = pairTable();
  for (size_t g = 0; g < groups; ++g, in += 3, o += 4) encodeGroupWith(pairs, in, o);
  if (rest) {
    const unsigned char last[3] = {in[0], rest == 2 ? in[1] : static_cast<unsigned char>(0), 0};
    encodeGroupWith(pairs, last, o);
    if (rest == 1) o[2] = '=';
    o[3] = '=';
  }
}

std::string decodeBase64(std::string_view text) {
  std::string out;
  TBase64Decoder decoder;
  decoder.decodeAppend(out, text.data(), text.size());
  return out;
}

// ---- quoted-printable ----

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string DecodeQuotedPrintable(std::string_view text, bool encodedWord) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c == '_') {
      out.push_back(encodedWord ? ' ' : '_');
      ++i;
    } else if (c == '=') {
      if (i + 1 >= n) break;
      const char c1 = text[i + 1];
      if (c1 == '\r' || c1 == '\n') {
        i += 3;  // soft line break: "=" and the two characters after it
        continue;
      }
      if (i + 2 >= n) break;
      const int hi = hexValue(c1), lo = hexValue(text[i + 2]);
      out.push_back(hi < 0 || lo < 0 ? '@' : static_cast<char>(hi * 16 + lo));
      i += 3;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// ---- uuencode ----

int UUCharValue(char c) {
  if (c == '`' || c == ' ') return 0;
  if (c >= '!' && c <= '_') return c - ' ';
  throw EUUDecodeError();
}

void UUDecodeLines(const TStringList& lines, TByteSink& target) {
  UUDecodeLines(lines, 0, lines.size(), target);
}

namespace {
template <class Lines>
void uuDecodeLines(const Lines& lines, size_t first, size_t last, TByteSink& target) {
  std::string out;
  for (size_t li = first + 1; li < last && li < lines.size(); ++li) {
    const std::string_view line = lines[li];
    if (line == "end" || line == "`") break;
    if (line.empty()) continue;  // nothing to read: no length character
    int n = UUCharValue(line[0]);
    if (n > 45) n = 45;
    size_t avail = line.size() - 1;
    size_t take = (n * 4 / 3 == 60) ? 60 : avail;
    if (take > avail) take = avail;
    if (take > 60) take = 60;
    uint32_t acc = 0;
    int accBits = 0;
    int written = 0;
    for (size_t k = 0; k < take && written < n; ++k) {
      acc = (acc << 6) | static_cast<uint32_t>(UUCharValue(line[1 + k]));
      accBits += 6;
      if (accBits >= 8) {
        accBits -= 8;
        out.push_back(static_cast<char>((acc >> accBits) & 0xff));
        ++written;
      }
    }
    // The remaining characters are still checked against the alphabet.
    for (size_t k = 0; k < take; ++k) UUCharValue(line[1 + k]);
    if (out.size() >= 65536) {
      target.Write(out.data(), out.size());
      out.clear();
    }
  }
  if (!out.empty()) target.Write(out.data(), out.size());
}
}  // namespace

void UUDecodeLines(const TStringList& lines, size_t first, size_t last, TByteSink& target) {
  uuDecodeLines(lines, first, last, target);
}

void UUDecodeLines(const TLineViews& lines, size_t first, size_t last, TByteSink& target) {
  uuDecodeLines(lines, first, last, target);
}

// ---- MIME types ----

namespace {
std::unordered_map<std::string, std::string> loadMimeTypes() {
  std::unordered_map<std::string, std::string> map;
  std::ifstream in("/etc/mime.types");
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    size_t pos = 0;
    std::string type;
    while (pos < line.size()) {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
      size_t end = pos;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      if (end == pos) break;
      std::string word = line.substr(pos, end - pos);
      if (type.empty()) {
        type = word;
      } else {
        for (char& ch : word) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        map.emplace(word, type);  // the first mention of an extension wins
      }
      pos = end;
    }
  }
  return map;
}
}  // namespace

std::string GetMimeType(const std::string& fileName) {
  static const std::unordered_map<std::string, std::string> types = loadMimeTypes();
  const size_t slash = fileName.find_last_of('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot < base || dot + 1 >= fileName.size()) return "application/octet-stream";
  std::string ext = fileName.substr(dot + 1);
  for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  const auto it = types.find(ext);
  if (it == types.end() || it->second.empty()) return "application/octet-stream";
  return it->second;
}

// ---- charsets ----

namespace {

// Windows-1252 0x80..0x9F; 0 marks the five unassigned codes.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendCp1252(std::string& out, unsigned char b) {
  if (b < 0x80 || b >= 0xA0) {
    util::appendUtf8(out, b);
  } else {
    const char16_t cp = kCp1252High[b - 0x80];
    util::appendUtf8(out, cp ? cp : 0xFFFD);
  }
}

// Length of a valid UTF-8 sequence at s[i], or 0.
size_t validUtf8At(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  size_t len;
  uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  uint32_t cp = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string normaliseCharset(std::string_view charset) {
  std::string cs = Trim(charset);
  if (!cs.empty() && (cs.front() == '"' || cs.front() == '\'')) cs.erase(0, 1);
  if (!cs.empty() && (cs.back() == '"' || cs.back() == '\'')) cs.pop_back();
  // RFC 2231 language suffix, and iconv's own "//" options are not ours to pass.
  const size_t cut = cs.find_first_of("*/ \t");
  if (cut != std::string::npos) cs.resize(cut);
  for (char& ch : cs) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  return cs;
}

bool isUtf8Family(const std::string& cs) {
  return cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii" || cs == "ascii" ||
         cs == "x-unknown" || cs == "unknown-8bit";
}

// One iconv descriptor per charset and thread, opened once.
struct IconvCache {
  std::unordered_map<std::string, iconv_t> map;
  ~IconvCache() {
    for (auto& [name, cd] : map)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  iconv_t get(const std::string& cs) {
    auto it = map.find(cs);
    if (it != map.end()) return it->second;
    iconv_t cd = map.size() < 64 ? iconv_open("UTF-8", cs.c_str()) : reinterpret_cast<iconv_t>(-1);
    if (map.size() < 64) map.emplace(cs, cd);
    return cd;
  }
};

}  // namespace

std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Fast path over ASCII runs.
    size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.data() + i, j - i);
    i = j;
    if (i >= bytes.size()) break;
    const size_t len = validUtf8At(bytes, i);
    if (len == 0) {
      appendCp1252(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes.data() + i, len);
      i += len;
    }
  }
  return out;
}

std::string convertToUtf8(std::string_view bytes, std::string_view charset) {
  const std::string cs = normaliseCharset(charset);
  if (isUtf8Family(cs)) return toValidUtf8(bytes);
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80 || c == 0x1b || c == '+' || c == '~') {
      ascii = false;
      break;
    }
  // Plain ASCII reads the same in every charset we meet except the 7-bit
  // escape forms (ISO-2022, UTF-7, HZ), hence the checks above.
  if (ascii && cs.find("16") == std::string::npos && cs.find("32") == std::string::npos &&
      cs.find("ucs") == std::string::npos)
    return std::string(bytes);
  thread_local IconvCache cache;
  iconv_t cd = cache.get(cs);
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // unknown charset: read as Windows-1252
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) appendCp1252(out, static_cast<unsigned char>(c));
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2 + 16);
  char buf[8192];
  char* inPtr = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buf, static_cast<size_t>(outPtr - buf));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one byte does not convert; it is replaced, not dropped.
    util::appendUtf8(out, 0xFFFD);
    ++inPtr;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state.
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buf, static_cast<size_t>(outPtr - buf));
  return out;
}

}  // namespace parlivo::mime
